#!/bin/sh
# Integration test of the traffic counters on Wine's real IP Helper.
#   namespace_test.sh WINE_RUN PROBE TEST_PREFIX PRIVATE_PREFIX
#
# Makes a private network namespace holding the loopback device and the
# device end of a veth pair, and moves the pair's other end into a second
# namespace of its own: the test host, the one address that the probe sends
# traffic to. There is no route anywhere else. The probe runs under Wine in
# the first namespace, under its own copy of the test prefix (PRIVATE_PREFIX;
# see tests/support/private_namespace.sh).
#
# Exits 77 (skipped) where the namespaces cannot be made, which needs root
# (CAP_SYS_ADMIN and CAP_NET_ADMIN).

wine_run=$1 probe=$2 test_prefix=$3 private_prefix=$4
device=kst0 peer=kst1
device_address=192.0.2.10
peer_address=192.0.2.1
prefix_length=24

. "$(dirname "$0")/../support/private_namespace.sh"

if [ "${5:-}" = --inside ]; then
    trap 'stop_private_server; stop_test_host' EXIT
    trap 'exit 1' HUP INT TERM

    # IPv6 off on both ends of the pair, so that no address configuration
    # crosses it: the only traffic is the test's own (and the ARP that it
    # needs). A device moved into another namespace takes that namespace's
    # defaults, so the test host's end is set inside its namespace.
    add_veth_pair "$device" "$peer"
    ipv6_settings "$device" disable_ipv6=1
    start_test_host "$peer" || fail "making the test host's namespace failed"
    test_host_ipv6=disable_ipv6=1 test_host_addresses "$peer" "$peer_address/$prefix_length" &&
        ip addr add "$device_address/$prefix_length" dev "$device" && ip link set "$device" up ||
        fail "setting up the veth pair failed"
    show_namespace
    echo "test host:"
    test_host ip -br -4 addr show | sed "s/^/  /"

    export KESTRUNE_NETNS_DEVICE=$device
    export KESTRUNE_NETNS_PEER_ADDRESS=$peer_address
    prepare_private_wine "$wine_run"
    "$wine_run" "$probe"
    exit $?
fi

need nsenter "(util-linux) to set up the test host"
run_in_private_namespace "$test_prefix" "$0" "$wine_run" "$probe" "$test_prefix" "$private_prefix" --inside
