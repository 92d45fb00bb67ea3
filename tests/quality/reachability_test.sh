#!/bin/sh
# Reachability on Wine's real resolver, sockets and WinHTTP, in a private
# network and mount namespace with a test host (the diagnosis's network,
# tests/support/private_namespace.sh): its name server 192.0.2.53, and its
# web server on 192.0.2.80 (port 80 serves the probe, a portal's redirect
# and a sign-in page; port 81 never answers).
#   reachability_test.sh WINE_RUN CLIENT PROBE TEST_PREFIX PRIVATE_PREFIX
# The demo client (CLIENT, kestrune-info reachability --json) checks the
# probe and the portal first, its documents validated against the schema
# (tests/info/check_documents.py). Then PROBE runs once per phase: Healthy, Inside (the name server answers with
# a private address), Silent (it never answers), Hosts (the hosts file
# gives the probe's name another address than the name server does) and
# NoRoute (no default route).
# Exits 77 (skipped) where the namespaces cannot be made (needs root).

wine_run=$1 client=$2 probe=$3 test_prefix=$4 private_prefix=$5
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../support/private_namespace.sh"

if [ "${6:-}" = --inside ]; then
    trap 'umount /etc/hosts 2>/dev/null; stop_private_server; stop_test_host' EXIT
    trap 'exit 1' HUP INT TERM
    state=$private_prefix/reachability-state
    mkdir -p "$state" || exit 1
    diagnosis_network "$state" 192.0.2.53
    test_host ip addr add 192.0.2.80/24 dev kst1 || fail "adding the web server's address failed"
    start_test_host_server "$state/probe-web.log" web 192.0.2.80 80
    start_test_host_server "$state/silent-web.log" silent 192.0.2.80 81
    show_namespace
    prepare_private_wine "$wine_run"
    phase() {
        "$wine_run" "$probe" --gtest_filter="$1.*" || fail "the reachability phase $1 failed"
    }
    # The demo client: reachable (exit 0), a portal (exit 3), and a bad URL
    # refused (exit 2).
    "$wine_run" "$client" reachability http://probe.test/probe.txt --expect success --json >"$state/reachable.json" ||
        fail "kestrune-info reachability of the probe failed"
    status=0
    "$wine_run" "$client" reachability http://probe.test/portal --expect success --json >"$state/portal.json" ||
        status=$?
    [ "$status" -eq 3 ] || fail "kestrune-info reachability of the portal ended with $status, not 3"
    status=0
    "$wine_run" "$client" reachability ftp://probe.test/ --expect success --json >/dev/null 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "kestrune-info reachability of a bad URL ended with $status, not 2"
    python3 "$here/../info/check_documents.py" "$here/../../docs/kestrune-info.schema.json" \
        "$state/reachable.json" "$state/portal.json" || fail "a reachability document is not valid"
    python3 - "$state/reachable.json" "$state/portal.json" <<'PY' || fail "a reachability document is wrong"
import json, sys
reachable, portal = (json.load(open(name)) for name in sys.argv[1:])
assert reachable["verdict"] == "reachable" and reachable["status"] == 200, reachable
assert reachable["address"] == "192.0.2.80", reachable
assert portal["verdict"] == "captivePortal" and portal["status"] == 302, portal
assert portal["portalUrl"] == "http://portal.example.net/login", portal
PY
    phase Healthy
    echo "192.0.2.53 inside" >"$state/dns-mode"
    phase Inside
    echo "192.0.2.53 silent" >"$state/dns-mode"
    phase Silent
    : >"$state/dns-mode"
    printf '127.0.0.1 localhost\n192.0.2.1 probe.test\n' >"$state/hosts"
    mount --bind "$state/hosts" /etc/hosts || skip "cannot bind a hosts file of the namespace's own"
    phase Hosts
    umount /etc/hosts
    sh "$here/../diagnosis/namespace_network.sh" no-default-route || fail "removing the default route failed"
    phase NoRoute
    exit 0
fi

need nsenter "(util-linux) to set up the test host"
need python3 "for the test host's servers"
private_namespace_flags="-n -m"
run_in_private_namespace "$test_prefix" "$0" "$wine_run" "$client" "$probe" "$test_prefix" "$private_prefix" --inside
