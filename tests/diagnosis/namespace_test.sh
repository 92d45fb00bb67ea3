#!/bin/sh
# The connection diagnosis on Wine's real IP Helper, sockets and resolver,
# healthy and broken one stage at a time, in a private network and mount
# namespace.
#   namespace_test.sh WINE_RUN CLIENT PROBE TEST_PREFIX PRIVATE_PREFIX
#
# The namespace is the diagnosis network of tests/support/private_namespace.sh
# with two name servers, 192.0.2.53 and 192.0.2.54, whose answers each case
# sets, and a web server that never answers on 192.0.2.1:8002.
# diagnosis_cases.py runs the demo client (CLIENT, kestrune-info doctor
# --json) once per case of its table, breaking and mending the namespace
# around each; then PROBE (a GoogleTest program) cancels diagnoses during
# each stage and runs 200 of them, counting what the process holds.
# Exits 77 (skipped) where the namespaces cannot be made (needs root).

wine_run=$1 client=$2 probe=$3 test_prefix=$4 private_prefix=$5
device=kst0 peer=kst1
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../support/private_namespace.sh"

if [ "${6:-}" = --inside ]; then
    trap 'stop_private_server; stop_test_host' EXIT
    trap 'exit 1' HUP INT TERM
    state=$private_prefix/diagnosis-state
    mkdir -p "$state" || exit 1
    diagnosis_network "$state" 192.0.2.53 192.0.2.54
    start_test_host_server "$state/silent-web.log" silent 192.0.2.1 8002
    show_namespace
    prepare_private_wine "$wine_run"
    python3 "$here/diagnosis_cases.py" "$wine_run" "$client" || fail "a diagnosis case failed"
    "$wine_run" "$probe" || fail "the cancel and leak probe failed"
    exit 0
fi

need nsenter "(util-linux) to set up the test host"
need python3 "for the name servers and the cases"
private_namespace_flags="-n -m"
run_in_private_namespace "$test_prefix" "$0" "$wine_run" "$client" "$probe" "$test_prefix" "$private_prefix" --inside
