#!/usr/bin/env python3
"""Compares the library's snapshots (kestrune-info ... --json) with what
Linux said just before and just after them (namespace_test.sh).

    tables_compare.py STATE_FOLDER

Routes: the IPv4 rows equal Linux's main table; every IPv6 row is one of
Linux's (Wine lists none). Neighbours: the unicast IPv4 entries equal
Linux's, the permanent one with its state. Endpoints: equal to ss -tuna, TCP
states included. Counters: each lies between Linux's two readings. Every
document is checked for its shape: "takenAt", and every key in every row.
Prints each difference and exits 1 when there is one."""
import ipaddress
import json
import os
import re
import sys

folder = sys.argv[1]
failures = []


def fail(text):
    failures.append(text)
    print("MISMATCH: " + text)


def load(name):
    with open(os.path.join(folder, name)) as f:
        return f.read()


def document(command, key, keys):
    doc = json.loads(load("kestrune.%s.json" % command))
    if not re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$", doc.get("takenAt") or ""):
        fail("%s: no UTC takenAt: %r" % (command, doc.get("takenAt")))
    rows = doc[key] if key else [doc]
    for row in rows:
        missing = [k for k in keys if k not in row]
        if missing:
            fail("%s: a row lacks %s: %s" % (command, missing, row))
    return rows


def both(name, parse):
    return parse(load("linux-before." + name)), parse(load("linux-after." + name))


# Routes -------------------------------------------------------------------
route_keys = ["family", "familyCode", "destination", "prefixLength", "nextHop", "ifIndex", "luid", "metric", "protocol",
              "origin", "originCode", "ageSeconds", "loopback", "source", "sourceCode"]
routes = document("routes", "routes", route_keys)


def linux_routes(text):
    result = set()
    for r in json.loads(text):
        dst = r["dst"]
        if dst == "default":
            dst = "0.0.0.0/0" if ":" not in r.get("gateway", "") else "::/0"
        network = ipaddress.ip_network(dst if "/" in dst else dst + ("/128" if ":" in dst else "/32"), strict=False)
        hop = r.get("gateway") or ("::" if network.version == 6 else "0.0.0.0")
        result.add((str(network), hop))
    return result


linux4 = both("route4.json", linux_routes)
linux6 = both("route6.json", linux_routes)
ours4 = {("%s/%d" % (r["destination"], r["prefixLength"]), r["nextHop"]) for r in routes if r["family"] == "IPv4"}
ours6 = {(str(ipaddress.ip_network("%s/%d" % (r["destination"].split("%")[0], r["prefixLength"]), strict=False)),
          r["nextHop"].split("%")[0]) for r in routes if r["family"] == "IPv6"}
if linux4[0] != linux4[1]:
    fail("Linux's IPv4 routes changed during the test")
if ours4 != linux4[0]:
    fail("IPv4 routes: ours %s, Linux %s" % (sorted(ours4), sorted(linux4[0])))
if not ours6 <= linux6[0] | linux6[1]:
    fail("IPv6 routes Linux does not have: %s" % sorted(ours6 - linux6[0]))
if ("198.51.100.0/24", "192.0.2.1") not in ours4:
    fail("the added route is missing")
for r in routes:
    if r["sourceCode"] not in (1, 2):
        fail("route with source %s" % r["source"])
print("routes: %d IPv4 (equal to Linux's), %d IPv6 (Linux has %d)" % (len(ours4), len(ours6), len(linux6[0])))

# Neighbours ---------------------------------------------------------------
neighbour_keys = ["family", "familyCode", "address", "physicalAddress", "ifIndex", "luid", "state", "stateCode", "router",
                  "source", "sourceCode"]
neighbours = document("neighbours", "neighbours", neighbour_keys)


def unicast4(address):
    a = ipaddress.ip_address(address)
    return a.version == 4 and not a.is_multicast and address != "255.255.255.255"


# ip writes "02:00:00:00:00:77"; the documents as PowerShell does, "02-00-00-00-00-77".
def windows_hardware_address(lladdr):
    return lladdr.upper().replace(":", "-") if lladdr else None


def linux_neighbours(text):
    return {(n["dst"], windows_hardware_address(n.get("lladdr"))) for n in json.loads(text) if unicast4(n["dst"])}


linux_neigh = both("neigh.json", linux_neighbours)
ours_neigh = {(n["address"], n["physicalAddress"]) for n in neighbours if unicast4(n["address"])}
# A dynamic entry may be resolved or dropped between readings: compare the
# permanent one exactly and the rest against either reading.
if ours_neigh != linux_neigh[0] and ours_neigh != linux_neigh[1]:
    fail("IPv4 neighbours: ours %s, Linux %s" % (sorted(ours_neigh, key=str), sorted(linux_neigh[0], key=str)))
permanent = [n for n in neighbours if n["address"] == "192.0.2.77"]
if len(permanent) != 1 or permanent[0]["state"] != "permanent" or permanent[0]["physicalAddress"] != "02-00-00-00-00-77":
    fail("the permanent neighbour: %s" % permanent)
print("neighbours: %d unicast IPv4, equal to Linux's" % len(ours_neigh))

# Endpoints ----------------------------------------------------------------
endpoint_keys = ["protocol", "family", "familyCode", "localAddress", "localPort", "remoteAddress", "remotePort", "state",
                 "stateCode", "owningPid", "source", "sourceCode"]
endpoints = document("connections", "endpoints", endpoint_keys)
ss_states = {"ESTAB": "established", "LISTEN": "listen", "SYN-SENT": "syn-sent", "SYN-RECV": "syn-received",
             "FIN-WAIT-1": "fin-wait1", "FIN-WAIT-2": "fin-wait2", "CLOSE-WAIT": "close-wait", "CLOSING": "closing",
             "LAST-ACK": "last-ack", "TIME-WAIT": "time-wait", "UNCONN": None}


def split_endpoint(text):
    address, port = text.rsplit(":", 1)
    address = address.strip("[]").split("%")[0]
    if address == "*":
        address = None
    return address, int(port) if port != "*" else 0


def linux_endpoints(text):
    result = set()
    for line in text.splitlines()[1:]:
        fields = line.split()
        if len(fields) < 6 or fields[0] not in ("tcp", "udp"):
            continue
        local, port = split_endpoint(fields[4])
        remote, remote_port = split_endpoint(fields[5])
        family = "IPv6" if local is not None and ":" in local else "IPv4"
        if local is None:
            local = "0.0.0.0"
        if fields[0] == "udp":
            remote, remote_port = None, None
        elif remote is None:
            remote = "::" if family == "IPv6" else "0.0.0.0"
        result.add((fields[0], family, local, port, remote, remote_port, ss_states.get(fields[1], fields[1])))
    return result


linux_ends = both("ss.txt", linux_endpoints)
ours_ends = {(e["protocol"], e["family"], e["localAddress"].split("%")[0], e["localPort"],
              e["remoteAddress"].split("%")[0] if e["remoteAddress"] else None, e["remotePort"], e["state"])
             for e in endpoints}
if ours_ends != linux_ends[0] and ours_ends != linux_ends[1]:
    fail("endpoints: only ours %s; only Linux's %s" % (sorted(ours_ends - linux_ends[0], key=str),
                                                       sorted(linux_ends[0] - ours_ends, key=str)))
for expected in [("tcp", "IPv4", "192.0.2.10", 7001, "0.0.0.0", 0, "listen"),
                 ("tcp", "IPv6", "fd00::5", 7003, "::", 0, "listen"),
                 ("udp", "IPv4", "192.0.2.10", 7004, None, None, None),
                 ("udp", "IPv6", "fd00::5", 7005, None, None, None)]:
    if expected not in ours_ends:
        fail("endpoint missing: %s" % (expected,))
if not any(e[0] == "tcp" and e[4] == "192.0.2.1" and e[5] == 7002 and e[6] == "established" for e in ours_ends):
    fail("the connection to the test host is missing")
print("endpoints: %d, equal to ss -tuna" % len(ours_ends))

# Counters -----------------------------------------------------------------
stats = document("stats", None, ["document", "formatVersion", "takenAt", "ipv4", "ipv6"])[0]


def snmp(text):
    values, lines = {}, text.splitlines()
    for names, numbers in zip(lines[0::2], lines[1::2]):
        group, names = names.split(":", 1)
        for name, number in zip(names.split(), numbers.split(":", 1)[1].split()):
            values[group + name] = int(number)
    return values


def snmp6(text):
    return {name: int(value) for name, value in (line.split() for line in text.splitlines() if line.strip())}


counters4 = both("snmp", snmp)
counters6 = both("snmp6", snmp6)
pairs = {
    "ipv4": (counters4, {
        ("ip", "inReceives"): "IpInReceives", ("ip", "inHeaderErrors"): "IpInHdrErrors",
        ("ip", "inAddressErrors"): "IpInAddrErrors", ("ip", "inDelivers"): "IpInDelivers",
        ("ip", "outRequests"): "IpOutRequests", ("ip", "inDiscards"): "IpInDiscards",
        ("ip", "outNoRoutes"): "IpOutNoRoutes",
        ("tcp", "activeOpens"): "TcpActiveOpens", ("tcp", "passiveOpens"): "TcpPassiveOpens",
        ("tcp", "inSegments"): "TcpInSegs", ("tcp", "outSegments"): "TcpOutSegs",
        ("tcp", "currentEstablished"): "TcpCurrEstab",
        ("udp", "inDatagrams"): "UdpInDatagrams", ("udp", "outDatagrams"): "UdpOutDatagrams",
        ("udp", "noPorts"): "UdpNoPorts",
        ("icmp", "inMessages"): "IcmpInMsgs", ("icmp", "outMessages"): "IcmpOutMsgs",
        ("icmp", "inEchoRequests"): "IcmpInEchos", ("icmp", "inEchoReplies"): "IcmpInEchoReps",
        ("icmp", "outEchoRequests"): "IcmpOutEchos", ("icmp", "inDestinationUnreachables"): "IcmpInDestUnreachs",
    }),
    "ipv6": (counters6, {
        ("ip", "inReceives"): "Ip6InReceives", ("ip", "inDelivers"): "Ip6InDelivers",
        ("ip", "outRequests"): "Ip6OutRequests", ("ip", "outNoRoutes"): "Ip6OutNoRoutes",
        ("udp", "inDatagrams"): "Udp6InDatagrams", ("udp", "outDatagrams"): "Udp6OutDatagrams",
        ("icmp", "inMessages"): "Icmp6InMsgs", ("icmp", "outMessages"): "Icmp6OutMsgs",
        ("icmp", "outDestinationUnreachables"): "Icmp6OutDestUnreachs",
    }),
}
compared = 0
for family, (linux, names) in pairs.items():
    for (protocol, ours_name), linux_name in names.items():
        block = stats[family][protocol]
        if block["source"] == "none":
            fail("%s %s counters not available" % (family, protocol))
            continue
        value = block[ours_name]
        low, high = sorted((linux[0][linux_name], linux[1][linux_name]))
        if not low <= value <= high:
            fail("%s %s %s = %s, Linux %s .. %s (%s)" % (family, protocol, ours_name, value, low, high, linux_name))
        compared += 1
print("counters: %d compared with /proc/net/snmp and snmp6" % compared)

print("%d mismatch(es)" % len(failures))
sys.exit(1 if failures else 0)
