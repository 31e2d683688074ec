// The interface in headless Chromium under the app's content policy: the
// sign-in screen against the real service, the face, dialogs below the title
// strip, the indicators, the broken-image guard, a playing clip through a
// render, upload progress, the drawer's space and the version gate.
// Screenshots: test-output/e2e/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, shot, startService, hasService, NO_SERVICE, appPolicy, settled } from './harness.mjs';
import { startFixture } from '../ui/fixture-server.mjs';

let browser;
let svc;
let fx;
before(async () => {
  browser = await launchBrowser();
  fx = await startFixture();
  if (hasService()) svc = await startService();
});
after(async () => {
  await browser.close();
  await fx.close();
  if (svc) await svc.stop();
});

const started = (page) => page.evaluate(() => window.ovBridgeReady);

test('sign-in screen on a fresh service: first run offered, rehearsal named, no policy violations', { skip: hasService() ? false : NO_SERVICE }, async () => {
  const app = await openApp(browser, { server: svc.origin });
  const { page } = app;
  try {
    await started(page);
    assert.equal(await page.isVisible('#btnFirstRun'), true);
    assert.equal(await page.textContent('#wtitle .rehearsal'), 'rehearsal mode — no real generations');
    assert.equal(await page.textContent('#wtitle .alphatag'), 'Alpha 00.00.169');
    assert.equal(await page.textContent('#liErr'), '');
    // a request through the wrapper crosses origins under the policy
    const health = await page.evaluate(() => window.API.req('/api/health'));
    assert.equal(health.stub, true);
    const out = await page.evaluate(() => window.API.me().catch((e) => ({ status: e.status, message: e.message })));
    assert.equal(out.status, 401);
    await shot(page, 'signin-fresh');
    assert.deepEqual(app.violations, []);
    assert.deepEqual(app.pageErrors.map(String), []);
  } finally {
    await app.close();
  }
});

test('text is set in the light Inter face where Helvetica Neue is missing', async () => {
  const app = await openApp(browser, { server: fx.origin });
  const { page } = app;
  try {
    await started(page);
    const cdp = await app.context.newCDPSession(page);
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const doc = await cdp.send('DOM.getDocument');
    const fontOf = async (sel) => {
      const n = await cdp.send('DOM.querySelector', { nodeId: doc.root.nodeId, selector: sel });
      return (await cdp.send('CSS.getPlatformFontsForNode', { nodeId: n.nodeId })).fonts.map((f) => f.familyName);
    };
    assert.deepEqual(await fontOf('.authLine'), ['Inter Light']);
    assert.deepEqual(await fontOf('.authHead'), ['Inter Extra Light']);
    const style = await page.evaluate(() => {
      const cs = getComputedStyle(document.body);
      return [cs.fontSize, cs.fontWeight, getComputedStyle(document.documentElement).getPropertyValue('--bg').trim()];
    });
    assert.deepEqual(style, ['14px', '300', '#101114']);
  } finally {
    await app.close();
  }
});

test('a dialog never covers the title strip; the rescue dialog selects its text', async () => {
  const app = await openApp(browser, { server: fx.origin, host: null });
  const { page } = app;
  try {
    await started(page);
    await page.evaluate(() => window.copyText('Wide establishing shot, dusk, 35mm — "Harbour"'));
    await page.waitForSelector('#cpRescue');
    const box = await page.evaluate(() => {
      const r = document.querySelector('#modalHost .mask').getBoundingClientRect();
      const ta = document.getElementById('cpRescue');
      return { top: r.top, focused: document.activeElement === ta, sel: ta.selectionEnd - ta.selectionStart, len: ta.value.length };
    });
    assert.equal(box.top, 38);
    assert.equal(box.focused, true);
    assert.equal(box.sel, box.len);
    await settled(page);
    await shot(page, 'copy-rescue');
    await page.mouse.click(700, 20);
    assert.equal(await page.isVisible('#cpRescue'), true, 'a click on the title strip is not a click on the mask');
    await page.mouse.click(40, 600);
    assert.equal(await page.isVisible('#cpRescue'), false);
  } finally {
    await app.close();
  }
});

test('indicators: spinner after 350 ms, banner with the server host, upload pill', async () => {
  const app = await openApp(browser, { server: fx.origin });
  const { page } = app;
  try {
    await started(page);
    await page.evaluate(() => {
      window.__slow = window.API.req('/api/slow?ms=1500');
    });
    await page.waitForFunction(() => document.body.classList.contains('netbusy'));
    await settled(page);
    const busy = await page.evaluate(() => [document.body.classList.contains('netbusy'), getComputedStyle(document.getElementById('netDot')).opacity]);
    assert.equal(busy[0], true);
    await page.evaluate(() => {
      document.body.classList.add('netdown');
      document.getElementById('netBanner').textContent =
        'No connection to the server — check your internet. Orvane will recover as soon as it can reach 127.0.0.1.';
      window.ovUpPill.show('Preparing 2/3 — harbour-dusk-reference.png', 0.62);
    });
    await settled(page);
    await shot(page, 'indicators');
    const pill = await page.evaluate(() => {
      const r = document.getElementById('upPill').getBoundingClientRect();
      return { bottom: Math.round(innerHeight - r.bottom), bar: document.getElementById('upBar').style.width, pe: getComputedStyle(document.getElementById('upPill')).pointerEvents };
    });
    assert.equal(pill.bottom, 26);
    assert.equal(pill.bar, '62%');
    assert.equal(pill.pe, 'none');
    await page.evaluate(() => window.__slow);
    assert.equal(await page.evaluate(() => document.body.classList.contains('netbusy')), false);
  } finally {
    await app.close();
  }
});

test('uploads report progress up to the whole body', async () => {
  const app = await openApp(browser, { server: fx.origin });
  const { page } = app;
  try {
    await started(page);
    const r = await page.evaluate(async () => {
      const seen = [];
      const answer = await window.API.upload('p1', { name: 'big.png', base64: 'A'.repeat(3_000_000) }, (f) => seen.push(f));
      return { seen, bytes: answer.bytes };
    });
    assert.ok(r.seen.length >= 1);
    assert.equal(r.seen.at(-1), 1);
    assert.ok(r.seen.every((f, i) => i === 0 || f >= r.seen[i - 1]));
    assert.ok(r.bytes > 3_000_000);
  } finally {
    await app.close();
  }
});

test('a broken image gets the placeholder; a placeholder that fails too is left as it is', async () => {
  const app = await openApp(browser, { server: fx.origin });
  try {
    await started(app.page);
    await app.page.evaluate(() => {
      document.getElementById('auth').insertAdjacentHTML('afterbegin', '<img id="bi" src="/media/missing.png" style="width:320px;height:180px">');
    });
    await app.page.waitForFunction(() => document.getElementById('bi').dataset.fbk === '1');
    await app.page.waitForFunction(() => document.getElementById('bi').complete && document.getElementById('bi').naturalWidth === 320);
  } finally {
    await app.close();
  }
  // Under a policy that refuses data: images, the placeholder itself fails.
  const strict = appPolicy(fx.origin).replace(/img-src ([^;]*)data: /, 'img-src $1');
  const app2 = await openApp(browser, { server: fx.origin, policy: strict });
  try {
    await started(app2.page);
    const r = await app2.page.evaluate(async () => {
      let errors = 0;
      document.addEventListener('error', (e) => { if (e.target.id === 'bi') errors += 1; }, true);
      document.getElementById('auth').insertAdjacentHTML('afterbegin', '<img id="bi" src="/media/missing.png">');
      await new Promise((res) => setTimeout(res, 800));
      const img = document.getElementById('bi');
      return { errors, fbk: img.dataset.fbk, placeholder: img.src.startsWith('data:image/svg+xml') };
    });
    assert.deepEqual(r, { errors: 2, fbk: '1', placeholder: true });
  } finally {
    await app2.close();
  }
});

test('a clip playing in a wall tile keeps playing through renders', async () => {
  const app = await openApp(browser, { server: fx.origin });
  const { page } = app;
  try {
    await started(page);
    const r = await page.evaluate(async () => {
      S.projects = [{ id: 'p1', name: 'Harbour', kind: 'film' }];
      window.__label = 'one';
      window.viewDash = () => `<div class="wall"><div class="tile2" data-aid="a1"><span class="lbl">${esc(window.__label)}</span></div><div class="tile2" data-aid="a2"></div></div>`;
      renderMain();
      // a live player, mounted after render as the wall does
      const c = document.createElement('canvas');
      c.width = 64;
      c.height = 36;
      const g = c.getContext('2d');
      let hue = 0;
      setInterval(() => { g.fillStyle = `hsl(${(hue += 20) % 360},60%,50%)`; g.fillRect(0, 0, 64, 36); }, 30);
      const v = document.createElement('video');
      v.className = 'tilevid';
      v.muted = true;
      v.srcObject = c.captureStream(30);
      document.querySelector('[data-aid="a1"]').appendChild(v);
      await v.play();
      await new Promise((res) => setTimeout(res, 300));
      const t0 = v.currentTime;
      window.__label = 'two';
      renderMain();
      window.viewDash = () => `<div class="wall"><div class="tile2" data-aid="a2"></div><div class="tile2" data-aid="a1"><span class="lbl">three</span></div></div>`;
      renderMain();
      await new Promise((res) => setTimeout(res, 300));
      const same = document.querySelector('[data-aid="a1"] video.tilevid') === v;
      return { same, paused: v.paused, advanced: v.currentTime > t0, label: document.querySelector('[data-aid="a1"] .lbl').textContent };
    });
    assert.deepEqual(r, { same: true, paused: false, advanced: true, label: 'three' });
  } finally {
    await app.close();
  }
});

test('the assistant drawer takes min(430 px, 42%) at the right, none on the stage', async () => {
  for (const width of [1440, 1100]) {
    const app = await openApp(browser, { server: fx.origin, viewport: { width, height: 900 } });
    const { page } = app;
    try {
      await started(page);
      // The drawer's slide is switched off so each step measures its end state.
      await page.addStyleTag({ content: '#main, #dock { transition: none !important; }' });
      const step = async (src) => {
        await page.evaluate(src);
        await settled(page);
        return page.evaluate(() => document.getElementById('main').getBoundingClientRect().width);
      };
      const full = await step(`document.getElementById('app').hidden = false; S.projects = [{ id: 'p1', name: 'Harbour', kind: 'film' }]; renderMain();`);
      const open = await step(`S.pid = 'p1'; renderMain();`);
      if (width === 1440) await shot(page, 'drawer-open');
      const closed = await step(`S.dockOpen = false; renderMain();`);
      const stage = await step(`S.dockOpen = true; S.appMode = 'stage'; renderMain();`);
      assert.equal(Math.round(full - open), Math.round(Math.min(430, width * 0.42)), 'width ' + width);
      assert.equal(closed, full);
      assert.equal(stage, full);
    } finally {
      await app.close();
    }
  }
});

test('the version gate covers the window', async () => {
  const app = await openApp(browser, { server: fx.origin });
  const { page } = app;
  try {
    await started(page);
    await page.evaluate(() => window.ovCheckMinBuild({ minBuild: 20270101 }));
    await settled(page);
    await shot(page, 'version-gate');
    const top = await page.evaluate(() => document.elementFromPoint(700, 20).closest('#forceUpd') !== null);
    assert.equal(top, true);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#forceUpd'), true);
  } finally {
    await app.close();
  }
});
