#!/bin/sh
# Line quality on Wine's real echo requests, sockets and clock, over a
# shaped link, in a private network and mount namespace.
#   namespace_test.sh WINE_RUN CLIENT PROBE TEST_PREFIX PRIVATE_PREFIX
#
# The namespace's device kq0 (192.0.2.10/24, default route via 192.0.2.1)
# is the tap of a VDE hub; a wire filter joins the hub to the test host's
# tap (192.0.2.1/24), and shapes the way there (tests/support/shaped_link.sh).
# The test host runs a TCP listener on port 8080; port 8081 is closed.
# quality_cases.py runs the demo client (CLIENT, kestrune-info quality
# --json) over a table of shapings and checks the figures against what was
# injected; then PROBE (a GoogleTest program) checks cancels, deadlines,
# filtered echoes and a closed port, and 200 runs, counting what the
# process holds. Exits 77 (skipped) where the namespaces cannot be made
# (needs root) or the VDE tools are missing.

wine_run=$1 client=$2 probe=$3 test_prefix=$4 private_prefix=$5
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../support/private_namespace.sh"
. "$here/../support/shaped_link.sh"

fail() {
    echo "$*"
    exit 1
}

if [ "${6:-}" = --inside ]; then
    trap 'stop_private_server; stop_test_host_servers; link_dir=$shaped_link_dir
        stop_shaped_link; stop_test_host; [ -z "$link_dir" ] || rm -rf "$link_dir"' EXIT
    trap 'exit 1' HUP INT TERM
    state=$private_prefix/quality-state
    mkdir -p "$state" || exit 1

    shaped_link_network || exit 1

    # The test host's listener; it ends by itself after 300 seconds.
    start_test_host_server "$state/listener.log" listen 192.0.2.1 8080

    export KESTRUNE_QUALITY_LINK=$shaped_link_dir
    export KESTRUNE_TEST_HOST=$test_host_holder
    export KESTRUNE_WINEPREFIX=$private_prefix
    "$wine_run" --prepare || fail "starting Wine in the namespace failed"
    python3 "$here/quality_cases.py" "$wine_run" "$client" "$here/../support/shaped_link.sh" ||
        fail "a line quality case failed"
    # From here on the test host ignores echo requests.
    test_host sh -c 'echo 1 >/proc/sys/net/ipv4/icmp_echo_ignore_all' || fail "filtering the echoes failed"
    "$wine_run" "$probe" || fail "the quality probe failed"
    exit 0
fi

command -v nsenter >/dev/null 2>&1 || skip "no nsenter command (util-linux) to set up the test host"
have_shaped_link_tools || skip "no vde_switch, wirefilter or python3 for the shaped link"
private_namespace_flags="-n -m"
run_in_private_namespace "$test_prefix" "$0" "$wine_run" "$client" "$probe" "$test_prefix" "$private_prefix" --inside
