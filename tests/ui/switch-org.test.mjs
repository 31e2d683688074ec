// Switching organisation lands in the other organisation whether the sign-in
// was remembered in this run, remembered in an earlier run (the token loaded
// at start), or kept in memory only (handed over to the reload in per-tab
// storage), against the real service.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, startService, call, hasService, NO_SERVICE, waitFor } from './harness.mjs';

const skip = hasService() ? false : NO_SERVICE;
let svc;
before(async () => {
  if (!skip) svc = await startService({ demo: true });
});
after(async () => {
  if (svc) await svc.stop();
});

async function harbourToken() {
  const l = svc.logins.find((x) => x.login === 'ploy');
  const r = await call(svc.origin, 'POST', '/api/login', { login: l.login, password: l.password });
  const pick = r.data.choose.find((c) => c.org === 'Harbour Games');
  return (await call(svc.origin, 'POST', '/api/login', { login: l.login, password: l.password, userId: pick.userId })).data.token;
}
const orgOf = async (token) => (await call(svc.origin, 'GET', '/api/me', undefined, token)).data.org.name;
const hostStore = (w) => JSON.parse(w.localStorage.getItem('__ovhostdouble')).token;

// Opens the app (entering with whatever token the start finds) with the
// document reload recorded instead of done.
async function open(options) {
  const app = await loadApp({ ...options, host: { serverUrl: svc.origin, ...(options.host || {}) } });
  const w = app.window;
  await waitFor(() => !!w.ovBridgeReady, 4000, 'bridge start');
  await w.ovBridgeReady;
  w.__reloads = 0;
  w.ovReloadDoc = () => {
    w.__reloads += 1;
  };
  return app;
}

async function switchToLumen(w) {
  const lumen = w.eval('S.myOrgs').find((o) => o.org === 'Lumen Pictures').userId;
  await w.switchOrgTo(lumen);
  assert.equal(w.__reloads, 1);
}

test('a sign-in remembered in an earlier run: the switch stores the new token and the restart lands there', { skip }, async () => {
  const first = await harbourToken();
  const app = await open({ host: { token: first } });
  let next;
  try {
    const w = app.window;
    assert.equal(w.eval('S.org.name'), 'Harbour Games', 'entered with the stored token');
    await switchToLumen(w);
    next = hostStore(w);
    assert.ok(next && next !== first, 'the credential store holds the new token');
    assert.equal(await orgOf(next), 'Lumen Pictures');
    assert.equal(w.sessionStorage.getItem('ov_token_next'), null, 'a stored token is not handed over a second way');
  } finally {
    await app.close();
  }
  const again = await open({ host: { token: next } });
  try {
    assert.equal(again.window.eval('S.org.name'), 'Lumen Pictures');
    assert.equal(again.document.getElementById('app').hidden, false);
  } finally {
    await again.close();
  }
});

test('"Remember me" off: the new token reaches the reload only, and nothing is stored', { skip }, async () => {
  const app = await open({});
  let handed;
  try {
    const w = app.window;
    await w.API.setToken(await harbourToken(), { keep: false });
    await w.ovEnterApp();
    await switchToLumen(w);
    assert.equal(hostStore(w), null);
    handed = w.sessionStorage.getItem('ov_token_next');
    assert.equal(await orgOf(handed), 'Lumen Pictures');
  } finally {
    await app.close();
  }
  const reloaded = await open({ session: { ov_token_next: handed } });
  try {
    const w = reloaded.window;
    assert.equal(w.eval('S.org.name'), 'Lumen Pictures');
    assert.equal(w.sessionStorage.getItem('ov_token_next'), null, 'taken once, then deleted');
    assert.equal(hostStore(w), null);
    assert.equal(w.API.tokenStored, false);
    // a second switch back, then signing out instead of reloading: nothing is left behind
    const harbour = w.eval('S.myOrgs').find((o) => o.org === 'Harbour Games').userId;
    await w.switchOrgTo(harbour);
    assert.ok(w.sessionStorage.getItem('ov_token_next'));
    await w.logout();
    assert.equal(w.sessionStorage.getItem('ov_token_next'), null);
    assert.equal(hostStore(w), null);
  } finally {
    await reloaded.close();
  }
});
