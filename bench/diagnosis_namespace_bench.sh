#!/bin/sh
# Runs bench_diagnosis in a private network and mount namespace set up as
# the diagnosis test sets its up (tests/diagnosis/namespace_test.sh): a test
# host that is the gateway, two name servers, a TCP listener and a web
# server.
#   diagnosis_namespace_bench.sh WINE_RUN BUILD_DIR
# Needs root (network namespaces); says so and stops where it has none.
wine_run=$1 build=$2
private_prefix=$build/bench-diagnosis-wineprefix
build=$(cd "$build" && pwd)
program=$build/bin/diagnosis_bench_probe.exe
tests=$(cd "$(dirname "$0")/../tests" && pwd)
kestrune_test_support=$tests/support
. "$kestrune_test_support/private_namespace.sh"

if [ "${3:-}" = --inside ]; then
    holders=
    trap 'stop_private_server; for p in $holders; do kill $p 2>/dev/null; done; stop_test_host' EXIT
    state=$private_prefix/diagnosis-state
    mkdir -p "$state" || exit 1
    mount --make-rprivate / 2>/dev/null
    mount -t sysfs sysfs /sys || exit 1
    printf 'nameserver 192.0.2.53\nnameserver 192.0.2.54\noptions timeout:1 attempts:1\n' >"$state/resolv.conf"
    mount --bind "$state/resolv.conf" /etc/resolv.conf || exit 1
    echo "0 2147483647" >/proc/sys/net/ipv4/ping_group_range || exit 1
    ip link set lo up && ip link add kst0 type veth peer name kst1 || exit 1
    start_test_host kst1 || exit 1
    test_host sh -c "ip link set lo up && ip addr add 192.0.2.1/24 dev kst1 && ip addr add 192.0.2.53/24 dev kst1 &&
        ip addr add 192.0.2.54/24 dev kst1 && ip link set kst1 up" || exit 1
    KESTRUNE_DIAGNOSIS_DEVICE=kst0 KESTRUNE_TEST_HOST=$test_host_holder sh "$tests/diagnosis/namespace_network.sh" mend ||
        exit 1
    nsenter -t "$test_host_holder" -n python3 "$tests/diagnosis/dns_responder.py" "$state/dns-mode" 192.0.2.53 \
        192.0.2.54 >/dev/null 2>&1 &
    holders="$holders $!"
    nsenter -t "$test_host_holder" -n python3 -c '
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("192.0.2.1", 8080)); s.listen(16); s.settimeout(1)
end = time.time() + 300
while time.time() < end:
    try:
        c, _ = s.accept(); c.close()
    except socket.timeout:
        pass' >/dev/null 2>&1 &
    holders="$holders $!"
    nsenter -t "$test_host_holder" -n python3 -c '
import http.server, threading
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200); self.send_header("Content-Length", "0"); self.end_headers()
    def log_message(self, *arguments): pass
server = http.server.HTTPServer(("192.0.2.1", 8000), Handler)
threading.Timer(300, server.shutdown).start()
server.serve_forever()' >/dev/null 2>&1 &
    holders="$holders $!"
    export KESTRUNE_WINEPREFIX=$private_prefix
    "$wine_run" --prepare || exit 1
    KESTRUNE_DIAGNOSIS_BENCH_INSIDE=1 "$wine_run" "$program"
    exit $?
fi

unshare -n -m true 2>/dev/null || {
    echo "network namespaces need root: the diagnosis not measured"
    exit 0
}
private_namespace_flags="-n -m"
run_in_private_namespace "$build/wineprefix" "$0" "$wine_run" "$build" --inside
