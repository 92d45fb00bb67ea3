#!/bin/sh
# Runs bench_network --real on Wine's own tables in private network
# namespaces of 4, 64 and 256 interfaces (loopback and veth devices, each
# with an IPv4 address; IPv6 off, so that no address configuration moves the
# counters while the sides are compared), each under its own copy of the
# build's prefix.
#   network_namespace_bench.sh WINE_RUN BUILD_DIR [COUNT...]   (default 4 64 256)
# Needs root (network namespaces); says so and stops where it has none.
wine_run=$1 build=$2
private_prefix=$build/bench-netns-wineprefix
program=$build/bin/bench_network.exe
. "$(dirname "$0")/namespace_runs.sh"

if [ "${3:-}" = --inside ]; then
    count=$4
    trap 'stop_private_server' EXIT
    echo 1 >/proc/sys/net/ipv6/conf/default/disable_ipv6
    ip link set lo up || exit 1
    pairs=$((count / 2)) i=0
    while [ $i -lt $pairs ]; do
        ip link add "kb$i" type veth peer name "kc$i" &&
            ip addr add "10.$((i / 200)).$((i % 200)).1/24" dev "kb$i" &&
            ip addr add "10.$((i / 200)).$((i % 200)).2/24" dev "kc$i" &&
            ip link set "kb$i" up && ip link set "kc$i" up || exit 1
        i=$((i + 1))
    done
    # Loopback and the pairs are one too many: one end goes to a namespace of its own.
    start_test_host "kc0" || exit 1
    echo "== $(ip -o link | wc -l) interfaces"
    run_bench_inside "$program" --real
fi

shift 2
if [ $# -gt 0 ]; then bench_in_namespaces "$0" "$@"; else bench_in_namespaces "$0" 4 64 256; fi
