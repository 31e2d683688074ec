// Names made of markup, quotes and ampersands render inert on every page
// built so far: the dashboard (project and folder cards, heading, dialogs),
// the account block and menu, the usage page and a project's header. The page
// is served without a content policy, so an injected handler would really
// run: no dialog may open, no injected element may appear, and every name
// reads back exactly as typed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, shot, settled, startService, call, hasService, NO_SERVICE } from './harness.mjs';

const skip = hasService() ? false : NO_SERVICE;
const NAME = `<img src=x onerror=alert(1)> "Tom" & 'Jerry' &amp; </div>`;
// Usernames are at most 32 characters, without spaces.
const NICK = `<svg/onload=alert(2)>"&'`;

let browser;
let svc;
let token;
let pid;
let fid;
before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  svc = await startService();
  const reg = await call(svc.origin, 'POST', '/api/register', { orgName: NAME, nick: 'owner', email: 'owner@example.com', password: 'Secret-123' });
  assert.equal(reg.status, 200, JSON.stringify(reg.data));
  token = reg.data.token;
  const nick = await call(svc.origin, 'POST', '/api/me/nick', { nick: NICK }, token);
  assert.equal(nick.status, 200, JSON.stringify(nick.data));
  pid = (await call(svc.origin, 'POST', '/api/projects', { name: NAME, kind: 'film' }, token)).data.id;
  fid = (await call(svc.origin, 'POST', '/api/project-folders', { name: NAME }, token)).data.id;
  assert.ok(pid && fid);
});
after(async () => {
  if (browser) await browser.close();
  if (svc) await svc.stop();
});

test('hostile project, folder, organisation and user names render inert and read back as typed', { skip }, async () => {
  const app = await openApp(browser, { server: svc.origin, host: { token }, policy: '' });
  const { page } = app;
  const dialogs = [];
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    d.dismiss().catch(() => {});
  });
  const texts = (sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
  const value = (sel) => page.$eval(sel, (e) => e.value);
  const injected = () => page.evaluate(() => document.querySelectorAll('img[src="x"], [onerror], [onload]').length);
  try {
    await page.evaluate(() => window.ovBridgeReady);
    await page.waitForSelector('.pgrid .pcard[data-pid]');

    // Dashboard: cards, heading, account block.
    assert.deepEqual(await texts('.pcard[data-pid] .pname'), [NAME]);
    assert.deepEqual(await texts('.pfold .pname'), [NAME]);
    assert.equal((await texts('.bighead .bhsub'))[0], 'Every project and the balance are shared with ' + NAME);
    assert.deepEqual(await texts('#accChip .accwho b'), [NICK]);
    assert.deepEqual(await texts('#accChip .accwho span'), [NAME + ' · Manager']);
    await settled(page);
    await shot(page, 'hostile-dashboard');

    // The account menu.
    await page.click('#accChip');
    await page.waitForSelector('#accMenu.open');
    assert.deepEqual(await texts('#accMenu .amhead b'), [NICK]);
    assert.equal((await texts('#accMenu .amhead span'))[0], NAME + ' · Manager');
    await page.evaluate(() => closeAccMenu());

    // Rename dialogs carry the names in their fields' values.
    await page.evaluate((id) => renameProjectById(id), pid);
    assert.equal(await value('#rnProj'), NAME);
    assert.equal((await texts('.modal .s'))[0], 'Currently “' + NAME + '”.');
    await page.evaluate(() => closeModal());
    await page.evaluate((id) => pfAskRename(id), fid);
    assert.equal(await value('#pfName'), NAME);
    await page.evaluate(() => closeModal());

    // The usage page: heading and the by-project list.
    await page.evaluate(() => openUsage());
    await page.waitForSelector('.usage .uproj');
    assert.ok((await texts('.usage .bighead .bhsub'))[0].startsWith('Organisation Usage Log · all projects in ' + NAME + ' · '));
    assert.deepEqual(await texts('.usage .uproj .upname button.link'), [NAME]);
    await settled(page);
    await shot(page, 'hostile-usage');

    // A project's header: title, workspace tab and the rename dialog.
    await page.evaluate((id) => openProject(id), pid);
    await page.waitForSelector('#top.hgen .hname');
    assert.deepEqual(await texts('#top .hname'), [NAME]);
    const tabTitle = await page.$eval('#top .wtab', (e) => e.getAttribute('title'));
    assert.ok(tabTitle.startsWith(NAME + ' · '), tabTitle);
    await page.evaluate(() => askRename());
    assert.equal(await value('#rnName'), NAME);
    await settled(page);
    await shot(page, 'hostile-project');
    await page.evaluate(() => closeModal());

    // Give any injected image time to fail and fire its handler.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 200))));
    assert.equal(await injected(), 0);
    assert.deepEqual(dialogs, []);
    assert.deepEqual(app.pageErrors.map(String), []);
  } finally {
    await app.close();
  }
});
