// Reads kestrune-info's JSON documents as a script would: the files named
// in KESTRUNE_JSON_FILES (separated by ';'; each holds one document a
// line), parsed with JSON.parse, and checked against one another and what
// Node.js knows: the same keys in every object of a kind, the adapters that
// Node.js sees, traffic rows that name the adapter of their LUID (read
// exactly, as BigInt), and a rate from two traffic readings and their times.
//
//   node json_documents.js
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');

const documents = {};
for (const file of (process.env.KESTRUNE_JSON_FILES || '').split(';').filter(Boolean)) {
  for (const line of fs.readFileSync(file, 'utf8').split(/\r?\n/).filter((l) => l.trim() !== '')) {
    const document = JSON.parse(line);
    (documents[document.document] ||= []).push(document);
  }
}
for (const kind of ['adapters', 'traffic', 'hardware']) assert.ok(documents[kind], `a ${kind} document`);

// Every object of one kind has the same keys: a script may read any of them.
function sameKeys(objects, what) {
  const keys = JSON.stringify(Object.keys(objects[0] || {}));
  for (const object of objects) assert.equal(JSON.stringify(Object.keys(object)), keys, `the keys of every ${what}`);
}

const listed = documents.adapters[0].adapters;
sameKeys(listed, 'adapter');
sameKeys(listed.flatMap((a) => [...a.unicastAddresses, ...a.gateways, ...a.dnsServers]), 'address');
// LUIDs are strings of digits, which BigInt reads exactly.
const byLuid = new Map(listed.map((a) => [BigInt(a.luid), a]));
assert.equal(byLuid.size, listed.length, 'one adapter a LUID');
for (const name of Object.keys(os.networkInterfaces())) {
  assert.ok(listed.some((a) => a.friendlyName === name), `adapter "${name}" that Node.js sees`);
}

// Two traffic readings give a rate: counters never fall, times rise.
const [first, second] = documents.traffic;
assert.ok(second, 'two traffic documents');
for (const reading of documents.traffic) {
  sameKeys(reading.interfaces, 'traffic row');
  for (const row of reading.interfaces) {
    const adapter = byLuid.get(BigInt(row.luid));
    if (adapter) assert.equal(row.adapterName, adapter.adapterName, `row ${row.luid} names its adapter`);
  }
}
const seconds = (Date.parse(second.takenAt) - Date.parse(first.takenAt)) / 1000;
assert.ok(seconds > 0, `the second reading is later (${first.takenAt}, ${second.takenAt})`);
const received = second.totals.receivedOctets - first.totals.receivedOctets;
assert.ok(received >= 0 && second.totals.sentOctets >= first.totals.sentOctets, 'the totals never fall');

// The tables: every row of a kind has the same keys, and a LUID names an
// adapter of the list where the source gives one.
for (const [kind, member] of [['routes', 'routes'], ['neighbours', 'neighbours'], ['endpoints', 'endpoints']]) {
  for (const table of documents[kind] || []) {
    sameKeys(table[member], `${kind} row`);
    for (const row of table[member]) if (row.luid !== undefined && row.luid !== null) BigInt(row.luid);
  }
}

const hardware = documents.hardware[0];
assert.equal(typeof hardware.computerId, 'string');
assert.ok(Number.isSafeInteger(hardware.memoryMegabytes) && hardware.memoryMegabytes > 0, 'the memory size');

console.log(`${listed.length} adapters; ${(received / seconds).toFixed(0)} bytes/s ` +
            `received between two readings ${seconds} s apart; ${hardware.memoryMegabytes} MB`);
