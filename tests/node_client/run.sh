#!/bin/sh
# Runs the JavaScript client under Wine with the Windows Node.js that
# scripts/setup installed into the build tree, against the build's DLL.
# ARCH (x86 or x64) is the build's, and so the Node.js package's.
#   run.sh WINE_RUN NODE_CLIENT_DIR ARCH CLIENT_SCRIPT DLL [ARGS...]
# ARGS go to the script.
wine_run=$1 node_client=$2 arch=$3 script=$4 dll=$5
shift 5

node=$node_client/node_modules/node-win-$arch/bin/node.exe
if [ ! -f "$node" ]; then
    echo "no Windows Node.js at $node: run scripts/setup"
    exit 1
fi
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# Node.js asks for Windows 8.1 or later, which the test prefix does not report.
export NODE_SKIP_PLATFORM_CHECK=1
# The client script lies in the source tree, its packages in the build tree;
# the library's C++ runtime lies beside it.
export NODE_PATH="$(windows_path "$node_client/node_modules")"
export KESTRUNE_DLL="$(windows_path "$dll")"
export WINEPATH="$(windows_path "$(dirname "$dll")")"

# Node.js under Wine cannot write to a pipe (its standard streams fail with
# EBADF), so its output goes to files that are shown afterwards.
output=$(mktemp -d) || exit 1
"$wine_run" "$node" "$(windows_path "$script")" "$@" >"$output/stdout" 2>"$output/stderr"
result=$?
cat "$output/stdout"
cat "$output/stderr" >&2
rm -rf "$output"
exit $result
