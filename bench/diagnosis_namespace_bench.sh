#!/bin/sh
# Runs bench_diagnosis in a private network and mount namespace holding the
# diagnosis network that the diagnosis test uses (diagnosis_network of
# tests/support/private_namespace.sh): a test host that is the gateway, two
# name servers, a TCP listener and a web server.
#   diagnosis_namespace_bench.sh WINE_RUN BUILD_DIR
# Needs root (network namespaces); says so and stops where it has none.
wine_run=$1 build=$2
private_prefix=$build/bench-diagnosis-wineprefix
build=$(cd "$build" && pwd)
program=$build/bin/diagnosis_bench_probe.exe
tests=$(cd "$(dirname "$0")/../tests" && pwd)
kestrune_test_support=$tests/support
. "$kestrune_test_support/private_namespace.sh"

if [ "${3:-}" = --inside ]; then
    trap 'stop_private_server; stop_test_host' EXIT
    state=$private_prefix/diagnosis-state
    mkdir -p "$state" || exit 1
    diagnosis_network "$state" 192.0.2.53 192.0.2.54
    prepare_private_wine "$wine_run"
    KESTRUNE_DIAGNOSIS_BENCH_INSIDE=1 "$wine_run" "$program"
    exit $?
fi

unshare -n -m true 2>/dev/null || {
    echo "network namespaces need root: the diagnosis not measured"
    exit 0
}
private_namespace_flags="-n -m"
run_in_private_namespace "$build/wineprefix" "$0" "$wine_run" "$build" --inside
