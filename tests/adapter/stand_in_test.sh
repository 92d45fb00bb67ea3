#!/bin/sh
# The record writer end to end under Wine, with our stand-in for the DHCP
# client service's module.
#   stand_in_test.sh WINE_RUN PROBE STAND_IN TEST_PREFIX PRIVATE_PREFIX
#
# Works on a copy of the test prefix (PRIVATE_PREFIX), never on the test
# prefix itself: the stand-in replaces the copy's system32\dhcpcsvc.dll and
# is selected with the dhcpcsvc=n override, and the copy reports Windows XP
# (major version 5), so that the writer makes no connection restart, which
# would wait 20 seconds. The copy's own server is stopped before leaving.

wine_run=$1 probe=$2 stand_in=$3 test_prefix=$4 private_prefix=$5

. "$(dirname "$0")/../support/private_prefix.sh"
cleanup() { remove_private_prefix; }

trap 'cleanup; exit 1' HUP INT TERM
cleanup
copy_test_prefix "$test_prefix" &&
    cp "$stand_in" "$private_prefix/drive_c/windows/system32/dhcpcsvc.dll" || {
    cleanup
    exit 1
}

export KESTRUNE_WINEPREFIX=$private_prefix
export KESTRUNE_WINEDLLOVERRIDES=dhcpcsvc=n
"$wine_run" --prepare &&
    "$wine_run" reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d winxp /f >/dev/null || {
    echo "preparing the private prefix failed"
    cleanup
    exit 1
}
"$wine_run" "$probe"
result=$?
cleanup
exit $result
