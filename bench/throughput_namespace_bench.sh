#!/bin/sh
# Runs the throughput benchmark (bench_throughput.cpp) in a private network
# and mount namespace over the shaped link of the throughput test
# (shaped_link_network of tests/support/shaped_link.sh, the test host's
# bulk web server on 192.0.2.1:8080): unshaped, then with the download's
# way capped at 20 Mbit/s.
#   throughput_namespace_bench.sh WINE_RUN BUILD_DIR
# Needs root (network namespaces) and the VDE tools; says so and stops
# where they are missing.
wine_run=$1 build=$2
private_prefix=$build/bench-throughput-wineprefix
build=$(cd "$build" && pwd)
program=$build/bin/throughput_bench_probe.exe
tests=$(cd "$(dirname "$0")/../tests" && pwd)
kestrune_test_support=$tests/support
. "$kestrune_test_support/private_namespace.sh"
. "$kestrune_test_support/shaped_link.sh"

if [ "${3:-}" = --inside ]; then
    trap 'stop_private_server; link_dir=$shaped_link_dir; stop_shaped_link; stop_test_host
        [ -z "$link_dir" ] || rm -rf "$link_dir"' EXIT
    mkdir -p "$private_prefix/throughput-state" || exit 1
    shaped_link_network || exit 1
    start_test_host_server "$private_prefix/throughput-state/bulk.log" bulk 192.0.2.1 8080
    wait_for_listener 192.0.2.1 8080 || fail "the test host's web server does not listen"
    prepare_private_wine "$wine_run"
    status=0
    "$wine_run" "$program" http://192.0.2.1:8080/bytes/50000000 50000000 15 "unshaped" || status=1
    shape_link_way RL "bandwidth 2500000"
    "$wine_run" "$program" http://192.0.2.1:8080/bytes/2000000 2000000 7 "20 Mbit/s" || status=1
    exit $status
fi

unshare -n -m true 2>/dev/null || {
    echo "network namespaces need root: the throughput not measured"
    exit 0
}
have_shaped_link_tools || {
    echo "no vde_switch or wirefilter: the throughput not measured"
    exit 0
}
private_namespace_flags="-n -m"
run_in_private_namespace "$build/wineprefix" "$0" "$wine_run" "$build" --inside
