#!/bin/sh
# Integration test of change watching on Wine's real IP Helper.
#   namespace_test.sh WINE_RUN PROBE TEST_PREFIX PRIVATE_PREFIX
#
# Makes a private network namespace holding a veth pair with an IPv4 and an
# IPv6 address, runs the probe under Wine inside it (under its own copy of
# the test prefix, see tests/support/private_namespace.sh), and makes the
# changes the probe waits for, one at a time: when the probe writes
# "ready.N" into the step folder, step N is made.
#
# Exits 77 (skipped) where no network namespace with a veth pair can be made,
# which needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN).

wine_run=$1 probe=$2 test_prefix=$3 private_prefix=$4
device=kst0 peer=kst1

. "$(dirname "$0")/../support/private_namespace.sh"

# The changes, in the probe's order.
make_step() {
    case $1 in
    0) ip addr add 192.0.2.20/24 dev $device ;;
    1) ip addr del 192.0.2.20/24 dev $device ;;
    2) ip addr add fd00::20/64 dev $device nodad ;;
    3) ip addr del fd00::20/64 dev $device ;;
    4) ip link set $device down ;;
    5) ip link set $device up ;;
    6) ip link add kst2 type veth peer name kst3 ;;
    7) ip link del kst2 ;;
    *) return 1 ;;
    esac
}
step_count=8

if [ "${5:-}" = --inside ]; then
    steps=$(mktemp -d) || exit 1
    probe_pid=
    trap 'stop_private_server; rm -rf "$steps"' EXIT
    trap 'exit 1' HUP INT TERM

    add_veth_pair $device $peer
    ip addr add 192.0.2.10/24 dev $device && ip addr add fd00::5/64 dev $device nodad &&
        ip addr add 192.0.2.1/24 dev $peer && ip link set $device up && ip link set $peer up || {
        echo "setting up the veth pair failed"
        exit 1
    }
    echo "namespace:"
    ip -br addr show | sed "s/^/  /"

    # /sys shows the namespace the process started in, so ask ip.
    export KESTRUNE_NETNS_DEVICE_INDEX="$(ip -o link show dev $device | cut -d: -f1)"
    export KESTRUNE_WATCH_STEP_FOLDER="Z:$steps"
    prepare_private_wine "$wine_run"
    "$wine_run" "$probe" &
    probe_pid=$!
    step=0
    while [ $step -lt $step_count ]; do
        # The probe asks for each step within seconds, or has ended.
        tries=0
        while [ ! -e "$steps/ready.$step" ]; do
            kill -0 $probe_pid 2>/dev/null || break 2
            tries=$((tries + 1))
            [ $tries -gt 1500 ] && { echo "the probe did not ask for step $step"; kill $probe_pid; break 2; }
            sleep 0.02
        done
        make_step $step || echo "step $step failed"
        step=$((step + 1))
    done
    wait $probe_pid
    exit $?
fi

run_in_private_namespace "$test_prefix" "$0" "$wine_run" "$probe" "$test_prefix" "$private_prefix" --inside
