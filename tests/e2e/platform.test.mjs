// The platform console and the reports in Chromium against the real service:
// the owner connects, replaces and removes a key, creates an organisation
// invite that a new studio uses in a fresh context, grants it credits,
// revokes another invite, works the wait-list (an application sent through
// /apply with markup in every field stays text), changes an e-mail and makes
// a reset link; then the usage page's model panels, the CSV download, and a
// report opened through the host double is a PDF (no token reaches the
// browser). Screenshots: test-output/e2e/platform-*.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, shot, settled, toastSeen, startService, call, hasService, NO_SERVICE } from './harness.mjs';

const skip = hasService() ? false : NO_SERVICE;
let browser;
let svc;
before(async () => {
  browser = await launchBrowser();
  if (!hasService()) return;
  svc = await startService();
  await call(svc.origin, 'POST', '/api/register', { orgName: 'Ostrand Films', nick: 'owner', email: 'owner@example.com', password: 'Secret-123' });
});
after(async () => {
  await browser.close();
  if (svc) await svc.stop();
});

async function signedIn() {
  const app = await openApp(browser, { server: svc.origin, timeScale: 0.2 });
  const { page } = app;
  await page.waitForFunction(() => window.ovBridgeReady);
  await page.evaluate(() => window.ovBridgeReady);
  await page.fill('#liUser', 'owner');
  await page.fill('#liPass', 'Secret-123');
  await page.click('#btnLogin');
  await page.waitForSelector('#app:not([hidden])');
  return app;
}

async function console_(page) {
  await page.evaluate(() => openPlatform());
  await page.waitForSelector('.platform');
}

test('the owner runs the platform from the console', { skip }, async () => {
  const evil = '<img src=x onerror="window.hit=1">';
  const form = new URLSearchParams({ name: evil, email: 'eve@example.com', phone: evil, company: evil, ctype: evil, intention: evil });
  const applied = await fetch(svc.origin + '/apply', { method: 'POST', body: form });
  assert.equal(applied.status, 200);

  const app = await signedIn();
  const page = app.page;
  try {
    await console_(page);
    // Keys: connect, replace, remove.
    for (const [key, want] of [
      ['sk-live-AAAA00001111', 'connected · sk-l••••1111'],
      ['sk-live-BBBB00002222', 'connected · sk-l••••2222'],
    ]) {
      await page.fill('#key-openai', key);
      const ok = toastSeen(page, 'Connected');
      await page.click('[data-key="pk-openai"] button.primary');
      await ok;
      await page.waitForFunction((t) => document.querySelector('[data-key="pk-openai"]').textContent.includes(t), want);
      assert.equal(await page.inputValue('#key-openai'), '');
    }
    const removed = toastSeen(page, 'Key removed');
    await page.click('[data-key="pk-openai"] button.ghost');
    await removed;
    await page.waitForFunction(() => document.querySelector('[data-key="pk-openai"]').textContent.includes('not connected'));

    // An organisation invite, used by a new studio in a fresh context.
    const copied = toastSeen(page, 'Invite link copied — send it to the new organisation');
    await page.click('text=Create invite link');
    await page.waitForSelector('#oiLink');
    await copied;
    const link = await page.inputValue('#oiLink');
    assert.ok(link.startsWith(svc.origin + '/neworg/'), link);
    await page.click('.modal .rowend button');
    const outside = await browser.newContext();
    const studio = await outside.newPage();
    await studio.goto(link);
    await studio.fill('#orgName', 'Harbour ท่าเรือ');
    await studio.fill('#nick', 'hana');
    await studio.fill('#email', 'hana@example.com');
    await studio.fill('#password', 'harbour-pass');
    await studio.click('button[type=submit]');
    await studio.waitForSelector('text=Organisation created');
    await outside.close();

    // A second invite is revoked; the used one has no actions.
    await page.click('text=Create invite link');
    await page.waitForSelector('#oiLink');
    await page.click('.modal .rowend button');
    await console_(page);
    const revoked = toastSeen(page, 'Invite revoked');
    await page.click('tr[data-key^="oi-"] button.danger');
    await revoked;
    await page.waitForFunction(() => document.querySelectorAll('tr[data-key^="oi-"]').length === 1);
    assert.match(await page.textContent('tr[data-key^="oi-"] .chip'), /used · Harbour ท่าเรือ/);

    // Grant the new studio credits.
    const harbour = await page.$eval('tr[data-key^="po-"]:last-child', (tr) => tr.dataset.key.slice(3));
    await page.click(`tr[data-key="po-${harbour}"] button`);
    await page.fill('#grAmt', '1500');
    const granted = toastSeen(page, '฿1,500 granted');
    await page.click('.modal button.primary');
    await granted;
    await page.waitForFunction((id) => document.querySelector(`tr[data-key="po-${id}"]`).textContent.includes('฿1,500'), harbour);

    // The wait-list: markup stays text; mark the applicant invited.
    const row = page.locator('tr[data-key^="ap-"]');
    assert.equal(await row.locator('.pintent').textContent(), evil);
    assert.equal(await page.evaluate(() => window.hit), undefined);
    assert.equal(await page.locator('.platform img').count(), 0);
    await row.locator('button').click();
    await page.waitForFunction(() => document.querySelector('tr[data-key^="ap-"] .chip').textContent === 'invited');

    // E-mail: taken by someone else goes to the error line; a new one is saved.
    const hanaRow = page.locator('tr[data-key^="pu-"]', { hasText: 'hana' });
    await hanaRow.locator('text=Change email').click();
    await page.fill('#muEmail', 'owner@example.com');
    await page.click('.modal button.primary');
    await page.waitForFunction(() => document.getElementById('muErr').textContent !== '');
    await page.fill('#muEmail', 'hana@harbour.example');
    const updated = toastSeen(page, 'Email updated');
    await page.click('.modal button.primary');
    await updated;
    await page.waitForSelector('text=hana@harbour.example');

    // Reset link.
    await hanaRow.locator('text=Reset password').click();
    await page.waitForSelector('#muLink');
    const reset = await page.inputValue('#muLink');
    assert.ok(reset.startsWith(svc.origin + '/reset/'), reset);
    const resetCopied = toastSeen(page, 'Reset link copied');
    await page.click('.modal button.primary');
    await resetCopied;
    await page.waitForFunction(() => !document.querySelector('.modal'));
    await settled(page);
    await shot(page, 'platform-console');
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await shot(page, 'platform-console-end');

    // The platform report goes through the host, never to the browser with the token.
    await page.evaluate(() => callOpt('exportReport', 'platform'));
    await page.waitForFunction(() => (window.__viewedReports || []).length === 1);
    const viewed = await page.evaluate(() => window.__viewedReports[0]);
    assert.match(viewed.url, /\/api\/reports\/platform\.pdf\?t=/);
    assert.match(viewed.name, /^orvane-platform-\d{4}-\d{2}-\d{2}\.pdf$/);
    assert.deepEqual(await page.evaluate(() => window.__hostOpened), []);
    const pdf = await fetch(viewed.url);
    assert.equal(pdf.headers.get('content-type'), 'application/pdf');
    assert.equal(Buffer.from(await pdf.arrayBuffer()).subarray(0, 5).toString(), '%PDF-');
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test('the usage page: model panels, filter, CSV download', { skip }, async () => {
  const app = await signedIn();
  const page = app.page;
  try {
    // A ledger held in the page (the service meters real runs elsewhere).
    await page.evaluate(async () => {
      await openUsage();
      const models = ['gemini', 'chatgpt', 'seedance'];
      S.ledger = Array.from({ length: 75 }, (_, i) => ({
        id: 'l' + i,
        ts: '16 Aug, 11:' + String(i % 60).padStart(2, '0'),
        user: ['ann', 'bo', '=cmd'][i % 3],
        pname: i % 5 ? 'Night, "Shift"' : '—',
        model: models[i % 3],
        action: 'Run ' + i,
        qty: 1 + (i % 4),
        tokens: 100 * (1 + (i % 7)),
      }));
      S.spentTHB = S.ledger.reduce((s, e) => s + e.tokens, 0) / 100;
      ovCalcTokens();
      renderMain();
    });
    await page.waitForSelector('.adminpanels');
    await page.locator('.adminpanels').scrollIntoViewIfNeeded();
    await settled(page);
    await shot(page, 'platform-usage-panels');
    await page.click('.ltab:has-text("ChatGPT")');
    await page.waitForFunction(() => document.querySelector('.ltab.on').textContent.startsWith('ChatGPT'));
    assert.equal(await page.locator('.adminpanels .upanel').nth(1).locator('tbody tr').count(), 25);

    const [download] = await Promise.all([page.waitForEvent('download'), page.evaluate(() => exportLog())]);
    assert.equal(download.suggestedFilename(), 'orvane-model-usage.csv');
    const bytes = await (async () => {
      const chunks = [];
      for await (const c of await download.createReadStream()) chunks.push(c);
      return Buffer.concat(chunks).toString('utf8');
    })();
    assert.equal(bytes, await page.evaluate(() => csvText(S.ledger)));
    assert.equal(bytes.split('\n').length, 76);
    assert.match(bytes, /"'=cmd"/);
    await toastSeen(page, 'CSV exported · 75 rows');

    // The local report in Chromium: a blob download of the writer's bytes.
    const [pdf] = await Promise.all([page.waitForEvent('download'), page.evaluate(() => exportPDF())]);
    assert.match(pdf.suggestedFilename(), /^orvane-usage-\d{4}-\d{2}-\d{2}\.pdf$/);
    const chunks = [];
    for await (const c of await pdf.createReadStream()) chunks.push(c);
    const text = Buffer.concat(chunks).toString('latin1');
    assert.ok(text.startsWith('%PDF-1.4\n') && text.endsWith('%%EOF'));
    assert.ok(text.includes('(Orvane  Usage report) Tj'));
    assert.ok(text.includes('Run 0'), 'the recent activity rows');
  } finally {
    await app.close();
  }
});
