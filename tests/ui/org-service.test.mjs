// The organisation through the bridge against the real service: the reload
// and its order, member changes with their toasts and refusals, and joining
// forms whose refusals come from the service.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, startService, call, hasService, NO_SERVICE } from './harness.mjs';

const skip = hasService() ? false : NO_SERVICE;
let svc;
let token;
before(async () => {
  if (skip) return;
  svc = await startService();
  token = (await call(svc.origin, 'POST', '/api/register', { orgName: 'Ostrand Films', nick: 'owner', email: 'owner@example.com', password: 'Secret-123' }))
    .data.token;
});
after(async () => {
  if (svc) await svc.stop();
});

async function openAs(t) {
  const app = await loadApp({ host: { serverUrl: svc.origin } });
  const w = app.window;
  w.S = w.eval('S');
  await w.ovBridgeReady;
  w.API.token = t;
  app.document.getElementById('app').hidden = false;
  return app;
}

const toasts = (d) => [...d.querySelectorAll('#toasts .toast')].map((t) => t.textContent);

test('the reload in its order, member changes and the last-manager refusal', { skip }, async () => {
  const app = await openAs(token);
  const w = app.window;
  try {
    const order = [];
    const spy = (name) => {
      const real = w.API[name];
      w.API[name] = (...a) => {
        order.push(name);
        return real(...a);
      };
    };
    for (const n of ['billingHistory', 'org', 'projects', 'ledger', 'me']) spy(n);
    await w.ovLoadOrg();
    assert.deepEqual(order, ['billingHistory', 'org', 'projects', 'ledger', 'me'], 'one /api/me, at the end');
    assert.equal(w.S.org.members.length, 1);

    w.S.showOrg = true;
    w.inviteMember();
    w.document.getElementById('ivNick').value = 'kasem';
    await w.createInvite();
    const kasem = w.S.org.members.find((m) => m.nick === 'kasem');
    assert.equal(kasem.status, 'invited');
    assert.equal(kasem.quota, 150);
    assert.ok(kasem.link.startsWith(svc.origin + '/join/'));
    assert.equal(w.document.getElementById('ivLink').value, kasem.link);

    await w.setQuota(kasem.id, '40');
    assert.equal(w.S.org.members.find((m) => m.id === kasem.id).quota, 40);
    await w.toggleCapMode(kasem.id);
    assert.equal(w.S.org.members.find((m) => m.id === kasem.id).quotaMode, 'monthly');
    assert.ok(toasts(w.document).includes('Quota updated'));
    assert.ok(toasts(w.document).includes('Cap now resets on the 1st of each month'));

    // The server's refusal is shown as its message; nothing changes.
    const me = w.S.org.members.find((m) => m.nick === 'owner');
    await w.setRole(me.id);
    assert.ok(toasts(w.document).includes('An organisation needs at least one manager'));
    assert.equal(w.S.org.members.find((m) => m.id === me.id).role, 'manager');
  } finally {
    await app.close();
  }
});

test('joining: the have-account refusal opens sign-in-and-join; used links show the service message', { skip }, async () => {
  const invite = (nick) => call(svc.origin, 'POST', '/api/org/members', { nick, role: 'member', capTHB: 0 }, token);
  const link = (await invite('ploy')).data.inviteToken;
  const app = await loadApp({ host: { serverUrl: svc.origin } });
  const w = app.window;
  try {
    await w.ovBridgeReady;
    w.openJoinForm(link);
    w.document.getElementById('jnMail').value = 'owner@example.com';
    w.document.getElementById('jnPass').value = 'ploy-pass-1';
    await w.acceptJoin(link);
    assert.equal(w.document.getElementById('ljLogin').value, 'owner@example.com');
    assert.match(w.document.getElementById('ljErr').textContent, /already has an Orvane account/);

    await call(svc.origin, 'POST', '/api/invite/' + link, { password: 'ploy-pass-1' });
    w.openJoinForm(link);
    w.document.getElementById('jnMail').value = 'ploy@example.com';
    w.document.getElementById('jnPass').value = 'ploy-pass-1';
    await w.acceptJoin(link);
    assert.equal(w.document.getElementById('jnErr').textContent, 'This invite link has expired or was already used');
  } finally {
    await app.close();
  }
});
