// Render benchmark: a wall of 5,000 keyed tiles in headless Chromium, painted
// by the interface's own setHTML (in-place patching) against wholesale
// replacement (innerHTML) in the same run. Each figure is the median time of
// the operation plus the style and layout it causes.
//   node bench/ui/render.bench.mjs      (ORV_BUILD selects the build folder)
import { launchBrowser, serveDocs, appPolicy } from '../../tests/e2e/harness.mjs';

const TILES = 5000;
const RUNS = 21;

const browser = await launchBrowser();
const docs = await serveDocs({ policy: appPolicy('http://127.0.0.1:8787') });
const page = await browser.newPage({ viewport: { width: 1440, height: 940 } });
await page.goto(docs.origin + '/');
await page.waitForFunction(() => typeof setHTML === 'function');

const result = await page.evaluate(
  ({ TILES, RUNS }) => {
    document.getElementById('auth').hidden = true;
    document.getElementById('app').hidden = false;
    const tile = (i, label) =>
      `<div class="tile2" data-aid="a${i}"><div class="pad"></div>` +
      `<div class="tcap"><span class="tname">${esc(label || 'Harbour at dusk ' + i)}</span>` +
      `<span class="tmeta">Seedream 5 · 2K · 16:9</span>${ic('heart')}</div></div>`;
    const wall = (order, changed) =>
      '<div class="wall" style="display:grid;grid-template-columns:repeat(auto-fill,minmax(var(--tilew),1fr));gap:8px">' +
      order.map((i) => tile(i, i === changed ? 'Renamed tile ' + i : null)).join('') +
      '</div>';
    const ids = Array.from({ length: TILES }, (_, i) => i);
    const base = wall(ids);
    const oneA = wall(ids, 2500);
    const oneB = wall(ids, 2501);
    const shuffled = ids.slice();
    for (let i = shuffled.length - 1; i > 0; i--) {
      const j = (i * 7919 + 13) % (i + 1);
      [shuffled[i], shuffled[j]] = [shuffled[j], shuffled[i]];
    }
    const reordered = wall(shuffled);

    const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
    const host = document.getElementById('main');
    const settle = () => host.offsetHeight;
    const time = (fn, withLayout) => {
      const t0 = performance.now();
      fn();
      if (withLayout) settle();
      return performance.now() - t0;
    };
    // Runs `op(k)` RUNS times after `prep(k)` and answers the median
    // (with the style and layout it causes unless `scriptOnly`).
    const measure = (prep, op, scriptOnly) => {
      const xs = [];
      for (let k = 0; k < RUNS; k++) {
        prep(k);
        settle();
        xs.push(time(() => op(k), !scriptOnly));
      }
      return median(xs);
    };
    const patched = (m) => setHTML(host, m);
    const wholesale = (m) => {
      host.innerHTML = m;
    };
    const reset = (m) => {
      host.innerHTML = '';
      host._ovHTML = undefined;
      setHTML(host, m);
    };

    const out = {};
    // unchanged re-render: the same page painted again, from a separate but
    // equal markup text (as a view builds anew), made before the clock starts
    reset(base);
    const again = (' ' + base).slice(1);
    out.unchangedPatch = measure(() => {}, () => patched(again));
    out.unchangedWhole = measure(() => {}, () => wholesale(base));
    // one tile changes, alternating between two tiles
    reset(oneA);
    out.oneTilePatch = measure(() => {}, (k) => patched(k % 2 ? oneA : oneB));
    out.oneTileWhole = measure(() => {}, (k) => wholesale(k % 2 ? oneA : oneB));
    reset(oneA);
    out.oneTileScript = measure(() => {}, (k) => patched(k % 2 ? oneA : oneB), true);
    // the wall reorders
    out.reorderPatch = measure((k) => reset(k % 2 ? reordered : base), (k) => patched(k % 2 ? base : reordered));
    out.reorderWhole = measure((k) => wholesale(k % 2 ? reordered : base), (k) => wholesale(k % 2 ? base : reordered));
    // identity: tiles survive the patched reorder
    reset(base);
    const before = host.querySelector('[data-aid="a42"]');
    patched(reordered);
    out.kept = host.querySelector('[data-aid="a42"]') === before;
    out.tiles = host.querySelectorAll('.tile2').length;
    out.morphFail = S._morphFail;
    return out;
  },
  { TILES, RUNS },
);
await browser.close();
await docs.close();

const ms = (x) => x.toFixed(3).padStart(9) + ' ms';
const ratio = (a, b) => (b > 0 ? (a / b).toFixed(1) + '×' : '∞');
console.log(`render of a ${TILES}-tile wall (median of ${RUNS}, including style and layout)`);
console.log(`  unchanged re-render   patch ${ms(result.unchangedPatch)}   wholesale ${ms(result.unchangedWhole)}   ${ratio(result.unchangedWhole, result.unchangedPatch)} faster   (target ≤ 1 ms)`);
console.log(`  one tile changed      patch ${ms(result.oneTilePatch)}   wholesale ${ms(result.oneTileWhole)}   ${ratio(result.oneTileWhole, result.oneTilePatch)} faster   (target ≤ 16 ms, ≥ 10×)`);
console.log(`  one tile, script only patch ${ms(result.oneTileScript)}   (the rest of the figure above is the page's own style and layout)`);
console.log(`  wall reordered        patch ${ms(result.reorderPatch)}   wholesale ${ms(result.reorderWhole)}   ${ratio(result.reorderWhole, result.reorderPatch)} faster`);
console.log(`  tiles kept through the reorder: ${result.kept}; tiles: ${result.tiles}; failed patches: ${result.morphFail}`);
const ok =
  result.kept &&
  result.tiles === TILES &&
  result.morphFail === 0 &&
  result.unchangedPatch <= 1 &&
  result.oneTilePatch <= 16 &&
  result.oneTileWhole / result.oneTilePatch >= 10;
console.log(ok ? '  all targets met' : '  TARGET MISSED');
process.exitCode = ok ? 0 : 1;
