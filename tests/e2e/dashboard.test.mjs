// The dashboard and the Usage & cost pages in headless Chromium against the
// real service with its demo platform: create, rename, file a project into a
// folder by dragging, delete the folder, open a project, and the usage pages
// with the demo's figures. Screenshots: test-output/e2e/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, shot, startService, call, hasService, NO_SERVICE, settled } from './harness.mjs';

const skip = hasService() ? false : NO_SERVICE;
let browser;
let svc;
before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  svc = await startService({ demo: true });
});
after(async () => {
  if (browser) await browser.close();
  if (svc) await svc.stop();
});

async function signIn(login, org) {
  const l = svc.logins.find((x) => x.login === login && x.org === org);
  const r = await call(svc.origin, 'POST', '/api/login', { login: l.login, password: l.password });
  return r.data.token;
}

// Opens the app and enters it with the token: the signed-in user's money
// figures, the registry, the project list and the ledger, then the dashboard.
async function enter(token, viewport) {
  const app = await openApp(browser, { server: svc.origin, viewport });
  const { page } = app;
  await page.evaluate(() => window.ovBridgeReady);
  await page.evaluate(async (tok) => {
    window.API.token = tok;
    const me = await window.API.me();
    Object.assign(S, {
      me: me.user.nick,
      user: me.user.nick,
      myRole: me.user.role,
      isMasterFlag: !!me.user.isMaster,
      spentTHB: me.org.spentTHB,
      balanceTHB: me.org.balanceTHB,
      markup: me.org.markup,
      fx: { rate: me.fx.rate, date: me.fx.day, source: me.fx.source, live: me.fx.live, checked: '09:30' },
    });
    S.org.name = me.org.name;
    for (const k of ['gemini', 'openai', 'seedance']) S.org.keys[k] = me.org.keys[k].connected ? me.org.keys[k].masked || 'set' : '';
    ovCalcTokens();
    await ovLoadModels();
    await ovLoadProjects();
    await ovLoadLedger();
    if (typeof window.openProject !== 'function') {
      window.__opened = [];
      window.openProject = (id) => window.__opened.push(id);
    }
    document.getElementById('auth').hidden = true;
    document.getElementById('app').hidden = false;
    renderHeader();
    renderMain();
  }, token);
  return app;
}

const listed = async (token) => (await call(svc.origin, 'GET', '/api/projects', undefined, token)).data;

test('dashboard: create, rename, drag into a folder, delete the folder, open a project', { skip }, async () => {
  const token = await signIn('mali', 'Lumen Pictures');
  const app = await enter(token);
  const { page } = app;
  try {
    await page.waitForSelector('.pgrid .pcard');
    assert.deepEqual(await page.$$eval('.pfold .pname', (e) => e.map((x) => x.textContent)), ['Client work', 'Archive']);
    await settled(page);
    await shot(page, 'dashboard');

    // create a project through the dialog
    await page.click('.bhrow button.primary');
    await page.waitForSelector('#npName');
    await page.click('.npk[data-k="game"]');
    await page.fill('#npName', 'Lantern Festival');
    await settled(page);
    await shot(page, 'dashboard-new-project');
    await page.press('#npName', 'Enter');
    await page.waitForFunction(() => S.projects.some((p) => p.name === 'Lantern Festival'));
    const made = (await listed(token)).find((p) => p.name === 'Lantern Festival');
    assert.equal(made.kind, 'game');
    // back on the dashboard (opening it was the routing's part)
    await page.evaluate(async () => {
      if (typeof goDash === 'function') await goDash();
      S.pid = null;
      renderHeader();
      renderMain();
    });

    // rename it from its card's menu
    const card = `.pcard[data-pid="${made.id}"]`;
    await page.click(card, { button: 'right' });
    await page.waitForSelector('#ctxMenu.open');
    await shot(page, 'dashboard-project-menu');
    await page.click('#ctxMenu .ctxi:has-text("Rename")');
    await page.fill('#rnProj', 'Lantern Festival Teaser');
    await page.click('#modalHost button.primary');
    await page.waitForFunction((id) => S.projects.find((p) => p.id === id).name === 'Lantern Festival Teaser', made.id);
    assert.equal((await listed(token)).find((p) => p.id === made.id).name, 'Lantern Festival Teaser');

    // drag the card onto the "Archive" folder card
    const archive = await page.$eval('.pfold:nth-child(2)', (e) => e.getAttribute('data-key'));
    await page.dragAndDrop(card, `.pfold[data-key="${archive}"]`);
    await page.waitForFunction((id) => !!S.projects.find((p) => p.id === id).folderId, made.id);
    const archiveId = archive.slice(2);
    assert.equal((await listed(token)).find((p) => p.id === made.id).folderId, archiveId);
    assert.equal(await page.$(card), null, 'no longer at the top level');
    assert.equal(await page.textContent(`.pfold[data-key="${archive}"] .pline`), '1 project — drag projects here');

    // open the folder, then delete it from its menu: the project comes back
    await page.click(`.pfold[data-key="${archive}"]`);
    await page.waitForSelector(card);
    assert.equal(await page.textContent('h1.bh'), 'Archive');
    await shot(page, 'dashboard-folder');
    await page.click('.bhrow button:has-text("All projects")');
    await page.click(`.pfold[data-key="${archive}"]`, { button: 'right' });
    await page.click('#ctxMenu .ctxi.danger');
    await page.waitForSelector(card);
    assert.equal((await listed(token)).find((p) => p.id === made.id).folderId, null);
    const folders = (await call(svc.origin, 'GET', '/api/project-folders', undefined, token)).data;
    assert.deepEqual(folders.map((f) => f.name), ['Client work']);

    // a double-click opens the project
    await page.dblclick(card);
    await page.waitForFunction((id) => (window.__opened || []).includes(id) || S.pid === id, made.id);

    assert.deepEqual(app.violations, []);
    assert.deepEqual(app.pageErrors.map(String), []);
  } finally {
    await app.close();
  }
});

test('usage pages with the demo figures, organisation-wide and for one project', { skip }, async () => {
  const token = await signIn('mali', 'Lumen Pictures');
  const app = await enter(token, { width: 1440, height: 2300 });
  const { page } = app;
  try {
    await page.evaluate(() => {
      S.showUsage = true;
      renderHeader();
      renderMain();
    });
    await page.waitForSelector('.usage .ufig');
    const me = (await call(svc.origin, 'GET', '/api/me', undefined, token)).data;
    const total = await page.textContent('.ufig .ufval');
    assert.equal(total.replace(/,/g, ''), String(Math.round(me.org.spentTHB * 100)));
    assert.equal(await page.$$eval('.uproj', (e) => e.length), await page.evaluate(() => S.projects.length));
    assert.ok((await page.$$eval('.urow', (e) => e.length)) === 8);
    // bars: video in its own gradient, the widest as wide as its track
    const widths = await page.$$eval('.urow .urbar i', (e) => e.map((i) => i.getBoundingClientRect().width / i.parentElement.getBoundingClientRect().width));
    assert.ok(Math.abs(widths[0] - 1) < 0.01);
    await settled(page);
    await shot(page, 'usage-organisation');

    await page.evaluate(() => {
      const p = S.projects.find((x) => x.name === 'Night Shift Pilot');
      S.showUsage = false;
      document.getElementById('main').innerHTML = '<div class="wrap">' + viewUsage(p) + '</div>';
    });
    assert.equal(await page.textContent('h1.bh'), 'Project Usage Log');
    assert.equal(await page.$('.uproj'), null);
    await shot(page, 'usage-project');
    assert.deepEqual(app.violations, []);
    assert.deepEqual(app.pageErrors.map(String), []);
  } finally {
    await app.close();
  }
});
