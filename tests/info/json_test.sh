#!/bin/sh
# kestrune-info's --json documents under Wine: adapters, traffic (twice)
# and hardware, validated against docs/kestrune-info.schema.json by Debian's
# JSON Schema validator, then parsed by the Node.js client, which checks
# them against the DLL itself.
#   json_test.sh WINE_RUN CLIENT SOURCE_DIR WORK NODE_CLIENT_DIR NODE_ARCH DLL
set -eu
wine_run=$1 client=$2 source=$3 work=$4 node_client=$5 node_arch=$6 dll=$7
rm -rf "$work"
mkdir -p "$work"
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

for document in adapters traffic-1 traffic-2 hardware; do
    "$wine_run" "$client" "${document%-*}" --json >"$work/$document.json" ||
        { echo "FAILED: kestrune-info ${document%-*} --json"; exit 1; }
done
/usr/bin/python3 "$source/tests/info/check_documents.py" "$source/docs/kestrune-info.schema.json" \
    "$work"/adapters.json "$work"/traffic-1.json "$work"/traffic-2.json "$work"/hardware.json

files=
for file in "$work"/*.json; do files="$files$(windows_path "$file");"; done
KESTRUNE_JSON_FILES=$files sh "$source/tests/node_client/run.sh" "$wine_run" "$node_client" "$node_arch" \
    "$source/tests/node_client/json_documents.js" "$dll"
