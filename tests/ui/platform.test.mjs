// The platform owner's console: masking, the figures and storage bar, the
// panels' rows and actions by state, text from the wait-list kept inert, and
// the key, grant, invite, e-mail and reset actions (dialogs close only when
// their action succeeded).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, waitFor } from './harness.mjs';

async function open() {
  const app = await loadApp({ bridge: false });
  const w = app.window;
  w.S = w.eval('S');
  Object.assign(w.S, { isMasterFlag: true, viewAs: 'owner' });
  w.sent = [];
  w.answer = {};
  w.platformSend = async (op, id, body) => {
    w.sent.push([op, id, body]);
    const a = w.answer[op];
    if (a instanceof Error) throw a;
    return a || {};
  };
  w.ovLoadPlatform = async () => w.S.platformOrgs;
  return app;
}

function paint(w) {
  if (!w.document.getElementById('pf')) w.document.body.insertAdjacentHTML('beforeend', '<div id="pf"></div>');
  const el = w.document.getElementById('pf');
  el.innerHTML = String(w.viewPlatform());
  return el;
}

const plain = (x) => JSON.parse(JSON.stringify(x));
const pct = (el) => parseFloat(el.style.width);
const lastToast = (w) => [...w.document.querySelectorAll('.toast')].at(-1)?.textContent;

function orgs(w) {
  return [
    w.platformOrg({
      id: 'o1',
      name: 'Ostrand',
      plan: 'Studio',
      balanceTHB: 800,
      spentTHB: 50,
      self: true,
      users: [{ id: 'u1', nick: 'owner', role: 'manager', status: 'active', email: 'o@x.test', spentTHB: 50, capTHB: 0 }],
    }),
    w.platformOrg({
      id: 'o2',
      name: 'Lumen <b>',
      plan: 'Pro',
      balanceTHB: 0,
      spentTHB: 0,
      users: [
        { id: 'u2', nick: 'kit', role: 'member', status: 'invited', spentTHB: 0, capTHB: 150 },
        { nick: 'ghost', role: 'member', status: 'active' },
      ],
    }),
    w.platformOrg({ id: 'o3', name: 'Harbour', plan: 'Pro', balanceTHB: 390, spentTHB: 110, users: [] }),
  ];
}

test('mask keeps at most the first and last four characters', async () => {
  const app = await open();
  try {
    const cases = [
      ['', '••••'],
      ['12345678', '••••'],
      ['123456789', '1234••••6789'],
      ['sk-live-ABCD', 'sk-l••••ABCD'],
      ['sk-l••••5678', 'sk-l••••5678'],
    ];
    for (const [text, want] of cases) assert.equal(app.window.mask(text), want, text);
  } finally {
    await app.close();
  }
});

test('the console page: figures, storage, keys, invites, organisations and users by state', async () => {
  const app = await open();
  const w = app.window;
  try {
    w.S.platformOrgs = orgs(w);
    w.S.org.keys = { gemini: 'AIza••••1234', openai: '', seedance: '' };
    w.S.orgInvites = [
      { token: 'tUsed', link: 'http://s/neworg/tUsed', note: '', created: '2026-08-16T10:00:00Z', used: true, orgName: 'Harbour' },
      { token: 'tOpen', link: 'http://s/neworg/tOpen', note: 'for Lumen', created: '2026-08-17T10:00:00Z', used: false, orgName: '' },
    ];
    w.S.applicants = [];
    for (const [disk, fill, line, level] of [
      [{ totalGB: 40, freeGB: 5, mediaGB: 12.25 }, 87.5, 'media library 12.3 GB · running low — prune old renders or upgrade the disk', 'red'],
      [{ totalGB: 40, freeGB: 10 }, 75, 'healthy', 'amber'],
      [{ totalGB: 40, freeGB: 30 }, 25, 'healthy', 'ok'],
    ]) {
      w.S.platformDisk = disk;
      const fig = [...paint(w).querySelectorAll('.ufig')].find((f) => f.querySelector('.micro').textContent === 'Server storage');
      assert.equal(fig.querySelector('.ufval').textContent, `${disk.freeGB.toFixed(1)} GB free of 40 GB`);
      assert.equal(pct(fig.querySelector('.pfbar i')), fill);
      assert.equal(fig.querySelector('.pfbar i').className, level);
      assert.equal(fig.querySelector('.ufsub').textContent, line);
    }
    w.S.platformDisk = null;
    const root = paint(w);
    const figs = Object.fromEntries([...root.querySelectorAll('.ufig')].map((f) => [f.querySelector('.micro').textContent, f.querySelector('.ufval').textContent]));
    assert.deepEqual(figs['Organisations'], '3');
    assert.equal(figs['Credits outstanding'], '฿1,190');
    assert.equal(figs['Generated to date'], '฿160');
    assert.equal(figs['Platform margin'], '฿10', "the owner's own spend earns no margin");
    assert.ok(!('Server storage' in figs));

    // Keys: connected shows the masked text and Remove; not connected asks for one.
    const gem = root.querySelector('[data-key="pk-gemini"]');
    assert.match(gem.textContent, /connected · AIza••••1234/);
    assert.equal(gem.querySelector('#key-gemini').placeholder, 'Replace key…');
    assert.deepEqual([...gem.querySelectorAll('button')].map((b) => b.textContent), ['Replace', 'Remove']);
    const oa = root.querySelector('[data-key="pk-openai"]');
    assert.match(oa.textContent, /not connected/);
    assert.equal(oa.querySelector('#key-openai').placeholder, 'Paste your OpenAI key');
    assert.deepEqual([...oa.querySelectorAll('button')].map((b) => b.textContent), ['Connect']);

    // Invites: a used one has no actions.
    const used = root.querySelector('[data-key="oi-tUsed"]');
    assert.equal(used.querySelector('.chip').textContent, 'used · Harbour');
    assert.equal(used.querySelectorAll('button').length, 0);
    const open1 = root.querySelector('[data-key="oi-tOpen"]');
    assert.deepEqual([...open1.querySelectorAll('button')].map((b) => b.textContent), ['Copy link', 'Revoke']);

    // Organisations: no balance and no spend is 0 % and running low; the owner's is marked.
    const lumen = root.querySelector('[data-key="po-o2"]');
    assert.equal(pct(lumen.querySelector('.pfbar i')), 0);
    assert.equal(lumen.querySelector('.pred').textContent, 'running low');
    assert.equal(lumen.querySelector('b').textContent, 'Lumen <b>');
    assert.match(root.querySelector('[data-key="po-o1"]').textContent, /Ostrand · yours/);
    assert.match(root.querySelector('[data-key="po-o3"]').textContent, /healthy/);

    // Users: no id, no actions; invited, no reset; no e-mail reads "not set".
    const btns = (key) => [...root.querySelector(`[data-key="${key}"]`).querySelectorAll('button')].map((b) => b.textContent);
    assert.deepEqual(btns('pu-o1-u1'), ['Change email', 'Reset password']);
    assert.deepEqual(btns('pu-o2-u2'), ['Change email']);
    assert.deepEqual(btns('pu-o2-ghost'), []);
    const kit = root.querySelector('[data-key="pu-o2-u2"]');
    assert.equal(kit.querySelector('.amber').textContent, 'not set');
    assert.match(kit.textContent, /฿150/);
    assert.match(root.querySelector('[data-key="pu-o2-ghost"]').textContent, /—/);
  } finally {
    await app.close();
  }
});

test('the wait-list: entries stay text, the empty line names the apply page', async () => {
  const app = await open();
  const w = app.window;
  try {
    w.S.platformOrgs = [];
    w.S.applicants = [];
    assert.match(paint(w).textContent, /No applications yet — share app\.localhost\/apply/);
    const evil = '<img src=x onerror="window.hit=1"><script>window.hit=2</script>';
    w.S.applicants = [
      { id: 'a1', created_at: '2026-08-16T10:00:00Z', name: evil, email: 'a@x.test', phone: '+66 1', company: evil, ctype: evil, intention: evil, status: 'waiting' },
      { id: 'a2', created_at: '2026-08-15T10:00:00Z', name: 'Bee', email: 'b@x.test', company: 'B', ctype: 'agency', intention: 'ads', status: 'invited' },
    ];
    const root = paint(w);
    assert.equal(root.querySelectorAll('img, script').length, 0);
    const row = root.querySelector('[data-key="ap-a1"]');
    assert.equal(row.querySelector('.pintent').textContent, evil);
    assert.equal(row.querySelector('td').textContent, '2026-08-16');
    assert.match(row.textContent, /\+66 1/);
    assert.equal(row.querySelector('button').textContent, 'Mark invited');
    assert.equal(root.querySelector('[data-key="ap-a2"] .chip').textContent, 'invited');
    assert.equal(root.querySelector('[data-key="ap-a2"] button').textContent, 'Back to queue');
    w.renderMain = () => {};
    await w.setApplicant('a1', 'invited');
    assert.deepEqual(plain(w.sent.at(-1)), ['applicant', 'a1', { status: 'invited' }]);
    assert.equal(w.S.applicants[0].status, 'invited');
    assert.equal(w.hit, undefined);
  } finally {
    await app.close();
  }
});

test('console actions: keys, grants, invites, e-mail and reset links', async () => {
  const app = await open();
  const w = app.window;
  try {
    w.S.platformOrgs = orgs(w);
    w.S.applicants = [];
    w.S.orgInvites = [];
    w.renderMain = () => paint(w);
    w.renderMain();
    const copies = [];
    w.copyText = async (text, message) => {
      copies.push([text, message]);
      w.toast(message);
      return true;
    };

    // A short key never leaves; a real one is sent once and the field cleared.
    w.document.getElementById('key-openai').value = '  short  ';
    await w.saveKey('openai');
    assert.equal(lastToast(w), 'That does not look like a key');
    assert.equal(w.sent.length, 0);
    w.document.getElementById('key-openai').value = ' sk-live-ABCDEFGH ';
    await w.saveKey('openai');
    assert.deepEqual(plain(w.sent.at(-1)), ['setKey', 'openai', { key: 'sk-live-ABCDEFGH' }]);
    assert.equal(lastToast(w), 'Connected');
    await w.clearKey('openai');
    assert.deepEqual(plain(w.sent.at(-1)), ['clearKey', 'openai', null]);
    assert.equal(lastToast(w), 'Key removed');

    // Grants: 500 by default; a refusal keeps the dialog open.
    w.grantCredits('o2');
    assert.equal(w.document.querySelector('.modal h3').textContent, 'Grant credits · Lumen <b>');
    assert.equal(w.document.getElementById('grAmt').value, '500');
    w.document.getElementById('grAmt').value = '12500';
    w.answer.grant = new Error('Grant a positive number of baht');
    await w.doGrant('o2');
    assert.ok(w.document.querySelector('.modal'), 'still open after a failure');
    assert.equal(lastToast(w), 'Grant a positive number of baht');
    delete w.answer.grant;
    await w.doGrant('o2');
    assert.deepEqual(plain(w.sent.at(-1)), ['grant', 'o2', { thb: 12500 }]);
    assert.equal(w.document.querySelector('.modal'), null);
    assert.equal(lastToast(w), '฿12,500 granted');

    // Invites: creating shows and copies the new link; revoking says so.
    w.answer.newInvite = { token: 'tNew' };
    w.ovLoadPlatform = async () => {
      w.S.orgInvites = [{ token: 'tNew', link: 'http://s/neworg/tNew', note: '', created: '', used: false }];
    };
    await w.newOrgInvite();
    assert.equal(w.document.getElementById('oiLink').value, 'http://s/neworg/tNew');
    assert.deepEqual(copies.at(-1), ['http://s/neworg/tNew', 'Invite link copied — send it to the new organisation']);
    await w.revokeOrgInvite('tNew');
    assert.deepEqual(plain(w.sent.at(-1)), ['revokeInvite', 'tNew', null]);
    assert.equal(lastToast(w), 'Invite revoked');

    // E-mail: a refusal goes to the dialog's error line; success closes it.
    w.masterUserEmail('u1', 'owner', 'o@x.test');
    assert.equal(w.document.getElementById('muEmail').value, 'o@x.test');
    w.document.getElementById('muEmail').value = ' taken@x.test ';
    w.answer.email = new Error('That email belongs to another account');
    await w.doMasterUserEmail('u1');
    assert.equal(w.document.getElementById('muErr').textContent, 'That email belongs to another account');
    delete w.answer.email;
    await w.doMasterUserEmail('u1');
    assert.deepEqual(plain(w.sent.at(-1)), ['email', 'u1', { email: 'taken@x.test' }]);
    assert.equal(w.document.querySelector('.modal'), null);
    assert.equal(lastToast(w), 'Email updated');

    // Reset link: shown once, copied and closed.
    w.answer.resetLink = { link: 'http://s/reset/abc', nick: 'owner' };
    await w.masterUserReset('u1');
    assert.equal(w.document.querySelector('.modal h3').textContent, 'Password reset · owner');
    assert.equal(w.document.getElementById('muLink').value, 'http://s/reset/abc');
    await w.copyAndClose('muLink', 'Reset link copied');
    await waitFor(() => w.document.querySelector('.modal') === null);
    assert.deepEqual(copies.at(-1), ['http://s/reset/abc', 'Reset link copied']);
  } finally {
    await app.close();
  }
});
