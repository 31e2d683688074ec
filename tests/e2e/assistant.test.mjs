// The prompt assistant in headless Chromium against the service and its demo
// library: the drawer's introduction, a request with its typing dots and the
// card typing itself out, "Use prompt" and "Copy" (also a copy the pasteboard
// refuses), the video tab's shot, the composer's Assistant button, Thai notes
// and the credit figures moving by one reply. Screenshots of the drawer in
// English and Thai are saved under test-output/e2e.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, toastSeen, shot, startService, call, hasService, NO_SERVICE, settled } from './harness.mjs';

const skip = hasService() ? false : NO_SERVICE;
const INTRO = 'Character prompts. Describe who they are — the white four-section character-sheet layout is added automatically when you generate, so we focus on identity, wardrobe and face.';
let browser;
let svc;
let token;
before(async () => {
  if (skip) return;
  svc = await startService({ demo: true, args: ['--time-scale', '0.05'] });
  const l = svc.logins.find((x) => x.login === 'mali' && x.org === 'Lumen Pictures');
  token = (await call(svc.origin, 'POST', '/api/login', { login: l.login, password: l.password })).data.token;
  browser = await launchBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (svc) await svc.stop();
});

async function openPilot(host = {}) {
  const app = await openApp(browser, { server: svc.origin, host: { token, ...host }, timeScale: 1 });
  const { page } = app;
  await page.evaluate(() => window.ovBridgeReady);
  await page.waitForFunction(() => S.projects.length > 0 && !document.getElementById('app').hidden);
  await page.evaluate(() => openProject(S.projects.find((x) => x.name === 'Night Shift Pilot').id));
  await page.waitForSelector('#wall');
  return app;
}

// Holds the service's answers to the assistant until release() (the requests are recorded).
async function holdReplies(page) {
  const held = [];
  const bodies = [];
  await page.route('**/api/assistant', (route) => {
    bodies.push(route.request().postDataJSON());
    held.push(route);
  });
  return {
    bodies,
    async release() {
      while (held.length) await held.shift().continue();
    },
  };
}

async function ask(page, text) {
  await page.fill('#chatIn', text);
  await page.press('#chatIn', 'Enter');
}

const lastCard = (page) =>
  page.evaluate(() => {
    const cards = document.querySelectorAll('#chatLog .dkptext');
    return cards.length ? cards[cards.length - 1].textContent : null;
  });
const lastPrompt = (page) => page.evaluate(() => curChat().filter((m) => m.prompt).slice(-1)[0].prompt);

test('Characters: introduction, dots, a card that types, Use prompt, Copy, one reply charged', async (t) => {
  if (skip) return t.skip(skip);
  const app = await openPilot();
  const { page } = app;
  try {
    await page.evaluate(() => goSection('characters'));
    await page.waitForFunction((intro) => document.querySelector('#chatLog .dkmsg')?.textContent === intro, INTRO);
    const spentBefore = await page.evaluate(() => S.spentTHB);

    const hold = await holdReplies(page);
    await ask(page, 'An old night-market cook with burn scars on his forearms, apron and a knife roll');
    await page.waitForSelector('#chatLog .typing .wdots');
    assert.equal(await page.$eval('#chatSend', (b) => b.disabled), true);
    await hold.release();
    await page.waitForFunction(() => {
      const c = [...document.querySelectorAll('#chatLog .dkptext')].pop();
      return c && c.textContent.length > 20;
    });
    const partial = await lastCard(page);
    const prompt = await lastPrompt(page);
    assert.ok(partial.length < prompt.length, 'the card is still typing');
    assert.ok(prompt.startsWith('Character: An old night-market cook'), prompt);
    assert.equal(await page.$('#chatLog .typing'), null);
    await shot(page, 'assistant-typing-en');
    await page.waitForFunction(() => curChat().slice(-1)[0].typed === true);
    assert.equal(await lastCard(page), prompt);
    await settled(page);
    await shot(page, 'assistant-en');

    // The charge: one reply at the prompt price with the margin.
    await page.waitForFunction((before) => Math.abs(S.spentTHB - before - 0.28) < 1e-9, spentBefore);

    await page.click('#chatLog .dkcard button:has-text("Use prompt")');
    await toastSeen(page, 'Dropped into Characters');
    assert.equal(await page.$eval('#pb-prompt', (ta) => ta.value), prompt);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pb-prompt');

    await page.click('#chatLog .dkcard button:has-text("Copy")');
    await toastSeen(page, 'Prompt copied');
    assert.equal(await page.evaluate(() => window.__copied), prompt);

    // During a brush edit the Edit tab comes first; afterwards the tab list is as before.
    const tabs = () => page.$$eval('#dockTabs .dktab', (bs) => bs.map((b) => b.textContent));
    const before = await tabs();
    await page.evaluate(() => {
      S.editId = P().assets.characters.find((a) => a.img && !a.removed).id;
      callOpt('setChatTab', 'edit');
    });
    assert.deepEqual(await tabs(), ['Edit', ...before]);
    assert.equal(await page.$eval('#dockSub', (e) => e.textContent), '· Edit · Night Shift Pilot');
    await page.evaluate(() => {
      S.editId = null;
      callOpt('setChatTab', 'characters');
    });
    assert.deepEqual(await tabs(), before);
    assert.equal(await page.evaluate(() => curChat().filter((m) => m.prompt).length), 1, 'the Character thread is kept');
  } finally {
    await app.close();
  }
});

test('a copy the pasteboard refuses is reported, not claimed', async (t) => {
  if (skip) return t.skip(skip);
  const app = await openPilot({ copy: 'refuse' });
  const { page } = app;
  try {
    await page.evaluate(() => goSection('props'));
    await ask(page, 'A dented brass lantern');
    await page.waitForSelector('#chatLog .dkcard');
    await page.click('#chatLog .dkcard button:has-text("Copy")');
    await page.waitForSelector('#cpRescue');
    assert.equal(await page.$eval('#cpRescue', (ta) => ta.value), await lastPrompt(page));
    const toasts = await page.evaluate(() => [...document.querySelectorAll('#toasts .toast')].map((e) => e.textContent));
    assert.ok(!toasts.includes('Prompt copied'), toasts.join(' | '));
  } finally {
    await app.close();
  }
});

test('Video with a clip attached sends the shot; the Assistant button hands over the typed prompt; Thai notes', async (t) => {
  if (skip) return t.skip(skip);
  const app = await openPilot();
  const { page } = app;
  try {
    const bodies = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/api/assistant')) bodies.push(r.postDataJSON());
    });
    await page.evaluate(() => {
      goSection('video');
      const clip = P().renders.find((r) => r.status === 'done' && r.orig && !r.draft && !r.removed);
      toggleAssetRef('video', clip.id);
    });
    await page.waitForSelector('#dockRefs .dkchip');
    await ask(page, 'A slow dolly along the stalls as the rain starts');
    await page.waitForFunction(() => curChat().some((m) => m.prompt));
    const body = bodies.pop();
    assert.equal(body.section, 'video');
    assert.ok(body.shot && body.shot.dur > 0 && body.shot.ratio && body.shot.model, JSON.stringify(body.shot));
    assert.equal(body.refIds.length, 1);
    const prompt = await lastPrompt(page);
    for (const part of ['Duration: ' + body.shot.dur + ' seconds', 'Aspect ratio: ' + body.shot.ratio, 'Model: ' + body.shot.model, 'References: ']) {
      assert.ok(prompt.includes(part), part + ' in ' + prompt);
    }

    // The composer's Assistant button on Props.
    await page.evaluate(() => goSection('props'));
    await page.fill('#pb-prompt', 'a rusted tiffin carrier');
    await page.click('#pbBar button[title="Ask the Assistant to help with this prompt"]');
    await page.waitForFunction(() => S.chatTab === 'props' && curChat().some((m) => m.prompt));
    const handed = bodies.pop();
    assert.equal(handed.section, 'props');
    assert.deepEqual(handed.messages.slice(-1), [{ role: 'user', content: 'a rusted tiffin carrier' }]);

    // Thai replies; prompts stay English.
    await page.click('#asstLangBtn');
    assert.equal(await page.$eval('#asstLangBtn', (b) => b.textContent), 'ไทย');
    await page.evaluate(() => goSection('characters'));
    await ask(page, 'ผู้หญิง ยืน ริม แม่น้ำ ตอนเย็น');
    await page.waitForFunction(() => curChat().some((m) => m.prompt));
    const reply = await page.evaluate(() => curChat().slice(-1)[0]);
    assert.match(reply.text, /[\u0E00-\u0E7F]/);
    assert.doesNotMatch(reply.prompt, /[\u0E00-\u0E7F]/);
    await page.waitForFunction(() => curChat().slice(-1)[0].tw > 30);
    await shot(page, 'assistant-typing-th');
    await page.waitForFunction(() => curChat().slice(-1)[0].typed === true);
    await settled(page);
    await shot(page, 'assistant-th');
  } finally {
    await app.close();
  }
});
