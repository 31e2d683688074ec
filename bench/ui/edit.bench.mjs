// Brush edit benchmark in headless Chromium with the interface's own code (no
// service needed; the pictures are drawn in the page). Figure, with its
// baseline measured in the same run:
//   - the cost of one pointer-move segment while painting on a 4000 × 3000
//     picture against a 1024 × 576 one, both fitted to the same stage
//     (target ≤ 2×). The time includes reading one mask pixel at the end, so
//     the canvas's deferred drawing is counted.
//   node bench/ui/edit.bench.mjs      (ORV_BUILD selects the build folder)
import { launchBrowser, serveDocs, appPolicy } from '../../tests/e2e/harness.mjs';

const browser = await launchBrowser();
const docs = await serveDocs({ policy: appPolicy('http://127.0.0.1:8787') });
const page = await browser.newPage({ viewport: { width: 1440, height: 940 } });
await page.goto(docs.origin + '/');
await page.waitForFunction(() => typeof mapProject === 'function');

const r = await page.evaluate(async () => {
  document.getElementById('auth').hidden = true;
  document.getElementById('app').hidden = false;
  window.toast = () => {};
  const picture = (W, H) => {
    const c = document.createElement('canvas');
    c.width = W;
    c.height = H;
    const g = c.getContext('2d');
    const grad = g.createLinearGradient(0, 0, W, H);
    grad.addColorStop(0, '#234');
    grad.addColorStop(1, '#c84');
    g.fillStyle = grad;
    g.fillRect(0, 0, W, H);
    return c.toDataURL('image/jpeg', 0.9);
  };
  const segments = async (W, H) => {
    const url = picture(W, H);
    const raw = { id: 'p' + W, name: 'Bench', entities: [], assets: [{ id: 'a' + W, cat: 'stills', name: 'Pic', url, thumb: url, meta: { kind: 'image', created: '2026-01-01' } }], renders: [], jobs: [], drafts: [] };
    S.projects = [mapProject(raw, null, (p) => p)];
    S.pid = raw.id;
    S.tab = 'stills';
    if (!(await editOpen('a' + W))) throw new Error('edit did not open');
    await new Promise((res) => requestAnimationFrame(res));
    const cv = document.getElementById('edCv');
    const b = cv.getBoundingClientRect();
    const ev = (type, x, y) => cv.dispatchEvent(new PointerEvent(type, { clientX: b.left + x, clientY: b.top + y, bubbles: true, button: 0, pointerId: 1 }));
    const times = [];
    for (let round = 0; round < 7; round++) {
      editClear();
      ev('pointerdown', b.width * 0.1, b.height * 0.5);
      const t0 = performance.now();
      const n = 300;
      for (let i = 0; i < n; i++) {
        const a = (i / n) * Math.PI * 6;
        ev('pointermove', b.width * (0.1 + (0.8 * i) / n), b.height * (0.5 + 0.3 * Math.sin(a)));
      }
      ED.mask.getContext('2d').getImageData(0, 0, 1, 1);
      cv.getContext('2d').getImageData(0, 0, 1, 1);
      times.push((performance.now() - t0) / n);
      window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 1 }));
    }
    editCancel();
    return times.sort((x, y) => x - y)[times.length >> 1];
  };
  const small = await segments(1024, 576);
  const large = await segments(4000, 3000);
  return { small, large };
});
console.log(`brush edit: one pointer-move segment on 4000×3000 ${r.large.toFixed(3)} ms vs 1024×576 ${r.small.toFixed(3)} ms: ${(r.large / r.small).toFixed(2)}x (target <= 2x)`);
await browser.close();
await docs.close();
