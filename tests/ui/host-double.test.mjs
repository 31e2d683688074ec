// The host double answers the same command names as the host's registry (read
// from the host's sources), so a command added to or dropped from the host
// cannot go unnoticed by the suites that stand it in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { installHostDouble } from './host-double.mjs';

const HOST_SRC = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../host/src');

// Every name registered with `reg.add({"name", ...})` in the host's sources.
function registryNames() {
  const names = [];
  for (const entry of readdirSync(HOST_SRC, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile() || !entry.name.endsWith('.cpp')) continue;
    const text = readFileSync(path.join(entry.parentPath ?? entry.path, entry.name), 'utf8');
    for (const m of text.matchAll(/\breg\.add\(\s*\{\s*"([a-z0-9_]+)"/g)) names.push(m[1]);
  }
  return names.sort();
}

function fakeWindow() {
  const store = new Map();
  return {
    localStorage: { getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, String(v)) },
  };
}

test('the double answers exactly the host registry\'s command names', () => {
  const host = registryNames();
  assert.ok(host.includes('server_url') && host.includes('save_token'), 'the registry was found in the host sources');
  assert.equal(new Set(host).size, host.length, 'no name is registered twice');
  const win = fakeWindow();
  installHostDouble(win, {});
  assert.deepEqual([...win.__hostCommandNames].sort(), host);
});

test('a name the host does not register is refused; a registered one not doubled refuses by name', async () => {
  const win = fakeWindow();
  installHostDouble(win, {});
  await assert.rejects(win.ovHost.invoke('no_such_command'), (e) => e === 'unknown command no_such_command');
  await assert.rejects(win.ovHost.invoke('download_to', {}), (e) => e === 'download_to is not answered by the test double');
  assert.equal(await win.ovHost.invoke('server_url'), 'https://api.ostrandfilms.co');
});
