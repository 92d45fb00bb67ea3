#!/bin/sh
# Runs bench_watch on Wine's own tables in private network namespaces of 4,
# 64 and 256 interfaces (loopback and dummy devices, or veth devices where
# the kernel has no dummy ones, each with an IPv4 and an IPv6 address; no
# link-local addresses, so that nothing moves while the sides are compared),
# each under its own copy of the build's prefix.
#   bench_watch.sh WINE_RUN BUILD_DIR
# Needs root (network namespaces); says so and stops where it has none.
wine_run=$1 build=$2
private_prefix=$build/bench-watch-wineprefix
program=$build/bin/bench_watch.exe
. "$(dirname "$0")/namespace_runs.sh"

if [ "${3:-}" = --inside ]; then
    count=$4
    trap 'stop_private_server' EXIT
    echo 1 >/proc/sys/net/ipv6/conf/default/addr_gen_mode
    ip link set lo up || exit 1
    # add_device NAME NUMBER: a dummy device, or where the kernel has none a
    # veth pair whose other end goes to the test host (one more pair for the
    # first device) -- NUMBER chooses its addresses.
    add_device() {
        if [ "$dummies" = yes ] && ip link add "$1" type dummy 2>/dev/null; then
            :
        else
            dummies=no
            ip link add "$1" type veth peer name "$1p" || return 1
            ip link set "$1p" up
        fi
        ip addr add "10.$(($2 / 200)).$(($2 % 200)).1/24" dev "$1" &&
            ip addr add "fd00:$2::1/64" dev "$1" nodad && ip link set "$1" up
    }
    dummies=yes i=1
    while [ $i -lt "$count" ]; do
        add_device "kw$i" $i || exit 1
        [ "$dummies" = no ] && i=$((i + 1))
        i=$((i + 1))
    done
    # Veth pairs come two devices at a time: one end too many goes.
    if [ "$dummies" = no ] && [ "$(ip -o link | wc -l)" -gt "$count" ]; then
        start_test_host "kw1p" || exit 1
    fi
    echo "== $(ip -o link | wc -l) interfaces"
    run_bench_inside "$program"
fi

bench_in_namespaces "$0" 4 64 256
