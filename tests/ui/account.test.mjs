// The account block's figures and bar colours, the platform owner's lenses
// (what each lens may see and the account menu it gets), and the routing
// guards that follow from them. The interface script alone, state set by hand.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp } from './harness.mjs';

let app;
let w;
before(async () => {
  app = await loadApp({ bridge: false, host: null });
  w = app.window;
  w.document.getElementById('auth').hidden = true;
  w.document.getElementById('app').hidden = false;
});
after(() => app.close());

const RED = 'linear-gradient(90deg, #f0705c, #ff9c8a)';
const AMBER = 'linear-gradient(90deg, #e0a24f, #f5c98a)';
const ACCENT = 'linear-gradient(90deg, var(--acc), var(--acc2))';
const NOCAP = 'rgba(255,255,255,.22)';

// Identity and money as the reload of the signed-in user leaves them.
function setState(o) {
  w.eval(`Object.assign(S, {
    me: 'mali', user: 'mali', isMasterFlag: false, myRole: 'manager', viewAs: 'owner',
    myQuota: 0, myCapMode: 'manual', myCapUsed: 0, mySpent: 0, pid: null,
    showUsage: false, showOrg: false, showPlatform: false, showAdmin: false,
    org: { id: 'o1', name: 'Lumen Pictures', plan: 'Studio', keys: {}, members: [] },
  }, ${JSON.stringify(o)});`);
}
const text = (id) => w.document.getElementById(id).textContent;

test('account block: organisation bar, personal cap bar and the small line', () => {
  const cases = [
    // credit bar (satang): left over total, colour by the share left
    { s: { tokens: { total: 100000, used: 20000 } }, tk: ['฿800 / ฿1,000', 80, ACCENT] },
    { s: { tokens: { total: 100000, used: 75000 } }, tk: ['฿250 / ฿1,000', 25, AMBER] },
    { s: { tokens: { total: 100000, used: 90000 } }, tk: ['฿100 / ฿1,000', 10, RED] },
    { s: { tokens: { total: 5000, used: 9000 } }, tk: ['฿0.00 / ฿50.00', 0, RED] },
    { s: { tokens: { total: 0, used: 0 } }, tk: ['฿0.00 / ฿0.00', 0, RED] },
    // personal cap in baht: what is left of it, "resets" wording by cap mode
    {
      s: { tokens: { total: 100, used: 0 }, myQuota: 200, myCapUsed: 150 },
      pk: ['฿50.00 / ฿200', 25, AMBER, 'personal cap · until your Manager resets it', 'Your personal monthly cap — resets on the 1st'],
    },
    {
      s: { tokens: { total: 100, used: 0 }, myQuota: 120, myCapUsed: 12, myCapMode: 'monthly' },
      pk: ['฿108 / ฿120', 90, ACCENT, 'personal cap · resets monthly'],
    },
    { s: { tokens: { total: 100, used: 0 }, myQuota: 80, myCapUsed: 95 }, pk: ['฿0.00 / ฿80.00', 0, RED] },
    // no cap: the user's own spend this month, a full translucent bar
    {
      s: { tokens: { total: 100, used: 0 }, mySpent: 12.5 },
      pk: ['฿12.50', 100, NOCAP, 'No personal cap · Spent this month', 'You have no personal cap — this is your spend this month'],
    },
    { s: { tokens: { total: 100, used: 0 }, mySpent: 1240, isMasterFlag: true }, pk: ['฿1,240', 100, NOCAP, 'Platform Owner · No personal cap'] },
    { s: { tokens: { total: 100, used: 0 }, isMasterFlag: true, viewAs: 'member' }, pk: ['฿0.00', 100, NOCAP, 'No personal cap · Spent this month'] },
  ];
  for (const c of cases) {
    setState(c.s);
    w.renderHeader();
    const f = w.tokenFigures();
    const what = JSON.stringify(c.s);
    if (c.tk) {
      assert.equal(text('tkText'), c.tk[0], what);
      assert.equal(Math.round(f.tkPct), c.tk[1], what);
      assert.equal(f.tkColour, c.tk[2], what);
    }
    if (c.pk) {
      assert.equal(text('pkText'), c.pk[0], what);
      assert.equal(Math.round(f.pkPct), c.pk[1], what);
      assert.equal(f.pkColour, c.pk[2], what);
      if (c.pk[3]) assert.equal(text('pkNote'), c.pk[3], what);
      if (c.pk[4]) assert.equal(w.document.getElementById('pkRow').title, c.pk[4], what);
    }
  }
});

test('renderTokens updates the bars in place and does nothing without them', () => {
  setState({ tokens: { total: 100000, used: 0 }, myQuota: 100, myCapUsed: 0 });
  w.renderHeader();
  const chip = w.document.getElementById('accChip');
  setState({ tokens: { total: 100000, used: 95000 }, myQuota: 100, myCapUsed: 80 });
  w.renderTokens();
  assert.equal(w.document.getElementById('accChip'), chip, 'no repaint');
  assert.equal(text('tkText'), '฿50.00 / ฿1,000');
  assert.equal(text('pkText'), '฿20.00 / ฿100');
  assert.equal(parseFloat(w.document.getElementById('tkFill').style.width), 5);
  assert.equal(parseFloat(w.document.getElementById('pkFill').style.width), 20);
  w.document.getElementById('top').innerHTML = '';
  w.renderTokens();
});

test('the account chip names the user and the organisation, with " · Manager" for managers only', () => {
  const cases = [
    [{ myRole: 'manager' }, 'Lumen Pictures · Manager'],
    [{ myRole: 'member' }, 'Lumen Pictures'],
    [{ myRole: 'manager', isMasterFlag: true, viewAs: 'member' }, 'Lumen Pictures'],
  ];
  for (const [s, line] of cases) {
    setState({ tokens: { total: 1, used: 0 }, me: 'ana <b>', ...s });
    w.renderHeader();
    const chip = w.document.getElementById('accChip');
    assert.equal(chip.querySelector('b').textContent, 'ana <b>');
    assert.equal(chip.querySelector('.accwho span').textContent, line);
    assert.equal(chip.title, 'Account, organisation & admin');
  }
});

// The menu's rows as text: "—" for a divider, "[x]"/"[ ]" for lens choices.
function menuRows() {
  w.toggleAccMenu({ stopPropagation() {} });
  const m = w.document.getElementById('accMenu');
  const rows = [...m.children].map((el) => {
    if (el.classList.contains('amhead')) return 'head: ' + el.textContent;
    if (el.classList.contains('amdiv')) return '—';
    if (el.classList.contains('amlens')) return (el.classList.contains('on') ? '[x] ' : '[ ] ') + el.textContent;
    return el.textContent;
  });
  w.closeAccMenu();
  return rows;
}

test('lenses: who counts as manager and owner, and the account menu of each', () => {
  const lensRows = (cur) =>
    ['View as', ...['owner:Platform owner', 'manager:Organisation manager', 'member:Member'].map((x) => {
      const [k, l] = x.split(':');
      return (k === cur ? '[x] ' : '[ ] ') + l;
    }), '—'];
  const managerRows = ['Organisation', 'Usage Log', '—', 'Export usage PDF', '—'];
  const tail = ['Check for updates', 'Sign out'];
  const cases = [
    {
      s: { isMasterFlag: true, myRole: 'manager', viewAs: 'owner', me: 'ostrand', org: { name: 'Ostrand Films' } },
      master: true, manager: true, lens: 'owner',
      rows: ['head: ostrandOstrand Films · Manager', 'Platform', ...managerRows, ...lensRows('owner'), ...tail],
    },
    {
      s: { isMasterFlag: true, myRole: 'manager', viewAs: 'manager', me: 'ostrand', org: { name: 'Ostrand Films' } },
      master: false, manager: true, lens: 'manager',
      rows: ['head: ostrandOstrand Films · Manager · viewing as Manager', ...managerRows, ...lensRows('manager'), ...tail],
    },
    {
      s: { isMasterFlag: true, myRole: 'manager', viewAs: 'member', me: 'ostrand', org: { name: 'Ostrand Films' } },
      master: false, manager: false, lens: 'member',
      rows: ['head: ostrandOstrand Films · Member · viewing as Member', ...lensRows('member'), ...tail],
    },
    {
      s: { isMasterFlag: true, myRole: 'manager', viewAs: 'bogus', me: 'ostrand', org: { name: 'Ostrand Films' } },
      master: true, manager: true, lens: 'owner',
    },
    { s: { myRole: 'manager' }, master: false, manager: true, lens: undefined, rows: ['head: maliLumen Pictures · Manager', ...managerRows, ...tail] },
    // a lens stored for someone who is not the owner changes nothing
    { s: { myRole: 'member', viewAs: 'manager' }, master: false, manager: false, lens: undefined, rows: ['head: maliLumen Pictures · Member', ...tail] },
  ];
  for (const c of cases) {
    setState({ tokens: { total: 1, used: 0 }, ...c.s });
    const what = JSON.stringify(c.s);
    assert.equal(w.isMaster(), c.master, what);
    assert.equal(w.isManager(), c.manager, what);
    assert.equal(w.viewAs(), c.lens, what);
    w.renderHeader();
    if (c.rows) assert.deepEqual(menuRows(), c.rows, what);
  }
});

test('choosing a lens: owner only, back on the dashboard, with its toast; pages refuse the wrong lens', async () => {
  const toasts = () => [...w.document.querySelectorAll('#toasts .toast')].map((t) => t.textContent);
  setState({ tokens: { total: 1, used: 0 }, myRole: 'member' });
  w.setViewAs('manager');
  assert.equal(w.eval('S.viewAs'), 'owner', 'not the owner: ignored');

  setState({ tokens: { total: 1, used: 0 }, isMasterFlag: true, myRole: 'manager', pid: 'p1', showOrg: true });
  for (const [lens, msg] of [
    ['manager', 'Viewing Orvane as a manager sees it'],
    ['member', 'Viewing Orvane as a member sees it'],
    ['owner', 'Back to your own view'],
  ]) {
    w.setViewAs(lens);
    await new Promise((r) => setTimeout(r, 0));
    assert.equal(w.eval('S.viewAs'), lens);
    assert.equal(w.eval('S.pid'), null);
    assert.equal(w.eval('S.showOrg'), false);
    assert.equal(toasts().at(-1), msg);
  }

  w.setViewAs('member');
  await w.openUsage();
  assert.equal(toasts().at(-1), 'Organisation-wide usage is for managers');
  assert.equal(w.eval('S.showUsage'), false);
  w.setViewAs('manager');
  await w.openPlatform();
  assert.equal(toasts().at(-1), 'Platform console is for the platform owner');
  assert.equal(w.eval('S.showPlatform'), false);
  await w.openUsage();
  assert.equal(w.eval('S.showUsage'), true);
  assert.equal(w.document.getElementById('crumbs').textContent, 'Projects/Usage & cost');
  w.setViewAs('owner');
});

test('the sign-in screen\'s invite link asks for the link to paste, not for a sign-in to join', () => {
  const asked = [];
  const held = { redeemInvite: w.redeemInvite, openLinkJoin: w.openLinkJoin };
  w.redeemInvite = (...args) => asked.push(['redeemInvite', ...args]);
  w.openLinkJoin = (...args) => asked.push(['openLinkJoin', ...args]);
  try {
    const link = [...w.document.querySelectorAll('#auth a.link')].find((a) => a.textContent === 'Have an invite link? Redeem it');
    link.click();
    assert.deepEqual(asked, [['redeemInvite']]);
  } finally {
    // The organisation area defines both; put its own back.
    w.redeemInvite = held.redeemInvite;
    w.openLinkJoin = held.openLinkJoin;
  }
});
