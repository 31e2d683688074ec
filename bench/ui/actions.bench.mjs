// Tile actions benchmark in headless Chromium against the service: trashMany
// of 500 items (mark them all, redraw, then one PATCH after another through
// the bridge) against 500 bare sequential PATCH round trips of the same
// request wrapper, in the same run and the same page. Target ≤ 1.1×.
//   node bench/ui/actions.bench.mjs      (ORV_BUILD selects the build folder)
import { launchBrowser, openApp, startService, call } from '../../tests/e2e/harness.mjs';

const N = 500;
const svc = await startService({ demo: true, args: ['--time-scale', '0', '--seed-large', N + ':0'] });
const browser = await launchBrowser();
try {
  const mali = svc.logins.find((l) => l.login === 'mali');
  const token = (await call(svc.origin, 'POST', '/api/login', { login: mali.login, password: mali.password })).data.token;
  const app = await openApp(browser, { server: svc.origin, host: { token } });
  const page = app.page;
  await page.evaluate(() => window.ovBridgeReady);
  await page.waitForFunction(() => S.projects.some((p) => p.name === 'Large Library'));
  await page.evaluate(async () => {
    await openProject(S.projects.find((p) => p.name === 'Large Library').id);
  });
  await page.waitForSelector('#wall');

  const r = await page.evaluate(async (n) => {
    const ids = allAssets(P())
      .filter((a) => a.img && !a.removed)
      .slice(0, n)
      .map((a) => a.id);
    // Baseline: the same number of one-field PATCHes, one after another, nothing else.
    const bare = async () => {
      const t0 = performance.now();
      for (const id of ids) await API.updateAsset(id, { removed: false });
      return performance.now() - t0;
    };
    // trashMany until its last call has answered.
    const batch = async () => {
      const t0 = performance.now();
      await trashMany(ids);
      const t = performance.now() - t0;
      for (const id of ids) findAsset(id).removed = false;
      for (const id of ids) await API.updateAsset(id, { removed: false });
      renderMain();
      return t;
    };
    const rounds = [];
    for (let i = 0; i < 3; i += 1) rounds.push([await bare(), await batch()]);
    return { count: ids.length, rounds };
  }, N);

  const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
  const base = median(r.rounds.map((x) => x[0]));
  const batch = median(r.rounds.map((x) => x[1]));
  console.log(`trashMany of ${r.count} items: ${batch.toFixed(0)} ms; ${r.count} bare sequential PATCH round trips: ${base.toFixed(0)} ms`);
  for (const [i, [b, t]] of r.rounds.entries()) console.log(`  round ${i + 1}: bare ${b.toFixed(0)} ms, trashMany ${t.toFixed(0)} ms (${(t / b).toFixed(2)}×)`);
  console.log(`ratio (median) ${(batch / base).toFixed(2)}× (target ≤ 1.1×)`);
  await app.close();
} finally {
  await browser.close();
  await svc.stop();
}
