// Reports benchmark in headless Chromium with the interface's own code (no
// service needed). Figures, each with its baseline measured in the same run:
//   - the CSV of a 20,000-row ledger against JSON.stringify of the same rows
//     (target ≤ 3×);
//   - a repaint of the organisation-wide usage page with the usage log's
//     model panels over a 20,000-row ledger against the 16 ms frame budget
//     (target ≤ 1×, reported).
//   node bench/ui/reports.bench.mjs      (ORV_BUILD selects the build folder)
import { launchBrowser, serveDocs, appPolicy } from '../../tests/e2e/harness.mjs';

const browser = await launchBrowser();
const docs = await serveDocs({ policy: appPolicy('http://127.0.0.1:8787') });
const page = await browser.newPage({ viewport: { width: 1440, height: 940 } });
await page.goto(docs.origin + '/');
await page.waitForFunction(() => typeof csvText === 'function');

const r = await page.evaluate(() => {
  document.getElementById('auth').hidden = true;
  document.getElementById('app').hidden = false;
  const models = ['gemini', 'chatgpt', 'seedance'];
  S.ledger = Array.from({ length: 20000 }, (_, i) => ({
    id: 'l' + i,
    ts: '16 Aug, ' + String(i % 24).padStart(2, '0') + ':' + String(i % 60).padStart(2, '0'),
    user: 'user' + (i % 40),
    pname: 'Project "' + (i % 90) + '", cut',
    model: models[i % 3],
    action: i % 11 ? 'Still pack · 4 images' : '=Refund',
    qty: 1 + (i % 4),
    tokens: 100 + (i % 977),
  }));
  S.spentTHB = S.ledger.reduce((s, e) => s + e.tokens, 0) / 100;
  S.balanceTHB = 1000;
  ovCalcTokens();
  const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
  const time = (fn, n) => {
    const out = [];
    for (let i = 0; i < n; i++) {
      const t = performance.now();
      fn();
      out.push(performance.now() - t);
    }
    return median(out);
  };
  const csv = time(() => csvText(S.ledger), 9);
  const json = time(() => JSON.stringify(S.ledger), 9);
  S.showUsage = true;
  renderMain();
  const repaint = time(() => {
    S.logFilter = S.logFilter === 'all' ? 'gemini' : 'all';
    renderMain();
    document.getElementById('main').offsetHeight;
  }, 9);
  return { csv, json, repaint, bytes: csvText(S.ledger).length };
});

const fix = (x) => x.toFixed(2);
console.log(`CSV of 20,000 rows: ${fix(r.csv)} ms (${r.bytes} characters); JSON.stringify: ${fix(r.json)} ms; ratio ${fix(r.csv / r.json)}× (target ≤ 3×)`);
console.log(`usage page repaint with the model panels over 20,000 rows: ${fix(r.repaint)} ms; against 16 ms: ${fix(r.repaint / 16)}× (target ≤ 1×)`);
await browser.close();
await docs.close();
