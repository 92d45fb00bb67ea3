#!/bin/sh
# Runs bench_tables on Wine's own tables in private network namespaces of
# 100 and 1,000 rows each of routes, neighbours and endpoints (with
# KESTRUNE_BENCH_BIG=1, scripts/bench --big, also 10,000), each under its
# own copy of the build's prefix: a veth pair, N IPv4 routes through the
# peer, N permanent neighbours, and N endpoints (half TCP listeners, half
# UDP sockets) held open by a helper process. Setting a namespace up takes
# seconds even at 10,000 rows; the time goes to Wine's own calls (at 10,000
# rows the endpoints with their owners take some 30 s a call, the counters
# and the neighbours some 6 s), on both sides alike, and bench_tables cuts
# its rounds there.
#   tables_namespace_bench.sh WINE_RUN BUILD_DIR
# Needs root (network namespaces); says so and stops where it has none.
wine_run=$1 build=$2
private_prefix=$build/bench-tables-wineprefix
program=$build/bin/bench_tables.exe
. "$(dirname "$0")/namespace_runs.sh"

if [ "${3:-}" = --inside ]; then
    rows=$4
    trap 'stop_private_server; [ -z "$holder" ] || kill "$holder" 2>/dev/null' EXIT
    echo 1 >/proc/sys/net/ipv6/conf/default/disable_ipv6
    ip link set lo up &&
        ip link add kt0 type veth peer name kt1 &&
        ip addr add 192.0.2.2/24 dev kt0 && ip link set kt0 up && ip link set kt1 up || exit 1
    python3 - "$rows" <<'PY' | ip -batch - || exit 1
import sys
n = int(sys.argv[1])
for i in range(n):
    print("route add 10.%d.%d.0/24 via 192.0.2.1 dev kt0" % (i // 250, i % 250))
    print("neigh add 198.18.%d.%d lladdr 02:00:00:00:%02x:%02x dev kt0 nud permanent"
          % (i // 250, i % 250 + 1, i >> 8, i & 255))
PY
    ulimit -n $((rows + 256)) 2>/dev/null || ulimit -n 65536
    python3 - "$rows" <<'PY' &
import socket, sys, time
n = int(sys.argv[1])
held = []
for i in range(n):
    kind = socket.SOCK_STREAM if i % 2 == 0 else socket.SOCK_DGRAM
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    if kind == socket.SOCK_STREAM:
        s.listen(1)
    held.append(s)
time.sleep(3600)
PY
    holder=$!
    # Until every endpoint is open.
    tries=0
    while [ "$(ss -tuan | grep -c 127.0.0.1)" -lt "$rows" ] && [ $tries -lt 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    echo "== $rows rows: $(ip route | wc -l) routes, $(ip neigh | wc -l) neighbours, $(ss -tuan | tail -n +2 | wc -l) endpoints"
    export KESTRUNE_WINEPREFIX=$private_prefix
    "$wine_run" --prepare || exit 1
    "$wine_run" "$program"
    exit $?
fi

if [ "${KESTRUNE_BENCH_BIG:-0}" = 1 ]; then
    bench_in_namespaces "$0" 100 1000 10000
else
    bench_in_namespaces "$0" 100 1000
fi
