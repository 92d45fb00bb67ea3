#!/bin/sh
# The connection diagnosis on Wine's real IP Helper, sockets and resolver,
# healthy and broken one stage at a time, in a private network and mount
# namespace.
#   namespace_test.sh WINE_RUN CLIENT PROBE TEST_PREFIX PRIVATE_PREFIX
#
# The namespace holds the loopback device and the device end of a veth pair
# (192.0.2.10/24, fd00::5/64, default route via 192.0.2.1) and a resolv.conf
# of its own naming two name servers, 192.0.2.53 and 192.0.2.54. The other
# end is the test host: the gateway 192.0.2.1 (which answers echo requests),
# both name servers (dns_responder.py, whose answer each case sets), a TCP
# listener on 192.0.2.1:8080, a web server on 192.0.2.1:8000 and one that
# never answers on 192.0.2.1:8002. Nothing leaves the two namespaces.
# diagnosis_cases.py runs the demo client (CLIENT, kestrune-info doctor
# --json) once per case of its table, breaking and mending the namespace
# around each; then PROBE (a GoogleTest program) cancels diagnoses during
# each stage and runs 200 of them, counting what the process holds.
# Exits 77 (skipped) where the namespaces cannot be made (needs root).

wine_run=$1 client=$2 probe=$3 test_prefix=$4 private_prefix=$5
device=kst0 peer=kst1
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../support/private_namespace.sh"

fail() {
    echo "$*"
    exit 1
}

if [ "${6:-}" = --inside ]; then
    holders=
    trap 'stop_private_server; for p in $holders; do kill $p 2>/dev/null; done; stop_test_host' EXIT
    trap 'exit 1' HUP INT TERM
    state=$private_prefix/diagnosis-state
    mkdir -p "$state" || exit 1

    mount --make-rprivate / 2>/dev/null
    mount -t sysfs sysfs /sys || skip "cannot mount the namespace's sysfs"
    # One second a try and one try per server, so that a silent server
    # costs the system resolver one second.
    printf 'nameserver 192.0.2.53\nnameserver 192.0.2.54\noptions timeout:1 attempts:1\n' >"$state/resolv.conf"
    mount --bind "$state/resolv.conf" /etc/resolv.conf || skip "cannot bind a resolv.conf of the namespace's own"
    # Wine sends echo requests through ping sockets, which the namespace must allow.
    echo "0 2147483647" >/proc/sys/net/ipv4/ping_group_range || skip "the namespace cannot allow ping sockets"

    ip link set lo up || exit 1
    ip link add "$device" type veth peer name "$peer" 2>/dev/null || skip "this kernel cannot make veth devices"
    echo 0 >"/proc/sys/net/ipv6/conf/$device/accept_dad" 2>/dev/null
    echo 1 >"/proc/sys/net/ipv6/conf/$device/keep_addr_on_down" 2>/dev/null
    start_test_host "$peer" || fail "making the test host's namespace failed"
    test_host sh -c "echo 0 >/proc/sys/net/ipv6/conf/$peer/accept_dad; ip link set lo up &&
        ip addr add 192.0.2.1/24 dev $peer && ip addr add 192.0.2.53/24 dev $peer &&
        ip addr add 192.0.2.54/24 dev $peer && ip -6 addr add fd00::1/64 dev $peer nodad && ip link set $peer up" ||
        fail "setting up the test host failed"
    export KESTRUNE_DIAGNOSIS_STATE=$state
    export KESTRUNE_DIAGNOSIS_DEVICE=$device
    export KESTRUNE_TEST_HOST=$test_host_holder
    sh "$here/namespace_network.sh" mend || fail "setting up the namespace failed"

    # The test host's servers; each ends by itself after 300 seconds.
    nsenter -t "$test_host_holder" -n python3 "$here/dns_responder.py" "$state/dns-mode" 192.0.2.53 192.0.2.54 \
        >"$state/dns.log" 2>&1 &
    holders="$holders $!"
    nsenter -t "$test_host_holder" -n python3 -c '
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("192.0.2.1", 8080)); s.listen(16); s.settimeout(1)
end = time.time() + 300
while time.time() < end:
    try:
        c, _ = s.accept(); c.close()
    except socket.timeout:
        pass' >"$state/listener.log" 2>&1 &
    holders="$holders $!"
    # A web server: 200 for every path but /broken, which answers 503, and
    # /proxy.pac, a PAC file that sends every request to this server as its
    # proxy (which then sees the whole URL as its path).
    nsenter -t "$test_host_holder" -n python3 -c '
import http.server, threading, time
PAC = b"function FindProxyForURL(url, host) { return \"PROXY 192.0.2.1:8000\"; }"
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = PAC if self.path == "/proxy.pac" else b""
        self.send_response(503 if self.path == "/broken" else 200)
        self.send_header("Content-Length", str(len(body))); self.end_headers(); self.wfile.write(body)
    def log_message(self, *arguments): pass
server = http.server.HTTPServer(("192.0.2.1", 8000), Handler)
threading.Timer(300, server.shutdown).start()
server.serve_forever()' >"$state/web.log" 2>&1 &
    holders="$holders $!"
    # A web server that reads each request and never answers, holding the
    # connection for four seconds before it closes it.
    nsenter -t "$test_host_holder" -n python3 -c '
import socket, threading, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("192.0.2.1", 8002)); s.listen(16); s.settimeout(1)
def hold(c):
    c.settimeout(4)
    try:
        c.recv(4096); time.sleep(4)
    except OSError:
        pass
    c.close()
end = time.time() + 300
while time.time() < end:
    try:
        c, _ = s.accept(); threading.Thread(target=hold, args=(c,), daemon=True).start()
    except socket.timeout:
        pass' >"$state/silent-web.log" 2>&1 &
    holders="$holders $!"
    echo "namespace:"
    ip -br addr show | sed "s/^/  /"

    export KESTRUNE_WINEPREFIX=$private_prefix
    "$wine_run" --prepare || fail "starting Wine in the namespace failed"
    python3 "$here/diagnosis_cases.py" "$wine_run" "$client" || fail "a diagnosis case failed"
    "$wine_run" "$probe" || fail "the cancel and leak probe failed"
    exit 0
fi

command -v nsenter >/dev/null 2>&1 || skip "no nsenter command (util-linux) to set up the test host"
command -v python3 >/dev/null 2>&1 || skip "no python3 for the name servers and the cases"
private_namespace_flags="-n -m"
run_in_private_namespace "$test_prefix" "$0" "$wine_run" "$client" "$probe" "$test_prefix" "$private_prefix" --inside
