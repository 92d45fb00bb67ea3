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
    add_watch_devices "$count" || exit 1
    echo "== $(ip -o link | wc -l) interfaces"
    run_bench_inside "$program"
fi

bench_in_namespaces "$0" 4 64 256
