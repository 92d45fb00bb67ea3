#!/bin/sh
# The JavaScript configuration client under a copy of the test prefix of its
# own, with the stand-in for the DHCP client service's module and reporting
# Windows XP (no connection restart, which would wait 20 seconds), on an
# adapter whose interface keys the script stores first.
#   configuration_test.sh WINE_RUN NODE_CLIENT_DIR ARCH SCRIPT DLL STAND_IN TEST_PREFIX PRIVATE_PREFIX
wine_run=$1 node_client=$2 arch=$3 script=$4 dll=$5 stand_in=$6 test_prefix=$7 private_prefix=$8

. "$(dirname "$0")/../support/private_prefix.sh"
trap 'remove_private_prefix; exit 1' HUP INT TERM
remove_private_prefix
copy_test_prefix "$test_prefix" && cp "$stand_in" "$private_prefix/drive_c/windows/system32/dhcpcsvc.dll" || {
    remove_private_prefix
    exit 1
}
export KESTRUNE_WINEPREFIX=$private_prefix
export KESTRUNE_WINEDLLOVERRIDES=dhcpcsvc=n
adapter='{4B5E0C1D-2A3F-4E6B-9C8D-7F1A2B3C4D5E}'
interface='HKLM\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces'"\\$adapter"
ipv6_interface='HKLM\SYSTEM\CurrentControlSet\Services\Tcpip6\Parameters\Interfaces'"\\$adapter"
stored() { "$wine_run" reg add "$1" /v "$2" /t "$3" /d "$4" /f >/dev/null; }
"$wine_run" --prepare &&
    "$wine_run" reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d winxp /f >/dev/null &&
    stored "$interface" EnableDHCP REG_DWORD 0 &&
    stored "$interface" IPAddress REG_MULTI_SZ 10.1.0.5 &&
    stored "$interface" SubnetMask REG_MULTI_SZ 255.255.0.0 &&
    stored "$interface" DefaultGateway REG_MULTI_SZ 10.1.0.1 &&
    stored "$interface" DefaultGatewayMetric REG_MULTI_SZ 3 &&
    stored "$interface" NameServer REG_SZ 10.1.0.53, &&
    stored "$interface" Domain REG_SZ corp.example &&
    stored "$ipv6_interface" NameServer REG_SZ fd00::53 || {
    echo "preparing the private prefix failed"
    remove_private_prefix
    exit 1
}
export KESTRUNE_CONFIG_ADAPTER=$adapter
sh "$(dirname "$0")/run.sh" "$wine_run" "$node_client" "$arch" "$script" "$dll"
result=$?
remove_private_prefix
exit $result
