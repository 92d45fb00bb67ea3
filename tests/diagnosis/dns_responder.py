#!/usr/bin/env python3
"""A name server for the diagnosis test, on the test host only.

    dns_responder.py MODE_FILE ADDRESS...

Answers UDP queries on port 53 of each ADDRESS. How each address answers is
read from MODE_FILE at every query, one "ADDRESS MODE" a line (an address
not named answers "ok"): ok (an A record 192.0.2.80 for any name), silent
(no answer), servfail, nxdomain. Ends by itself after 300 seconds."""
import select
import socket
import sys
import time

mode_file, addresses = sys.argv[1], sys.argv[2:]


def mode_of(address):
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
    code = {"ok": 0, "servfail": 2, "nxdomain": 3}[mode]
    flags = 0x8180 | code
    count = 1 if code == 0 else 0
    header = query[:2] + flags.to_bytes(2, "big") + b"\x00\x01" + count.to_bytes(2, "big") + b"\x00\x00\x00\x00"
    body = query[12:end]
    if count:
        body += b"\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04" + bytes([192, 0, 2, 80])
    return header + body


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
        mode = mode_of(sockets[s])
        print("%s asked by %s: %s" % (sockets[s], peer[0], mode), flush=True)
        if mode != "silent":
            reply = answer(query, mode)
            if reply:
                s.sendto(reply, peer)
