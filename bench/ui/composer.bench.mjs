// Composer benchmark in headless Chromium with the interface's own code (no
// service needed; pictures are one tiny inline image). Figures, each with its
// baseline measured in the same run:
//   - a keystroke in a prompt holding mentions (atWatch and mentionSync) with
//     500 linkable elements against 5 (target ≤ 3×);
//   - a composer control change (image model, quality, count, video
//     duration) on a 5,000-item wall against a 50-item wall (target ≤ 1.2×:
//     the wall is not redrawn).
//   node bench/ui/composer.bench.mjs      (ORV_BUILD selects the build folder)
import { launchBrowser, serveDocs, appPolicy } from '../../tests/e2e/harness.mjs';

const browser = await launchBrowser();
const docs = await serveDocs({ policy: appPolicy('http://127.0.0.1:8787') });
const page = await browser.newPage({ viewport: { width: 1440, height: 940 } });
await page.goto(docs.origin + '/');
await page.waitForFunction(() => typeof mapProject === 'function');

const r = await page.evaluate(() => {
  document.getElementById('auth').hidden = true;
  document.getElementById('app').hidden = false;
  const PIX = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
  const answer = (id, pictures, elements) => {
    const entities = Array.from({ length: elements }, (_, i) => ({ id: id + 'e' + i, name: 'Person' + i, category: 'characters', cover: id + 'c' + i }));
    const covers = entities.map((e, i) => ({ id: id + 'c' + i, cat: 'characters', eid: e.id, name: 'c' + i, url: PIX, thumb: PIX, meta: { kind: 'image', created: '2026-01-01' } }));
    const assets = Array.from({ length: pictures }, (_, i) => ({ id: id + 'a' + i, cat: 'stills', eid: null, name: 'Picture ' + i, url: PIX, thumb: PIX, meta: { kind: 'image', created: '2026-01-01T00:00:' + String(i).padStart(6, '0') } }));
    return { id, name: id, entities, assets: [...covers, ...assets], renders: [], jobs: [], drafts: [] };
  };
  const open = (raw) => {
    S.projects = [mapProject(raw, null, (p) => p)];
    S.pid = raw.id;
    S.tab = 'stills';
    S.eid = null;
    S.wallLim = 1e9;
    renderMain();
    document.getElementById('main').offsetHeight;
  };
  const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];

  // Keystrokes: the prompt mentions three elements and the caret sits after a fresh "@Pers".
  const keystrokes = (elements) => {
    open(answer('m' + elements, 20, elements));
    const ta = document.getElementById('pb-prompt');
    const base = '@Person1 walks with @Person2 and @Person3 towards ';
    const times = [];
    for (let round = 0; round < 60; round += 1) {
      const t0 = performance.now();
      for (const q of ['@P', '@Pe', '@Per', '@Pers', '@Perso']) {
        ta.value = base + q;
        ta.setSelectionRange(ta.value.length, ta.value.length);
        pbInput(ta);
      }
      times.push((performance.now() - t0) / 5);
    }
    atClose();
    return median(times);
  };
  const m500 = keystrokes(500);
  const m5 = keystrokes(5);

  // Control changes, each followed by a layout of the page.
  const controls = (pictures) => {
    open(answer('w' + pictures, pictures, 3));
    const host = document.getElementById('main');
    const times = [];
    const models = Object.keys(imgCaps());
    for (let round = 0; round < 40; round += 1) {
      const t0 = performance.now();
      setIModel(models[round % models.length]);
      setIQ(icap(S.imodel).q[0]);
      bumpN(round % 2 ? 1 : -1);
      host.offsetHeight;
      times.push(performance.now() - t0);
    }
    S.tab = 'video';
    renderMain();
    for (let round = 0; round < 40; round += 1) {
      const t0 = performance.now();
      setVDur(4 + (round % 10));
      setVRes(round % 2 ? '720p' : '1080p');
      host.offsetHeight;
      times.push(performance.now() - t0);
    }
    return median(times);
  };
  const c5000 = controls(5000);
  const c50 = controls(50);
  return { m500, m5, c5000, c50 };
});

const f = (ms) => ms.toFixed(3) + ' ms';
console.log(`mention keystroke: ${f(r.m500)} with 500 elements, ${f(r.m5)} with 5 — ratio ${(r.m500 / r.m5).toFixed(2)}× (target ≤ 3×)`);
console.log(`control change: ${f(r.c5000)} on a 5,000-item wall, ${f(r.c50)} on 50 — ratio ${(r.c5000 / r.c50).toFixed(2)}× (target ≤ 1.2×)`);
await page.close();
await browser.close();
await docs.close();
