#!/bin/sh
# kestrune-info metrics under Wine: the text on standard output and the
# file written with --out are accepted by promtool check metrics; --out
# replaces a file that is there and leaves no temporary file beside it; a
# folder that is not there fails without a file; every adapter of the
# adapter list has its series, labelled by its GUID; the last line-quality
# run's figures are there.
#   metrics_test.sh WINE_RUN CLIENT WORK
set -eu
wine_run=$1 client=$2 work=$3
rm -rf "$work"
mkdir -p "$work/out"
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
check() {
    promtool check metrics <"$1" || fail "promtool does not accept $1"
    tr -d '\n' <"$1" | grep -q "$(printf '\r')" && fail "$1 holds carriage returns"
    true
}

# A line-quality run to 127.0.0.1 first: its figures join the metrics.
"$wine_run" "$client" quality 127.0.0.1 --count 3 --interval 10 >/dev/null || fail "kestrune-info quality"
"$wine_run" "$client" metrics >"$work/stdout.prom" || fail "kestrune-info metrics"
check "$work/stdout.prom"

prom=$work/out/kestrune.prom
echo "an earlier reading" >"$prom"
"$wine_run" "$client" metrics --out "$(windows_path "$prom")" || fail "kestrune-info metrics --out"
check "$prom"
[ "$(ls "$work/out")" = kestrune.prom ] || fail "more than the metrics file in its folder: $(ls "$work/out")"
grep -q "^kestrune_info{version=\"[0-9.]*\",commit=\"[0-9a-f]\{40\}" "$prom" || fail "no kestrune_info"
grep -q "^kestrune_received_bytes_total [0-9][0-9]*$" "$prom" || fail "no machine totals"
for series in 'kestrune_quality_round_trip_seconds{host="127.0.0.1",probe="echo",statistic="mean"} [0-9.e-]*$' \
    'kestrune_quality_loss_ratio{host="127.0.0.1",probe="echo"} [0-9.e-]*$' \
    'kestrune_quality_jitter_seconds{host="127.0.0.1",probe="echo",method="rfc3550"} [0-9.e-]*$'; do
    grep -q "^$series" "$prom" || fail "no $series"
done

"$wine_run" "$client" adapters --json >"$work/adapters.json" || fail "kestrune-info adapters --json"
guids=$(/usr/bin/python3 -c 'import json,sys; print("\n".join(a["adapterName"] for a in json.load(sys.stdin)["adapters"]))' \
    <"$work/adapters.json")
[ -n "$guids" ] || fail "no adapters"
for guid in $guids; do
    for metric in kestrune_interface_received_bytes_total kestrune_interface_up kestrune_interface_mtu_bytes; do
        grep -q "^$metric{interface=\"[^\"]*\",guid=\"$guid\",type=\"[0-9]*\"} [0-9][0-9]*$" "$prom" ||
            fail "no $metric for $guid"
    done
done

missing=$work/no-such-folder/kestrune.prom
if "$wine_run" "$client" metrics --out "$(windows_path "$missing")" 2>"$work/missing.err"; then
    fail "a folder that is not there was written to"
fi
[ ! -e "$work/no-such-folder" ] || fail "the missing folder was made"
echo "promtool accepts the metrics of $(echo "$guids" | wc -l) adapter(s), on standard output and in the file"
