// A client of Kestrune's C interface in JavaScript, for 32-bit and 64-bit
// Windows Node.js with the FFI addon koffi: it lists the adapters, reads the
// traffic, searches and deletes a tree of Unicode names, reads the desktop
// folder, saves and reads a shortcut and reads the hardware, and checks
// each against what Node.js itself knows; it runs a connection
// diagnosis of the loopback adapter (which sends nothing anywhere) and
// prints its verdict; it measures the line quality to 127.0.0.1 (echo
// requests, and TCP probes to a listener of its own and to a closed port)
// and prints the figures; and it checks the reachability of a web server of
// its own on loopback, answering as a probe and as a captive portal. Those
// runs are waited for without blocking Node.js's event loop, so that its
// own servers answer meanwhile.
//
//   node client.js       (KESTRUNE_DLL: the library's path; else Kestrune.dll)
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const koffi = require('koffi');

const lib = koffi.load(process.env.KESTRUNE_DLL || 'Kestrune.dll');

// Types of KestruneApi.h. Texts are UTF-16 (str16); handles are opaque.
// Both are pointers, so koffi lays the structures out for either
// architecture (4-byte or 8-byte pointers), as the C compiler does.
for (const name of ['HKESTRUNE_ADAPTERS', 'HKESTRUNE_TRAFFIC', 'HKESTRUNE_FILES', 'HKESTRUNE_SHORTCUT',
                    'HKESTRUNE_HARDWARE', 'HKESTRUNE_DIAGNOSIS', 'HKESTRUNE_QUALITY', 'HKESTRUNE_REACHABILITY']) {
  koffi.pointer(name, koffi.opaque());
}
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
const SHORTCUT = koffi.struct('KESTRUNE_SHORTCUT', {
  cbSize: 'uint32', pszTarget: 'str16', pszArguments: 'str16', pszWorkingDirectory: 'str16',
  pszDescription: 'str16', pszIconPath: 'str16', iIconIndex: 'int',
});
const HARDWARE = koffi.struct('KESTRUNE_HARDWARE', {
  cbSize: 'uint32', pszComputerId: 'str16', pszDriveSerial: 'str16', pszDriveModel: 'str16',
  pszProcessorName: 'str16', ullMemoryMegabytes: 'uint64',
});

const DIAGNOSIS_OPTIONS = koffi.struct('KESTRUNE_DIAGNOSIS_OPTIONS', {
  cbSize: 'uint32', pszAdapterName: 'str16', pszName: 'str16', pszTarget: 'str16',
  dwDeadlineMilliseconds: 'uint32', dwEchoCount: 'uint32', dwEchoTimeoutMilliseconds: 'uint32',
});
const STAGE_RESULT = koffi.struct('KESTRUNE_DIAGNOSIS_STAGE_RESULT', {
  cbSize: 'uint32', dwStage: 'uint32', dwOutcome: 'uint32', dwError: 'uint32', dwElapsedMilliseconds: 'uint32',
  dwFailedStage: 'uint32', dwProbesSent: 'uint32', dwProbesAnswered: 'uint32', dwRoundTripMinimum: 'uint32',
  dwRoundTripAverage: 'uint32', dwRoundTripMaximum: 'uint32', address: ADDRESS, pszEvidence: 'str16',
});

const QUALITY_OPTIONS = koffi.struct('KESTRUNE_QUALITY_OPTIONS', {
  cbSize: 'uint32', ppszHosts: 'str16 *', dwHostCount: 'uint32', dwProbe: 'uint32', dwTcpPort: 'uint32',
  dwCount: 'uint32', dwIntervalMilliseconds: 'uint32', dwPayloadBytes: 'uint32', dwTimeoutMilliseconds: 'uint32',
  dwDeadlineMilliseconds: 'uint32',
});
const QUALITY_RESULT = koffi.struct('KESTRUNE_QUALITY_RESULT', {
  cbSize: 'uint32', dwState: 'uint32', dwHostCount: 'uint32', dwElapsedMilliseconds: 'uint32',
});
const QUALITY_HOST = koffi.struct('KESTRUNE_QUALITY_HOST', {
  cbSize: 'uint32', pszHost: 'str16', address: ADDRESS, dwProbe: 'uint32', dwError: 'uint32', dwSent: 'uint32',
  dwReceived: 'uint32', dwLost: 'uint32', dwLossHundredthsPercent: 'uint32', dwDuplicates: 'uint32',
  dwOutOfOrder: 'uint32', dwLongestLossRun: 'uint32', dwRoundTripMinimum: 'uint32', dwRoundTripMean: 'uint32',
  dwRoundTripMaximum: 'uint32', dwRoundTripDeviation: 'uint32', dwRoundTripP50: 'uint32', dwRoundTripP95: 'uint32',
  dwRoundTripP99: 'uint32', dwJitterRfc3550: 'uint32', dwJitterMeanDifference: 'uint32',
});

const REACHABILITY_OPTIONS = koffi.struct('KESTRUNE_REACHABILITY_OPTIONS', {
  cbSize: 'uint32', pszUrl: 'str16', dwExpectedStatus: 'uint32', pszExpectedBody: 'str16',
  pszExpectedSha256: 'str16', dwDeadlineMilliseconds: 'uint32',
});
const REACHABILITY_RESULT = koffi.struct('KESTRUNE_REACHABILITY_RESULT', {
  cbSize: 'uint32', dwState: 'uint32', dwVerdict: 'uint32', dwError: 'uint32', dwStatus: 'uint32', address: ADDRESS,
  pszPortalUrl: 'str16', pszEvidence: 'str16', dwElapsedMilliseconds: 'uint32',
});

const k = {};
for (const prototype of [
  'KestruneGetAdapters(_Out_ HKESTRUNE_ADAPTERS *ph)',
  'KestruneGetAdapterCount(HKESTRUNE_ADAPTERS h, _Out_ uint32 *count)',
  'KestruneGetAdapter(HKESTRUNE_ADAPTERS h, uint32 i, _Inout_ KESTRUNE_ADAPTER *adapter)',
  'KestruneGetAdapterAddress(HKESTRUNE_ADAPTERS h, uint32 i, uint32 list, uint32 entry, _Inout_ KESTRUNE_ADDRESS *a)',
  'KestruneGetTraffic(_Out_ HKESTRUNE_TRAFFIC *ph)',
  'KestruneGetTrafficTotals(HKESTRUNE_TRAFFIC h, _Inout_ KESTRUNE_TRAFFIC_TOTALS *totals)',
  'KestruneSearchFiles(str16 directory, str16 pattern, int recursive, _Out_ HKESTRUNE_FILES *ph)',
  'KestruneGetFileCount(HKESTRUNE_FILES h, _Out_ uint32 *count)',
  'KestruneGetFile(HKESTRUNE_FILES h, uint32 i, _Out_ str16 *path)',
  'KestruneDeleteDirectoryTree(str16 path)',
  'KestruneGetDesktopDirectory(_Out_ void *buffer, _Inout_ uint32 *capacity)',
  'KestruneCreateShortcut(str16 linkPath, KESTRUNE_SHORTCUT *shortcut)',
  'KestruneGetShortcut(str16 linkPath, _Out_ HKESTRUNE_SHORTCUT *ph)',
  'KestruneGetShortcutInfo(HKESTRUNE_SHORTCUT h, _Inout_ KESTRUNE_SHORTCUT *shortcut)',
  'KestruneGetHardware(_Out_ HKESTRUNE_HARDWARE *ph)',
  'KestruneGetHardwareInfo(HKESTRUNE_HARDWARE h, _Inout_ KESTRUNE_HARDWARE *hardware)',
  'KestruneDiagnoseConnection(KESTRUNE_DIAGNOSIS_OPTIONS *options, void *callback, void *context, ' +
      '_Out_ HKESTRUNE_DIAGNOSIS *ph)',
  'KestruneWaitDiagnosis(HKESTRUNE_DIAGNOSIS h, uint32 milliseconds)',
  'KestruneGetDiagnosisStage(HKESTRUNE_DIAGNOSIS h, uint32 stage, _Inout_ KESTRUNE_DIAGNOSIS_STAGE_RESULT *result)',
  'KestruneMeasureQuality(KESTRUNE_QUALITY_OPTIONS *options, void *callback, void *context, ' +
      '_Out_ HKESTRUNE_QUALITY *ph)',
  'KestruneWaitQuality(HKESTRUNE_QUALITY h, uint32 milliseconds)',
  'KestruneGetQualityResult(HKESTRUNE_QUALITY h, _Inout_ KESTRUNE_QUALITY_RESULT *result)',
  'KestruneGetQualityHost(HKESTRUNE_QUALITY h, uint32 i, _Inout_ KESTRUNE_QUALITY_HOST *host)',
  'KestruneCheckReachability(KESTRUNE_REACHABILITY_OPTIONS *options, void *callback, void *context, ' +
      '_Out_ HKESTRUNE_REACHABILITY *ph)',
  'KestruneWaitReachability(HKESTRUNE_REACHABILITY h, uint32 milliseconds)',
  'KestruneGetReachabilityResult(HKESTRUNE_REACHABILITY h, _Inout_ KESTRUNE_REACHABILITY_RESULT *result)',
]) {
  k[prototype.match(/^Kestrune(\w+)/)[1]] = lib.func(`uint32 __stdcall ${prototype}`);
}
for (const kind of ['Adapters', 'Traffic', 'Files', 'Shortcut', 'Hardware', 'Diagnosis', 'Quality',
                    'Reachability']) {
  k[`Release${kind}`] = lib.func(`void __stdcall KestruneRelease${kind}(HKESTRUNE_${kind.toUpperCase()} h)`);
}

const ERROR_SUCCESS = 0;
const ERROR_INSUFFICIENT_BUFFER = 122;
const KESTRUNE_LIST_UNICAST = 1;

// Every call must succeed; a failure names the function and its Win32 code.
function succeeded(result, what) {
  assert.equal(result, ERROR_SUCCESS, `${what} gave ${result}`);
}

// A growable structure as the caller hands it in: cbSize set, the rest zero.
const sized = (type) => ({ cbSize: koffi.sizeof(type) });

// Waits for a run of the library to end, a look every 10 ms, without
// blocking the event loop.
async function ended(wait, handle, what) {
  const WAIT_TIMEOUT = 258;
  const giveUpAt = Date.now() + 20000;
  for (;;) {
    const result = wait(handle, 0);
    if (result !== WAIT_TIMEOUT) return succeeded(result, what);
    assert.ok(Date.now() < giveUpAt, `${what}: still running after 20 s`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// A server of this process on 127.0.0.1, listening on a port of the
// system's choice; its port.
async function listening(server) {
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return server.address().port;
}

function adapters() {
  const h = [null];
  succeeded(k.GetAdapters(h), 'KestruneGetAdapters');
  try {
    const count = [0];
    succeeded(k.GetAdapterCount(h[0], count), 'KestruneGetAdapterCount');
    const byName = new Map();
    for (let i = 0; i < count[0]; i++) {
      const adapter = sized(ADAPTER);
      succeeded(k.GetAdapter(h[0], i, adapter), 'KestruneGetAdapter');
      const addresses = [];
      for (let entry = 0; entry < adapter.cUnicastAddresses; entry++) {
        const address = sized(ADDRESS);
        succeeded(k.GetAdapterAddress(h[0], i, KESTRUNE_LIST_UNICAST, entry, address), 'KestruneGetAdapterAddress');
        addresses.push(address.szAddress);
      }
      byName.set(adapter.pszFriendlyName, addresses);
    }
    // Every interface Node.js sees, under the same name and with its IPv4 addresses.
    for (const [name, entries] of Object.entries(os.networkInterfaces())) {
      assert.ok(byName.has(name), `adapter "${name}" listed`);
      for (const entry of entries.filter((e) => e.family === 'IPv4')) {
        assert.ok(byName.get(name).includes(entry.address), `${entry.address} on "${name}"`);
      }
    }
    return `${count[0]} adapters: ${[...byName.keys()].join(', ')}`;
  } finally {
    k.ReleaseAdapters(h[0]);
  }
}

function traffic() {
  const reading = () => {
    const h = [null];
    succeeded(k.GetTraffic(h), 'KestruneGetTraffic');
    try {
      const totals = sized(TOTALS);
      succeeded(k.GetTrafficTotals(h[0], totals), 'KestruneGetTrafficTotals');
      return totals;
    } finally {
      k.ReleaseTraffic(h[0]);
    }
  };
  const first = reading();
  const second = reading();
  // 64-bit counters: a later reading is never smaller.
  assert.ok(BigInt(second.ullReceivedOctets) >= BigInt(first.ullReceivedOctets), 'received octets grow');
  assert.ok(BigInt(second.ullSentOctets) >= BigInt(first.ullSentOctets), 'sent octets grow');
  return `received ${second.ullReceivedOctets}, sent ${second.ullSentOctets} octets`;
}

function searchAndDelete() {
  // Chinese, Greek, Cyrillic, an emoji (a surrogate pair) and café.
  const names = ['中文', 'Ελληνικά', 'Кириллица', '😀', 'café'];
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-node-'));
  const tree = path.join(root, 'tree');
  const expected = [];
  let dir = tree;
  for (const name of names) {
    dir = path.join(dir, name);
    fs.mkdirSync(dir, { recursive: true });
    expected.push(path.join(dir, `${name}.txt`));
    fs.writeFileSync(expected.at(-1), name);
    fs.writeFileSync(path.join(dir, `${name}.log`), name);
  }
  const outside = path.join(root, 'outside.txt');
  fs.writeFileSync(outside, 'stays');
  try {
    const h = [null];
    succeeded(k.SearchFiles(tree, '*.txt', 1, h), 'KestruneSearchFiles');
    const found = [];
    try {
      const count = [0];
      succeeded(k.GetFileCount(h[0], count), 'KestruneGetFileCount');
      for (let i = 0; i < count[0]; i++) {
        const text = [null];
        succeeded(k.GetFile(h[0], i, text), 'KestruneGetFile');
        found.push(text[0]);
      }
    } finally {
      k.ReleaseFiles(h[0]);
    }
    assert.deepEqual(found.sort(), expected.sort());

    succeeded(k.DeleteDirectoryTree(tree), 'KestruneDeleteDirectoryTree');
    assert.ok(!fs.existsSync(tree), 'the tree is gone');
    assert.equal(fs.readFileSync(outside, 'utf8'), 'stays');
    return `found ${found.length} files under their names, then deleted the tree`;
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

function desktopAndShortcut() {
  // The size query, then the text.
  const capacity = [0];
  assert.equal(k.GetDesktopDirectory(null, capacity), ERROR_INSUFFICIENT_BUFFER);
  const buffer = Buffer.alloc(capacity[0] * 2);
  succeeded(k.GetDesktopDirectory(buffer, capacity), 'KestruneGetDesktopDirectory');
  const desktop = buffer.toString('utf16le', 0, capacity[0] * 2);
  assert.equal(desktop, path.join(os.homedir(), 'Desktop') + '\\');

  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-node-'));
  try {
    const target = path.join(root, '客户端 Ωμέγα 😀.exe');
    fs.writeFileSync(target, '');
    const link = path.join(root, '快捷方式 café');
    const shortcut = { ...sized(SHORTCUT), pszTarget: target, pszArguments: '--连接 "Ελληνικά"',
                       pszDescription: 'Кириллица' };
    succeeded(k.CreateShortcut(link, shortcut), 'KestruneCreateShortcut');
    assert.ok(fs.existsSync(`${link}.lnk`), 'saved with ".lnk"');

    const h = [null];
    succeeded(k.GetShortcut(link, h), 'KestruneGetShortcut');
    const back = sized(SHORTCUT);
    try {
      succeeded(k.GetShortcutInfo(h[0], back), 'KestruneGetShortcutInfo');
    } finally {
      k.ReleaseShortcut(h[0]);
    }
    assert.equal(back.pszTarget, target);
    assert.equal(back.pszArguments, shortcut.pszArguments);
    assert.equal(back.pszDescription, shortcut.pszDescription);
    return `desktop ${desktop}; shortcut to ${path.basename(target)} read back`;
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

function hardware() {
  const h = [null];
  succeeded(k.GetHardware(h), 'KestruneGetHardware');
  const info = sized(HARDWARE);
  try {
    succeeded(k.GetHardwareInfo(h[0], info), 'KestruneGetHardwareInfo');
  } finally {
    k.ReleaseHardware(h[0]);
  }
  // Under Wine the disks report no serial: the computer ID of an empty one.
  assert.match(info.pszComputerId, /^[2-6]\d{8}$/);
  if (info.pszDriveSerial === '') assert.equal(info.pszComputerId, '600000000');
  assert.equal(info.pszProcessorName, os.cpus()[0].model);
  assert.equal(Number(info.ullMemoryMegabytes), Math.floor(os.totalmem() / 2 ** 20));
  return `computer ID ${info.pszComputerId}, ${info.pszProcessorName}, ${info.ullMemoryMegabytes} MB`;
}

// The loopback adapter's diagnosis: nothing to ask of a gateway or a name
// server there (no name, no target), so nothing leaves the machine; the
// verdict names the first failed stage, if any.
function diagnosis() {
  const KESTRUNE_IF_TYPE_LOOPBACK = 24;
  const KESTRUNE_DIAGNOSIS_STAGE_VERDICT = 8;
  const stageNames = ['', 'adapter', 'address', 'route', 'gateway', 'name servers', 'resolution', 'target'];
  const outcomes = ['', 'passed', 'failed', 'skipped', 'not available'];
  let loopback = null;
  const h = [null];
  succeeded(k.GetAdapters(h), 'KestruneGetAdapters');
  try {
    const count = [0];
    succeeded(k.GetAdapterCount(h[0], count), 'KestruneGetAdapterCount');
    for (let i = 0; i < count[0]; i++) {
      const adapter = sized(ADAPTER);
      succeeded(k.GetAdapter(h[0], i, adapter), 'KestruneGetAdapter');
      if (adapter.dwIfType === KESTRUNE_IF_TYPE_LOOPBACK) loopback = adapter.pszAdapterName;
    }
  } finally {
    k.ReleaseAdapters(h[0]);
  }
  assert.ok(loopback, 'a loopback adapter is listed');
  const options = { ...sized(DIAGNOSIS_OPTIONS), pszAdapterName: loopback, pszName: null, pszTarget: null,
                    dwDeadlineMilliseconds: 5000, dwEchoCount: 1, dwEchoTimeoutMilliseconds: 100 };
  const d = [null];
  succeeded(k.DiagnoseConnection(options, null, null, d), 'KestruneDiagnoseConnection');
  try {
    succeeded(k.WaitDiagnosis(d[0], 20000), 'KestruneWaitDiagnosis');
    const lines = [];
    for (let stage = 1; stage <= 7; stage++) {
      const result = sized(STAGE_RESULT);
      succeeded(k.GetDiagnosisStage(d[0], stage, result), 'KestruneGetDiagnosisStage');
      assert.equal(result.dwStage, stage);
      lines.push(`${stageNames[stage]} ${outcomes[result.dwOutcome]}`);
      // Nothing named: the name servers, the resolver and the target are not asked.
      if (stage >= 5) assert.equal(outcomes[result.dwOutcome], 'skipped', `${stageNames[stage]} skipped`);
    }
    const verdict = sized(STAGE_RESULT);
    succeeded(k.GetDiagnosisStage(d[0], KESTRUNE_DIAGNOSIS_STAGE_VERDICT, verdict), 'KestruneGetDiagnosisStage');
    assert.ok(verdict.dwFailedStage <= 7);
    const named = verdict.dwFailedStage === 0 ? 'no stage failed' : `${stageNames[verdict.dwFailedStage]} failed`;
    return `verdict: ${named} (${verdict.pszEvidence}); ${lines.join(', ')}`;
  } finally {
    k.ReleaseDiagnosis(d[0]);
  }
}

// Line quality to 127.0.0.1: five probes 10 ms apart, by echo requests, by
// TCP connection set-ups to a listener of this process, and to a port that
// nothing listens on (every probe refused). The figures hold together and
// are printed in milliseconds.
async function measure(probe, port) {
  const options = { ...sized(QUALITY_OPTIONS), ppszHosts: ['127.0.0.1'], dwHostCount: 1, dwProbe: probe,
                    dwTcpPort: port, dwCount: 5, dwIntervalMilliseconds: 10, dwPayloadBytes: 0,
                    dwTimeoutMilliseconds: 1000, dwDeadlineMilliseconds: 0 };
  const q = [null];
  succeeded(k.MeasureQuality(options, null, null, q), 'KestruneMeasureQuality');
  try {
    await ended(k.WaitQuality, q[0], 'KestruneWaitQuality');
    const result = sized(QUALITY_RESULT);
    succeeded(k.GetQualityResult(q[0], result), 'KestruneGetQualityResult');
    assert.equal(result.dwState, 2, 'the run completed');
    assert.equal(result.dwHostCount, 1);
    const host = sized(QUALITY_HOST);
    succeeded(k.GetQualityHost(q[0], 0, host), 'KestruneGetQualityHost');
    assert.equal(host.pszHost, '127.0.0.1');
    assert.equal(host.address.szAddress, '127.0.0.1');
    assert.equal(host.dwProbe, probe === 0 ? 1 : probe);
    assert.equal(host.dwSent, 5);
    assert.equal(host.dwReceived + host.dwLost, 5);
    return host;
  } finally {
    k.ReleaseQuality(q[0]);
  }
}

function figures(host) {
  const ms = (us) => (us / 1000).toFixed(3);
  return `${host.dwSent} sent, ${host.dwReceived} received, ` +
         `${(host.dwLossHundredthsPercent / 100).toFixed(2)}% lost, round trip ${ms(host.dwRoundTripMinimum)} / ` +
         `${ms(host.dwRoundTripMean)} / ${ms(host.dwRoundTripMaximum)} ms (sd ${ms(host.dwRoundTripDeviation)}, ` +
         `p95 ${ms(host.dwRoundTripP95)}), jitter ${ms(host.dwJitterRfc3550)} ms (RFC 3550), ` +
         `${ms(host.dwJitterMeanDifference)} ms (mean difference)`;
}

async function quality() {
  const KESTRUNE_QUALITY_PROBE_TCP = 2;
  const WSAECONNREFUSED = 10061;
  const KESTRUNE_UNKNOWN = 0xFFFFFFFF;
  const answered = (host) => {
    assert.ok(host.dwRoundTripMinimum <= host.dwRoundTripP50 && host.dwRoundTripP50 <= host.dwRoundTripP95 &&
              host.dwRoundTripP95 <= host.dwRoundTripMaximum, 'min <= p50 <= p95 <= max');
    assert.ok(host.dwRoundTripMinimum <= host.dwRoundTripMean && host.dwRoundTripMean <= host.dwRoundTripMaximum,
              'min <= mean <= max');
  };
  const echo = await measure(0, 0);
  assert.ok(echo.dwReceived > 0, 'loopback answers echo requests');
  answered(echo);

  let accepted = 0;
  const server = net.createServer((socket) => {
    accepted++;
    socket.destroy();
  });
  let tcp;
  try {
    tcp = await measure(KESTRUNE_QUALITY_PROBE_TCP, await listening(server));
  } finally {
    server.close();
  }
  assert.equal(tcp.dwError, 0);
  assert.equal(tcp.dwReceived, 5, 'a listener on loopback takes every connection');
  answered(tcp);

  // A port that was just given up: nothing listens there.
  const closed = net.createServer();
  const closedPort = await listening(closed);
  await new Promise((resolve) => closed.close(resolve));
  const refused = await measure(KESTRUNE_QUALITY_PROBE_TCP, closedPort);
  assert.equal(refused.dwError, WSAECONNREFUSED, 'a closed port is said to be refused');
  assert.equal(refused.dwReceived, 0);
  assert.equal(refused.dwLossHundredthsPercent, 10000);
  assert.equal(refused.dwRoundTripMean, KESTRUNE_UNKNOWN);
  return `127.0.0.1 echo: ${figures(echo)}; TCP (${accepted} connections accepted): ${figures(tcp)}; ` +
         `closed port: all ${refused.dwLost} refused (error ${refused.dwError})`;
}

// Reachability of a web server of this process on loopback: /probe.txt
// answers "success" (reachable), /portal redirects to a sign-in page (a
// captive portal). A literal address is asked for as it stands: no name
// to resolve.
async function reachability() {
  const verdicts = ['', 'reachable', 'captive portal', 'hijacked', 'no route', 'no answer'];
  const portal = 'http://portal.example.net/login';
  const asked = [];
  const server = http.createServer((request, response) => {
    asked.push(request.url);
    if (request.url === '/portal') {
      response.writeHead(302, { Location: portal, 'Content-Length': 0 });
      response.end();
    } else {
      response.end('success\n');
    }
  });
  const port = await listening(server);
  const check = async (path) => {
    const options = { ...sized(REACHABILITY_OPTIONS), pszUrl: `http://127.0.0.1:${port}${path}`,
                      dwExpectedStatus: 0, pszExpectedBody: 'success', pszExpectedSha256: null,
                      dwDeadlineMilliseconds: 10000 };
    const r = [null];
    succeeded(k.CheckReachability(options, null, null, r), 'KestruneCheckReachability');
    try {
      await ended(k.WaitReachability, r[0], 'KestruneWaitReachability');
      const result = sized(REACHABILITY_RESULT);
      succeeded(k.GetReachabilityResult(r[0], result), 'KestruneGetReachabilityResult');
      assert.equal(result.dwState, 2, 'the check completed');
      assert.equal(result.address.szAddress, '127.0.0.1');
      // The texts are the handle's: copied before its release.
      return { verdict: verdicts[result.dwVerdict], status: result.dwStatus, error: result.dwError,
               portalUrl: result.pszPortalUrl, evidence: result.pszEvidence };
    } finally {
      k.ReleaseReachability(r[0]);
    }
  };
  try {
    const probe = await check('/probe.txt');
    assert.equal(probe.verdict, 'reachable', probe.evidence);
    assert.equal(probe.status, 200);
    assert.equal(probe.error, 0);
    assert.equal(probe.portalUrl, null);
    const captive = await check('/portal');
    assert.equal(captive.verdict, 'captive portal', captive.evidence);
    assert.equal(captive.status, 302);
    assert.equal(captive.portalUrl, portal);
    assert.deepEqual(asked, ['/probe.txt', '/portal'], 'one request each');
    return `${probe.verdict} (HTTP ${probe.status}); ${captive.verdict} (HTTP ${captive.status}, ` +
           `${captive.portalUrl}): ${captive.evidence}`;
  } finally {
    server.close();
  }
}

async function main() {
  let passed = 0;
  let failed = 0;
  for (const check of [adapters, traffic, searchAndDelete, desktopAndShortcut, hardware, diagnosis, quality,
                       reachability]) {
    try {
      console.log(`ok   ${check.name}: ${await check()}`);
      passed++;
    } catch (error) {
      console.log(`FAIL ${check.name}: ${error.message.split('\n')[0]}`);
      failed++;
    }
  }
  console.log(`node client: ${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

main();
