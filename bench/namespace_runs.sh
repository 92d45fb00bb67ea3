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
