#!/bin/sh
# Breaks and mends the diagnosis test's namespace (see namespace_test.sh).
#   namespace_network.sh ACTION
# ACTION: mend (the healthy namespace), link-down, no-address,
# autoconfiguration-only, no-default-route, gateway-silent, gateway-absent.
# The test host is entered through $KESTRUNE_TEST_HOST (its holder's PID).
device=$KESTRUNE_DIAGNOSIS_DEVICE
host() { nsenter -t "$KESTRUNE_TEST_HOST" -n "$@"; }

case $1 in
mend)
    ip link set "$device" up &&
        ip addr flush dev "$device" scope global &&
        ip addr add 192.0.2.10/24 dev "$device" &&
        ip -6 addr add fd00::5/64 dev "$device" nodad &&
        ip route replace default via 192.0.2.1 dev "$device" &&
        host sh -c 'echo 0 >/proc/sys/net/ipv4/icmp_echo_ignore_all'
    ;;
link-down) ip link set "$device" down ;;
no-address) ip addr flush dev "$device" scope global ;;
autoconfiguration-only)
    ip addr flush dev "$device" scope global && ip addr add 169.254.7.7/16 dev "$device" &&
        ip route replace default dev "$device"
    ;;
no-default-route) ip route del default ;;
gateway-silent) host sh -c 'echo 1 >/proc/sys/net/ipv4/icmp_echo_ignore_all' ;;
gateway-absent) ip route replace default via 192.0.2.99 dev "$device" ;;
*)
    echo "unknown action $1"
    exit 2
    ;;
esac
