#!/bin/sh
# The release archive of this build tree, unpacked alone into an empty
# folder, as a developer takes it: its layout; its COFF import library in
# the short-import form with every function of its plain .def; and the C
# example built against it three ways, each run under Wine with the
# archive's DLLs copied beside it: the CMake package, a bare MinGW command
# line, and clang with lld linking lib/Kestrune.lib. A project configured
# for another target than Windows is refused by the package at configure
# time.
#   archive_test.sh WINE_RUN BUILD_DIR ARCH TOOLCHAIN_FILE SOURCE_DIR
set -eu
wine_run=$1 tree=$2 arch=$3 toolchain=$4 source=$5
work=$tree/release-archive-test
rm -rf "$work"
mkdir -p "$work/unpacked"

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

(cd "$tree" && cpack -G ZIP -B "$work/cpack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail cpack; }
set -- "$work"/cpack/Kestrune-*-"$arch".zip
[ -f "$1" ] || fail "no Kestrune-VERSION-$arch.zip"
echo "archive: $(basename "$1")"
(cd "$work/unpacked" && cmake -E tar xf "$1")
package=$work/unpacked/$(basename "$1" .zip)
[ -d "$package" ] || fail "the archive holds no folder $(basename "$1" .zip)"

case $arch in
i686) libgcc=libgcc_s_dw2-1.dll ;;
*) libgcc=libgcc_s_seh-1.dll ;;
esac
for file in bin/Kestrune.dll bin/Kestrune.dll.debug bin/kestrune-info.exe bin/libstdc++-6.dll bin/$libgcc bin/libwinpthread-1.dll \
    include/Kestrune.h include/KestruneApi.h lib/libKestrune.dll.a lib/Kestrune.lib lib/Kestrune.def \
    lib/cmake/Kestrune/KestruneConfig.cmake lib/cmake/Kestrune/KestruneConfigVersion.cmake \
    CHANGELOG.md README.md docs/release.md docs/json.md docs/metrics.md docs/kestrune-info.schema.json; do
    [ -f "$package/$file" ] || fail "the archive lacks $file"
done
grep -q "^## $(sed -n 's/^#define KESTRUNE_VERSION_TEXT "\(.*\)"/\1/p' "$package/include/KestruneApi.h") " \
    "$package/CHANGELOG.md" || fail "CHANGELOG.md has no section for the header's version"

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

examples=$source/examples/c
# 1. The CMake package.
cmake -S "$examples" -B "$work/cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$package" \
    >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "the CMake example does not configure"; }
cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "the CMake example does not build"; }
run_example "$work/cmake" adapters.exe
run_example "$work/cmake" load_at_run_time.exe
grep -q "^loaded Kestrune " "$work/cmake/load_at_run_time.exe.out" || fail "load_at_run_time printed no version"

# 2. A bare MinGW command line.
mkdir -p "$work/mingw"
"$arch-w64-mingw32-gcc" -std=c99 -Wall -Wextra -pedantic -Werror "$examples/adapters.c" -I"$package/include" \
    -L"$package/lib" -lKestrune -o "$work/mingw/adapters.exe" || fail "the bare MinGW command line"
run_example "$work/mingw" adapters.exe

# 3. clang with lld, linking the COFF import library alone (no -L: the
# MinGW import library is out of its reach). clang finds MinGW's headers
# and CRT; libgcc is in the compiler's own folder, which it is told.
mkdir -p "$work/lld"
libgcc_dir=$(dirname "$("$arch-w64-mingw32-gcc" -print-libgcc-file-name)")
clang --target="$arch-w64-mingw32" -fuse-ld=lld -std=c99 -Wall -Werror -L"$libgcc_dir" "$examples/adapters.c" \
    -I"$package/include" "$package/lib/Kestrune.lib" -o "$work/lld/adapters.exe" || fail "clang with lld"
run_example "$work/lld" adapters.exe

for dir in cmake mingw lld; do
    grep -q "^Kestrune [0-9.]* (commit [0-9a-f]\{40\}" "$work/$dir/adapters.exe.out" ||
        fail "the $dir client printed no version and commit"
    grep -q "^received [0-9]* bytes, sent [0-9]* bytes$" "$work/$dir/adapters.exe.out" ||
        fail "the $dir client printed no traffic totals"
done

# A native (Linux) configure of the example is refused at configure time.
if cmake -S "$examples" -B "$work/native" -DCMAKE_PREFIX_PATH="$package" >"$work/native.log" 2>&1; then
    fail "a Linux configure accepted the package"
fi
grep -q "Kestrune is a Windows DLL" "$work/native.log" || { cat "$work/native.log"; fail "no clear message"; }
grep -q "windows.h" "$work/native.log" && fail "the refusal came from the compiler, not at configure time"
echo "archive, three linkers and the refusal of a Linux target: all as expected"
