// Clip-player pool benchmark in headless Chromium against the service with
// a 300-clip project: scroll the whole Video wall sampling the number of live
// players (never above 10), the renderer's memory at the end against the same
// wall with tile players switched off (posters only), and the viewer's open
// to first frame of a warmed clip against a cold one, all in one run.
//   node bench/ui/pool.bench.mjs      (ORV_BUILD selects the build folder)
import { readFileSync } from 'node:fs';
import { launchBrowser, openApp, startService, call } from '../../tests/e2e/harness.mjs';

const CLIPS = 300;
const MEM_TARGET = 1.5;
const OPEN_TARGET = 0.25;

const svc = await startService({ demo: true, args: ['--time-scale', '0', '--seed-large', '0:' + CLIPS] });
const mali = svc.logins.find((l) => l.login === 'mali');
const token = (await call(svc.origin, 'POST', '/api/login', { login: mali.login, password: mali.password })).data.token;
const browser = await launchBrowser();

// Resident memory of the browser's renderer processes (one app open at a time), in MiB.
async function rendererMiB() {
  const cdp = await browser.newBrowserCDPSession();
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  await cdp.detach();
  let kib = 0;
  for (const p of processInfo.filter((x) => x.type === 'renderer')) {
    try {
      const m = /VmRSS:\s+(\d+)/.exec(readFileSync('/proc/' + p.id + '/status', 'utf8'));
      if (m) kib += Number(m[1]);
    } catch (e) {
      /* the process ended */
    }
  }
  return kib / 1024;
}

async function wall(players) {
  const app = await openApp(browser, { server: svc.origin, host: { token } });
  const { page } = app;
  await page.evaluate(() => window.ovBridgeReady);
  await page.waitForFunction(() => S.projects.some((p) => p.name === 'Large Library') && !document.getElementById('app').hidden);
  // The nearest ancestor of the wall that scrolls.
  await page.evaluate(() => {
    window.wallScroller = () => {
      for (let n = document.getElementById('wall').parentElement; n; n = n.parentElement) {
        const o = getComputedStyle(n).overflowY;
        if ((o === 'auto' || o === 'scroll') && n.scrollHeight > n.clientHeight) return n;
      }
      return document.scrollingElement;
    };
  });
  if (!players) await page.evaluate(() => (window.mountTileVids = () => {}));
  await page.evaluate(async () => openProject(S.projects.find((x) => x.name === 'Large Library').id));
  await page.waitForSelector('#wall');
  await page.evaluate(() => goSection('video'));
  await page.waitForSelector('#wall .tile2.tclip');
  let most = 0;
  // Scroll to the end of the wall (it grows while scrolling), sampling the players.
  for (let i = 0; i < 400; i++) {
    const done = await page.evaluate(() => {
      const sc = wallScroller();
      sc.scrollBy(0, 500);
      return !document.getElementById('wallMore') && sc.scrollTop + sc.clientHeight >= sc.scrollHeight - 2;
    });
    await page.waitForTimeout(40);
    most = Math.max(most, await page.evaluate(() => document.querySelectorAll('video[data-clip]').length));
    if (done) break;
  }
  await page.waitForTimeout(1500);
  const mem = await rendererMiB();
  return { app, page, most, mem };
}

// Time from opening the viewer until the clip shows a frame and plays (the
// player has a decoded frame and its "playing" event came).
function openToFrame(page, id) {
  return page.evaluate(
    (x) =>
      new Promise((resolve) => {
        const t0 = performance.now();
        openLight('video', x);
        const v = document.getElementById('vEl');
        const done = () => {
          if (v.readyState < 2) return;
          const ms = performance.now() - t0;
          closeViewer();
          resolve(ms);
        };
        v.addEventListener('playing', done, { once: true });
      }),
    id,
  );
}

const off = await wall(false);
await off.app.close();
const on = await wall(true);
const page = on.page;
// Warmed: a clip whose wall player has data. Cold: one that never had a player.
const warmId = await page.evaluate(async () => {
  wallScroller().scrollTo(0, 0);
  await new Promise((r) => setTimeout(r, 1500));
  const v = [...document.querySelectorAll('#wall video.tilevid[data-clip]')].find((x) => x.readyState >= 2);
  return v && v.getAttribute('data-clip');
});
const coldIds = await page.evaluate(() => {
  const pooled = new Set([...document.querySelectorAll('video[data-clip]')].map((v) => v.getAttribute('data-clip')));
  return P()
    .renders.filter((r) => r.status === 'done' && !r.removed && !pooled.has(r.id))
    .slice(-8)
    .map((r) => r.id);
});
// The page's first playback with sound sets up audio output once: not timed.
await openToFrame(page, coldIds.pop());
const warm = [];
const cold = [];
for (let i = 0; i < 7; i++) {
  warm.push(await openToFrame(page, warmId));
  cold.push(await openToFrame(page, coldIds[i]));
}
const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
const mw = median(warm);
const mc = median(cold);
console.log(`pool: ${CLIPS}-clip Video wall scrolled to the end: most live players ${on.most} (limit 10) ${on.most <= 10 ? 'OK' : 'OVER'}`);
console.log(`pool: renderer memory with tile players ${on.mem.toFixed(1)} MiB, posters only ${off.mem.toFixed(1)} MiB, ratio ${(on.mem / off.mem).toFixed(2)}x (target <= ${MEM_TARGET}x) ${on.mem / off.mem <= MEM_TARGET ? 'OK' : 'OVER'}`);
console.log(`pool: viewer open to first frame, warmed ${mw.toFixed(1)} ms, cold ${mc.toFixed(1)} ms, ratio ${(mw / mc).toFixed(2)}x (target <= ${OPEN_TARGET}x) ${mw / mc <= OPEN_TARGET ? 'OK' : 'OVER'}`);
await on.app.close();
await browser.close();
await svc.stop();
