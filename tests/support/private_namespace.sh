# Shell functions shared by the integration tests that run Wine inside a
# private network namespace. Wine answers interface queries from a system
# process of the prefix's wineserver, so that server must run inside the
# namespace: each test uses its own copy of the test prefix, at
# $private_prefix (set before sourcing), starts that copy's server in the
# namespace and stops it before leaving. The test prefix itself is only read.
#   . "$(dirname "$0")/../support/private_namespace.sh"

. "$(dirname "$0")/../support/private_prefix.sh"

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
# outlives the test.
run_in_private_namespace() {
    source_prefix=$1
    shift
    command -v unshare >/dev/null 2>&1 || skip "no unshare command (util-linux) to make a network namespace"
    command -v ip >/dev/null 2>&1 || skip "no ip command (iproute2) to set up the namespace's devices"
    unshare -n true 2>/dev/null || skip "cannot make a network namespace (unshare -n needs root)"
    trap 'remove_private_prefix; exit 1' HUP INT TERM
    remove_private_prefix
    copy_test_prefix "$source_prefix" || {
        remove_private_prefix
        exit 1
    }
    unshare -n sh "$@"
    result=$?
    remove_private_prefix
    exit $result
}
