#!/bin/sh
# The desktop folder and a shortcut on it for a user whose name the ANSI
# code page cannot show: a fresh prefix of its own (PRIVATE_PREFIX) made for
# the user 用户 under the code page 1252 (the C.UTF-8 locale), in which the
# probe runs. The prefix's own server is stopped and the prefix removed
# before leaving.
#   user_profile_test.sh WINE_RUN PROBE PRIVATE_PREFIX

wine_run=$1 probe=$2 private_prefix=$3

. "$(dirname "$0")/../support/private_prefix.sh"
cleanup() { remove_private_prefix; }

trap 'cleanup; exit 1' HUP INT TERM
cleanup

# Wine names the profile after $USER and takes the code page from the locale.
export USER=用户 LOGNAME=用户 LANG=C.UTF-8 LC_ALL=C.UTF-8
export KESTRUNE_WINEPREFIX=$private_prefix
# Saving a shortcut on the desktop makes Wine start its menu builder on it,
# which then reads the link and maps its target to take the icon, in a
# process of its own, while the probe goes on: the probe's delete of the
# target failed when it came first. The probe needs none of it.
export KESTRUNE_WINEDLLOVERRIDES="${KESTRUNE_WINEDLLOVERRIDES:+$KESTRUNE_WINEDLLOVERRIDES;}winemenubuilder.exe=d"
"$wine_run" --prepare || {
    echo "making the private prefix failed"
    cleanup
    exit 1
}
"$wine_run" "$probe"
result=$?
cleanup
exit $result
