# Shell functions shared by the tests that run under a copy of the test
# prefix of their own (at $private_prefix, set before sourcing), so that
# what they change in it, and the server they start for it, never reach the
# tests that share the test prefix.
#   . "$(dirname "$0")/../support/private_prefix.sh"

# Stops the private prefix's server and its processes, and nothing else.
stop_private_server() {
    WINEPREFIX=$private_prefix wineserver -k >/dev/null 2>&1
    WINEPREFIX=$private_prefix wineserver -w >/dev/null 2>&1
}

remove_private_prefix() {
    stop_private_server
    rm -rf "$private_prefix"
}

# copy_test_prefix TEST_PREFIX: a fresh copy at $private_prefix. Other tests
# run beside this one: they make and remove scratch trees in the prefix's
# temporary folders (left out of the copy) and the test prefix's server may
# be replacing a registry file, so a file that vanishes or changes while it
# is read is not an error. The registry files themselves are replaced whole,
# so the copy holds either the old or the new one.
copy_test_prefix() {
    [ -f "$1/system.reg" ] || {
        echo "no test prefix at $1"
        return 1
    }
    mkdir -p "$private_prefix" || return 1
    tar -C "$1" -cf - --ignore-failed-read --warning=no-file-changed --warning=no-file-removed \
        --warning=no-failed-read --exclude='./drive_c/users/*/Temp/*' --exclude='./drive_c/windows/temp/*' . |
        tar -C "$private_prefix" -xf -
    [ -f "$private_prefix/system.reg" ]
}
