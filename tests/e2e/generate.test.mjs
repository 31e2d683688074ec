// Generation in headless Chromium against the service (rehearsal faults on,
// a small time scale): two stills in Characters from placeholders to
// pictures, with the status chip and a second signed-in page that sees the
// job arrive through the event stream; a clip from the "Generating…" tile to
// its poster; the failure trigger to "Why it failed" and Recreate; a reply
// lost after the service took the request; the credit bar and the usage page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openProjectAs, shot, startService, call, hasService, NO_SERVICE, settled } from './harness.mjs';

const skip = hasService() ? false : NO_SERVICE;
let browser;
let svc;
const pages = [];
before(async () => {
  if (skip) return;
  svc = await startService({ demo: true, args: ['--time-scale', '0.3', '--rehearse-faults'] });
  const token = async (login) => {
    const l = svc.logins.find((x) => x.login === login && x.org === 'Lumen Pictures');
    return (await call(svc.origin, 'POST', '/api/login', { login: l.login, password: l.password })).data.token;
  };
  browser = await launchBrowser();
  for (const login of ['mali', 'niran']) {
    const app = await openProjectAs(browser, { server: svc.origin, token: await token(login), name: 'Night Shift Pilot', timeScale: 0.2 });
    await logToasts(app.page);
    pages.push(app);
  }
});
after(async () => {
  for (const a of pages) await a.close();
  if (browser) await browser.close();
  if (svc) await svc.stop();
});

// Every toast the page shows is logged (they go after a short while at this
// time scale, so a screenshot in between must not make a test miss one).
async function logToasts(page) {
  await page.evaluate(() => {
    window.__toastLog = [];
    new MutationObserver((list) => {
      for (const m of list) for (const n of m.addedNodes) if (n.classList && n.classList.contains('toast')) window.__toastLog.push(n.textContent);
    }).observe(document.getElementById('toasts'), { childList: true });
  });
}
const toastSeen = (page, text, timeout = 20000) => page.waitForFunction((t) => window.__toastLog.includes(t), text, { timeout });

// Pictures (not placeholders or failures) of a section in the page's open project.
const pictures = (page, cat) => page.evaluate((c) => P().assets[c].filter((a) => a.img && !a.pending && !a.failed).length, cat);

// Types the prompt and presses Generate; answers the estimate shown when pressed.
async function generate(page, section, prompt, n) {
  await page.evaluate(
    ([s, count]) => {
      if (S.tab !== s) goSection(s);
      S.n = count;
      renderMain();
    },
    [section, n],
  );
  await page.fill('#pb-prompt', prompt);
  const cost = await page.evaluate(() => document.getElementById('pb-cost').textContent);
  await page.click('#pb-go');
  return cost;
}

test('two stills: placeholders, the chip, pictures with the toast, and a second page sees them', async (t) => {
  if (skip) return t.skip(skip);
  const [{ page }, { page: other }] = pages;
  await other.evaluate(() => goSection('characters'));
  const had = await pictures(page, 'characters');
  const spent = await page.evaluate(() => S.spentTHB);
  const bar = () => page.evaluate(() => document.getElementById('tkText').textContent);
  const barBefore = await bar();
  // The reply is held in the page (and its event stream closed, so no reload
  // replaces the local placeholders) while the placeholders, the chip and its
  // panel are looked at.
  await page.evaluate(() => {
    window._evAbort.abort();
    const own = window.genSend;
    const held = new Promise((r) => (window.__release = r));
    window.genSend = async (...a) => {
      const answer = await own(...a);
      if (a[0] === 'images') {
        await held;
        window.genSend = own;
      }
      return answer;
    };
  });
  const cost = await generate(page, 'characters', 'A night guard in a long rain coat', 2);
  await page.waitForFunction(() => document.querySelectorAll('#wall .tbusy').length >= 2);
  await page.waitForSelector('#genChip .gchip');
  await page.click('#genChip .gchip');
  await page.waitForSelector('#genPanel .gprow');
  assert.match(await page.textContent('#genPanel'), /2 images/);
  await settled(page);
  await shot(page, 'generate-placeholders-chip');
  await page.evaluate(() => {
    window.ovEventsOpen();
    window.__release();
  });
  await toastSeen(page, '2 images queued · ' + cost);
  await page.waitForFunction((n) => P().assets.characters.filter((a) => a.img && !a.pending && !a.failed).length === n, had + 2, { timeout: 30000 });
  await page.waitForFunction(() => !document.querySelector('#genChip .gchip'));
  assert.ok((await page.evaluate(() => S.spentTHB)) > spent, 'the spend took the charge');
  assert.notEqual(await bar(), barBefore, 'the credit bar shows it');
  // The other member's page hears of it through the event stream.
  await other.waitForFunction((n) => P().assets.characters.filter((a) => a.img && !a.pending && !a.failed).length === n, had + 2, { timeout: 20000 });

  // A run that lands after the reply is announced by the job poll.
  await page.waitForFunction(() => !P().jobs.length);
  await page.evaluate(() => (window.__toastLog.length = 0));
  await generate(page, 'characters', 'The guard checks the gate at midnight', 1);
  await toastSeen(page, 'Images ready', 30000);
  await page.waitForFunction((n) => P().assets.characters.filter((a) => a.img && !a.pending && !a.failed).length === n, had + 3, { timeout: 20000 });
});

test('a clip: "Generating…" tile, "Render complete", poster tile', async (t) => {
  if (skip) return t.skip(skip);
  const { page } = pages[0];
  await page.evaluate(() => {
    goSection('video');
    S.vdur = 4;
    S.vres = '480p';
  });
  await page.waitForSelector('#pb-prompt');
  const cost = await generate(page, 'video', 'A slow dolly along the harbour at night', 1);
  await toastSeen(page, '1 clip queued · ' + cost);
  const id = await page.evaluate(() => P().renders.find((r) => r.status === 'rendering' && !r.local).id);
  await page.waitForFunction((rid) => /Generating…/.test((document.querySelector(`#wall [data-vid="${rid}"]`) || {}).textContent || ''), id);
  await toastSeen(page, 'Render complete', 60000);
  await page.waitForFunction((rid) => !!document.querySelector(`#wall [data-vid="${rid}"] img.timg`), id);
  const r = await page.evaluate((rid) => P().renders.find((x) => x.id === rid), id);
  assert.equal(r.status, 'done');
  assert.ok(r.video && r.img);
});

test('the failure trigger: failed tile, "Why it failed", Recreate; the charge comes back', async (t) => {
  if (skip) return t.skip(skip);
  const { page } = pages[0];
  await page.evaluate(() => goSection('characters'));
  await page.waitForSelector('#pb-prompt');
  const known = await page.evaluate(() => P().assets.characters.filter((a) => a.failed).map((a) => a.id));
  const spent = await page.evaluate(() => S.spentTHB);
  const barText = await page.evaluate(() => document.getElementById('tkText').textContent);
  await generate(page, 'characters', 'A guard rehearse-fail by the gate', 1);
  await toastSeen(page, 'An image generation failed — the tile has the reason', 30000);
  const id = await page.evaluate((k) => P().assets.characters.find((a) => a.failed && !k.includes(a.id)).id, known);
  await page.click(`#wall [data-aid="${id}"]`);
  await page.waitForSelector('.faildlg .ferr');
  assert.equal(await page.textContent('.faildlg h3'), 'Why it failed');
  assert.match(await page.textContent('.faildlg .ferr'), /rehearsed failure/);
  await settled(page);
  await shot(page, 'generate-why-it-failed');
  await page.click('.faildlg button.primary');
  await toastSeen(page, 'Prompt and references loaded — press Generate');
  assert.equal(await page.inputValue('#pb-prompt'), '', 'a failed job records no prompt');
  // The refund brings the organisation's spend and its bar back.
  await page.waitForFunction((s) => Math.abs(S.spentTHB - s) < 0.005, spent, { timeout: 20000 });
  await page.waitForFunction((t) => document.getElementById('tkText').textContent === t, barText, { timeout: 20000 });
});

test('a lost reply for a request that went through: the toast and real placeholders, no failed tile', async (t) => {
  if (skip) return t.skip(skip);
  const { page } = pages[0];
  await page.evaluate(() => goSection('stills'));
  await page.waitForSelector('#pb-prompt');
  await page.route('**/generate/images', async (route) => {
    await route.fetch();
    await route.abort('connectionreset');
  });
  try {
    await generate(page, 'stills', 'Rain sheets across the loading dock', 1);
    await toastSeen(page, 'The reply got lost, but the request went through — the images are on their way');
    const items = await page.evaluate(() => P().assets.stills.filter((a) => a.local || a.failed || a.pending).map((a) => [a.id.split(':')[0], !!a.failed]));
    assert.ok(!items.some(([kind]) => kind === 'gen'), 'the local placeholders are gone');
    assert.ok(!items.some(([kind, failed]) => kind !== 'jobfail' && failed), 'nothing turned failed');
    await toastSeen(page, 'Images ready', 30000);
  } finally {
    await page.unroute('**/generate/images');
  }
});

test('the usage page shows the charges and the refund', async (t) => {
  if (skip) return t.skip(skip);
  const { page } = pages[0];
  await page.evaluate(() => openUsage());
  await page.waitForFunction(() => S.ledger.some((r) => r.action === 'Refund · failed images'));
  const rows = await page.evaluate(() => S.ledger.slice(0, 8).map((r) => r.action));
  assert.ok(rows.includes('Image generation') && rows.includes('Video render'), rows.join(', '));
});
