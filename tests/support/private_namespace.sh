# Shell functions shared by the integration tests that run Wine inside a
# private network namespace. Wine answers interface queries from a system
# process of the prefix's wineserver, so that server must run inside the
# namespace: each test uses its own copy of the test prefix, at
# $private_prefix (set before sourcing), starts that copy's server in the
# namespace and stops it before leaving. The test prefix itself is only read.
#   . "$(dirname "$0")/../support/private_namespace.sh"

# A script outside tests/ sets $kestrune_test_support to this folder first.
. "${kestrune_test_support:-$(dirname "$0")/../support}/private_prefix.sh"

# Ends the test as skipped (ctest's SKIP_RETURN_CODE).
skip() {
    echo "SKIPPED: $*"
    exit 77
}

# run_in_private_namespace TEST_PREFIX COMMAND... : runs "sh COMMAND..." in a
# fresh network namespace, with a fresh copy of TEST_PREFIX at
# $private_prefix, and exits with its result. Skips (77) where no namespace
# can be made, which needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN) and the
# unshare and ip commands. Whatever happens, no server of the private prefix
# outlives the test. $private_namespace_flags, when set, replaces unshare's
# flags ("-n"): "-n -m" adds a private mount namespace, in which the test may
# mount the namespace's own sysfs and its own resolv.conf.
run_in_private_namespace() {
    source_prefix=$1
    shift
    command -v unshare >/dev/null 2>&1 || skip "no unshare command (util-linux) to make a network namespace"
    command -v ip >/dev/null 2>&1 || skip "no ip command (iproute2) to set up the namespace's devices"
    unshare ${private_namespace_flags:--n} true 2>/dev/null ||
        skip "cannot make a network namespace (unshare ${private_namespace_flags:--n} needs root)"
    trap 'remove_private_prefix; exit 1' HUP INT TERM
    remove_private_prefix
    copy_test_prefix "$source_prefix" || {
        remove_private_prefix
        exit 1
    }
    unshare ${private_namespace_flags:--n} sh "$@"
    result=$?
    remove_private_prefix
    exit $result
}

# start_test_host DEVICE: moves DEVICE into a network namespace of its own,
# the test host, which lives as long as the process that holds it
# ($test_host_holder). test_host COMMAND... runs a command there;
# stop_test_host ends it. Needs nsenter (util-linux).
test_host_holder=
start_test_host() {
    unshare -n sleep 600 </dev/null >/dev/null 2>&1 &
    test_host_holder=$!
    own_namespace=$(readlink /proc/$$/ns/net)
    tries=0
    while [ "$(readlink /proc/$test_host_holder/ns/net 2>/dev/null)" = "$own_namespace" ] && [ $tries -lt 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    host_namespace=$(readlink /proc/$test_host_holder/ns/net 2>/dev/null)
    [ -n "$host_namespace" ] && [ "$host_namespace" != "$own_namespace" ] || return 1
    ip link set "$1" netns "$test_host_holder"
}
test_host() {
    nsenter -t "$test_host_holder" -n "$@"
}
stop_test_host() {
    [ -n "$test_host_holder" ] && kill "$test_host_holder" 2>/dev/null && wait "$test_host_holder" 2>/dev/null
    test_host_holder=
}
