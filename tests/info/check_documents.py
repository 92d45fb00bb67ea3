#!/usr/bin/python3
"""Checks kestrune-info's JSON documents against docs/kestrune-info.schema.json
with Debian's JSON Schema validator (python3-jsonschema), and what a schema
cannot say: each state's name is the one of its number, the time of a
document is now, and every traffic row carries the names of the adapter of
its LUID.

    check_documents.py SCHEMA FILE...   (a file holds one document a line)
"""
import datetime
import json
import sys

import jsonschema

OPER_STATUS = {1: "Up", 2: "Down", 3: "Testing", 4: "Unknown", 5: "Dormant", 6: "NotPresent", 7: "LowerLayerDown"}
MEDIA = {0: "Unknown", 1: "Connected", 2: "Disconnected"}
FAMILY = {2: "IPv4", 23: "IPv6"}
SCOPE = {1: "Interface", 2: "Link", 5: "Site", 8: "Organization", 14: "Global"}
CHANGE = {1: "AdapterAdded", 2: "AdapterRemoved", 3: "AddressAdded", 4: "AddressRemoved", 5: "OperStatus",
          6: "MediaConnectState"}
REACHABILITY = {1: "reachable", 2: "captivePortal", 3: "hijacked", 4: "noRoute", 5: "noAnswer"}
DIRECTION = {1: "download", 2: "upload"}
THROUGHPUT_END = {1: "body", 2: "bytes", 3: "seconds"}
TABLES = {"operStatus": OPER_STATUS, "mediaConnectState": MEDIA, "family": FAMILY, "scopeLevel": SCOPE,
          "kind": CHANGE, "verdict": REACHABILITY, "direction": DIRECTION, "end": THROUGHPUT_END}


def fail(where, message):
    sys.exit(f"{where}: {message}")


def check_names(where, value):
    """Every NAME beside a NAMECode is the table's name of that number."""
    if isinstance(value, dict):
        for key, table in TABLES.items():
            if key in value and value.get(key + "Code") is not None:
                if value[key] != table.get(value[key + "Code"]):
                    fail(where, f"{key} {value[key]!r} is not the name of {value[key + 'Code']}")
        for member in value.values():
            check_names(where, member)
    elif isinstance(value, list):
        for item in value:
            check_names(where, item)


def main():
    with open(sys.argv[1], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    now = datetime.datetime.now(datetime.timezone.utc)
    documents = {}
    for path in sys.argv[2:]:
        with open(path, "rb") as document_file:
            raw = document_file.read()
        # Printable ASCII and line ends only: the same text in every code page.
        if any(byte > 0x7E or (byte < 0x20 and byte not in b"\r\n") for byte in raw):
            fail(path, "holds bytes outside printable ASCII")
        lines = [line for line in raw.decode("ascii").splitlines() if line.strip()]
        if not lines:
            fail(path, "holds no document")
        for number, line in enumerate(lines, 1):
            where = f"{path}:{number}"
            document = json.loads(line)
            errors = sorted(validator.iter_errors(document), key=lambda error: list(error.absolute_path))
            if errors:
                best = jsonschema.exceptions.best_match(errors)
                fail(where, f"{best.message} at {'/'.join(map(str, best.absolute_path))}")
            check_names(where, document)
            taken = datetime.datetime.strptime(document["takenAt"], "%Y-%m-%dT%H:%M:%S.%f%z")
            if abs((now - taken).total_seconds()) > 600:
                fail(where, f"taken at {document['takenAt']}, not now ({now.isoformat()})")
            documents.setdefault(document["document"], []).append(document)

    adapters = {a["luid"]: a for d in documents.get("adapters", []) for a in d["adapters"]}
    for traffic in documents.get("traffic", []):
        for row in traffic["interfaces"]:
            adapter = adapters.get(row["luid"])
            if adapter is None:
                continue
            for key in ("adapterName", "friendlyName", "description"):
                if row[key] != adapter[key]:
                    fail("traffic", f"row {row['luid']}: {key} {row[key]!r}, its adapter's is {adapter[key]!r}")
    print(", ".join(f"{len(found)} {kind}" for kind, found in sorted(documents.items())) +
          " document(s) valid against the schema")


main()
