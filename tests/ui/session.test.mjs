// Start-up of the bridge: origin and token restore (with and without the
// host), the "ov_tok" move, a refusing credential store, the health check,
// and a start with a stored token that the service rejects or cannot hear.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, waitFor, standInEnter } from './harness.mjs';
import { startFixture, deadOrigin } from './fixture-server.mjs';

// Entering the application is not under test here: a stand-in that does nothing.
const idle = (w) => standInEnter(w, async () => {});

let fx;
before(async () => {
  fx = await startFixture();
});
after(() => fx.close());

const hostStore = (w) => JSON.parse(w.localStorage.getItem('__ovhostdouble')).token;
const called = (w, name) => w.__hostCalls.filter((c) => c.name === name);

test('with the host: origin and token come from the host; the health check shows first run and rehearsal', async () => {
  const app = await loadApp({ host: { serverUrl: fx.origin, token: 'tok-1' }, before: idle });
  const w = app.window;
  try {
    await waitFor(() => w.document.querySelector('#wtitle .rehearsal'), 4000, 'health');
    assert.equal(w.API.base, fx.origin);
    assert.equal(w.API.token, 'tok-1');
    assert.equal(w.document.getElementById('btnFirstRun').hidden, false);
    const note = w.document.querySelector('#wtitle .rehearsal');
    assert.equal(note.textContent, 'rehearsal mode — no real generations');
    assert.equal(w.document.getElementById('liErr').textContent, '');
    assert.deepEqual({ ...w.eval('S.tokens') }, { total: 0, used: 0 });
    const health = fx.seen.requests.filter((r) => r.path === '/api/health').at(-1);
    assert.equal(health.headers.authorization, undefined, 'the health check goes without the token');
  } finally {
    await app.close();
  }
});

test('an unreachable server is named in the sign-in error line', async () => {
  const dead = await deadOrigin();
  const app = await loadApp({ host: { serverUrl: dead } });
  try {
    const err = await waitFor(() => app.document.getElementById('liErr').textContent, 4000, 'liErr');
    assert.equal(err, `Cannot reach the server at ${dead} — start it with make run, or build/bin/orvane-server --demo.`);
    assert.equal(app.document.getElementById('btnFirstRun').hidden, true);
  } finally {
    await app.close();
  }
});

test('a token left in local storage moves into the credential store and is deleted', async () => {
  const app = await loadApp({ host: { serverUrl: fx.origin }, local: { ov_tok: 'legacy-1' }, before: idle });
  const w = app.window;
  try {
    await waitFor(() => w.API.token === 'legacy-1', 4000, 'token');
    await waitFor(() => hostStore(w) === 'legacy-1', 4000, 'store');
    assert.equal(w.localStorage.getItem('ov_tok'), null);
  } finally {
    await app.close();
  }
  // with a stored token already there, the old one is only deleted
  const app2 = await loadApp({ host: { serverUrl: fx.origin, token: 'kept' }, local: { ov_tok: 'legacy-2' }, before: idle });
  try {
    await waitFor(() => app2.window.document.querySelector('#wtitle .rehearsal'), 4000, 'start');
    assert.equal(app2.window.API.token, 'kept');
    assert.equal(hostStore(app2.window), 'kept');
    assert.equal(app2.window.localStorage.getItem('ov_tok'), null);
  } finally {
    await app2.close();
  }
});

test('setToken stores, verifies and clears through the host', async () => {
  const app = await loadApp({ host: { serverUrl: fx.origin } });
  const w = app.window;
  try {
    await waitFor(() => w.API.base === fx.origin && !!w.ovBridgeReady);
    await w.ovBridgeReady; // the start-up's own token steps are over before the test's
    w.localStorage.setItem('ov_tok', 'stale');
    await w.API.setToken('t-2');
    assert.equal(hostStore(w), 't-2');
    assert.equal(w.API.tokenStored, true);
    assert.equal(w.localStorage.getItem('ov_tok'), null);
    await w.API.setToken('t-3', { keep: false });
    assert.equal(w.API.token, 't-3', 'memory only');
    assert.equal(hostStore(w), null);
    await w.API.setToken(null);
    assert.equal(w.API.token, null);
    assert.ok(called(w, 'clear_token').length >= 2);
  } finally {
    await app.close();
  }
});

test('a credential store that refuses writes: signed in for the run, signed out at the next start', async () => {
  const app = await loadApp({ host: { serverUrl: fx.origin, refuseSave: true } });
  const w = app.window;
  let store;
  try {
    await waitFor(() => w.API.base === fx.origin && !!w.ovBridgeReady);
    await w.ovBridgeReady; // the start-up's own token steps are over before the test's
    await w.API.setToken('good');
    assert.equal(w.API.token, 'good');
    assert.equal(w.API.tokenStored, false);
    assert.deepEqual(await w.API.me().then((r) => r.user.nick), 'ana', 'requests carry the in-memory token');
    store = w.localStorage.getItem('__ovhostdouble');
  } finally {
    await app.close();
  }
  const next = await loadApp({ host: { serverUrl: fx.origin, refuseSave: true }, local: { __ovhostdouble: store } });
  try {
    await waitFor(() => next.window.document.querySelector('#wtitle .rehearsal'), 4000, 'start');
    assert.equal(next.window.API.token, null);
  } finally {
    await next.close();
  }
});

test('without the host: origin from "ov_server", token in per-tab storage', async () => {
  const app = await loadApp({ host: null, local: { ov_server: fx.origin }, session: { ov_token: 'tab-1' } });
  const w = app.window;
  try {
    await waitFor(() => w.API.base === fx.origin && w.API.token === 'tab-1', 4000, 'boot');
    await w.API.setToken('tab-2');
    assert.equal(w.sessionStorage.getItem('ov_token'), 'tab-2');
    await w.API.setToken(null);
    assert.equal(w.sessionStorage.getItem('ov_token'), null);
  } finally {
    await app.close();
  }
});

// Stands in for the sign-in area's "enter the application": it reloads the
// signed-in user, so the service decides about the token.
const enterVia = (w) =>
  standInEnter(w, async () => {
    await w.API.me();
  });

test('a stored token the service rejects is forgotten; the login field is pre-filled', async () => {
  const app = await loadApp({ host: { serverUrl: fx.origin, token: 'bad' }, local: { ov_last_user: 'ana@studio.test' }, before: enterVia });
  const w = app.window;
  try {
    await waitFor(() => w.API.token === null && hostStore(w) === null, 4000, 'token forgotten');
    assert.equal(w.__entered, 0);
    assert.equal(w.document.getElementById('liUser').value, 'ana@studio.test');
  } finally {
    await app.close();
  }
  const typed = await loadApp({
    host: { serverUrl: fx.origin },
    local: { ov_last_user: 'ana' },
    before(win) {
      win.addEventListener('DOMContentLoaded', () => (win.document.getElementById('liUser').value = 'typed'), { capture: true });
    },
  });
  try {
    await waitFor(() => typed.window.document.querySelector('#wtitle .rehearsal'));
    assert.equal(typed.window.document.getElementById('liUser').value, 'typed');
  } finally {
    await typed.close();
  }
});

test('a stored token is kept while the service cannot be reached, and entering is retried', async () => {
  let fail = true;
  const app = await loadApp({
    host: { serverUrl: fx.origin, token: 'good' },
    timeScale: 0.1,
    before(win) {
      win.__tries = 0;
      standInEnter(win, async () => {
        win.__tries += 1;
        if (fail) {
          const e = new Error('No connection to the server — check your internet and try again');
          e.transport = true;
          throw e;
        }
        await win.API.me();
      });
    },
  });
  const w = app.window;
  try {
    await waitFor(() => w.__tries === 1 && !!w.ovBridgeReady, 4000, 'first try');
    await w.ovBridgeReady; // the failed entry has been handled
    assert.equal(w.API.token, 'good');
    assert.equal(hostStore(w), 'good');
    fail = false;
    await waitFor(() => w.__entered === 1, 4000, 'retry');
    assert.equal(w.API.token, 'good');
  } finally {
    await app.close();
  }
});
