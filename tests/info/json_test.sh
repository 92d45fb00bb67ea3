#!/bin/sh
# kestrune-info's --json documents under Wine: adapters, traffic (twice),
# hardware, routes, neighbours, connections, stats, config (of a stand-in
# adapter) and doctor (of the loopback adapter), validated against
# docs/kestrune-info.schema.json by Debian's JSON Schema validator, then
# parsed by the Node.js client, which checks them against the DLL itself.
#   json_test.sh WINE_RUN CLIENT SOURCE_DIR WORK NODE_CLIENT_DIR NODE_ARCH DLL
set -eu
wine_run=$1 client=$2 source=$3 work=$4 node_client=$5 node_arch=$6 dll=$7
rm -rf "$work"
mkdir -p "$work"
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

for document in adapters traffic-1 traffic-2 hardware routes neighbours connections stats; do
    "$wine_run" "$client" "${document%-*}" --json >"$work/$document.json" ||
        { echo "FAILED: kestrune-info ${document%-*} --json"; exit 1; }
done
# The stored settings of a stand-in adapter whose interface key exists only
# for the moment.
adapter='{7A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}'
interface="HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\$adapter"
"$wine_run" reg add "$interface" /v EnableDHCP /t REG_DWORD /d 0 /f >/dev/null
"$wine_run" reg add "$interface" /v IPAddress /t REG_MULTI_SZ /d 10.0.0.5 /f >/dev/null
"$wine_run" reg add "$interface" /v SubnetMask /t REG_MULTI_SZ /d 255.255.255.0 /f >/dev/null
"$wine_run" reg add "$interface" /v DefaultGateway /t REG_MULTI_SZ /d 10.0.0.1 /f >/dev/null
config_status=0
"$wine_run" "$client" config "$adapter" --json >"$work/config.json" || config_status=$?
"$wine_run" reg delete "$interface" /f >/dev/null 2>&1 || true
[ "$config_status" -eq 0 ] || { echo "FAILED: kestrune-info config --json"; exit 1; }

# The diagnosis of the loopback adapter, with no name and no target, sends
# nothing anywhere; a failed stage ends it with 3.
loopback=$(/usr/bin/python3 -c 'import json, sys
print(next(a["adapterName"] for a in json.load(open(sys.argv[1]))["adapters"] if a["ifType"] == 24))' "$work/adapters.json")
doctor_status=0
"$wine_run" "$client" doctor --adapter "$loopback" --deadline 5000 --echo-count 1 --json >"$work/doctor.json" ||
    doctor_status=$?
[ "$doctor_status" -eq 0 ] || [ "$doctor_status" -eq 3 ] || { echo "FAILED: kestrune-info doctor --json"; exit 1; }

# Line quality to 127.0.0.1 only: three echo requests 10 ms apart.
"$wine_run" "$client" quality 127.0.0.1 --count 3 --interval 10 --json >"$work/quality.json" ||
    { echo "FAILED: kestrune-info quality --json"; exit 1; }

/usr/bin/python3 "$source/tests/info/check_documents.py" "$source/docs/kestrune-info.schema.json" \
    "$work"/quality.json "$work"/adapters.json "$work"/traffic-1.json "$work"/traffic-2.json "$work"/hardware.json \
    "$work"/routes.json "$work"/neighbours.json "$work"/connections.json "$work"/stats.json \
    "$work"/config.json "$work"/doctor.json

files=
for file in "$work"/*.json; do files="$files$(windows_path "$file");"; done
KESTRUNE_JSON_FILES=$files sh "$source/tests/node_client/run.sh" "$wine_run" "$node_client" "$node_arch" \
    "$source/tests/node_client/json_documents.js" "$dll"
