#!/usr/bin/env python3
"""The servers and peers of the namespace tests, benchmarks and the demo:
run on the test host (through nsenter, see private_namespace.sh) or, for
the local ends, in the test's own namespace. Each ends by itself after a
while, so that none outlives the test that started it.

    test_host_server.py names MODE_FILE ADDRESS...
        A name server on UDP port 53 of each ADDRESS. How each address
        answers is read from MODE_FILE at every query, one "ADDRESS MODE" a
        line (an address not named answers "ok"): ok (an A record 192.0.2.80
        for any name), inside (an A record 10.0.0.80 for any name), silent
        (no answer), servfail, nxdomain. 300 seconds.
    test_host_server.py listen ADDRESS PORT
        A TCP listener that accepts every connection and closes it. 300 seconds.
    test_host_server.py hold ADDRESS PORT
        A TCP listener that accepts one connection and holds it. 120 seconds.
    test_host_server.py silent ADDRESS PORT
        A web server that reads every request and never answers: it holds
        each connection for four seconds, then closes it. 300 seconds.
    test_host_server.py web ADDRESS PORT
        A web server, and the proxy its PAC file names: 200 for every path
        but /broken, which answers 503, and /proxy.pac, a PAC file that sends
        every request to this server as its proxy (which then sees the whole
        URL as its path); of a connectivity probe, /probe.txt answers
        "success", /portal redirects (302) to http://portal.example.net/login
        and /other answers a sign-in page. 300 seconds.
    test_host_server.py bulk ADDRESS PORT
        A web server for throughput: GET /bytes/N answers a body of N bytes
        (with its Content-Length), /stall/N sends N bytes of a longer body and
        then nothing, holding the connection for six seconds; POST (any
        path) reads the request's body to its end and answers its length.
        Each connection has a thread of its own. 300 seconds.
    test_host_server.py sink ADDRESS PORT READY_FILE
        Accepts one connection (READY_FILE made once it listens), counts the
        bytes that arrive on it until the peer closes and prints the count.
        Gives up after 90 seconds.
    test_host_server.py send ADDRESS PORT MEBIBYTES
        Connects and sends MEBIBYTES MiB, then closes.
    test_host_server.py endpoints READY_FILE ADDRESS PORT SOCKET...
        Opens each SOCKET (tcp:ADDRESS:PORT or udp:ADDRESS:PORT, an IPv6
        ADDRESS as it stands; TCP ones listen), connects to ADDRESS:PORT
        (retrying for 5 seconds), makes READY_FILE and holds it all.
        120 seconds.
"""
import http.server
import select
import signal
import socket
import sys
import threading
import time


def family_of(address):
    return socket.AF_INET6 if ":" in address else socket.AF_INET


def listener(address, port, backlog):
    s = socket.socket(family_of(address), socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, port))
    s.listen(backlog)
    return s


# The name server.
def mode_of(mode_file, address):
    try:
        with open(mode_file) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2 and parts[0] == address:
                    return parts[1]
    except OSError:
        pass
    return "ok"


def answer(query, mode):
    if len(query) < 12:
        return None
    # The question: labels up to the root label, then type and class.
    end = 12
    while end < len(query) and query[end] != 0:
        end += 1 + query[end]
    end += 5
    if end > len(query):
        return None
    code = {"ok": 0, "inside": 0, "servfail": 2, "nxdomain": 3}[mode]
    flags = 0x8180 | code
    count = 1 if code == 0 else 0
    header = query[:2] + flags.to_bytes(2, "big") + b"\x00\x01" + count.to_bytes(2, "big") + b"\x00\x00\x00\x00"
    body = query[12:end]
    if count:
        body += b"\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04" + bytes([10, 0, 0, 80] if mode == "inside" else [192, 0, 2, 80])
    return header + body


def names(mode_file, *addresses):
    sockets = {}
    for address in addresses:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((address, 53))
        sockets[s] = address
    end = time.time() + 300
    while time.time() < end:
        ready, _, _ = select.select(list(sockets), [], [], 1)
        for s in ready:
            query, peer = s.recvfrom(512)
            mode = mode_of(mode_file, sockets[s])
            print("%s asked by %s: %s" % (sockets[s], peer[0], mode), flush=True)
            if mode != "silent":
                reply = answer(query, mode)
                if reply:
                    s.sendto(reply, peer)


def listen(address, port):
    s = listener(address, int(port), 128)
    s.settimeout(1)
    end = time.time() + 300
    while time.time() < end:
        try:
            c, _ = s.accept()
            c.close()
        except socket.timeout:
            pass


def hold(address, port):
    s = listener(address, int(port), 1)
    s.settimeout(120)
    c, _ = s.accept()
    time.sleep(120)


def silent(address, port):
    s = listener(address, int(port), 16)
    s.settimeout(1)

    def keep(c):
        c.settimeout(4)
        try:
            c.recv(4096)
            time.sleep(4)
        except OSError:
            pass
        c.close()

    end = time.time() + 300
    while time.time() < end:
        try:
            c, _ = s.accept()
        except socket.timeout:
            continue
        threading.Thread(target=keep, args=(c,), daemon=True).start()


def web(address, port):
    pac = ('function FindProxyForURL(url, host) { return "PROXY %s:%s"; }' % (address, port)).encode()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            pages = {"/proxy.pac": pac, "/probe.txt": b"success\n", "/other": b"<html>Sign in to the hotel</html>"}
            body = pages.get(self.path, b"")
            self.send_response({"/broken": 503, "/portal": 302}.get(self.path, 200))
            if self.path == "/portal":
                self.send_header("Location", "http://portal.example.net/login")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *arguments):
            pass

    server = http.server.HTTPServer((address, int(port)), Handler)
    threading.Timer(300, server.shutdown).start()
    server.serve_forever()


def bulk(address, port):
    block = b"k" * (1 << 16)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            parts = self.path.split("/")
            if len(parts) != 3 or parts[1] not in ("bytes", "stall") or not parts[2].isdigit():
                self.send_error(404)
                return
            count = int(parts[2])
            self.send_response(200)
            self.send_header("Content-Length", str(count + (1 << 20) if parts[1] == "stall" else count))
            self.end_headers()
            try:
                while count > 0:
                    piece = block if count >= len(block) else block[:count]
                    self.wfile.write(piece)
                    count -= len(piece)
                self.wfile.flush()
                if parts[1] == "stall":
                    time.sleep(6)
                    self.close_connection = True
            except OSError:
                self.close_connection = True

        def do_POST(self):
            left = int(self.headers.get("Content-Length", "0"))
            total = 0
            while left > 0:
                piece = self.rfile.read(min(left, 1 << 16))
                if not piece:
                    break
                total += len(piece)
                left -= len(piece)
            body = str(total).encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *arguments):
            pass

    server = http.server.ThreadingHTTPServer((address, int(port)), Handler)
    server.daemon_threads = True
    threading.Timer(300, server.shutdown).start()
    server.serve_forever()


def sink(address, port, ready_file):
    signal.alarm(90)
    s = listener(address, int(port), 1)
    open(ready_file, "w").close()
    c, _ = s.accept()
    total, buffer = 0, bytearray(1 << 20)
    while True:
        n = c.recv_into(buffer)
        if n == 0:
            break
        total += n
    print(total)


def send(address, port, mebibytes):
    c = socket.create_connection((address, int(port)))
    block = b"k" * (1 << 20)
    for _ in range(int(mebibytes)):
        c.sendall(block)
    c.close()


def endpoints(ready_file, address, port, *entries):
    sockets = []
    for entry in entries:
        kind, rest = entry.split(":", 1)
        local, local_port = rest.rsplit(":", 1)
        s = socket.socket(family_of(local), socket.SOCK_STREAM if kind == "tcp" else socket.SOCK_DGRAM)
        s.bind((local, int(local_port)))
        if kind == "tcp":
            s.listen(1)
        sockets.append(s)
    for attempt in range(50):
        try:
            sockets.append(socket.create_connection((address, int(port)), timeout=5))
            break
        except OSError:
            time.sleep(0.1)
    else:
        sys.exit("no connection to %s:%s" % (address, port))
    open(ready_file, "w").close()
    time.sleep(120)


KINDS = {"names": names, "listen": listen, "hold": hold, "silent": silent, "web": web, "bulk": bulk, "sink": sink, "send": send,
         "endpoints": endpoints}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in KINDS:
        sys.exit(__doc__)
    KINDS[sys.argv[1]](*sys.argv[2:])
