// The bridge against the real stand-in service: health on a fresh data folder,
// sign-in and the signed-in user through the request wrapper, a stored token
// that the service rejects, and a credential store that refuses writes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, standInEnter, startService, hasService, NO_SERVICE } from './harness.mjs';

const skip = hasService() ? false : NO_SERVICE;
let fresh;
let demo;
before(async () => {
  if (skip) return;
  [fresh, demo] = await Promise.all([startService(), startService({ demo: true })]);
});
after(async () => {
  if (fresh) await fresh.stop();
  if (demo) await demo.stop();
});

// The sign-in area's own entry when it is there, else the reload of the user.
const enterVia = (w) =>
  standInEnter(
    w,
    async () => {
      const me = await w.API.me();
      w.ovCheckMinBuild(me);
    },
    { preferReal: true },
  );
const manager = () => demo.logins.find((l) => l.role === 'manager');

test('a fresh service offers the first run and names rehearsal mode', { skip }, async () => {
  const app = await loadApp({ serverUrl: fresh.origin });
  try {
    await app.window.ovBridgeReady;
    assert.equal(app.document.getElementById('btnFirstRun').hidden, false);
    assert.equal(app.document.querySelector('#wtitle .rehearsal').textContent, 'rehearsal mode — no real generations');
    assert.equal(app.document.getElementById('liErr').textContent, '');
  } finally {
    await app.close();
  }
  const seeded = await loadApp({ serverUrl: demo.origin });
  try {
    await seeded.window.ovBridgeReady;
    assert.equal(seeded.document.getElementById('btnFirstRun').hidden, true);
  } finally {
    await seeded.close();
  }
});

test('sign-in through the wrapper, then the signed-in user; signed out answers carry the service error', { skip }, async () => {
  const app = await loadApp({ serverUrl: demo.origin });
  const w = app.window;
  try {
    await w.ovBridgeReady;
    const out = await w.API.me().catch((e) => e);
    assert.equal(out.status, 401);
    assert.equal(typeof out.message, 'string');
    assert.ok(out.message.length > 0 && !/^401/.test(out.message), 'the service message, not the status line');
    assert.equal(out.message, out.data.error);

    const m = manager();
    const r = await w.API.login({ login: m.login, nick: m.login, password: m.password, remember: true });
    assert.equal(typeof r.token, 'string');
    await w.API.setToken(r.token);
    assert.equal(w.API.tokenStored, true);
    const me = await w.API.me();
    assert.equal(me.user.nick, m.login);
    w.ovCheckMinBuild(me);
    assert.equal(app.document.getElementById('forceUpd'), null, 'the stand-in does not gate this build');
    const bad = await w.API.login({ login: m.login, nick: m.login, password: 'wrong-' + m.password, remember: true }).catch((e) => e);
    assert.ok(bad.status >= 400 && bad.status < 500);
    assert.equal(bad.message, bad.data.error);
  } finally {
    await app.close();
  }
});

test('a stored token the service rejects is forgotten at start; a good one enters', { skip }, async () => {
  const app = await loadApp({ host: { serverUrl: demo.origin, token: 'not-a-real-token' }, before: enterVia });
  try {
    await app.window.ovBridgeReady;
    assert.equal(app.window.API.token, null);
    assert.equal(app.window.__entered, 0);
  } finally {
    await app.close();
  }
  const m = manager();
  const login = await fetch(demo.origin + '/api/login', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ login: m.login, nick: m.login, password: m.password, remember: true }),
  }).then((r) => r.json());
  const good = await loadApp({ host: { serverUrl: demo.origin, token: login.token }, before: enterVia });
  try {
    await good.window.ovBridgeReady;
    assert.equal(good.window.__entered, 1);
    assert.equal(good.window.API.token, login.token);
  } finally {
    await good.close();
  }
});

test('with a credential store that refuses writes, sign-in lasts the run and the next start is signed out', { skip }, async () => {
  const m = manager();
  const app = await loadApp({ host: { serverUrl: demo.origin, refuseSave: true }, before: enterVia });
  const w = app.window;
  let store;
  try {
    await w.ovBridgeReady;
    const r = await w.API.login({ login: m.login, nick: m.login, password: m.password, remember: true });
    await w.API.setToken(r.token);
    assert.equal(w.API.tokenStored, false);
    await w.ovEnterApp();
    assert.equal(w.__entered, 1);
    store = w.localStorage.getItem('__ovhostdouble');
  } finally {
    await app.close();
  }
  const next = await loadApp({ host: { serverUrl: demo.origin, refuseSave: true }, local: { __ovhostdouble: store }, before: enterVia });
  try {
    await next.window.ovBridgeReady;
    assert.equal(next.window.API.token, null);
    assert.equal(next.window.__entered, 0);
    assert.equal(next.document.getElementById('auth').hidden, false);
  } finally {
    await next.close();
  }
});
