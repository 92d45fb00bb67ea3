#!/bin/sh
# What each candidate reading of the adapters costs the whole prefix at 256
# interfaces (watch_reading_probe.exe, in a private network namespace under
# its own copy of the build's prefix): ms of CPU a call, over every process
# of the prefix, the calls taken in turn, KESTRUNE_READING_ROUNDS (3)
# rounds of KESTRUNE_READING_CALLS (20) calls each. No target: it tells
# where the watch's time goes. Needs root.
#   watch_readings_bench.sh WINE_RUN BUILD_DIR [NAME...]
wine_run=$1 build=$2
private_prefix=$build/bench-watch-readings-wineprefix
probe=$build/bin/watch_reading_probe.exe
rounds=${KESTRUNE_READING_ROUNDS:-3}
calls=${KESTRUNE_READING_CALLS:-20}
. "$(dirname "$0")/namespace_runs.sh"

if [ "${3:-}" = --inside ]; then
    shift 4
    trap 'stop_private_server' EXIT
    add_watch_devices 256 || exit 1
    echo "== $(ip -o link | wc -l) interfaces, $(ip -o addr | wc -l) addresses, $rounds rounds of $calls calls"
    export KESTRUNE_WINEPREFIX=$private_prefix
    "$wine_run" --prepare || exit 1
    names=${KESTRUNE_READINGS:-"count ifinfo luidindex iftable iftable2 iftable2raw ipaddr unicast unicast4 unicast6 adaptersinfo routes2 gaa gaa6 gaanounicast ifentry2"}
    round=0
    while [ $round -lt "$rounds" ]; do
        for name in $names; do "$wine_run" "$probe" "$name" "$calls" | tr -d '\r'; done
        round=$((round + 1))
    done
    stop_test_host
    exit 0
fi
unshare -n true 2>/dev/null || {
    echo "network namespaces need root: Wine's own tables not measured"
    exit 0
}
run_in_private_namespace "$build/wineprefix" "$0" "$wine_run" "$build" --inside 256
