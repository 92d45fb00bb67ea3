#!/bin/sh
# What each candidate reading of the adapters costs the whole prefix at 256
# interfaces (watch_reading_probe.exe, in a private network namespace under
# its own copy of the build's prefix): ms of CPU a call, over every process
# of the prefix, the calls taken in turn, KESTRUNE_READING_ROUNDS (3)
# rounds of KESTRUNE_READING_CALLS (20) calls each (KESTRUNE_READINGS names
# the readings, else all); then which of the platform's change notifications
# arrive for an IPv4 address added, an IPv6 address added and removed, and a
# link going down. No target: it tells where the idle watch's time goes, so
# scripts/bench does not run it (not named *_bench.sh). Needs root.
#   sh bench/watch_readings.sh WINE_RUN BUILD_DIR
wine_run=$1 build=$2
private_prefix=$build/watch-readings-wineprefix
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
    "$wine_run" "$probe" notify 8 >"$private_prefix.notify" &
    notify=$!
    sleep 4
    ip addr add 10.250.0.1/24 dev kw1 && sleep 1 &&
        ip addr add fd99::1/64 dev kw1 nodad && sleep 1 &&
        ip addr del fd99::1/64 dev kw1 && sleep 1 &&
        ip link set kw3 down
    wait $notify
    echo "== notifications (IPv4 address, IPv6 address added and removed, a link down):"
    tr -d '\r' <"$private_prefix.notify" | sed 's/^/  /'
    rm -f "$private_prefix.notify"
    stop_test_host
    exit 0
fi
unshare -n true 2>/dev/null || {
    echo "network namespaces need root: Wine's own tables not measured"
    exit 0
}
run_in_private_namespace "$build/wineprefix" "$0" "$wine_run" "$build" --inside 256
