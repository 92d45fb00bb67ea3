#!/bin/sh
# Integration test of the C interface's adapters and traffic on Wine's real
# IP Helper.
#   network_namespace_test.sh WINE_RUN PROBE TEST_PREFIX PRIVATE_PREFIX
#
# Makes a private network and mount namespace holding the loopback device
# and the device end of a veth pair with an IPv4 and an IPv6 address, whose
# other end sits in a namespace of its own, the test host, with the peer
# addresses and both default routes' gateways. The mount namespace has the
# network namespace's own sysfs and a resolv.conf of its own (an IPv4 and an
# IPv6 name server and a search domain). Traffic goes only to the test host
# and over loopback. The probe runs under Wine in phases, each after the
# script has changed the namespace and written what Linux then says
# (ip -j addr, ip -j link) where the probe reads it:
#   up         addresses, DNS, GUID names, state; known traffic to the test host
#   down       after ip link set down: the adapter still listed, status down
#   up-again   after ip link set up: status up again
#   wrapped    after more than 4 GiB sent to the test host by a Linux sender:
#              the 64-bit totals exact, the 32-bit GetNetworkFlux wrapped
# Exits 77 (skipped) where the namespaces cannot be made (needs root).

wine_run=$1 probe=$2 test_prefix=$3 private_prefix=$4
device=kst0 peer=kst1
device_address=192.0.2.10 peer_address=192.0.2.1 prefix_length=24
device_address6=fd00::5 peer_address6=fd00::1 prefix_length6=64
sink_port=5001
# More than 4 GiB: 4608 writes of 1 MiB.
push_mebibytes=4608

. "$(dirname "$0")/../support/private_namespace.sh"

# What Linux says now, where the probe reads it.
save_linux_view() {
    ip -j addr show >"$state/addr.json" && ip -j link show >"$state/link.json"
}

run_phase() {
    echo "== phase $1"
    save_linux_view || fail "ip -j failed"
    KESTRUNE_NETNS_PHASE=$1 "$wine_run" "$probe" --gtest_filter="$2" || fail "phase $1 failed"
}

if [ "${5:-}" = --inside ]; then
    trap 'stop_private_server; stop_test_host' EXIT
    trap 'exit 1' HUP INT TERM
    state=$private_prefix/netns-state
    mkdir -p "$state" || exit 1

    # The network namespace's own sysfs and resolv.conf, seen by Wine too.
    private_sysfs
    private_resolver "$state/resolv.conf" "nameserver 192.0.2.53" "nameserver fd00::53" "search example.test"

    add_veth_pair "$device" "$peer"
    # No duplicate detection (the link-local address is usable at once), and
    # the addresses stay when the link goes down.
    ipv6_settings "$device" accept_dad=0 keep_addr_on_down=1 accept_ra=0
    start_test_host "$peer" || fail "making the test host's namespace failed"
    test_host_addresses "$peer" "$peer_address/$prefix_length" "$peer_address6/$prefix_length6" &&
        ip addr add "$device_address/$prefix_length" dev "$device" &&
        ip -6 addr add "$device_address6/$prefix_length6" dev "$device" nodad &&
        ip link set "$device" up &&
        ip route add default via "$peer_address" dev "$device" &&
        ip -6 route add default via "$peer_address6" dev "$device" || fail "setting up the veth pair failed"
    show_namespace
    echo "test host:"
    test_host ip -br addr show | sed "s/^/  /"

    # The sink on the test host: counts what arrives on one connection.
    # It gives up after 90 seconds, so that it never outlives the test.
    start_test_host_server "$state/sink.txt" sink "$peer_address" "$sink_port" "$state/sink-ready"
    sink=${test_host_servers##* }

    export KESTRUNE_NETNS_DEVICE=$device
    export KESTRUNE_NETNS_PEER_ADDRESS=$peer_address
    export KESTRUNE_NETNS_PEER_ADDRESS6=$peer_address6
    export KESTRUNE_NETNS_STATE="Z:$(echo "$state" | tr / '\\')"
    prepare_private_wine "$wine_run"

    run_phase up 'NetworkUp.*'
    ip link set "$device" down || fail "ip link set down failed"
    run_phase down 'NetworkDown.*'
    ip link set "$device" up && ip route replace default via "$peer_address" dev "$device" || fail "ip link set up failed"
    run_phase up-again 'NetworkUpAgain.*'

    wait_for_file "$state/sink-ready" 50
    echo "== sending $push_mebibytes MiB to the test host"
    python3 "$test_host_server_script" send "$peer_address" "$sink_port" "$push_mebibytes" ||
        fail "sending to the test host failed"
    wait "$sink"
    received=$(cat "$state/sink.txt")
    [ "$received" = "$((push_mebibytes * 1048576))" ] || fail "the test host received $received bytes"
    run_phase wrapped 'NetworkWrapped.*'
    exit 0
fi

need nsenter "(util-linux) to set up the test host"
need python3 "for the sink on the test host and the sender"
private_namespace_flags="-n -m"
run_in_private_namespace "$test_prefix" "$0" "$wine_run" "$probe" "$test_prefix" "$private_prefix" --inside
