# What the benchmarks on Wine's own tables share, for scripts of bench/
# called as
#   SCRIPT WINE_RUN BUILD_DIR            (outside: one namespace per count)
#   SCRIPT WINE_RUN BUILD_DIR --inside N (inside the namespace of N interfaces)
# that set $wine_run, $build and $private_prefix. Brings in
# tests/support/private_namespace.sh.
kestrune_test_support=$(dirname "$0")/../tests/support
. "$kestrune_test_support/private_namespace.sh"

# run_bench_inside PROGRAM ARGS...: inside the namespace, starts Wine under
# the private prefix ($private_prefix), runs the program, ends the test host
# (if one was started) and exits with the program's result.
run_bench_inside() {
    export KESTRUNE_WINEPREFIX=$private_prefix
    "$wine_run" --prepare || exit 1
    "$wine_run" "$@"
    result=$?
    stop_test_host
    exit $result
}

# bench_in_namespaces SCRIPT COUNT...: runs SCRIPT --inside COUNT in a
# private network namespace for each count, each under its own copy of the
# build's prefix, all of them even where one misses its target (the result
# is then 1). Needs root; says so and stops where it has none.
bench_in_namespaces() {
    script=$1
    shift
    unshare -n true 2>/dev/null || {
        echo "network namespaces need root: Wine's own tables not measured"
        exit 0
    }
    # Every count runs, a missed target or not; the result says whether all held.
    status=0
    for count in "$@"; do
        (run_in_private_namespace "$build/wineprefix" "$script" "$wine_run" "$build" --inside "$count") || status=1
    done
    exit $status
}

# add_watch_devices COUNT: inside the namespace, COUNT interfaces (loopback
# and dummy devices, or veth devices where the kernel has no dummy ones,
# each with an IPv4 and an IPv6 address; no link-local addresses, so that
# nothing moves while a benchmark runs).
add_watch_devices() {
    count=$1
    echo 1 >/proc/sys/net/ipv6/conf/default/addr_gen_mode
    ip link set lo up || return 1
    # add_device NAME NUMBER: a dummy device, or where the kernel has none a
    # veth pair whose other end goes to the test host (one more pair for the
    # first device) -- NUMBER chooses its addresses.
    add_device() {
        if [ "$dummies" = yes ] && ip link add "$1" type dummy 2>/dev/null; then
            :
        else
            dummies=no
            ip link add "$1" type veth peer name "$1p" || return 1
            ip link set "$1p" up
        fi
        ip addr add "10.$(($2 / 200)).$(($2 % 200)).1/24" dev "$1" &&
            ip addr add "fd00:$2::1/64" dev "$1" nodad && ip link set "$1" up
    }
    dummies=yes i=1
    while [ $i -lt "$count" ]; do
        add_device "kw$i" $i || return 1
        [ "$dummies" = no ] && i=$((i + 1))
        i=$((i + 1))
    done
    # Veth pairs come two devices at a time: one end too many goes.
    if [ "$dummies" = no ] && [ "$(ip -o link | wc -l)" -gt "$count" ]; then
        start_test_host "kw1p" || return 1
    fi
}
