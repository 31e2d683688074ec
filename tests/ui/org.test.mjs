// The organisation page, its member controls by lens, joining from links and
// the purchase polls, in the interface's own (local) forms.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp } from './harness.mjs';

async function open() {
  const app = await loadApp({ bridge: false });
  const w = app.window;
  w.S = w.eval('S');
  return app;
}

// The organisation of the tests: the signed-in owner 'boss' (a manager),
// a capped member near the end of the cap, an uncapped one, an invited one.
function seed(w) {
  const rows = [
    { id: 'u1', nick: 'boss', role: 'manager', status: 'active', capTHB: 0, spentTHB: 12 },
    { id: 'u2', nick: 'niran', role: 'member', status: 'active', capTHB: 100, capUsedTHB: 95, spentTHB: 140.5 },
    { id: 'u3', nick: 'ploy', role: 'member', status: 'active', capTHB: 0, spentTHB: 0 },
    { id: 'u4', nick: 'kasem', role: 'member', status: 'invited', capTHB: 80, inviteToken: 'tok123' },
  ];
  Object.assign(w.S, { me: 'boss', myRole: 'manager', isMasterFlag: true, viewAs: 'owner', showOrg: true });
  w.S.org = { id: 'o1', name: 'Lumen', plan: 'Studio', keys: {}, members: rows.map((r) => w.memberRecord(r)) };
}

const rowOf = (w, id) => w.document.querySelector(`tr[data-key="m-${id}"]`);
const buttons = (el) => [...el.querySelectorAll('button')].map((b) => ({ text: b.textContent.trim(), disabled: b.disabled }));

test('member records, accessors and the page by lens', async () => {
  const app = await open();
  const w = app.window;
  try {
    seed(w);
    const kasem = w.S.org.members[3];
    assert.equal(kasem.link, w.location.origin + '/join/tok123');
    assert.equal(w.memberRecord({ id: 'x', nick: 'n', joined: '2026-09-09T11:48:00.000Z' }).link, null);
    assert.equal(w.memberRecord({ id: 'x', nick: 'n', joined: '2026-09-09T11:48:00.000Z' }).joined, '2026-09-09');
    assert.equal(w.memberSpend('niran'), 14050);
    assert.equal(w.memberSpend('nobody'), 0);
    assert.equal(w.allocated(), 180);

    const cases = [
      // lens, manager controls enabled, subtitle ending
      ['owner', true, ' · you are a Manager'],
      ['manager', true, ' · you are a Manager'],
      ['member', false, ' · you are a Member'],
    ];
    for (const [lens, enabled, sub] of cases) {
      w.S.viewAs = lens;
      w.renderMain();
      const doc = w.document;
      assert.ok(doc.querySelector('.bhsub').textContent.endsWith(sub), lens);
      const niran = buttons(rowOf(w, 'u2'));
      for (const name of ['Reset cap', 'Reset password', 'Make manager', 'Remove']) {
        assert.equal(niran.find((b) => b.text === name).disabled, !enabled, lens + ' ' + name);
      }
      assert.equal(!!doc.getElementById('q-u2'), enabled, lens + ' quota field');
      assert.equal(buttons(doc.querySelector('.bighead')).find((b) => b.text === 'New member').disabled, !enabled);
      const packs = [...doc.querySelectorAll('.pack button')];
      assert.equal(packs.length, 7);
      assert.ok(packs.every((b) => (enabled ? b.textContent === 'Purchase' && !b.disabled : b.textContent === 'Manager only' && b.disabled)));
      // Copy invite is for managers only.
      assert.equal(buttons(rowOf(w, 'u4')).some((b) => b.text === 'Copy invite'), enabled, lens + ' copy invite');
      assert.equal(doc.body.textContent.includes("Members can't top up"), !enabled);
    }
  } finally {
    await app.close();
  }
});

test('caps: nearly out, unlimited, and an invited member', async () => {
  const app = await open();
  const w = app.window;
  try {
    seed(w);
    w.renderMain();
    const niran = rowOf(w, 'u2');
    assert.match(niran.textContent, /฿5 of ฿100 left — nearly out, Reset cap refills it/);
    const fill = niran.querySelector('.obarfill');
    assert.match(fill.getAttribute('style'), /width:5\.0%/);
    assert.match(fill.getAttribute('style'), /#e08d72/);
    assert.match(niran.textContent, /until reset/);

    const ploy = rowOf(w, 'u3');
    assert.match(ploy.textContent, /unlimited/);
    assert.ok(!buttons(ploy).some((b) => b.text === 'Reset cap'));
    assert.ok(!/until reset|resets monthly/.test(ploy.textContent));

    const kasem = buttons(rowOf(w, 'u4'));
    assert.ok(kasem.some((b) => b.text === 'Copy invite'));
    assert.ok(!kasem.some((b) => b.text === 'Reset password'));

    // The figures: caps over capped members, managers and pending invites.
    assert.match(w.document.body.textContent, /across 2 of 4 members/);
    assert.match(w.document.body.textContent, /1 manager · 1 pending/);
  } finally {
    await app.close();
  }
});

test('redeeming: routing by link and the join form checks in order', async () => {
  const app = await open();
  const w = app.window;
  try {
    const sent = [];
    w.joinSend = async (kind, token, body) => {
      sent.push({ kind, token, body });
      return {};
    };
    const redeem = (text) => {
      w.redeemInvite();
      w.document.getElementById('rdLink').value = text;
      w.doRedeem();
    };
    redeem('   ');
    assert.equal(w.document.getElementById('rdErr').textContent, 'Paste the invite link.');
    redeem('https://x.example/join/abc');
    assert.match(w.document.querySelector('.modal h3').textContent, /Join your organisation/);
    assert.match(w.document.querySelector('.modal').innerHTML, /acceptJoin\('abc'\)/);
    redeem('https://x.example/neworg/xyz');
    assert.match(w.document.querySelector('.modal h3').textContent, /Found your organisation/);
    assert.match(w.document.querySelector('.modal').innerHTML, /acceptOrgInvite\('xyz'\)/);

    // Join: the e-mail first, then the password; nothing is sent until both pass.
    const join = async (email, password) => {
      w.openJoinForm('abc');
      w.document.getElementById('jnMail').value = email;
      w.document.getElementById('jnPass').value = password;
      await w.acceptJoin('abc');
      return w.document.getElementById('jnErr') && w.document.getElementById('jnErr').textContent;
    };
    assert.equal(await join('mali@nodot', 'short'), 'Enter a valid email address.');
    assert.equal(await join('mali@example.com', 'short'), 'Password must be at least 8 characters.');
    assert.equal(sent.length, 0);

    // The have-account refusal opens sign-in-and-join with the e-mail and message.
    w.joinSend = async () => {
      const e = new Error('That email already has an Orvane account');
      e.data = { code: 'have-account' };
      throw e;
    };
    await join('mali@example.com', 'long-enough');
    assert.match(w.document.querySelector('.modal h3').textContent, /Sign in & join/);
    assert.equal(w.document.getElementById('ljLogin').value, 'mali@example.com');
    assert.equal(w.document.getElementById('ljErr').textContent, 'That email already has an Orvane account');

    // The organisation form: name, username, password, in that order.
    const found = async (org, nick, pass) => {
      w.openOrgInviteForm('xyz');
      w.document.getElementById('oiOrg').value = org;
      w.document.getElementById('oiNick').value = nick;
      w.document.getElementById('oiPass').value = pass;
      await w.acceptOrgInvite('xyz');
      return w.document.getElementById('oiErr').textContent;
    };
    assert.equal(await found(' K ', 'ab', 'x'), 'Name your organisation.');
    assert.equal(await found('Kite', 'ab', 'x'), 'Username must be at least 3 characters.');
    assert.equal(await found('Kite', 'kite', 'x'), 'Password must be at least 8 characters.');
  } finally {
    await app.close();
  }
});

// The polls with the clock replaced: every wait resolves at once and is
// counted, confirmations are answered by the test.
function pollRig(w, answer) {
  const rig = { waits: [], confirms: {}, opened: [] };
  w.payWait = (ms) => {
    rig.waits.push(ms);
    return Promise.resolve();
  };
  w.ovOpenUrl = (u) => rig.opened.push(u);
  w.payCheckout = async (amount) => ({ purchaseId: 'p' + amount, url: w.location.origin + '/pay/checkout/p' + amount });
  w.payConfirm = async (id) => {
    rig.confirms[id] = (rig.confirms[id] || 0) + 1;
    return answer(id, rig.confirms[id]);
  };
  w.ovLoadBilling = async () => [];
  return rig;
}

test('purchase polls: 300 in the dialog, 150 after Hide, none after paid', async () => {
  const app = await open();
  const w = app.window;
  try {
    seed(w);
    const toasts = () => [...w.document.querySelectorAll('.toast')].map((t) => t.textContent);

    // Never paid: 300 tries, 2 s apart, then the time-out toast.
    let rig = pollRig(w, () => ({ status: 'pending' }));
    await w.doPurchase(500);
    assert.equal(rig.confirms.p500, 300);
    assert.ok(rig.waits.every((ms) => ms === 2000));
    assert.deepEqual(rig.opened, [w.location.origin + '/pay/checkout/p500']);
    assert.equal(w.S._payWait, null);
    assert.ok(toasts().includes('Still waiting on Stripe — credits land automatically once the payment clears'));

    // Paid on the third try: no poll after that, the received dialog.
    rig = pollRig(w, (id, n) => (n >= 3 ? { status: 'paid', balanceTHB: 1234.4 } : { status: 'pending' }));
    await w.doPurchase(1000);
    assert.equal(rig.confirms.p1000, 3);
    assert.match(w.document.querySelector('.modal').textContent, /฿1,000 of credits added — your balance is now ฿1,234\./);

    // A payment page elsewhere than https or the service's own origin is refused.
    rig = pollRig(w, () => ({ status: 'paid', balanceTHB: 1 }));
    w.payCheckout = async () => ({ purchaseId: 'pX', url: 'http://pay.example/checkout' });
    await w.doPurchase(500);
    assert.deepEqual(rig.opened, []);
    assert.equal(rig.confirms.pX, undefined);
    assert.ok(toasts().includes('That payment page address is not allowed'));

    // Errors count as attempts.
    rig = pollRig(w, () => {
      throw new Error('offline');
    });
    await w.doPurchase(200);
    assert.equal(rig.confirms.p200, 300);

    // Hide: the dialog's loop stops; the quiet loop polls every 4 s, 150 times.
    rig = pollRig(w, () => ({ status: 'pending' }));
    let hidden;
    w.payWait = (ms) => {
      rig.waits.push(ms);
      if (!hidden && rig.waits.length === 2) hidden = w.cancelPayWait();
      return Promise.resolve();
    };
    await w.doPurchase(5000);
    await hidden;
    assert.equal(rig.waits.filter((ms) => ms === 4000).length, 150);
    assert.equal(rig.confirms.p5000, 1 + 150);
    assert.ok(toasts().includes('Finish the payment anytime — credits land automatically'));
  } finally {
    await app.close();
  }
});

test('a second purchase takes the dialog while the first still lands in the background', async () => {
  const app = await open();
  const w = app.window;
  try {
    seed(w);
    let firstPaid = false;
    const rig = pollRig(w, (id) => (id === 'p500' && firstPaid ? { status: 'paid', balanceTHB: 500 } : { status: 'pending' }));
    // Gate the waits so the two loops interleave under the test's control.
    const gates = [];
    w.payWait = (ms) => new Promise((r) => gates.push({ ms, r }));
    const next = async () => {
      while (!gates.length) await new Promise((r) => setTimeout(r, 0));
      const g = gates.shift();
      g.r();
      await new Promise((r) => setTimeout(r, 0));
      return g.ms;
    };
    const first = w.doPurchase(500);
    await next(); // the first confirm
    const quiet = w.cancelPayWait();
    const second = w.doPurchase(1000);
    await new Promise((r) => setTimeout(r, 0));
    assert.equal(w.S._payWait, 'p1000');
    assert.match(w.document.querySelector('.modal h3').textContent, /Waiting for your payment/);
    firstPaid = true;
    // Release waits until the quiet loop of the first has credited it.
    const applied = [];
    const origApply = w.applyPayment;
    w.applyPayment = async (r) => {
      applied.push(r.balanceTHB);
      return origApply(r);
    };
    for (let i = 0; i < 6 && !applied.length; i++) await next();
    assert.deepEqual(applied, [500]);
    assert.equal(w.S._payWait, 'p1000', 'the dialog still follows the second purchase');
    const before = rig.confirms.p500;
    for (let i = 0; i < 4; i++) await next();
    assert.equal(rig.confirms.p500, before, 'no poll of the first after it was paid');
    // Ending the second's wait lets every loop finish.
    w.S._payWait = null;
    let done = false;
    Promise.all([first, quiet, second]).then(() => (done = true));
    while (!done) {
      if (gates.length) gates.shift().r();
      await new Promise((r) => setTimeout(r, 0));
    }
  } finally {
    await app.close();
  }
});
