// Signing in and the account flows in Chromium against the real service:
// first-run owner registration, sign-in (with the double-press guard and
// "Remember me"), the organisation chooser and switching, sign-out and the
// event stream, the e-mail gate, linking accounts and changing the username,
// the password-reset mail, the version gate, and a stored token at start.
// Screenshots: test-output/e2e/signin-*.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import net from 'node:net';
import { launchBrowser, openApp, shot, settled, startService, hasService, NO_SERVICE } from './harness.mjs';

const skip = hasService() ? false : NO_SERVICE;
let browser;
let demo;
before(async () => {
  browser = await launchBrowser();
  if (hasService()) demo = await startService({ demo: true });
});
after(async () => {
  await browser.close();
  if (demo) await demo.stop();
});

const pw = (svc, nick) => svc.logins.find((l) => l.login === nick).password;
const visible = (page, sel) => page.isVisible(sel);
const hostToken = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('__ovhostdouble')).token);
const toasts = (page) => page.$$eval('#toasts .toast', (els) => els.map((e) => e.textContent));
// The interface's waits run at a fifth of their time in this suite.
const TIME_SCALE = 0.2;
// Past the double-press guard of sign-in and registration.
const pastGuard = async (page) => page.waitForTimeout(await page.evaluate(() => OV_WAIT.authGuard + 10));
// Polls a condition of the test's own records.
async function until(fn, what, ms = 5000) {
  const end = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 10));
  }
}

async function ready(page) {
  await page.waitForFunction(() => window.ovBridgeReady);
  await page.evaluate(() => window.ovBridgeReady);
}

async function typeSignIn(page, login, password, remember = true) {
  await page.fill('#liUser', login);
  await page.fill('#liPass', password);
  if (!remember) await page.uncheck('#liRemember');
}

async function signIn(page, login, password, remember = true) {
  await typeSignIn(page, login, password, remember);
  await page.click('#btnLogin');
  await page.waitForSelector('#app:not([hidden])');
}

// Records the requests to one path of the service.
function watch(page, pathname) {
  const seen = [];
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname === pathname && r.method() !== 'OPTIONS') seen.push({ at: Date.now(), method: r.method() });
  });
  return seen;
}

test('first run: the owner form checks its fields and creates the platform owner', { skip }, async () => {
  const fresh = await startService();
  const app = await openApp(browser, { server: fresh.origin, timeScale: TIME_SCALE });
  const { page } = app;
  try {
    await ready(page);
    await page.click('#btnFirstRun');
    assert.equal(await visible(page, '#formUp'), true);
    assert.equal(await visible(page, '#formIn'), false);
    await page.fill('#ruOrg', 'O');
    await page.click('#btnReg');
    assert.equal(await page.textContent('#ruErr'), 'Name your organisation.');
    await pastGuard(page);
    await page.fill('#ruOrg', 'Ostrand Films');
    await page.fill('#ruUser', 'owner');
    await page.fill('#ruMail', 'owner@ostrand.test');
    const bars = () => page.$$eval('#pwBars i', (els) => els.map((e) => getComputedStyle(e).backgroundColor));
    const meter = [
      ['abc', []],
      ['abcdefgh', ['rgb(229, 101, 79)']],
      ['Abcdefgh', Array(2).fill('rgb(229, 160, 79)')],
      ['Abcdefg1', Array(3).fill('rgb(229, 210, 79)')],
      ['Sup3r-secret', Array(4).fill('rgb(78, 201, 138)')],
    ];
    for (const [value, lit] of meter) {
      await page.fill('#ruPass', value);
      const off = Array(4 - lit.length).fill('rgb(47, 52, 70)');
      assert.deepEqual(await bars(), [...lit, ...off], value);
    }
    await page.fill('#ruPass2', 'Sup3r-secreT');
    await page.click('#btnReg');
    assert.equal(await page.textContent('#ruErr'), 'Passwords do not match.');
    await shot(page, 'signin-owner-form');
    await pastGuard(page);
    await page.fill('#ruPass2', 'Sup3r-secret');
    await page.click('#btnReg');
    await page.waitForSelector('#app:not([hidden])');
    assert.equal(await visible(page, '#auth'), false);
    assert.equal(await page.textContent('#crumbs'), 'Projects');
    assert.equal(await page.textContent('#accChip b'), 'owner');
    assert.equal(await page.textContent('#accChip .accwho span'), 'Ostrand Films · Manager');
    assert.ok(await hostToken(page), '"Keep me signed in" stores the token');
    await page.click('#accChip');
    const items = await page.$$eval('#accMenu .amitem', (els) => els.map((e) => e.textContent));
    assert.deepEqual(items, ['Platform', 'Organisation', 'Usage Log', 'Export usage PDF', 'Platform owner', 'Organisation manager', 'Member', 'Check for updates', 'Sign out']);
    assert.deepEqual(app.pageErrors.map(String), []);
  } finally {
    await app.close();
    await fresh.stop();
  }
});

test('sign-in: one request for a double press, the stream opens, sign-out ends it', { skip }, async () => {
  const app = await openApp(browser, { server: demo.origin, timeScale: TIME_SCALE });
  const { page } = app;
  const logins = watch(page, '/api/login');
  const streams = watch(page, '/api/events');
  try {
    await ready(page);
    await shot(page, 'signin-screen');
    await typeSignIn(page, 'mali', pw(demo, 'mali'));
    await page.evaluate(() => {
      document.getElementById('btnLogin').click();
      document.getElementById('btnLogin').click();
    });
    await page.waitForSelector('#app:not([hidden])');
    // a second request would have left with the second press, before the first answer
    assert.equal(logins.length, 1, 'one sign-in request for two presses');
    assert.equal(await page.evaluate(() => localStorage.getItem('ov_last_user')), 'mali');
    assert.equal(await hostToken(page), await page.evaluate(() => window.API.token));
    await page.waitForFunction(() => window._evAbort && !window._evAbort.signal.aborted);
    await until(() => streams.length >= 1, 'the live stream');
    assert.equal(await page.textContent('#accChip .accwho span'), 'Lumen Pictures · Manager');
    assert.match(await page.textContent('#tkText'), /^฿[\d,.]+ \/ ฿[\d,.]+$/);
    await shot(page, 'signin-dashboard');

    await page.click('#accChip');
    assert.equal(await visible(page, '#accMenu.open.down'), true);
    await settled(page);
    const rows = await page.$$eval('#accMenu > *', (els) => els.map((e) => (e.className === 'amdiv' ? '—' : e.textContent)));
    assert.deepEqual(rows, ['maliLumen Pictures · Manager', 'Organisation', 'Usage Log', '—', 'Export usage PDF', '—', 'Check for updates', 'Sign out']);
    await shot(page, 'signin-account-menu');

    await page.click('#accMenu .amitem:has-text("Sign out")');
    await page.waitForSelector('#auth:not([hidden])');
    await ready(page);
    const after = streams.length;
    assert.equal(await hostToken(page), null, 'the stored token is forgotten');
    assert.equal(await page.inputValue('#liUser'), 'mali', 'the last login is offered');
    // nothing to wait for but the time a reconnection would take, with room to spare
    await page.waitForTimeout(await page.evaluate(() => OV_WAIT.evRetry * 1.5));
    assert.equal(streams.length, after, 'no stream request after sign-out');
  } finally {
    await app.close();
  }
});

test('"Remember me" unticked: the token lives in memory only and a stored one is cleared', { skip }, async () => {
  const app = await openApp(browser, { server: demo.origin, timeScale: TIME_SCALE });
  const { page } = app;
  try {
    await ready(page);
    await page.evaluate(() => window.ovHost.invoke('save_token', { token: 'stored-before' }));
    assert.equal(await hostToken(page), 'stored-before');
    await signIn(page, 'niran', pw(demo, 'niran'), false);
    assert.equal(await hostToken(page), null);
    assert.ok(await page.evaluate(() => window.API.token));
  } finally {
    await app.close();
  }
});

test('two organisations: the chooser, Cancel keeps the fields, a choice signs in there; switching', { skip }, async () => {
  const app = await openApp(browser, { server: demo.origin, timeScale: TIME_SCALE });
  const { page } = app;
  try {
    await ready(page);
    await typeSignIn(page, 'ploy', pw(demo, 'ploy'));
    await page.click('#btnLogin');
    await page.waitForSelector('.orgopt');
    assert.equal(await page.textContent('.modal h3'), 'Choose your organisation');
    const opts = await page.$$eval('.orgopt', (els) => els.map((e) => e.textContent));
    assert.deepEqual(opts.sort(), ['Harbour Games · ploy · Manager', 'Lumen Pictures · ploy · Member']);
    await settled(page);
    await shot(page, 'signin-chooser');
    await page.click('.modal button:has-text("Cancel")');
    assert.equal(await page.$('.modal'), null);
    assert.equal(await page.inputValue('#liUser'), 'ploy');
    assert.equal(await page.inputValue('#liPass'), pw(demo, 'ploy'));
    assert.equal(await page.evaluate(() => window._loginPick), null, 'the password is not kept');
    assert.equal(await visible(page, '#auth'), true);

    await pastGuard(page);
    await page.click('#btnLogin');
    await page.click('.orgopt:has-text("Harbour Games")');
    await page.waitForSelector('#app:not([hidden])');
    assert.equal(await page.textContent('#accChip .accwho span'), 'Harbour Games · Manager');
    const lumen = await page.evaluate(() => S.myOrgs.find((o) => o.org === 'Lumen Pictures').userId);
    await page.evaluate((id) => window.switchOrgTo(id), lumen);
    await page.waitForFunction(() => document.querySelector('#accChip .accwho span')?.textContent === 'Lumen Pictures');
    assert.equal(await visible(page, '#auth'), false);
  } finally {
    await app.close();
  }
});

test('the e-mail gate cannot be dismissed and, once saved, does not return', { skip }, async () => {
  execFileSync('sqlite3', [path.join(demo.data, 'orvane.db'), "UPDATE persons SET email = NULL WHERE id = (SELECT person_id FROM users WHERE nick = 'dao')"]);
  const app = await openApp(browser, { server: demo.origin, timeScale: TIME_SCALE });
  const { page } = app;
  try {
    await ready(page);
    await signIn(page, 'dao', pw(demo, 'dao'));
    await page.waitForSelector('#egMail');
    assert.equal(await page.textContent('.modal h3'), 'Add your email');
    await page.mouse.click(20, 300);
    await page.keyboard.press('Escape');
    await page.click('.chrome .menus .mt[data-menu="help"]');
    assert.equal(await visible(page, '#chromeMenu.open'), false, 'the menus stay shut behind the gate');
    assert.equal(await visible(page, '#egMail'), true, 'neither a click outside nor Escape closes it');
    await page.evaluate(() => window.mergeAccountModal());
    assert.equal(await page.textContent('.modal h3'), 'Add your email', 'linking needs an e-mail first');
    await settled(page);
    await shot(page, 'signin-email-gate');
    await page.fill('#egMail', 'dao@northwind');
    await page.click('.modal button.primary');
    assert.equal(await page.textContent('#egErr'), 'Enter a valid email address.');
    await page.fill('#egMail', 'dao@northwind.test');
    await page.click('.modal button.primary');
    await page.waitForSelector('.modal', { state: 'detached' });
    assert.ok((await toasts(page)).includes('Email saved — you can now sign in with it'));
    await page.evaluate(() => window.logout());
    await page.waitForSelector('#auth:not([hidden])');
    await ready(page);
    await signIn(page, 'dao@northwind.test', pw(demo, 'dao'));
    // the gate would open in the same step that opens the live stream
    await page.waitForFunction(() => window._evAbort && !window._evAbort.signal.aborted);
    assert.equal(await page.$('#egMail'), null, 'no gate after the address was saved');
  } finally {
    await app.close();
  }
});

test("a project's header: workspace tab, Refresh, rename on the service, and back", { skip }, async () => {
  const app = await openApp(browser, { server: demo.origin, timeScale: TIME_SCALE });
  const { page } = app;
  try {
    await ready(page);
    await signIn(page, 'tao', pw(demo, 'tao'));
    await page.waitForFunction(() => S.projects.length > 0);
    const id = await page.evaluate(() => S.projects[0].id);
    const name = await page.evaluate(() => S.projects[0].name);
    // opened while the entry is still painting: the tab takes the project's own spot
    await page.evaluate((pid) => window.openProject(pid), id);
    await page.waitForSelector('#top.hgen');
    assert.equal(await page.textContent('#top .hname'), name);
    assert.deepEqual(await page.$$eval('#top .wtab', (els) => els.map((e) => e.textContent)), ['Assets']);
    for (const sel of ['#syncBtn', '#compBtn', '#asstBtn']) assert.equal(await visible(page, sel), true, sel);
    assert.equal(await visible(page, '#accBar .accblk'), true, 'the account bar shows inside a project');
    assert.equal(await visible(page, '#pagebar'), true);
    await page.click('#syncBtn');
    await page.waitForFunction(() => [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent === 'Up to date'));
    await page.click('#top .hname');
    await page.fill('#rnName', '  Harbour Tales — cut 2 ');
    await page.click('.modal button.primary');
    await page.waitForSelector('.modal', { state: 'detached' });
    assert.equal(await page.textContent('#top .hname'), 'Harbour Tales — cut 2');
    await settled(page);
    await shot(page, 'signin-project-header');
    await page.click('#top .hback');
    await page.waitForSelector('#top.hdash');
    assert.equal(await page.evaluate((pid) => S.projects.find((p) => p.id === pid).name, id), 'Harbour Tales — cut 2');
    assert.equal(await visible(page, '#accBar'), false);
    assert.deepEqual(app.pageErrors.map(String), []);
  } finally {
    await app.close();
  }
});

test('linking another account and changing the username', { skip }, async () => {
  const app = await openApp(browser, { server: demo.origin, timeScale: TIME_SCALE });
  const { page } = app;
  try {
    await ready(page);
    await signIn(page, 'niran', pw(demo, 'niran'));
    await page.evaluate(() => window.mergeAccountModal());
    await page.fill('#mgLogin', 'anan');
    await page.fill('#mgPass', 'wrong-password');
    await page.click('.modal button.primary');
    await page.waitForFunction(() => document.getElementById('mgErr').textContent);
    assert.equal(await page.textContent('#mgErr'), 'Wrong username or password');
    await page.fill('#mgPass', pw(demo, 'anan'));
    await page.click('.modal button.primary');
    await page.waitForSelector('.modal', { state: 'detached' });
    assert.ok((await toasts(page)).includes('Linked — Northwind Ads now shares this sign-in'));
    assert.deepEqual(await page.evaluate(() => S.myOrgs.map((o) => o.org).sort()), ['Lumen Pictures', 'Northwind Ads']);

    await page.evaluate(() => window.changeNickModal());
    assert.equal(await page.inputValue('#cnNick'), 'niran');
    await page.fill('#cnNick', 'niran.k');
    await page.click('.modal button.primary');
    await page.waitForSelector('.modal', { state: 'detached' });
    assert.ok((await toasts(page)).includes('You are now niran.k everywhere'));
    assert.equal(await page.textContent('#accChip b'), 'niran.k');
  } finally {
    await app.close();
  }
});

test('password reset: a mail to the support address, or to every contact', { skip }, async () => {
  const app = await openApp(browser, { server: demo.origin, timeScale: TIME_SCALE });
  const { page } = app;
  const ask = async (login) => {
    await page.fill('#liUser', login);
    await page.click('#formIn .link:has-text("Forgot password?")');
    assert.equal(await page.inputValue('#fgLogin'), login.trim());
    await page.click('.modal button.primary');
    await page.waitForSelector('.modal', { state: 'detached' });
    return page.evaluate(() => window.__hostOpened.at(-1));
  };
  try {
    await ready(page);
    await page.click('#formIn .link:has-text("Forgot password?")');
    await page.fill('#fgLogin', '');
    await page.click('.modal button.primary');
    assert.equal(await page.textContent('#fgErr'), 'Enter your username or email.');
    await page.click('.modal button.ghost');
    const mail = (link) => {
      const [to, query] = link.replace(/^mailto:/, '').split('?');
      const parts = Object.fromEntries(query.split('&').map((kv) => [kv.slice(0, kv.indexOf('=')), decodeURIComponent(kv.slice(kv.indexOf('=') + 1))]));
      return { to: decodeURIComponent(to), ...parts };
    };
    assert.deepEqual(mail(await ask('  nobody ')), {
      to: 'support@ostrandfilms.co',
      subject: 'Orvane password reset for nobody',
      body: 'Hi,\n\nI\'ve forgotten my Orvane password. My sign-in is "nobody" — could you send me a password reset link?\n\nThanks!',
    });
    assert.ok((await toasts(page)).includes('Opening an email to support@ostrandfilms.co'));
    assert.equal(mail(await ask('ploy')).to, 'mali@lumen.test,owner@ostrand.test');
    assert.ok((await toasts(page)).includes('Opening an email to mali@lumen.test'));
  } finally {
    await app.close();
  }
});

test('a raised minimum build shows the update overlay for good', { skip }, async () => {
  const gated = await startService({ demo: true, args: ['--min-build', '20990101'] });
  const app = await openApp(browser, { server: gated.origin, timeScale: TIME_SCALE });
  const { page } = app;
  try {
    await ready(page);
    await signIn(page, 'mali', pw(gated, 'mali'));
    await page.waitForSelector('#forceUpd');
    await page.keyboard.press('Escape');
    await page.mouse.click(30, 400);
    assert.equal(await visible(page, '#forceUpd'), true);
    assert.equal(await page.textContent('#forceUpd h2'), 'Update required');
    await shot(page, 'signin-update-required');
  } finally {
    await app.close();
    await gated.stop();
  }
});

const closedPort = () =>
  new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(`http://127.0.0.1:${port}`));
    });
  });

test('a stored token: forgotten when the service rejects it, kept while the service is down', { skip }, async () => {
  const rejected = await openApp(browser, { server: demo.origin, host: { token: 'not-a-session' } });
  try {
    await ready(rejected.page);
    assert.equal(await visible(rejected.page, '#auth'), true);
    assert.equal(await hostToken(rejected.page), null);
    assert.equal(await rejected.page.evaluate(() => window.API.token), null);
  } finally {
    await rejected.close();
  }
  const down = await closedPort();
  const offline = await openApp(browser, { server: down, host: { token: 'kept-token' } });
  try {
    await ready(offline.page);
    assert.equal(await visible(offline.page, '#auth'), true);
    assert.equal(await hostToken(offline.page), 'kept-token');
    assert.equal(await offline.page.evaluate(() => document.body.classList.contains('netdown')), true);
  } finally {
    await offline.close();
  }
});
