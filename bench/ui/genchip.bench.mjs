// Status chip benchmark in headless Chromium with the interface's own code
// (no service needed): one tick of the chip (updGenChip) on a project of
// 2,000 pictures with 50 tasks in progress (clips rendering, uploads, job
// placeholders) against the same project with 1 task, with the panel closed
// and open. Target ≤ 2×.
//   node bench/ui/genchip.bench.mjs      (ORV_BUILD selects the build folder)
import { launchBrowser, serveDocs, appPolicy } from '../../tests/e2e/harness.mjs';

const browser = await launchBrowser();
const docs = await serveDocs({ policy: appPolicy('http://127.0.0.1:8787') });
const page = await browser.newPage({ viewport: { width: 1440, height: 940 } });
await page.goto(docs.origin + '/');
await page.waitForFunction(() => typeof updGenChip === 'function');

const r = await page.evaluate(() => {
  document.getElementById('auth').hidden = true;
  document.getElementById('app').hidden = false;
  const PIX = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
  const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
  const open = (tasks) => {
    const assets = Array.from({ length: 2000 }, (_, i) => ({ id: 'a' + i, cat: 'stills', name: 'Picture ' + i, url: PIX, thumb: PIX, meta: { kind: 'image', created: '2026-01-01' } }));
    const p = mapProject({ id: 'p' + tasks, name: 'Bench', entities: [], assets, renders: [], jobs: [], drafts: [] }, null, (x) => x);
    // Tasks: clips rendering, uploads and job placeholders in a 2:1:2 mix.
    for (let i = 0; i < tasks; i += 1) {
      if (i % 5 < 2) p.renders.push({ id: 'r' + i, name: 'Shot ' + i, status: 'rendering', marks: [], meta: {} });
      else if (i % 5 === 2) p.assets.other.push({ id: 'up:' + i, uploading: true, name: 'clip' + i + '.mp4' });
      else p.assets.stills.push({ id: 'job:j' + i + ':0', cat: 'stills', pending: true, qd: i % 2 === 0 });
    }
    S.projects = [p];
    S.pid = p.id;
    S.tab = 'stills';
    renderMain();
  };
  const ticks = (panel) => {
    const existing = document.getElementById('genPanel');
    if (existing) existing.remove();
    if (panel) toggleGenPanel();
    const times = [];
    // Each sample is 50 ticks (the page's clock is coarse), each followed by a layout.
    for (let round = 0; round < 60; round += 1) {
      const t0 = performance.now();
      for (let k = 0; k < 50; k += 1) {
        updGenChip();
        document.getElementById('chrome').offsetHeight;
      }
      times.push((performance.now() - t0) / 50);
    }
    return median(times);
  };
  const out = {};
  for (const tasks of [1, 50]) {
    open(tasks);
    out['closed' + tasks] = ticks(false);
    out['open' + tasks] = ticks(true);
  }
  return out;
});
const ms = (x) => (x * 1000).toFixed(1) + ' µs';
console.log(`status chip tick, panel closed: 50 tasks ${ms(r.closed50)}, 1 task ${ms(r.closed1)} → ${(r.closed50 / r.closed1).toFixed(2)}× (target ≤ 2×)`);
console.log(`status chip tick, panel open:   50 tasks ${ms(r.open50)}, 1 task ${ms(r.open1)} → ${(r.open50 / r.open1).toFixed(2)}× (target ≤ 2×)`);
await page.close();
await browser.close();
await docs.close();
