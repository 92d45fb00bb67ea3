// Lists the network adapters with their addresses and the machine's traffic
// totals through Kestrune's C interface, from Node.js with the FFI addon
// koffi, after checking that the DLL is at least as new as this script
// expects. For 32-bit and 64-bit Windows Node.js alike (with the DLL of the
// same architecture).
//
//   npm install          (koffi, from package.json)
//   node adapters.js     (KESTRUNE_DLL: the DLL's path; else Kestrune.dll, found
//                         beside node.exe, in the current folder or on PATH)
'use strict';
const koffi = require('koffi');

const lib = koffi.load(process.env.KESTRUNE_DLL || 'Kestrune.dll');

// Types of KestruneApi.h: texts are UTF-16 (str16), handles are opaque.
koffi.pointer('HKESTRUNE_ADAPTERS', koffi.opaque());
koffi.pointer('HKESTRUNE_TRAFFIC', koffi.opaque());
const VERSION = koffi.struct('KESTRUNE_VERSION', {
  cbSize: 'uint32', dwMajor: 'uint32', dwMinor: 'uint32', dwPatch: 'uint32', pszVersion: 'str16', pszCommit: 'str16',
});
const ADAPTER = koffi.struct('KESTRUNE_ADAPTER', {
  cbSize: 'uint32', pszAdapterName: 'str16', pszFriendlyName: 'str16', pszDescription: 'str16',
  pszDnsSuffix: 'str16', dwIfIndex: 'uint32', dwIpv6IfIndex: 'uint32', ullLuid: 'uint64', dwIfType: 'uint32',
  dwOperStatus: 'uint32', dwMediaConnectState: 'uint32', dwMtu: 'uint32', ullTransmitLinkSpeed: 'uint64',
  ullReceiveLinkSpeed: 'uint64', bDhcpEnabled: 'int32', cbPhysicalAddress: 'uint32',
  abPhysicalAddress: koffi.array('uint8', 8), cUnicastAddresses: 'uint32', cGateways: 'uint32',
  cDnsServers: 'uint32',
});
const ADDRESS = koffi.struct('KESTRUNE_ADDRESS', {
  cbSize: 'uint32', wFamily: 'uint16', bPrefixLength: 'uint8', bReserved: 'uint8',
  abAddress: koffi.array('uint8', 16), dwScopeId: 'uint32', dwScopeLevel: 'uint32',
  szAddress: koffi.array('char16_t', 64, 'String'),
});
const TOTALS = koffi.struct('KESTRUNE_TRAFFIC_TOTALS', {
  cbSize: 'uint32', dwReserved: 'uint32', ullReceivedOctets: 'uint64', ullSentOctets: 'uint64',
});

const GetVersion = lib.func('uint32 __stdcall KestruneGetVersion(_Inout_ KESTRUNE_VERSION *version)');
const GetAdapters = lib.func('uint32 __stdcall KestruneGetAdapters(_Out_ HKESTRUNE_ADAPTERS *adapters)');
const GetAdapterCount = lib.func('uint32 __stdcall KestruneGetAdapterCount(HKESTRUNE_ADAPTERS h, _Out_ uint32 *n)');
const GetAdapter = lib.func(
  'uint32 __stdcall KestruneGetAdapter(HKESTRUNE_ADAPTERS h, uint32 i, _Inout_ KESTRUNE_ADAPTER *adapter)');
const GetAdapterAddress = lib.func('uint32 __stdcall KestruneGetAdapterAddress(HKESTRUNE_ADAPTERS h, uint32 i, ' +
                                   'uint32 list, uint32 entry, _Inout_ KESTRUNE_ADDRESS *address)');
const ReleaseAdapters = lib.func('void __stdcall KestruneReleaseAdapters(HKESTRUNE_ADAPTERS h)');
const GetTraffic = lib.func('uint32 __stdcall KestruneGetTraffic(_Out_ HKESTRUNE_TRAFFIC *traffic)');
const GetTrafficTotals = lib.func(
  'uint32 __stdcall KestruneGetTrafficTotals(HKESTRUNE_TRAFFIC h, _Inout_ KESTRUNE_TRAFFIC_TOTALS *totals)');
const ReleaseTraffic = lib.func('void __stdcall KestruneReleaseTraffic(HKESTRUNE_TRAFFIC h)');

const KESTRUNE_LIST_UNICAST = 1;
const OPER_STATUS = ['', 'Up', 'Down', 'Testing', 'Unknown', 'Dormant', 'NotPresent', 'LowerLayerDown'];

// A structure as the caller hands it in: cbSize set, the rest zero.
const sized = (type) => ({ cbSize: koffi.sizeof(type) });
function check(result, what) {
  if (result !== 0) throw new Error(`${what} failed: error ${result}`);
}

// This script uses the names of version 0.3.
const version = sized(VERSION);
check(GetVersion(version), 'KestruneGetVersion');
console.log(`Kestrune ${version.pszVersion} (commit ${version.pszCommit || 'unknown'})`);
if (version.dwMajor !== 0 || version.dwMinor < 3) throw new Error('Kestrune.dll is older than 0.3');

const adapters = [null];
check(GetAdapters(adapters), 'KestruneGetAdapters');
try {
  const count = [0];
  check(GetAdapterCount(adapters[0], count), 'KestruneGetAdapterCount');
  console.log(`${count[0]} adapter(s)`);
  for (let i = 0; i < count[0]; i++) {
    const adapter = sized(ADAPTER);
    check(GetAdapter(adapters[0], i, adapter), 'KestruneGetAdapter');
    console.log(`  ${adapter.pszFriendlyName}  ${adapter.pszAdapterName}  ${OPER_STATUS[adapter.dwOperStatus] || '?'}`);
    for (let entry = 0; entry < adapter.cUnicastAddresses; entry++) {
      const address = sized(ADDRESS);
      check(GetAdapterAddress(adapters[0], i, KESTRUNE_LIST_UNICAST, entry, address), 'KestruneGetAdapterAddress');
      console.log(`    ${address.szAddress}/${address.bPrefixLength}`);
    }
  }
} finally {
  ReleaseAdapters(adapters[0]);
}

const traffic = [null];
check(GetTraffic(traffic), 'KestruneGetTraffic');
try {
  const totals = sized(TOTALS);
  check(GetTrafficTotals(traffic[0], totals), 'KestruneGetTrafficTotals');
  console.log(`received ${totals.ullReceivedOctets} bytes, sent ${totals.ullSentOctets} bytes`);
} finally {
  ReleaseTraffic(traffic[0]);
}
