#!/bin/sh
# The 32-bit DLL under WoW64: a 32-bit probe in a 64-bit prefix of its own.
#   wow64_test.sh WINE_RUN PROBE PRIVATE_PREFIX
#
# Makes a fresh 64-bit prefix at PRIVATE_PREFIX (the build's prefix is
# 32-bit), writes with the 64-bit registry tool the values that the probe
# reads through the library, runs the probe, checks with the 64-bit tool
# where the probe's SOFTWARE value landed, and removes the prefix again.
# Exits 77 (skipped) where 64-bit Wine is not installed.

wine_run=$1 probe=$2 private_prefix=$3
adapter="{6B29FC40-CA47-1067-B31D-00DD01066464}"
connection="WoW64 Connection"
processor="WoW64 Fixture CPU"
marker=kestrune-wow64-marker.txt

[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1 || {
    echo "SKIPPED: no 64-bit Wine"
    exit 77
}

export KESTRUNE_WINEARCH=win64 KESTRUNE_WINEPREFIX="$private_prefix"
cleanup() {
    "$wine_run" --finish
    rm -rf "$private_prefix"
}
trap 'cleanup; exit 1' HUP INT TERM
cleanup

fail() {
    echo "FAILED: $*"
    cleanup
    exit 1
}
reg64() { "$wine_run" reg "$@" >/dev/null 2>&1; }

"$wine_run" --prepare || fail "making the 64-bit prefix"
network='HKLM\SYSTEM\CurrentControlSet\Control\Network\{4D36E972-E325-11CE-BFC1-08002BE10318}'
reg64 add "$network\\$adapter\\Connection" /v Name /t REG_SZ /d "$connection" /f &&
    reg64 add 'HKLM\HARDWARE\DESCRIPTION\System\CentralProcessor\0' /v ProcessorNameString /t REG_SZ \
        /d "$processor" /f || fail "writing the values with the 64-bit registry tool"
[ -d "$private_prefix/drive_c/windows/syswow64" ] || fail "the 64-bit prefix has no syswow64 folder"
echo marker >"$private_prefix/drive_c/windows/syswow64/$marker"

"$wine_run" "$probe" "$adapter" "$connection" "$processor" "$marker"
result=$?

# The 64-bit view sees the 32-bit program's SOFTWARE value under Wow6432Node only.
if reg64 query 'HKLM\SOFTWARE\Wow6432Node\Kestrune WoW64 Probe' /v Written; then
    echo "ok: the SOFTWARE value is in the 32-bit view (Wow6432Node)"
else
    echo "FAILED: the SOFTWARE value is not in the 32-bit view (Wow6432Node)"
    result=1
fi
if reg64 query 'HKLM\SOFTWARE\Kestrune WoW64 Probe' /v Written; then
    echo "FAILED: the SOFTWARE value reached the 64-bit view"
    result=1
else
    echo "ok: the 64-bit view of SOFTWARE does not have it"
fi
cleanup
exit $result
