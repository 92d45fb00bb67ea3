#!/bin/sh
# The change watch while nothing changes, at 256 interfaces, against the
# previous release's DLL (commit 8731248, built once into the build tree's
# previous-release/ from the project's history): the same client
# (watch_idle_client.exe) runs one watch at the default interval on either
# DLL in turn, which goes first alternating, in a private network namespace
# under its own copy of the build's prefix, and measures the CPU time of
# every process of the prefix per second. Target: today's DLL at most 0.5 of
# the previous one by the median of the per-round ratios.
#   watch_release_bench.sh WINE_RUN BUILD_DIR
# KESTRUNE_PREVIOUS_DLL names a previous DLL to use instead; KESTRUNE_WATCH_ROUNDS
# and KESTRUNE_WATCH_SECONDS change the rounds (5) and each run's window (5 s).
# Needs root (network namespaces); says so and stops where it has none.
wine_run=$1 build=$2
private_prefix=$build/bench-watch-release-wineprefix
client=$build/bin/watch_idle_client.exe
rounds=${KESTRUNE_WATCH_ROUNDS:-5}
seconds=${KESTRUNE_WATCH_SECONDS:-5}
target=0.5
. "$(dirname "$0")/namespace_runs.sh"
previous_commit=8731248

# The previous release's DLL for the build tree's architecture, built once.
previous_dll() {
    if [ -n "${KESTRUNE_PREVIOUS_DLL:-}" ]; then
        echo "$KESTRUNE_PREVIOUS_DLL"
        return
    fi
    dir=$build/previous-release
    if [ ! -f "$dir/build/bin/Kestrune.dll" ]; then
        toolchain=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:FILEPATH=//p' "$build/CMakeCache.txt")
        rm -rf "$dir/source" && mkdir -p "$dir/source" &&
            git -C "$(dirname "$0")/.." archive "$previous_commit" | tar -x -C "$dir/source" &&
            cmake -S "$dir/source" -B "$dir/build" -DCMAKE_TOOLCHAIN_FILE="$dir/source/cmake/$(basename "$toolchain")" \
                -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null &&
            cmake --build "$dir/build" --target Kestrune -j8 >/dev/null || return 1
    fi
    echo "$dir/build/bin/Kestrune.dll"
}

if [ "${3:-}" = --inside ]; then
    previous=$5
    trap 'stop_private_server' EXIT
    add_watch_devices "$4" || exit 1
    echo "== $(ip -o link | wc -l) interfaces, $rounds rounds of ${seconds} s a side at the default interval"
    export KESTRUNE_WINEPREFIX=$private_prefix
    "$wine_run" --prepare || exit 1
    today=$build/bin/Kestrune.dll
    # measure DLL: the prefix's CPU ms per second with the watch of DLL.
    measure() {
        dll=none
        [ "$1" = none ] || dll="Z:$(echo "$1" | tr / '\\')"
        line=$("$wine_run" "$client" "$dll" "$seconds" | tr -d '\r')
        case $line in
        cpu-ms-per-second*) echo "$line" | cut -d' ' -f2 ;;
        *) echo "FAILED: $line" >&2; return 1 ;;
        esac
    }
    ratios="" status=0
    round=0
    while [ $round -lt "$rounds" ]; do
        if [ $((round % 2)) -eq 0 ]; then
            new=$(measure "$today") && old=$(measure "$previous") || { status=2; break; }
        else
            old=$(measure "$previous") && new=$(measure "$today") || { status=2; break; }
        fi
        echo "  round $round: today $new ms/s, previous release $old ms/s"
        ratios="$ratios $(awk -v a="$new" -v b="$old" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 99) }')"
        round=$((round + 1))
    done
    [ $status -eq 0 ] && idle=$(measure none) && echo "  the prefix with no watch: $idle ms/s (no target)"
    stop_test_host
    [ $status -eq 0 ] || exit $status
    echo "$ratios" | tr ' ' '\n' | grep . | sort -n | awk -v target=$target '
        { r[NR] = $1 }
        END {
            median = r[int((NR + 1) / 2)]
            verdict = median <= target ? "PASS" : "MISS"
            printf "verdict: watch while nothing changes at 256 interfaces / previous release %s (ratio %.3f / %.3f / %.3f, target %.2f)\n", verdict, r[1], median, r[NR], target
            exit median <= target ? 0 : 1
        }'
    exit $?
fi

previous=$(previous_dll) || {
    echo "the previous release ($previous_commit) could not be built: not measured"
    exit 0
}
unshare -n true 2>/dev/null || {
    echo "network namespaces need root: Wine's own tables not measured"
    exit 0
}
run_in_private_namespace "$build/wineprefix" "$0" "$wine_run" "$build" --inside 256 "$previous"
