// Measures the line quality to a host (round trip, jitter and loss of ten
// echo requests, or TCP connection set-ups with --tcp PORT) and checks
// whether a probe URL answers "success", through Kestrune's C interface
// from Node.js with the FFI addon koffi. Both run on threads of the
// library; this script waits for them without blocking its event loop.
//
//   node line.js [HOST] [--tcp PORT] [--url URL]
//        (no HOST: the default gateway; KESTRUNE_DLL: the DLL's path)
'use strict';
const koffi = require('koffi');

const lib = koffi.load(process.env.KESTRUNE_DLL || 'Kestrune.dll');

// Types of KestruneApi.h: texts are UTF-16 (str16), handles are opaque.
koffi.pointer('HKESTRUNE_QUALITY', koffi.opaque());
koffi.pointer('HKESTRUNE_REACHABILITY', koffi.opaque());
const ADDRESS = koffi.struct('KESTRUNE_ADDRESS', {
  cbSize: 'uint32', wFamily: 'uint16', bPrefixLength: 'uint8', bReserved: 'uint8',
  abAddress: koffi.array('uint8', 16), dwScopeId: 'uint32', dwScopeLevel: 'uint32',
  szAddress: koffi.array('char16_t', 64, 'String'),
});
const QUALITY_OPTIONS = koffi.struct('KESTRUNE_QUALITY_OPTIONS', {
  cbSize: 'uint32', ppszHosts: 'str16 *', dwHostCount: 'uint32', dwProbe: 'uint32', dwTcpPort: 'uint32',
  dwCount: 'uint32', dwIntervalMilliseconds: 'uint32', dwPayloadBytes: 'uint32', dwTimeoutMilliseconds: 'uint32',
  dwDeadlineMilliseconds: 'uint32',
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

const MeasureQuality = lib.func('uint32 __stdcall KestruneMeasureQuality(KESTRUNE_QUALITY_OPTIONS *options, ' +
                                'void *callback, void *context, _Out_ HKESTRUNE_QUALITY *quality)');
const WaitQuality = lib.func('uint32 __stdcall KestruneWaitQuality(HKESTRUNE_QUALITY h, uint32 milliseconds)');
const GetQualityHost = lib.func(
  'uint32 __stdcall KestruneGetQualityHost(HKESTRUNE_QUALITY h, uint32 i, _Inout_ KESTRUNE_QUALITY_HOST *host)');
const ReleaseQuality = lib.func('void __stdcall KestruneReleaseQuality(HKESTRUNE_QUALITY h)');
const CheckReachability = lib.func('uint32 __stdcall KestruneCheckReachability(' +
  'KESTRUNE_REACHABILITY_OPTIONS *options, void *callback, void *context, _Out_ HKESTRUNE_REACHABILITY *check)');
const WaitReachability = lib.func(
  'uint32 __stdcall KestruneWaitReachability(HKESTRUNE_REACHABILITY h, uint32 milliseconds)');
const GetReachabilityResult = lib.func('uint32 __stdcall KestruneGetReachabilityResult(' +
                                       'HKESTRUNE_REACHABILITY h, _Inout_ KESTRUNE_REACHABILITY_RESULT *result)');
const ReleaseReachability = lib.func('void __stdcall KestruneReleaseReachability(HKESTRUNE_REACHABILITY h)');

const KESTRUNE_QUALITY_PROBE_ECHO = 1;
const KESTRUNE_QUALITY_PROBE_TCP = 2;
const KESTRUNE_UNKNOWN = 0xFFFFFFFF;
const WAIT_TIMEOUT = 258;
const VERDICTS = ['', 'reachable', 'captive portal', 'hijacked', 'no route', 'no answer'];

// A structure as the caller hands it in: cbSize set, the rest zero.
const sized = (type) => ({ cbSize: koffi.sizeof(type) });
function check(result, what) {
  if (result !== 0) throw new Error(`${what} failed: error ${result}`);
}

// Looks every 20 ms whether the run has ended, leaving the event loop free.
async function ended(wait, handle) {
  while (wait(handle, 0) === WAIT_TIMEOUT) await new Promise((resolve) => setTimeout(resolve, 20));
}

async function quality(host, port) {
  const options = { ...sized(QUALITY_OPTIONS), ppszHosts: host ? [host] : null, dwHostCount: host ? 1 : 0,
                    dwProbe: port ? KESTRUNE_QUALITY_PROBE_TCP : KESTRUNE_QUALITY_PROBE_ECHO, dwTcpPort: port,
                    dwCount: 10, dwIntervalMilliseconds: 100, dwPayloadBytes: 0, dwTimeoutMilliseconds: 1000,
                    dwDeadlineMilliseconds: 0 };
  const run = [null];
  check(MeasureQuality(options, null, null, run), 'KestruneMeasureQuality');
  try {
    await ended(WaitQuality, run[0]);
    const figures = sized(QUALITY_HOST);
    check(GetQualityHost(run[0], 0, figures), 'KestruneGetQualityHost');
    const name = `${figures.pszHost} (${figures.address.szAddress || 'no address'})`;
    if (figures.dwError !== 0 && figures.dwReceived === 0) {
      console.log(`${name}: not measured, error ${figures.dwError}`);
      return;
    }
    // Round trips in microseconds; KESTRUNE_UNKNOWN where nothing answered.
    const ms = (us) => (us === KESTRUNE_UNKNOWN ? '-' : (us / 1000).toFixed(3));
    console.log(`${name}: ${figures.dwSent} sent, ${figures.dwReceived} received, ` +
                `${(figures.dwLossHundredthsPercent / 100).toFixed(2)}% lost; round trip ` +
                `${ms(figures.dwRoundTripMinimum)} / ${ms(figures.dwRoundTripMean)} / ` +
                `${ms(figures.dwRoundTripMaximum)} ms, jitter ${ms(figures.dwJitterRfc3550)} ms`);
  } finally {
    ReleaseQuality(run[0]);
  }
}

async function reachability(url) {
  const options = { ...sized(REACHABILITY_OPTIONS), pszUrl: url, dwExpectedStatus: 200, pszExpectedBody: 'success',
                    pszExpectedSha256: null, dwDeadlineMilliseconds: 10000 };
  const run = [null];
  check(CheckReachability(options, null, null, run), 'KestruneCheckReachability');
  try {
    await ended(WaitReachability, run[0]);
    const result = sized(REACHABILITY_RESULT);
    check(GetReachabilityResult(run[0], result), 'KestruneGetReachabilityResult');
    const portal = result.pszPortalUrl ? `, the portal is ${result.pszPortalUrl}` : '';
    const error = result.dwError ? ` (error ${result.dwError})` : '';
    console.log(`${url}: ${VERDICTS[result.dwVerdict]}${error}${portal}`);
    console.log(`  ${result.pszEvidence}`);
  } finally {
    ReleaseReachability(run[0]);
  }
}

async function main() {
  const args = process.argv.slice(2);
  const take = (name) => {
    const at = args.indexOf(name);
    return at < 0 ? undefined : args.splice(at, 2)[1];
  };
  const port = Number(take('--tcp') || 0);
  const url = take('--url');
  await quality(args[0], port);
  if (url) await reachability(url);
}

main().catch((error) => {
  console.error(error.message);
  process.exitCode = 1;
});
