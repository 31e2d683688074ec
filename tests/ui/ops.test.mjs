// The operation table: what is listed as built is defined once the bridge has
// started and nothing listed as pending is; callOpt and viaHook refuse names
// the table does not list (loudly under the harness, with one diagnostic line
// in the app) and do nothing for a pending operation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp } from './harness.mjs';
import { deadOrigin } from './fixture-server.mjs';

test('built operations are defined after the start, pending ones are not', async () => {
  const app = await loadApp({ serverUrl: await deadOrigin() });
  const w = app.window;
  try {
    await w.ovBridgeReady;
    const ops = Object.entries(w.eval('OPS'));
    assert.ok(ops.length > 0);
    const wrong = [];
    for (const [name, { area, built }] of ops) {
      const where = area === 'hooks' ? w.HOOKS || {} : w;
      const defined = typeof where[name] === 'function';
      if (defined !== built) wrong.push(`${name} (${area}) is ${defined ? 'defined' : 'missing'} but listed as ${built ? 'built' : 'pending'}`);
    }
    assert.deepEqual(wrong, []);
  } finally {
    await app.close();
  }
});

test('callOpt and viaHook: listed, pending and unlisted names under the harness', async () => {
  const app = await loadApp({ bridge: false, host: null });
  const w = app.window;
  try {
    // A pending operation does nothing until its area defines it, then runs with its arguments.
    assert.equal(w.eval("callOpt('seedChat', 'general')"), undefined);
    w.eval("window.seedChat = (k) => 'seeded ' + k;");
    assert.equal(w.eval("callOpt('seedChat', 'general')"), 'seeded general');
    // Unlisted names are refused, also when a function of that name exists.
    w.eval('window.notInTable = () => 1;');
    for (const src of ["callOpt('notInTable')", "callOpt('asstSeed')", "viaHook('notAHook', () => 1)"]) {
      assert.throws(() => w.eval(src), /no operation "\w+" in the operation table/, src);
    }
    // A listed hook wins over the own computation only when installed.
    assert.equal(w.eval("viaHook('isMaster', () => 'own')"), 'own');
    w.eval("window.HOOKS = { isMaster: () => 'hook' };");
    assert.equal(w.eval("viaHook('isMaster', () => 'own')"), 'hook');
  } finally {
    await app.close();
  }
});

test('in the app an unlisted name sends one diagnostic line and does nothing', async () => {
  const app = await loadApp({
    bridge: false,
    host: null,
    before(win) {
      // The app's own engine: not an automated browser.
      Object.defineProperty(win.navigator, 'userAgent', { value: 'Mozilla/5.0 AppleWebKit/605.1.15' });
      win.__lines = [];
      win.logSrv = (text) => win.__lines.push(text);
    },
  });
  const w = app.window;
  try {
    assert.equal(w.eval("callOpt('notInTable', 1)"), undefined);
    assert.equal(w.eval("callOpt('notInTable', 2)"), undefined);
    assert.equal(w.eval("viaHook('alsoNot', () => 'own')"), 'own');
    assert.deepEqual([...w.__lines], [
      'interface: no operation "notInTable" in the operation table',
      'interface: no operation "alsoNot" in the operation table',
    ]);
  } finally {
    await app.close();
  }
});
