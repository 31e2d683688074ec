// Wall benchmark in headless Chromium with the interface's own wall: a
// 5,000-item project against a 50-item one, built from service-shaped answers
// by the workspace's mapping (no service needed; pictures are one tiny inline
// image). Figures, each with its baseline measured in the same run:
//   - open to first wall paint: 5,000 items against 50 (target ≤ 1.5×);
//   - paging step p95 with 4,000+ tiles drawn against p95 with ≤ 300 drawn
//     (target ≤ 3×), and against wholesale replacement at 2,000+ tiles
//     (target ≥ 5× faster);
//   - a reload with nothing changed (parse, map, redraw) against the bare
//     JSON parse of the same answer (target ≤ 1.3×).
//   node bench/ui/wall.bench.mjs      (ORV_BUILD selects the build folder)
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
  const answer = (id, n) => ({
    id,
    name: 'Bench ' + n,
    created: '2026-01-01T00:00:00Z',
    entities: [],
    jobs: [],
    drafts: [],
    renders: [],
    assets: Array.from({ length: n }, (_, i) => ({
      id: id + 'a' + i,
      cat: 'other',
      eid: null,
      name: 'Picture ' + i,
      note: 'a prompt',
      refs: [],
      marks: i % 7 ? [] : [{ by: 'kim', color: 'red' }],
      removed: false,
      url: PIX,
      thumb: PIX,
      file: PIX,
      meta: { kind: 'image', model: 'Seedream 5', created: '2026-01-01T00:00:' + String(i).padStart(6, '0'), px: '2048x1152' },
      cost: 1.63,
    })),
  });
  const media = (p) => p || null;
  const host = document.getElementById('main');
  const layout = () => host.offsetHeight;
  const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
  const p95 = (xs) => xs.slice().sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];
  const timed = (fn) => {
    const t0 = performance.now();
    fn();
    layout();
    return performance.now() - t0;
  };
  const big = JSON.stringify(answer('big', 5000));
  const small = JSON.stringify(answer('small', 50));
  const openOnce = (text) => {
    S.pid = null;
    S.projects = [];
    renderMain();
    layout();
    return timed(() => {
      const p = putProject(mapProject(JSON.parse(text), null, media));
      S.pid = p.id;
      S.tab = 'other';
      S.wallLim = 30;
      renderMain();
    });
  };
  const opens = (text) => median(Array.from({ length: 9 }, () => openOnce(text)));
  const openBig = opens(big);
  const openSmall = opens(small);

  // Paging steps in three stretches of the 5,000-item wall: from the start,
  // from 2,000 drawn and from 4,000 drawn (each stretch ten steps).
  const stretch = (snappy, from) => {
    S.snappy = snappy;
    openOnce(big);
    S.wallLim = from;
    renderMain();
    layout();
    return Array.from({ length: 10 }, () => timed(() => growWall()));
  };
  const early = stretch(true, 30);
  const mid = stretch(true, 2000);
  const late = stretch(true, 4000);
  const whole = stretch(false, 2000);
  S.snappy = true;

  // A reload with nothing changed against the bare parse of the same answer.
  openOnce(big);
  const reload = median(Array.from({ length: 9 }, () => timed(() => {
    putProject(mapProject(JSON.parse(big), P(), media));
    renderMain();
  })));
  const parse = median(Array.from({ length: 9 }, () => timed(() => JSON.parse(big))));
  return { openBig, openSmall, earlyP95: p95(early), lateP95: p95(late), midP95: p95(mid), wholeP95: p95(whole), reload, parse, tiles: document.querySelectorAll('#wall .tile2').length };
});

await browser.close();
await docs.close();
const ms = (x) => x.toFixed(2).padStart(8) + ' ms';
const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) + '×' : '∞');
console.log('library wall, 5,000-item project');
console.log(`  open to first wall paint   5,000 items ${ms(r.openBig)}   50 items ${ms(r.openSmall)}   ${ratio(r.openBig, r.openSmall)}   (target ≤ 1.5×)`);
console.log(`  paging step p95            4,000+ drawn ${ms(r.lateP95)}   ≤ 300 drawn ${ms(r.earlyP95)}   ${ratio(r.lateP95, r.earlyP95)}   (target ≤ 3×)`);
console.log(`  paging step p95 at 2,000+  patched ${ms(r.midP95)}   wholesale ${ms(r.wholeP95)}   ${ratio(r.wholeP95, r.midP95)} faster   (target ≥ 5×)`);
console.log(`  reload, nothing changed    ${ms(r.reload)}   bare parse ${ms(r.parse)}   ${ratio(r.reload, r.parse)}   (target ≤ 1.3×; the request itself is not in either figure)`);
const ok = r.openBig / r.openSmall <= 1.5 && r.lateP95 / r.earlyP95 <= 3 && r.wholeP95 / r.midP95 >= 5 && r.reload / r.parse <= 1.3;
console.log(ok ? '  all targets met' : '  TARGET MISSED');
process.exitCode = ok ? 0 : 1;
