#!/bin/sh
# Throughput on Wine's real WinHTTP and sockets, over a shaped link, in a
# private network and mount namespace (the line-quality network of
# tests/support/shaped_link.sh: this namespace's kq0 192.0.2.10, the test
# host's kqh0 192.0.2.1 behind a VDE hub and a wire filter).
#   throughput_test.sh WINE_RUN CLIENT PROBE TEST_PREFIX PRIVATE_PREFIX
# The test host runs the bulk web server (test_host_server.py bulk) on port
# 8080. throughput_cases.py runs the demo client (CLIENT, kestrune-info
# speed --json) over a table of links, unshaped and capped at 2 and 20
# Mbit/s each way, and checks the rates against the caps and the documents
# against the schema, and the metrics with the last run's figures; then PROBE (a GoogleTest program) checks the bounds
# of bytes and seconds, a server that stops answering mid-body (the
# deadline and a cancel), and 200 runs, counting what the process holds.
# Exits 77 (skipped) where the namespaces cannot be made (needs root) or the
# VDE tools are missing.

wine_run=$1 client=$2 probe=$3 test_prefix=$4 private_prefix=$5
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../support/private_namespace.sh"
. "$here/../support/shaped_link.sh"

if [ "${6:-}" = --inside ]; then
    trap 'stop_private_server; link_dir=$shaped_link_dir; stop_shaped_link; stop_test_host
        [ -z "$link_dir" ] || rm -rf "$link_dir"' EXIT
    trap 'exit 1' HUP INT TERM
    state=$private_prefix/throughput-state
    mkdir -p "$state" || exit 1
    shaped_link_network || exit 1
    start_test_host_server "$state/bulk.log" bulk 192.0.2.1 8080
    wait_for_listener 192.0.2.1 8080 || fail "the test host's web server does not listen"
    export KESTRUNE_THROUGHPUT_LINK=$shaped_link_dir
    prepare_private_wine "$wine_run"
    python3 "$here/throughput_cases.py" "$wine_run" "$client" "$here/../support/shaped_link.sh" "$state" \
        "$here/../info/check_documents.py" "$here/../../docs/kestrune-info.schema.json" ||
        fail "a throughput case failed"
    # The last completed run's figures join the metrics (the cases ended
    # with a download): promtool accepts them where it is installed.
    "$wine_run" "$client" metrics >"$state/metrics.prom" || fail "kestrune-info metrics failed"
    grep -q '^kestrune_throughput_bytes_per_second{direction="download"} [1-9][0-9]*$' "$state/metrics.prom" ||
        fail "no throughput figures in the metrics"
    if command -v promtool >/dev/null 2>&1; then
        promtool check metrics <"$state/metrics.prom" || fail "promtool does not accept the metrics"
    fi
    "$wine_run" "$probe" || fail "the throughput probe failed"
    exit 0
fi

need nsenter "(util-linux) to set up the test host"
have_shaped_link_tools || skip "no vde_switch, wirefilter or python3 for the shaped link"
private_namespace_flags="-n -m"
run_in_private_namespace "$test_prefix" "$0" "$wine_run" "$client" "$probe" "$test_prefix" "$private_prefix" --inside
