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

fail() {
    echo "$*"
    exit 1
}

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
    holders=
    trap 'stop_private_server; for p in $holders; do kill $p 2>/dev/null; done; stop_test_host' EXIT
    trap 'exit 1' HUP INT TERM
    state=$private_prefix/tables-state
    mkdir -p "$state" || exit 1

    ip link set lo up || exit 1
    ip link add "$device" type veth peer name "$peer" 2>/dev/null || skip "this kernel cannot make veth devices"
    echo 0 >"/proc/sys/net/ipv6/conf/$device/accept_dad" 2>/dev/null
    start_test_host "$peer" || fail "making the test host's namespace failed"
    test_host sh -c "echo 0 >/proc/sys/net/ipv6/conf/$peer/accept_dad; ip link set lo up &&
        ip addr add 192.0.2.1/24 dev $peer && ip -6 addr add fd00::1/64 dev $peer nodad && ip link set $peer up" &&
        ip addr add 192.0.2.10/24 dev "$device" && ip -6 addr add fd00::5/64 dev "$device" nodad &&
        ip link set "$device" up &&
        ip route add default via 192.0.2.1 dev "$device" &&
        ip route add 198.51.100.0/24 via 192.0.2.1 dev "$device" metric 7 &&
        ip -6 route add 2001:db8:7::/48 via fd00::1 dev "$device" metric 9 &&
        ip neigh add 192.0.2.77 lladdr 02:00:00:00:00:77 dev "$device" nud permanent ||
        fail "setting up the namespace failed"

    # Endpoints: listeners of both families in the namespace, UDP sockets of
    # both, and an established connection to the test host. Each process
    # ends by itself after 120 seconds, and at the end of the test. Their
    # output goes to files, so that no pipe of the caller's stays open.
    nsenter -t "$test_host_holder" -n python3 -c '
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("192.0.2.1", 7002)); s.listen(1); s.settimeout(120)
c, _ = s.accept(); time.sleep(120)' >"$state/test-host.log" 2>&1 &
    holders="$holders $!"
    python3 -c '
import socket, time, sys
sockets = []
for family, address, kind, port in ((socket.AF_INET, "192.0.2.10", socket.SOCK_STREAM, 7001),
                                    (socket.AF_INET6, "fd00::5", socket.SOCK_STREAM, 7003),
                                    (socket.AF_INET, "192.0.2.10", socket.SOCK_DGRAM, 7004),
                                    (socket.AF_INET6, "fd00::5", socket.SOCK_DGRAM, 7005)):
    s = socket.socket(family, kind); s.bind((address, port))
    if kind == socket.SOCK_STREAM: s.listen(1)
    sockets.append(s)
for attempt in range(50):
    try:
        c = socket.create_connection(("192.0.2.1", 7002), timeout=5); break
    except OSError:
        time.sleep(0.1)
else:
    sys.exit("no connection to the test host")
open(sys.argv[1], "w").close()
time.sleep(120)' "$state/endpoints-ready" >"$state/endpoints.log" 2>&1 &
    holders="$holders $!"
    tries=0
    while [ ! -e "$state/endpoints-ready" ] && [ $tries -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    [ -e "$state/endpoints-ready" ] || fail "the endpoints were not opened: $(cat "$state"/*.log)"
    echo "namespace:"
    ip -br addr show | sed "s/^/  /"
    ss -tuna | sed "s/^/  /"

    export KESTRUNE_WINEPREFIX=$private_prefix
    "$wine_run" --prepare || fail "starting Wine in the namespace failed"
    save_linux_view before || fail "reading what Linux says failed"
    for command in routes neighbours connections stats; do
        "$wine_run" "$client" $command --json >"$state/kestrune.$command.json" || fail "kestrune-info $command failed"
    done
    save_linux_view after || fail "reading what Linux says failed"
    python3 "$here/tables_compare.py" "$state"
    exit $?
fi

command -v nsenter >/dev/null 2>&1 || skip "no nsenter command (util-linux) to set up the test host"
command -v python3 >/dev/null 2>&1 || skip "no python3 for the endpoints and the comparison"
command -v ss >/dev/null 2>&1 || skip "no ss command (iproute2) to list the endpoints"
run_in_private_namespace "$test_prefix" "$0" "$wine_run" "$client" "$test_prefix" "$private_prefix" --inside
