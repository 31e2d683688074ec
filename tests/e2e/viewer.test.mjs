// The item viewer, the clip players and the right-click menus in headless
// Chromium against the service and its demo library: wall players near the
// view (never more than 10), opening a clip by double-click and playing it
// with sound, stepping with the arrow keys, scrubbing, the window-filling
// mode and Esc, the refused-autoplay path (logged, then muted playback),
// every menu kind and its placement near the window's corner.
// Screenshots: test-output/e2e/viewer-*.png and menu-*.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS, openApp, shot, startService, call, hasService, NO_SERVICE, settled } from './harness.mjs';

const skip = hasService() ? false : NO_SERVICE;
let svc;
let token;
const browsers = [];

async function browserWith(policy) {
  const b = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: [...CHROMIUM_ARGS, '--autoplay-policy=' + policy] });
  browsers.push(b);
  return b;
}

before(async () => {
  if (skip) return;
  svc = await startService({ demo: true, args: ['--time-scale', '0', '--seed-large', '8:14'] });
  const mali = svc.logins.find((l) => l.login === 'mali');
  token = (await call(svc.origin, 'POST', '/api/login', { login: mali.login, password: mali.password })).data.token;
});
after(async () => {
  for (const b of browsers) await b.close();
  if (svc) await svc.stop();
});

// Opens the large project's Video section, recording the lines sent to the service log.
async function openVideo(browser) {
  const app = await openApp(browser, { server: svc.origin, host: { token }, timeScale: 0.2 });
  const { page } = app;
  app.logLines = [];
  await page.route('**/api/log', (route) => {
    try {
      app.logLines.push(JSON.parse(route.request().postData() || '{}').msg);
    } catch (e) {
      /* not a log line */
    }
    return route.continue();
  });
  await page.evaluate(() => window.ovBridgeReady);
  await page.waitForFunction(() => S.projects.some((p) => p.name === 'Large Library') && !document.getElementById('app').hidden);
  await page.evaluate(async () => openProject(S.projects.find((x) => x.name === 'Large Library').id));
  await page.waitForSelector('#wall');
  await page.evaluate(() => goSection('video'));
  await page.waitForFunction(() => document.querySelectorAll('#wall .tile2.tclip video.tilevid[data-clip]').length > 0);
  return app;
}

// Waits for a condition on the test's side (the recorded log lines).
async function until(fn, what, ms = 10000) {
  const end = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const livePlayers = (page) => page.evaluate(() => document.querySelectorAll('video[data-clip]').length);

test('wall players, the viewer on a clip: sound, arrows, scrub, window-filling mode, Esc', { skip }, async () => {
  const browser = await browserWith('no-user-gesture-required');
  const app = await openVideo(browser);
  const { page } = app;
  try {
    await until(() => app.logLines.some((l) => /^project open \(v.+ build .+\) · 14 clips$/.test(l)), 'the project-open line');
    // Scrolling the whole wall never makes more than 10 players.
    let most = await livePlayers(page);
    for (let y = 0; y < 6; y++) {
      await page.mouse.move(700, 500);
      await page.mouse.wheel(0, 400);
      await page.waitForTimeout(60);
      most = Math.max(most, await livePlayers(page));
    }
    assert.ok(most <= 10, 'players: ' + most);
    await page.evaluate(() => {
      for (let n = document.getElementById('wall'); n; n = n.parentElement) if (n.scrollTop > 0) n.scrollTop = 0;
      document.scrollingElement.scrollTop = 0;
    });

    // The warm chip reports, then clears.
    await page.waitForFunction(() => /Clips ready|^$/.test(document.getElementById('warmChip').textContent), null, { timeout: 30000 });

    const first = await page.$('#wall .tile2.tclip[data-vid]');
    const id = await first.getAttribute('data-vid');
    await first.dblclick();
    await page.waitForSelector('#viewer #vEl');
    assert.equal(await page.$eval('#vEl', (v) => v.getAttribute('data-clip')), id);
    await page.waitForFunction(() => document.getElementById('vEl').currentTime > 0.4, null, { timeout: 20000 });
    const played = await page.$eval('#vEl', (v) => ({ muted: v.muted, volume: v.volume, paused: v.paused }));
    assert.deepEqual(played, { muted: false, volume: 1, paused: false });
    assert.match(await page.$eval('#vTime', (e) => e.textContent), /^0:0\d \/ 0:0\d$/);
    assert.equal(await page.$eval('.vstat', (e) => e.textContent), '● Ready');
    assert.ok(await livePlayers(page) <= 10);
    await shot(page, 'viewer-clip');

    // Arrows step through the wall's clips and wrap around.
    const order = await page.evaluate(() => navList(P(), viewItem()).map((x) => x.id));
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction((want) => S.view.id === want, order[1]);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.waitForFunction((want) => S.view.id === want, order[order.length - 1]);
    await page.waitForFunction(() => document.getElementById('vEl').readyState >= 1);

    // Scrub: a click seeks to the pointer's fraction, dragging follows the pointer.
    const bar = await page.$eval('#vScrub', (b) => {
      const r = b.getBoundingClientRect();
      return { x: r.left, y: r.top + r.height / 2, w: r.width };
    });
    await page.evaluate(() => document.getElementById('vEl').pause());
    const d = await page.$eval('#vEl', (v) => v.duration);
    await page.mouse.click(bar.x + bar.w * 0.75, bar.y);
    assert.ok(Math.abs((await page.$eval('#vEl', (v) => v.currentTime)) - d * 0.75) < 0.15);
    await page.mouse.move(bar.x + bar.w * 0.2, bar.y);
    await page.mouse.down();
    await page.mouse.move(bar.x + bar.w * 0.5, bar.y + 40, { steps: 4 });
    assert.ok(Math.abs((await page.$eval('#vEl', (v) => v.currentTime)) - d * 0.5) < 0.15, 'the captured pointer keeps seeking off the bar');
    await page.mouse.up();
    await page.waitForFunction(() => /^0:0\d \/ 0:0\d$/.test(document.getElementById('vTime').textContent));

    // Mute dims the button; the sound stays off for play until unmuted.
    await page.click('#vMuteBtn');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('vMuteBtn')).opacity === '0.35');
    await page.click('#vPlayBtn');
    assert.equal(await page.$eval('#vEl', (v) => v.muted), true);
    await page.click('#vMuteBtn');

    // Native full screen refused: the viewer fills the window; Esc leaves that mode only.
    await page.evaluate(() => {
      Element.prototype.requestFullscreen = () => Promise.reject(new Error('refused'));
    });
    await page.click('#vFsBtn');
    await page.waitForSelector('#viewer.vfill');
    const box = await page.$eval('#vStage', (s) => s.getBoundingClientRect().toJSON());
    assert.ok(box.width > 1300 && box.top < 5, JSON.stringify(box));
    await settled(page);
    await shot(page, 'viewer-fill');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('#viewer.vfill') && document.getElementById('viewer'));
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('viewer') && S.view === null);
    // Given back: paused, on its tile (or parked), never more than 10.
    assert.ok(await livePlayers(page) <= 10);
    assert.equal(await page.evaluate(() => [...document.querySelectorAll('video[data-clip]')].some((v) => !v.paused && !v.loop)), false);

    // A clip whose file cannot be had: only logged, with its id and no address or token.
    const broken = await page.evaluate(() => {
      const pooled = new Set([...document.querySelectorAll('video[data-clip]')].map((v) => v.getAttribute('data-clip')));
      const r = P().renders.find((x) => x.status === 'done' && !pooled.has(x.id));
      return { id: r.id, path: new URL(r.video).pathname };
    });
    await page.route((u) => u.pathname === broken.path, (route) => route.fulfill({ status: 200, contentType: 'video/mp4', body: 'not a clip' }));
    await page.evaluate((x) => openLight('video', x), broken.id);
    await until(() => app.logLines.some((l) => l.startsWith('media error ') && l.endsWith(' clip ' + broken.id)), 'the media error line');
    const line = app.logLines.find((l) => l.startsWith('media error '));
    assert.ok(!/https?:|[?&]t=\w/.test(line), line);
    assert.ok(await page.$('#viewer'), 'the viewer stays open');
    await page.keyboard.press('Escape');
    assert.deepEqual(app.pageErrors.map(String), []);
  } finally {
    await app.close();
  }
});

test('refused autoplay: logged, retried muted and playing; the play button brings the sound', { skip }, async () => {
  const browser = await browserWith('user-gesture-required');
  const app = await openVideo(browser);
  const { page } = app;
  try {
    // Every playwright evaluation counts as a user gesture, so the page opens
    // the viewer by itself after a reload, before anything is evaluated in it.
    await page.addInitScript(() => {
      const tick = setInterval(() => {
        try {
          if (typeof S === 'undefined' || !S.projects.length || document.getElementById('app').hidden) return;
          if (!S.pid && !window.__opening) {
            window.__opening = 1;
            openProject(S.projects.find((x) => x.name === 'Large Library').id).then(() => goSection('video'));
            return;
          }
          const t = document.querySelector('#wall .tile2.tclip[data-vid]');
          if (S.tab === 'video' && t && !S.view) {
            clearInterval(tick);
            openLight('video', t.getAttribute('data-vid'));
          }
        } catch (e) {
          /* not ready yet */
        }
      }, 150);
    });
    app.logLines.length = 0;
    await page.reload();
    await until(() => app.logLines.some((l) => /^autoplay refused \(NotAllowedError\) — retrying muted$/.test(l)), 'the refused-autoplay line', 30000);
    await page.waitForFunction(() => document.getElementById('vEl') && (document.getElementById('vEl').currentTime > 0.3 || document.getElementById('vEl').ended), null, { timeout: 20000 });
    const st = await page.$eval('#vEl', (v) => ({ muted: v.muted, paused: v.paused, ended: v.ended, t: v.currentTime }));
    console.log('after the refused autoplay: ' + JSON.stringify(st));
    // The sound came back at once; an engine that would stop the clip for that keeps it muted and playing.
    assert.ok(st.t > 0.3, JSON.stringify(st));
    assert.ok(!st.muted || !st.paused || st.ended, JSON.stringify(st));
    assert.ok(!app.logLines.some((l) => /muted autoplay refused too/.test(l)));
    await settled(page);
    await shot(page, 'viewer-autoplay-muted');
    await page.evaluate(() => document.getElementById('vEl').pause());
    await page.click('#vPlayBtn');
    await page.waitForFunction(() => !document.getElementById('vEl').paused && !document.getElementById('vEl').muted);
    assert.ok(!app.logLines.some((l) => /token|[?&]t=[^&\s]/.test(l)), 'no token in the log lines');
  } finally {
    await app.close();
  }
});

// Labels of the open menu.
const menuLabels = (page) => page.$$eval('#ctxMenu.open .ctxi span, #ctxMenu.open .ctxlbl', (s) => s.map((x) => x.textContent));

test('every menu kind on screen, placement near the corner, the viewer on an image', { skip }, async () => {
  const browser = await browserWith('no-user-gesture-required');
  const app = await openVideo(browser);
  const { page } = app;
  const right = async (sel, name, pos) => {
    await page.click(sel, { button: 'right', position: pos });
    await page.waitForSelector('#ctxMenu.open');
    await settled(page);
    await shot(page, 'menu-' + name);
    return menuLabels(page);
  };
  try {
    assert.deepEqual((await right('#wall .tile2.tclip[data-vid]', 'clip')).slice(0, 3), ['Open', 'Recreate', 'Use as reference']);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#ctxMenu.open', { state: 'detached' }).catch(() => {});
    assert.equal(await page.$('#ctxMenu.open'), null);

    // Three selected: the batch menu.
    const tiles = await page.$$('#wall .tile2.tclip[data-vid]');
    await tiles[0].click();
    await tiles[1].click({ modifiers: ['Control'] });
    await tiles[2].click({ modifiers: ['Control'] });
    const batch = await right('#wall .tile2.tclip.sel', 'batch');
    assert.deepEqual(batch, ['Use 3 as references', 'Export 3 items', 'Marker', 'Move 3 to…', 'Move 3 to Trash', 'Clear selection']);
    await page.click('#ctxMenu .ctxi:last-child');
    assert.equal(await page.evaluate(() => S.sel.size), 0);

    assert.deepEqual(await right('#rail .rrow[data-key="r-characters"]', 'rail'), ['Open Characters', 'New character', 'New folder', 'Import media here']);
    await page.mouse.click(5, 400);
    // Empty wall space in Video.
    // (dispatched on the wall itself, at the window's bottom-right corner)
    await page.$eval('#wall', (w) => w.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: innerWidth - 3, clientY: innerHeight - 3 })));
    await page.waitForSelector('#ctxMenu.open');
    assert.deepEqual(await menuLabels(page), ['New scene', 'Import media']);
    await shot(page, 'menu-wall');
    // Near the bottom-right corner the menu stays 10 px inside the window.
    const vp = page.viewportSize();
    const m = await page.$eval('#ctxMenu', (e) => e.getBoundingClientRect().toJSON());
    assert.ok(m.right <= vp.width - 10 && m.bottom <= vp.height - 10 && m.left >= 10, JSON.stringify(m));
    await page.keyboard.press('Escape');

    // A scene row, then an image in the viewer with its stage menu.
    await page.evaluate(() => goSection(allAssets(P()).find((a) => a.img && !a.eid && !a.removed && !a.draft).cat));
    await page.waitForSelector('#wall .tile2[data-aid]');
    const img = await page.$eval('#wall .tile2[data-aid]', (t) => t.getAttribute('data-aid'));
    const tileMenu = await right('#wall .tile2[data-aid]', 'tile');
    assert.equal(tileMenu[0], 'Open');
    assert.ok(tileMenu.includes('Marker') && tileMenu.at(-1) === 'Move to Trash');
    await page.keyboard.press('Escape');
    await page.dblclick('#wall .tile2[data-aid="' + img + '"]');
    await page.waitForSelector('#viewer .vimg');
    await page.waitForFunction(() => document.querySelector('#viewer .vimg').complete);
    await settled(page);
    await shot(page, 'viewer-image');
    const stage = await right('#vStage', 'viewer');
    assert.deepEqual(stage.slice(0, 3), ['Edit image', 'Copy image', 'Save As…']);
    assert.equal(stage.at(-1), 'Move to Trash');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => S.view === null);
    assert.deepEqual(app.pageErrors.map(String), []);
  } finally {
    await app.close();
  }
});
