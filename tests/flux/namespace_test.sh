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

# IPv6 off on an end of the pair, so that no address configuration crosses
# it: the only traffic is the test's own (and the ARP that it needs). A device
# moved into another namespace takes that namespace's defaults, so the test
# host's end is set inside its namespace.
quiet_ipv6_command() {
    echo "[ -w /proc/sys/net/ipv6/conf/$1/disable_ipv6 ] && echo 1 >/proc/sys/net/ipv6/conf/$1/disable_ipv6"
}
quiet_ipv6() {
    sh -c "$(quiet_ipv6_command "$1")"
    return 0
}

if [ "${5:-}" = --inside ]; then
    host_holder=
    # The test host's namespace lives as long as the process that holds it.
    stop_test_host() {
        [ -n "$host_holder" ] && kill "$host_holder" 2>/dev/null && wait "$host_holder" 2>/dev/null
        host_holder=
    }
    trap 'stop_private_server; stop_test_host' EXIT
    trap 'exit 1' HUP INT TERM

    ip link set lo up || exit 1
    ip link add "$device" type veth peer name "$peer" 2>/dev/null || skip "this kernel cannot make veth devices"
    quiet_ipv6 "$device"
    unshare -n sleep 600 </dev/null >/dev/null 2>&1 &
    host_holder=$!
    own_namespace=$(readlink /proc/$$/ns/net)
    tries=0
    while [ "$(readlink /proc/$host_holder/ns/net 2>/dev/null)" = "$own_namespace" ] && [ $tries -lt 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    host_namespace=$(readlink /proc/$host_holder/ns/net 2>/dev/null)
    [ -n "$host_namespace" ] && [ "$host_namespace" != "$own_namespace" ] || {
        echo "making the test host's namespace failed"
        exit 1
    }
    ip link set "$peer" netns "$host_holder" &&
        nsenter -t "$host_holder" -n sh -c "$(quiet_ipv6_command "$peer"); ip link set lo up &&
            ip addr add $peer_address/$prefix_length dev $peer && ip link set $peer up" &&
        ip addr add "$device_address/$prefix_length" dev "$device" && ip link set "$device" up || {
        echo "setting up the veth pair failed"
        exit 1
    }
    echo "namespace:"
    ip -br -4 addr show | sed "s/^/  /"
    ip route show | sed "s/^/  route /"
    echo "test host:"
    nsenter -t "$host_holder" -n ip -br -4 addr show | sed "s/^/  /"

    export KESTRUNE_NETNS_DEVICE=$device
    export KESTRUNE_NETNS_PEER_ADDRESS=$peer_address
    export KESTRUNE_WINEPREFIX=$private_prefix
    "$wine_run" --prepare || {
        echo "starting Wine in the namespace failed"
        exit 1
    }
    "$wine_run" "$probe"
    exit $?
fi

command -v nsenter >/dev/null 2>&1 || skip "no nsenter command (util-linux) to set up the test host"
run_in_private_namespace "$test_prefix" "$0" "$wine_run" "$probe" "$test_prefix" "$private_prefix" --inside
