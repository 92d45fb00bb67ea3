#!/bin/sh
# Reachability on Wine's real resolver, sockets and WinHTTP, in a private
# network and mount namespace with a test host (the diagnosis's network,
# tests/support/private_namespace.sh): its name server 192.0.2.53, and its
# web server on 192.0.2.80 (port 80 serves the probe, a portal's redirect
# and a sign-in page; port 81 never answers).
#   reachability_test.sh WINE_RUN PROBE TEST_PREFIX PRIVATE_PREFIX
# PROBE runs once per phase: Healthy, Inside (the name server answers with
# a private address), Hosts (the hosts file gives the probe's name another
# address than the name server does) and NoRoute (no default route).
# Exits 77 (skipped) where the namespaces cannot be made (needs root).

wine_run=$1 probe=$2 test_prefix=$3 private_prefix=$4
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../support/private_namespace.sh"

if [ "${5:-}" = --inside ]; then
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
    phase Healthy
    echo "192.0.2.53 inside" >"$state/dns-mode"
    phase Inside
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
run_in_private_namespace "$test_prefix" "$0" "$wine_run" "$probe" "$test_prefix" "$private_prefix" --inside
