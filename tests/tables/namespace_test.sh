#!/bin/sh
# The routing table, neighbour, endpoint and counter snapshots on Wine's
# real IP Helper, compared with what Linux says, in a private network
# namespace.
#   namespace_test.sh WINE_RUN CLIENT TEST_PREFIX PRIVATE_PREFIX
#
# The namespace holds the loopback device and the device end of a veth pair
# (IPv4 and IPv6) whose other end is a test host in a namespace of its own.
# The script adds a route of each family, a permanent neighbour, reaches the
# test host (so that it becomes a dynamic neighbour), and opens TCP and UDP
# endpoints of both families: listeners in the namespace and a connection to
# a listener on the test host. Then the demo client (CLIENT, kestrune-info)
# prints each snapshot as JSON under Wine, between two readings of
# ip -j route, ip -j neigh, ss -tuna and /proc/net/snmp and snmp6, and
# tables_compare.py compares them. Traffic goes only to the test host.
# Exits 77 (skipped) where the namespaces cannot be made (needs root).

wine_run=$1 client=$2 test_prefix=$3 private_prefix=$4
device=kst0 peer=kst1
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../support/private_namespace.sh"

# What Linux says now, into $state/linux-$1.*
save_linux_view() {
    ip -j -4 route show >"$state/linux-$1.route4.json" &&
        ip -j -6 route show >"$state/linux-$1.route6.json" &&
        ip -j neigh show >"$state/linux-$1.neigh.json" &&
        ss -tuna >"$state/linux-$1.ss.txt" &&
        cat /proc/net/snmp >"$state/linux-$1.snmp" &&
        cat /proc/net/snmp6 >"$state/linux-$1.snmp6"
}

if [ "${5:-}" = --inside ]; then
    trap 'stop_private_server; stop_test_host' EXIT
    trap 'exit 1' HUP INT TERM
    state=$private_prefix/tables-state
    mkdir -p "$state" || exit 1

    add_veth_pair "$device" "$peer"
    ipv6_settings "$device" accept_dad=0
    start_test_host "$peer" || fail "making the test host's namespace failed"
    test_host_addresses "$peer" 192.0.2.1/24 fd00::1/64 &&
        ip addr add 192.0.2.10/24 dev "$device" && ip -6 addr add fd00::5/64 dev "$device" nodad &&
        ip link set "$device" up &&
        ip route add default via 192.0.2.1 dev "$device" &&
        ip route add 198.51.100.0/24 via 192.0.2.1 dev "$device" metric 7 &&
        ip -6 route add 2001:db8:7::/48 via fd00::1 dev "$device" metric 9 &&
        ip neigh add 192.0.2.77 lladdr 02:00:00:00:00:77 dev "$device" nud permanent ||
        fail "setting up the namespace failed"

    # Endpoints: listeners of both families in the namespace, UDP sockets of
    # both, and an established connection to the test host. Each server
    # ends by itself after 120 seconds, and at the end of the test.
    start_test_host_server "$state/test-host.log" hold 192.0.2.1 7002
    start_local_server "$state/endpoints.log" endpoints "$state/endpoints-ready" 192.0.2.1 7002 \
        tcp:192.0.2.10:7001 tcp:fd00::5:7003 udp:192.0.2.10:7004 udp:fd00::5:7005
    wait_for_file "$state/endpoints-ready" || fail "the endpoints were not opened: $(cat "$state"/*.log)"
    echo "namespace:"
    ip -br addr show | sed "s/^/  /"
    ss -tuna | sed "s/^/  /"

    prepare_private_wine "$wine_run"
    save_linux_view before || fail "reading what Linux says failed"
    for command in routes neighbours connections stats; do
        "$wine_run" "$client" $command --json >"$state/kestrune.$command.json" || fail "kestrune-info $command failed"
    done
    save_linux_view after || fail "reading what Linux says failed"
    python3 "$here/tables_compare.py" "$state"
    exit $?
fi

need nsenter "(util-linux) to set up the test host"
need python3 "for the endpoints and the comparison"
need ss "(iproute2) to list the endpoints"
run_in_private_namespace "$test_prefix" "$0" "$wine_run" "$client" "$test_prefix" "$private_prefix" --inside
