#!/bin/sh
# Runs a link command with SOURCE_DATE_EPOCH set to the time in TIME_FILE
# (the commit's date), which the linker writes as the PE time stamp. An
# empty file (no git checkout) leaves the environment as it is.
#   kestrune-link-time.sh TIME_FILE COMMAND...
time=$(cat "$1" 2>/dev/null)
shift
if [ -n "$time" ]; then
    SOURCE_DATE_EPOCH=$time
    export SOURCE_DATE_EPOCH
fi
exec "$@"
