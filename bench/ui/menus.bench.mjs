// Menu benchmark: opening the batch menu with 3,000 items selected against
// opening one tile's menu, in headless Chromium on a project of 3,000
// pictures held by the interface (no service needed). Each figure is the
// median time of building the entries, drawing the menu and laying it out.
//   node bench/ui/menus.bench.mjs      (ORV_BUILD selects the build folder)
import { launchBrowser, serveDocs, appPolicy } from '../../tests/e2e/harness.mjs';

const ITEMS = 3000;
const RUNS = 31;
const TARGET = 2;

const browser = await launchBrowser();
const docs = await serveDocs({ policy: appPolicy('http://127.0.0.1:8787') });
const page = await browser.newPage({ viewport: { width: 1440, height: 940 } });
await page.goto(docs.origin + '/');
await page.waitForFunction(() => typeof tileMenu === 'function' && typeof mapProject === 'function');

const result = await page.evaluate(
  ({ ITEMS, RUNS }) => {
    document.getElementById('auth').hidden = true;
    document.getElementById('app').hidden = false;
    const assets = Array.from({ length: ITEMS }, (_, i) => ({ id: 'a' + i, cat: 'stills', name: 'Still ' + i, note: 'prompt ' + i, url: '/m/' + i, thumb: '/t/' + i, meta: { kind: 'image', model: 'x', created: '2026-08-01' } }));
    S.projects = [mapProject({ id: 'p1', name: 'Bench', entities: [], assets, renders: [], jobs: [], drafts: [] }, null, (p) => p)];
    S.pid = 'p1';
    S.tab = 'stills';
    S.snappy = false;
    S.sel.clear();
    const ev = () => new MouseEvent('contextmenu', { clientX: 600, clientY: 400, cancelable: true });
    const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
    const time = (open) => {
      const xs = [];
      for (let k = 0; k < RUNS; k++) {
        const t0 = performance.now();
        open();
        document.getElementById('ctxMenu').offsetHeight;
        xs.push(performance.now() - t0);
        ctxClose();
      }
      return median(xs);
    };
    const one = time(() => tileMenu(ev(), 'stills', 'a17'));
    for (const a of assets) S.sel.add(a.id);
    const batch = time(() => tileMenu(ev(), 'stills', 'a17'));
    const labels = [...document.querySelectorAll('#ctxMenu .ctxi span')].length;
    tileMenu(ev(), 'stills', 'a17');
    const first = document.querySelector('#ctxMenu .ctxi span').textContent;
    ctxClose();
    return { one, batch, first, labels };
  },
  { ITEMS, RUNS },
);

const ratio = result.batch / result.one;
console.log(`menus: one tile's menu ${result.one.toFixed(3)} ms (median of ${RUNS})`);
console.log(`menus: batch menu, ${ITEMS} selected ${result.batch.toFixed(3)} ms ("${result.first}")`);
console.log(`menus: batch / one = ${ratio.toFixed(2)}x (target <= ${TARGET}x) ${ratio <= TARGET ? 'OK' : 'OVER'}`);
await browser.close();
await docs.close();
