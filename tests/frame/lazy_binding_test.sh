#!/bin/sh
# Runs the lazy-binding probe from a folder of its own that also holds
# decoy files named ole32.dll and shell32.dll (copies of a small unrelated
# module): the program search order puts the program's folder first, so a
# module loaded by its bare name would be the decoy, while one loaded from
# the system directory by its full path is the system's.
#   lazy_binding_test.sh WINE_RUN PROBE DECOY WORK_DIR
set -eu
wine_run=$1
probe=$2
decoy=$3
work=$4
rm -rf "$work"
mkdir -p "$work"
cp "$probe" "$work/"
cp "$(dirname "$probe")"/*.dll "$work/"
cp "$decoy" "$work/ole32.dll"
cp "$decoy" "$work/shell32.dll"
exec "$wine_run" "$work/$(basename "$probe")"
