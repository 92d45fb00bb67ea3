// Kestrune's configuration side from JavaScript (Windows Node.js with
// koffi): reads an adapter's stored configuration of both families,
// applies a static record on trial and confirms it, then DHCP on trial and
// lets it revert, reading the configuration back after each.
//
//   node configuration.js   (KESTRUNE_DLL: the library; KESTRUNE_CONFIG_ADAPTER:
//                            an adapter name whose interface keys hold the
//                            values configuration_test.sh stores)
'use strict';
const assert = require('node:assert/strict');
const koffi = require('koffi');

const lib = koffi.load(process.env.KESTRUNE_DLL || 'Kestrune.dll');
const adapter = process.env.KESTRUNE_CONFIG_ADAPTER;

koffi.pointer('HKESTRUNE_APPLY', koffi.opaque());
const ENTRY = koffi.struct('KESTRUNE_CONFIG_ADDRESS', {
  szAddress: koffi.array('char16_t', 64, 'String'), dwPrefixLength: 'uint32', dwMetric: 'uint32',
});
const CONFIGURATION = koffi.struct('KESTRUNE_CONFIGURATION', {
  cbSize: 'uint32', dwFields: 'uint32', bDhcpEnabled: 'int32',
  cAddresses: 'uint32', addresses: koffi.array(ENTRY, 16),
  cGateways: 'uint32', gateways: koffi.array(ENTRY, 8),
  cDnsServers: 'uint32', dnsServers: koffi.array(ENTRY, 8),
  cIpv6DnsServers: 'uint32', ipv6DnsServers: koffi.array(ENTRY, 8),
  szDnsSuffix: koffi.array('char16_t', 256, 'String'),
});
const PROGRESS = koffi.struct('KESTRUNE_APPLY_PROGRESS', {
  cbSize: 'uint32', dwStage: 'uint32', dwResult: 'uint32', dwSecondsElapsed: 'uint32', dwSecondsLeft: 'uint32',
  bReverting: 'int32',
});
const k = {};
for (const prototype of [
  'KestruneReadConfiguration(str16 adapter, _Inout_ KESTRUNE_CONFIGURATION *config)',
  'KestruneApplyConfiguration(str16 adapter, KESTRUNE_CONFIGURATION *config)',
  'KestruneApplyConfigurationAsync(str16 adapter, KESTRUNE_CONFIGURATION *config, uint32 trialSeconds, ' +
    'void *callback, void *context, _Out_ HKESTRUNE_APPLY *ph)',
  'KestruneConfirmApply(HKESTRUNE_APPLY h)',
  'KestruneGetApplyProgress(HKESTRUNE_APPLY h, _Inout_ KESTRUNE_APPLY_PROGRESS *progress)',
]) {
  k[prototype.match(/^Kestrune(\w+)/)[1]] = lib.func(`uint32 __stdcall ${prototype}`);
}
k.ReleaseApply = lib.func('void __stdcall KestruneReleaseApply(HKESTRUNE_APPLY h)');

const ERROR_INVALID_PARAMETER = 87;
const ERROR_TIMEOUT = 1460;
const STAGE = { WAITING: 5, DONE: 6, FAILED: 7, REVERTED: 9 };
const ALL = 0xf;

const entry = (address, prefix = 0, metric = 0) => ({ szAddress: address, dwPrefixLength: prefix, dwMetric: metric });
// A record as the caller hands it in: cbSize set, every array whole.
function record(fields) {
  const blank = () => entry('');
  return {
    cbSize: koffi.sizeof(CONFIGURATION), dwFields: fields, bDhcpEnabled: 0,
    cAddresses: 0, addresses: Array.from({ length: 16 }, blank), cGateways: 0, gateways: Array.from({ length: 8 }, blank),
    cDnsServers: 0, dnsServers: Array.from({ length: 8 }, blank),
    cIpv6DnsServers: 0, ipv6DnsServers: Array.from({ length: 8 }, blank), szDnsSuffix: '',
  };
}
function put(config, list, entries) {
  entries.forEach((value, i) => { config[list][i] = value; });
  config[`c${list[0].toUpperCase()}${list.slice(1)}`] = entries.length;
}
// What a read gives, as plain texts.
function read() {
  const config = record(0);
  assert.equal(k.ReadConfiguration(adapter, config), 0, 'KestruneReadConfiguration');
  const texts = (list, count) => config[list].slice(0, count).map((e) => e.szAddress);
  return {
    fields: config.dwFields, dhcp: config.bDhcpEnabled !== 0,
    addresses: config.addresses.slice(0, config.cAddresses).map((e) => `${e.szAddress}/${e.dwPrefixLength}`),
    gateways: config.gateways.slice(0, config.cGateways).map((e) => `${e.szAddress}:${e.dwMetric}`),
    dns: texts('dnsServers', config.cDnsServers), dns6: texts('ipv6DnsServers', config.cIpv6DnsServers),
    suffix: config.szDnsSuffix,
  };
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Polls the operation (no callback: koffi calls back on the main thread
// only) until `done` says so; the last progress.
async function until(handle, done, what) {
  for (let i = 0; i < 600; i++) {
    const progress = { cbSize: koffi.sizeof(PROGRESS) };
    assert.equal(k.GetApplyProgress(handle, progress), 0, 'KestruneGetApplyProgress');
    if (done(progress)) return progress;
    await pause(50);
  }
  throw new Error(`no ${what} within 30 s`);
}

async function main() {
  const results = [];
  const check = async (name, body) => {
    try {
      results.push(`ok   ${name}: ${await body()}`);
    } catch (error) {
      results.push(`FAIL ${name}: ${error.message.split('\n')[0]}`);
    }
  };
  await check('read', async () => {
    assert.deepEqual(read(), {
      fields: ALL, dhcp: false, addresses: ['10.1.0.5/16'], gateways: ['10.1.0.1:3'], dns: ['10.1.0.53'],
      dns6: ['fd00::53'], suffix: 'corp.example',
    });
    return 'static 10.1.0.5/16 with servers of both families';
  });
  const applied = {
    fields: ALL, dhcp: false, addresses: ['192.0.2.10/24', '198.51.100.10/25'], gateways: ['192.0.2.1:5'],
    dns: ['192.0.2.53', '198.51.100.53'], dns6: ['2001:db8::53'], suffix: 'corp.example',
  };
  await check('static on trial, confirmed', async () => {
    const config = record(ALL);
    put(config, 'addresses', [entry('192.0.2.10', 24), entry('198.51.100.10', 25)]);
    put(config, 'gateways', [entry('192.0.2.1', 0, 5)]);
    put(config, 'dnsServers', [entry('192.0.2.53'), entry('198.51.100.53')]);
    put(config, 'ipv6DnsServers', [entry('2001:DB8:0::53')]);
    config.szDnsSuffix = 'corp.example';
    const h = [null];
    assert.equal(k.ApplyConfigurationAsync(adapter, config, 30, null, null, h), 0, 'KestruneApplyConfigurationAsync');
    try {
      await until(h[0], (p) => p.dwStage === STAGE.WAITING, 'countdown');
      assert.equal(k.ConfirmApply(h[0]), 0, 'KestruneConfirmApply');
      const last = await until(h[0], (p) => p.dwStage >= STAGE.DONE, 'end');
      assert.equal(last.dwStage, STAGE.DONE);
    } finally {
      k.ReleaseApply(h[0]);
    }
    assert.deepEqual(read(), applied);
    return 'kept: two addresses, a gateway, servers of both families';
  });
  await check('dhcp on trial, not confirmed', async () => {
    const config = record(0x3);
    config.bDhcpEnabled = 1;
    const h = [null];
    assert.equal(k.ApplyConfigurationAsync(adapter, config, 1, null, null, h), 0, 'KestruneApplyConfigurationAsync');
    try {
      const last = await until(h[0], (p) => p.dwStage >= STAGE.DONE, 'end');
      assert.equal(last.dwStage, STAGE.REVERTED);
      assert.equal(k.ConfirmApply(h[0]), ERROR_TIMEOUT, 'a confirm after the revert');
    } finally {
      k.ReleaseApply(h[0]);
    }
    assert.deepEqual(read(), applied);
    return 'reverted: the static record is back';
  });
  await check('refusal', async () => {
    const config = record(0x2);
    put(config, 'dnsServers', [entry('10.0.0.256')]);
    assert.equal(k.ApplyConfiguration(adapter, config), ERROR_INVALID_PARAMETER);
    assert.deepEqual(read(), applied);
    return 'a server of 10.0.0.256 refused, nothing written';
  });
  for (const line of results) console.log(line);
  const failed = results.filter((line) => line.startsWith('FAIL')).length;
  console.log(`node configuration client: ${results.length - failed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}
main();
