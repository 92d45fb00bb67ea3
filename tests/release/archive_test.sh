#!/bin/sh
# The release archive as scripts/package makes it, from the library and
# demo client built twice, in two folders of their own (-DBUILD_TESTING=OFF),
# and as a user takes it, unpacked alone into an empty folder:
# - the two packagings give the same bytes (zips, SHA256SUMS), unsigned and
#   signed with one throwaway certificate at the commit's date; the
#   signatures verify, and a changed or unsigned DLL does not;
# - SHA256SUMS, THIRD-PARTY-NOTICES, the SPDX bill of materials (against
#   its schema), no build folder's or source folder's path in any file,
#   every relative link of every document; each check is also shown to
#   fail on a planted fault;
# - its layout; its COFF import library in the short-import form with every
#   function of its plain .def; the CMake package's import library for a
#   GNU-style and an MSVC-style toolchain; kestrune.pc;
# - the archive's own C example built four ways (the CMake package, a bare
#   MinGW command line, pkg-config, clang with lld linking lib/Kestrune.lib)
#   and its Node.js example, each run under Wine with the archive's DLLs;
# - a project configured for another target than Windows is refused by the
#   package at configure time.
#   archive_test.sh WINE_RUN BUILD_DIR ARCH TOOLCHAIN_FILE SOURCE_DIR NODE_ARCH
set -eu
wine_run=$1 tree=$2 arch=$3 toolchain=$4 source=$5 node_arch=$6
work=$tree/release-archive-test
rm -rf "$work"
mkdir -p "$work/unpacked"
check="python3 $source/tests/release/check_archive.py"

fail() {
    echo "FAILED: $*" >&2
    exit 1
}
# run_example DIR PROGRAM: copies the archive's DLLs beside PROGRAM and runs it.
# Under a full parallel test run Wine has been seen to end a program with
# code 0 and none of its output; such a run is made once more.
run_example() {
    cp "$package"/bin/*.dll "$1/"
    "$wine_run" "$1/$2" >"$1/$2.raw" 2>&1 || { cat "$1/$2.raw"; fail "$1/$2 failed"; }
    if [ ! -s "$1/$2.raw" ]; then
        echo "($2 printed nothing: run again)"
        "$wine_run" "$1/$2" >"$1/$2.raw" 2>&1 || { cat "$1/$2.raw"; fail "$1/$2 failed"; }
    fi
    tr -d "\r" <"$1/$2.raw" >"$1/$2.out"
    cat "$1/$2.out"
}

# Two builds of the library and the demo client, in folders of different
# names and depths, at once; no compiler launcher, as on a clean machine.
build_library() {
    env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER \
        cmake -S "$source" -B "$1" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=OFF >"$1.log" 2>&1 &&
        cmake --build "$1" -j4 >>"$1.log" 2>&1 || { cat "$1.log"; return 1; }
}
first=$work/one second=$work/a-second-build/tree
mkdir -p "$work/a-second-build"
build_library "$first" & first_build=$!
build_library "$second" & second_build=$!
wait $first_build || fail "the first build"
wait $second_build || fail "the second build"
"$source/scripts/package" --tree "$first" "$work/dist-one" >/dev/null || fail "scripts/package, first tree"
"$source/scripts/package" --tree "$second" "$work/dist-two" >/dev/null || fail "scripts/package, second tree"
$check same "$work/dist-one" "$work/dist-two" || fail "two packagings of one commit differ"

# Signed with a throwaway certificate made here (valid since 2000: the
# signing time is the commit's date), twice: the same bytes again.
signer=$work/signer
mkdir -p "$signer/issued"
: >"$signer/index.txt"
cat >"$signer/ca.conf" <<CONF
[ca]
default_ca = throwaway
[throwaway]
dir = $signer
database = $signer/index.txt
new_certs_dir = $signer/issued
rand_serial = yes
default_md = sha256
policy = anything
x509_extensions = signing
[anything]
commonName = supplied
[signing]
keyUsage = digitalSignature
extendedKeyUsage = codeSigning
CONF
openssl req -new -newkey rsa:2048 -nodes -subj "/CN=Kestrune throwaway test signer" -keyout "$signer/key.pem" \
    -out "$signer/request.pem" 2>/dev/null || fail "openssl req"
openssl ca -batch -selfsign -config "$signer/ca.conf" -keyfile "$signer/key.pem" -in "$signer/request.pem" \
    -startdate 20000101000000Z -enddate 20991231000000Z -out "$signer/certificate.pem" 2>"$signer/ca.log" ||
    { cat "$signer/ca.log"; fail "openssl ca"; }
openssl pkcs12 -export -inkey "$signer/key.pem" -in "$signer/certificate.pem" -passout pass:throwaway \
    -out "$signer/signer.p12" || fail "openssl pkcs12"
for build in one two; do
    [ $build = one ] && built=$first || built=$second
    KESTRUNE_SIGN_PKCS12=$signer/signer.p12 KESTRUNE_SIGN_PASSWORD=throwaway \
        "$source/scripts/package" --tree "$built" "$work/signed-$build" >/dev/null || fail "scripts/package, signed"
done
$check same "$work/signed-one" "$work/signed-two" || fail "two signed packagings differ"
mkdir -p "$work/signed"
(cd "$work/signed" && cmake -E tar xf "$work"/signed-one/Kestrune-*-"$arch".zip)
for file in bin/Kestrune.dll bin/kestrune-info.exe; do
    osslsigncode verify -CAfile "$signer/certificate.pem" -in "$work"/signed/Kestrune-*/$file >"$work/verify.log" 2>&1 ||
        { cat "$work/verify.log"; fail "the signature of $file does not verify"; }
done
cp "$work"/signed/Kestrune-*/bin/Kestrune.dll "$work/changed.dll"
printf 'X' | dd of="$work/changed.dll" bs=1 seek=1024 conv=notrunc 2>/dev/null
osslsigncode verify -CAfile "$signer/certificate.pem" -in "$work/changed.dll" >/dev/null 2>&1 &&
    fail "a changed signed DLL verifies"
echo "signed: bin/Kestrune.dll and bin/kestrune-info.exe verify; a changed DLL does not"

set -- "$work"/dist-one/Kestrune-*-"$arch".zip
[ -f "$1" ] || fail "no Kestrune-VERSION-$arch.zip"
echo "archive: $(basename "$1")"
(cd "$work/unpacked" && cmake -E tar xf "$1")
package=$work/unpacked/$(basename "$1" .zip)
[ -d "$package" ] || fail "the archive holds no folder $(basename "$1" .zip)"
osslsigncode verify -CAfile "$signer/certificate.pem" -in "$package/bin/Kestrune.dll" >/dev/null 2>&1 &&
    fail "an unsigned DLL verifies"

$check sums "$work/dist-one" || fail "SHA256SUMS"
$check notices "$package" "$arch-w64-mingw32-g++-posix" || fail "THIRD-PARTY-NOTICES"
$check sbom "$package" "$source/tests/release/spdx-2.3.schema.json" || fail "the bill of materials"
$check paths "$package" "$source" "$first" "$second" || fail "a build path in the archive"
$check links "$package" || fail "a link in the archive's documents"
$check planted "$work/dist-one" "$package" "$source/tests/release/spdx-2.3.schema.json" \
    "$arch-w64-mingw32-g++-posix" "$first" || fail "a planted fault went unnoticed"

case $arch in
i686) libgcc=libgcc_s_dw2-1.dll ;;
*) libgcc=libgcc_s_seh-1.dll ;;
esac
for file in bin/Kestrune.dll bin/Kestrune.dll.debug bin/kestrune-info.exe bin/libstdc++-6.dll bin/$libgcc bin/libwinpthread-1.dll \
    include/Kestrune.h include/KestruneApi.h lib/libKestrune.dll.a lib/Kestrune.lib lib/Kestrune.def \
    lib/cmake/Kestrune/KestruneConfig.cmake lib/cmake/Kestrune/KestruneConfigVersion.cmake lib/pkgconfig/kestrune.pc \
    README.md CHANGELOG.md THIRD-PARTY-NOTICES "$(basename "$package").spdx.json" \
    docs/release.md docs/c-interface.md docs/json.md docs/metrics.md docs/kestrune-info.schema.json \
    examples/c/CMakeLists.txt examples/c/adapters.c examples/c/load_at_run_time.c \
    examples/node/adapters.js examples/node/line.js examples/node/package.json; do
    [ -f "$package/$file" ] || fail "the archive lacks $file"
done
# The developer's documents stay out: they are about the source tree.
for file in docs/testing.md docs/architecture.md; do
    [ -f "$package/$file" ] && fail "the archive ships $file"
done
grep -q "scripts/" "$package/README.md" && fail "the archive's README speaks of scripts/, which it lacks"
version=$(sed -n 's/^#define KESTRUNE_VERSION_TEXT "\(.*\)"/\1/p' "$package/include/KestruneApi.h")
grep -q "^## $version " "$package/CHANGELOG.md" || fail "CHANGELOG.md has no section for the header's version"

# Every name of the plain .def, and nothing else, is a short import member
# of Kestrune.lib; the 32-bit ones import the plain name of a stdcall symbol.
grep -q '==' "$package/lib/Kestrune.def" && fail "lib/Kestrune.def is no plain module-definition file"
names=$(sed -n 's/^ *\([A-Za-z0-9_]*\).*/\1/p' "$package/lib/Kestrune.def" | grep -v '^\(LIBRARY\|EXPORTS\)$' | sort)
[ -n "$names" ] || fail "lib/Kestrune.def names no function"
llvm-readobj --coff-imports "$package/lib/Kestrune.lib" >"$work/imports.txt"
members=$(sed -n 's/^Symbol: __imp__\{0,1\}\([A-Za-z0-9_]*\).*/\1/p' "$work/imports.txt" | sort)
[ "$names" = "$members" ] || fail "Kestrune.lib's imports differ from lib/Kestrune.def"
[ "$(grep -c '^Format: COFF-import-file' "$work/imports.txt")" -eq "$(echo "$names" | wc -l)" ] ||
    fail "Kestrune.lib holds members that are not short imports"
if [ "$arch" = i686 ]; then
    grep '^Name type:' "$work/imports.txt" | grep -qv 'undecorate' && fail "a 32-bit import keeps its decoration"
fi

# The demo client runs from bin/ as it lies, and writes the metrics file.
"$wine_run" "$package/bin/kestrune-info.exe" metrics --out "$(printf 'Z:%s' "$work/kestrune.prom" | tr / '\\')" ||
    fail "bin/kestrune-info.exe metrics --out"
promtool check metrics <"$work/kestrune.prom" || fail "promtool does not accept the archive's metrics"

examples=$package/examples/c
# 1. The CMake package.
cmake -S "$examples" -B "$work/cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$package" \
    >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "the CMake example does not configure"; }
cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "the CMake example does not build"; }
run_example "$work/cmake" adapters.exe
run_example "$work/cmake" load_at_run_time.exe
grep -q "^loaded Kestrune " "$work/cmake/load_at_run_time.exe.out" || fail "load_at_run_time printed no version"

# The package's import library by the kind of toolchain: the MinGW one for
# GNU-style compilers, lib/Kestrune.lib for an MSVC-style one (clang-cl;
# configured only: this machine has no MSVC runtime to link against).
mkdir -p "$work/implib"
cat >"$work/implib/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(import_library LANGUAGES C)
find_package(Kestrune CONFIG REQUIRED)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/import-library.txt CONTENT "$<TARGET_LINKER_FILE:Kestrune::Kestrune>\n")
CMAKE
[ "$arch" = i686 ] && msvc_target=i686-pc-windows-msvc || msvc_target=x86_64-pc-windows-msvc
clang_cl=$(command -v clang-cl || command -v clang-cl-14) || fail "no clang-cl (Debian package clang)"
cat >"$work/implib/msvc-style.cmake" <<CMAKE
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER $clang_cl)
set(CMAKE_C_COMPILER_TARGET $msvc_target)
set(CMAKE_LINKER lld-link)
set(CMAKE_AR llvm-lib)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
CMAKE
for style in gnu msvc; do
    [ $style = gnu ] && file=$toolchain || file=$work/implib/msvc-style.cmake
    env -u CMAKE_C_COMPILER_LAUNCHER cmake -S "$work/implib" -B "$work/implib/$style" -DCMAKE_TOOLCHAIN_FILE="$file" -DCMAKE_PREFIX_PATH="$package" \
        >"$work/implib/$style.log" 2>&1 || { cat "$work/implib/$style.log"; fail "the $style-style package configure"; }
done
[ "$(cat "$work/implib/gnu/import-library.txt")" = "$package/lib/libKestrune.dll.a" ] ||
    fail "a GNU-style toolchain links $(cat "$work/implib/gnu/import-library.txt")"
[ "$(cat "$work/implib/msvc/import-library.txt")" = "$package/lib/Kestrune.lib" ] ||
    fail "an MSVC-style toolchain links $(cat "$work/implib/msvc/import-library.txt")"
echo "CMake package: libKestrune.dll.a for a GNU-style toolchain, Kestrune.lib for an MSVC-style one"

# 2. A bare MinGW command line.
mkdir -p "$work/mingw"
"$arch-w64-mingw32-gcc" -std=c99 -Wall -Wextra -pedantic -Werror "$examples/adapters.c" -I"$package/include" \
    -L"$package/lib" -lKestrune -o "$work/mingw/adapters.exe" || fail "the bare MinGW command line"
run_example "$work/mingw" adapters.exe

# 3. pkg-config, as a cross build finds the package (Debian has no MinGW
# pkg-config wrapper: PKG_CONFIG_LIBDIR keeps the host's packages out).
mkdir -p "$work/pkg-config"
export PKG_CONFIG_LIBDIR="$package/lib/pkgconfig"
[ "$(pkg-config --modversion kestrune)" = "$version" ] || fail "kestrune.pc is not version $version"
flags=$(pkg-config --cflags --libs kestrune) || fail "pkg-config kestrune"
# shellcheck disable=SC2086
"$arch-w64-mingw32-gcc" -std=c99 -Wall -Werror "$examples/adapters.c" $flags -o "$work/pkg-config/adapters.exe" ||
    fail "the pkg-config command line ($flags)"
unset PKG_CONFIG_LIBDIR
run_example "$work/pkg-config" adapters.exe

# 4. clang with lld, linking the COFF import library alone (no -L: the
# MinGW import library is out of its reach). clang finds MinGW's headers
# and CRT; libgcc is in the compiler's own folder, which it is told.
mkdir -p "$work/lld"
libgcc_dir=$(dirname "$("$arch-w64-mingw32-gcc" -print-libgcc-file-name)")
clang --target="$arch-w64-mingw32" -fuse-ld=lld -std=c99 -Wall -Werror -L"$libgcc_dir" "$examples/adapters.c" \
    -I"$package/include" "$package/lib/Kestrune.lib" -o "$work/lld/adapters.exe" || fail "clang with lld"
run_example "$work/lld" adapters.exe

for dir in cmake mingw pkg-config lld; do
    grep -q "^Kestrune [0-9.]* (commit [0-9a-f]\{40\}" "$work/$dir/adapters.exe.out" ||
        fail "the $dir client printed no version and commit"
    grep -q "^received [0-9]* bytes, sent [0-9]* bytes$" "$work/$dir/adapters.exe.out" ||
        fail "the $dir client printed no traffic totals"
done

# The archive's Node.js example, with the koffi that scripts/setup
# installed into this build tree, against the archive's DLL.
sh "$source/tests/node_client/run.sh" "$wine_run" "$tree/node-client" "$node_arch" \
    "$package/examples/node/adapters.js" "$package/bin/Kestrune.dll" >"$work/node.out" 2>&1 ||
    { cat "$work/node.out"; fail "the Node.js example"; }
tr -d "\r" <"$work/node.out" | grep -q "^received [0-9]* bytes, sent [0-9]* bytes" ||
    { cat "$work/node.out"; fail "the Node.js example printed no totals"; }
echo "Node.js example: $(tr -d "\r" <"$work/node.out" | tail -1)"

# A native (Linux) configure of the example is refused at configure time.
if cmake -S "$examples" -B "$work/native" -DCMAKE_PREFIX_PATH="$package" >"$work/native.log" 2>&1; then
    fail "a Linux configure accepted the package"
fi
grep -q "Kestrune is a Windows DLL" "$work/native.log" || { cat "$work/native.log"; fail "no clear message"; }
grep -q "windows.h" "$work/native.log" && fail "the refusal came from the compiler, not at configure time"
echo "reproducible, signed, checked and linked five ways: the archive is as expected"
