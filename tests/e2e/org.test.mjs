// The organisation page in Chromium against the real service: inviting a
// member who redeems the link in a fresh context, quota and role changes,
// removal, a password-reset link used in another page, and buying credits
// through the stand-in checkout page opened in a second page (the "system
// browser" the open-URL double drives), with the dialog and after "Hide",
// while a second signed-in client's bars follow the live 'credits' event.
// Screenshots: test-output/e2e/org-*.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, shot, settled, toastSeen, startService, call, hasService, NO_SERVICE } from './harness.mjs';

const skip = hasService() ? false : NO_SERVICE;
const TIME_SCALE = 0.2;
let browser;
let svc;
let owner;
before(async () => {
  browser = await launchBrowser();
  if (!hasService()) return;
  svc = await startService();
  owner = { login: 'owner', password: 'Secret-123' };
  await call(svc.origin, 'POST', '/api/register', { orgName: 'Ostrand Films', nick: 'owner', email: 'owner@example.com', password: owner.password });
});
after(async () => {
  await browser.close();
  if (svc) await svc.stop();
});


async function signedInApp(login, password) {
  const app = await openApp(browser, { server: svc.origin, timeScale: TIME_SCALE });
  const { page } = app;
  await page.waitForFunction(() => window.ovBridgeReady);
  await page.evaluate(() => window.ovBridgeReady);
  await page.fill('#liUser', login);
  await page.fill('#liPass', password);
  await page.click('#btnLogin');
  await page.waitForSelector('#app:not([hidden])');
  return app;
}

async function openOrgPage(page) {
  await page.evaluate(() => openOrg());
  await page.waitForSelector('tr[data-key^="m-"]');
}

test('invite, redeem in a fresh context, change quota and role, reset a password, remove', { skip }, async () => {
  const boss = await signedInApp(owner.login, owner.password);
  const fresh = await openApp(browser, { server: svc.origin, timeScale: TIME_SCALE });
  const outside = await browser.newContext();
  try {
    const page = boss.page;
    await openOrgPage(page);
    await page.click('.bighead button.primary');
    await page.fill('#ivNick', 'niran');
    await page.fill('#ivQuota', '120');
    await page.click('.modal button.primary');
    await page.waitForSelector('#ivLink');
    await settled(page);
    await shot(page, 'org-invite-link');
    const link = await page.inputValue('#ivLink');
    assert.ok(link.startsWith(svc.origin + '/join/'), link);
    await page.click('.modal .rowend button');

    // The member redeems the link from the sign-in card of a fresh client.
    const m = fresh.page;
    await m.waitForFunction(() => window.ovBridgeReady);
    await m.click('text=Have an invite link? Redeem it');
    await m.fill('#rdLink', link);
    await m.click('.modal button.primary');
    await m.fill('#jnMail', 'niran@example.com');
    await m.fill('#jnPass', 'niran-pass-1');
    const welcomed = toastSeen(m, 'Welcome aboard');
    await m.click('.modal button.primary');
    await m.waitForSelector('#app:not([hidden])');
    await welcomed;

    // Quota and role from the manager's table.
    await openOrgPage(page);
    const id = await page.$eval('tr[data-key^="m-"]:last-child', (tr) => tr.dataset.key.slice(2));
    await page.fill('#q-' + id, '300');
    await page.click(`tr[data-key="m-${id}"] button:has-text("Change quota")`);
    await page.waitForFunction((mid) => S.org.members.find((x) => x.id === mid).quota === 300, id);
    await page.click(`tr[data-key="m-${id}"] button:has-text("Make manager")`);
    await page.waitForFunction((mid) => S.org.members.find((x) => x.id === mid).role === 'manager', id);
    await page.click(`tr[data-key="m-${id}"] button:has-text("Make member")`);
    await page.waitForFunction((mid) => S.org.members.find((x) => x.id === mid).role === 'member', id);

    // A reset link, used in another browser, ends the member's sessions.
    await page.click(`tr[data-key="m-${id}"] button:has-text("Reset password")`);
    const reset = await page.inputValue('#rlLink');
    const tab = await outside.newPage();
    await tab.goto(reset);
    await tab.fill('#password', 'niran-pass-2');
    await tab.fill('#again', 'niran-pass-2');
    await tab.click('button[type=submit]');
    await tab.waitForSelector('text=Password changed');
    const memberToken = await m.evaluate(() => API.token);
    assert.equal((await call(svc.origin, 'GET', '/api/me', undefined, memberToken)).status, 401);
    assert.equal((await call(svc.origin, 'POST', '/api/login', { login: 'niran', password: 'niran-pass-2' })).status, 200);
    await page.click('.modal .rowend button.ghost');

    // Removal asks first, then the member leaves the table.
    await page.click(`tr[data-key="m-${id}"] button:has-text("Remove")`);
    const revoked = toastSeen(page, 'Access revoked');
    await page.click('.modal button.danger');
    await revoked;
    assert.equal(await page.evaluate((mid) => S.org.members.some((x) => x.id === mid), id), false);

    // The page under each lens of the platform owner.
    for (const lens of ['owner', 'manager', 'member']) {
      await page.evaluate((l) => {
        S.viewAs = l;
        renderMain();
      }, lens);
      await settled(page);
      await shot(page, 'org-page-' + lens);
    }
    await page.evaluate(() => {
      S.viewAs = 'owner';
      renderMain();
    });
  } finally {
    await outside.close();
    await fresh.close();
    await boss.close();
  }
});

test('buying credits: pay in the second page, then Hide and pay; another client follows', { skip }, async () => {
  const boss = await signedInApp(owner.login, owner.password);
  const second = await signedInApp(owner.login, owner.password);
  const browserCtx = await browser.newContext();
  try {
    const page = boss.page;
    await openOrgPage(page);
    const before = await second.page.evaluate(() => S.balanceTHB);

    const payIn = async (expectUrl) => {
      await page.waitForFunction(() => window.__hostOpened && window.__hostOpened.length > 0);
      const url = await page.evaluate(() => window.__hostOpened.shift());
      assert.ok(url.startsWith(expectUrl), url);
      const tab = await browserCtx.newPage();
      await tab.goto(url);
      await tab.waitForSelector('text=Pay');
      return tab;
    };

    await page.click('.pack[data-key="pk-500"] button');
    await page.click('.modal button.primary');
    const tab = await payIn(svc.origin + '/pay/checkout/');
    await page.waitForSelector('text=Waiting for your payment');
    await shot(page, 'org-waiting');
    await shot(tab, 'org-checkout');
    await tab.click('button:has-text("Pay")');
    await tab.waitForSelector('text=Payment received — you can return to Orvane');
    await page.waitForSelector('text=Payment received', { timeout: 15000 });
    assert.match(await page.textContent('.modal'), /฿500 of credits added — your balance is now ฿500\./);
    await page.click('.modal button.primary');

    // The second client's bars move on the live event.
    await second.page.waitForFunction((b) => S.balanceTHB >= b + 500, before, { timeout: 15000 });

    // Hide, then pay: the quiet loop credits it with a toast and no dialog.
    await page.click('.pack[data-key="pk-1000"] button');
    await page.click('.modal button.primary');
    const tab2 = await payIn(svc.origin + '/pay/checkout/');
    await page.waitForSelector('text=Waiting for your payment');
    await page.click('.modal button:has-text("Hide")');
    assert.equal(await page.evaluate(() => S._payWait), null);
    await tab2.click('button:has-text("Pay")');
    await page.waitForFunction(
      () => [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent === 'Payment received — credits added'),
      null,
      { timeout: 20000 },
    );
    assert.equal(await page.$('.modal'), null);
    await page.waitForFunction(() => S.receipts.length === 2);
    assert.deepEqual(
      await page.evaluate(() => S.receipts.map((r) => [r.thb, r.method])),
      [
        [1000, 'Dev gateway'],
        [500, 'Dev gateway'],
      ],
    );
  } finally {
    await browserCtx.close();
    await second.close();
    await boss.close();
  }
});
