#!/bin/sh
# kestrune-info watch --json on Wine's real IP Helper in a private network
# namespace (under its own copy of the test prefix, see
# tests/support/private_namespace.sh): while it runs, an IPv4 and an IPv6
# address are added to a veth device and the link is set down and up. Its
# standard output must be one change document a line, valid against
# docs/kestrune-info.schema.json, and show those changes.
#   watch_json_test.sh WINE_RUN CLIENT SOURCE_DIR TEST_PREFIX PRIVATE_PREFIX
# Exits 77 (skipped) where no network namespace can be made (needs root).
wine_run=$1 client=$2 source=$3 test_prefix=$4 private_prefix=$5
device=kst0 peer=kst1

. "$source/tests/support/private_namespace.sh"

if [ "${6:-}" = --inside ]; then
    work=$(mktemp -d) || exit 1
    trap 'stop_private_server; rm -rf "$work"' EXIT
    trap 'exit 1' HUP INT TERM
    add_veth_pair $device $peer
    # No link-local addresses that come and go; addresses kept while the link is down.
    ip link set $device addrgenmode none && ip link set $peer addrgenmode none
    ipv6_settings $device keep_addr_on_down=1
    ip addr add 192.0.2.1/24 dev $peer && ip link set $peer up && ip link set $device up || exit 1
    prepare_private_wine "$wine_run"
    "$wine_run" "$client" watch --json --seconds 6 >"$work/changes.json" 2>"$work/notes.txt" &
    watch=$!
    tries=0
    until grep -q "^Watching" "$work/notes.txt" || [ $tries -ge 300 ]; do sleep 0.1; tries=$((tries + 1)); done
    for step in "ip addr add 192.0.2.20/24 dev $device" "ip addr add fd00::20/64 dev $device nodad" \
        "ip link set $device down" "ip link set $device up"; do
        sleep 1.1
        $step || echo "step failed: $step"
    done
    wait $watch || { cat "$work/notes.txt"; echo "FAILED: kestrune-info watch --json"; exit 1; }
    cat "$work/changes.json"
    /usr/bin/python3 "$source/tests/info/check_documents.py" "$source/docs/kestrune-info.schema.json" \
        "$work/changes.json" || exit 1
    for expected in '"kind": "AddressAdded".*"address": {"address": "192.0.2.20"' \
        '"kind": "AddressAdded".*"address": {"address": "fd00::20"' '"kind": "OperStatus".*"operStatus": "Down"' \
        '"kind": "OperStatus".*"operStatus": "Up"'; do
        grep -q "$expected" "$work/changes.json" || { echo "FAILED: no change matching $expected"; exit 1; }
    done
    grep -q "^Stopped watching" "$work/notes.txt" || { echo "FAILED: the notes went elsewhere"; exit 1; }
    exit 0
fi

run_in_private_namespace "$test_prefix" "$0" "$wine_run" "$client" "$source" "$test_prefix" "$private_prefix" --inside
