#!/bin/sh
# Integration test of both adapter enumerations on Wine's real IP Helper.
#   namespace_test.sh WINE_RUN PROBE TEST_PREFIX PRIVATE_PREFIX
#
# Makes a private network namespace holding a veth pair with known addresses
# and a default route, and runs the probe under Wine inside it, with what
# Linux reports for the pair in its environment. Wine answers adapter queries
# from a system process of the prefix's wineserver, so that server and its
# processes must run inside the namespace: the test uses its own copy of the
# test prefix (PRIVATE_PREFIX), starts that copy's server in the namespace
# and stops it before leaving. The test prefix itself is only read.
#
# Exits 77 (skipped) where no network namespace with a veth pair can be made,
# which needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN).

wine_run=$1 probe=$2 test_prefix=$3 private_prefix=$4
device_address=192.0.2.10
peer_address=192.0.2.1
prefix_length=24
mask=255.255.255.0

. "$(dirname "$0")/../support/private_namespace.sh"

# A device's hardware address as Linux reports it (00:1a:2b:...), in the
# adapter records' form (00-1A-2B-...).
hardware_address() {
    ip -o link show dev "$1" | sed -n 's|.*link/ether \([0-9a-f:]*\).*|\1|p' | tr 'a-f:' 'A-F-'
}

if [ "${5:-}" = --inside ]; then
    add_veth_pair kst0 kst1
    ip addr add "$device_address/$prefix_length" dev kst0 &&
        ip addr add "$peer_address/$prefix_length" dev kst1 &&
        ip link set kst0 up && ip link set kst1 up &&
        ip route add default via "$peer_address" dev kst0 || {
        echo "setting up the veth pair failed"
        exit 1
    }
    show_namespace

    export KESTRUNE_NETNS_DEVICE_MAC="$(hardware_address kst0)"
    export KESTRUNE_NETNS_PEER_MAC="$(hardware_address kst1)"
    export KESTRUNE_NETNS_DEVICE_ADDRESS=$device_address
    export KESTRUNE_NETNS_PEER_ADDRESS=$peer_address
    export KESTRUNE_NETNS_MASK=$mask
    trap 'stop_private_server' EXIT
    prepare_private_wine "$wine_run"
    "$wine_run" "$probe"
    exit $?
fi

run_in_private_namespace "$test_prefix" "$0" "$wine_run" "$probe" "$test_prefix" "$private_prefix" --inside
