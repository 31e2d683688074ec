// Generation round trip in headless Chromium against the service at time
// scale 0: from pressing Generate (one still) to the last new tile painted
// with its picture, p50 over 30 runs, with the live event stream against the
// image-job poll alone (the stream closed). Target ≤ 0.5×.
// The interface's waits run at a quarter of their length (OV_TIME_SCALE
// 0.25) in both variants, so the ratio is the same as at full length. At
// time scale 0 the job has often landed before the reload that follows the
// reply, so both variants mostly measure the request, the reload and the
// picture; a second pair at service time scale 0.25 (the job lands about a
// second after it is queued) shows the difference the stream makes when the
// work takes time.
//   node bench/ui/genround.bench.mjs      (ORV_BUILD selects the build folder)
import { launchBrowser, openProjectAs, startService, call } from '../../tests/e2e/harness.mjs';

const RUNS = 30;
const browser = await launchBrowser();
let svc;
let token;

async function variant(name, stream) {
  await call(svc.origin, 'POST', '/api/projects', { name, kind: 'film' }, token);
  const app = await openProjectAs(browser, { server: svc.origin, token, name, timeScale: 0.25 });
  const { page } = app;
  if (!stream) await page.evaluate(() => window._evAbort && window._evAbort.abort());
  await page.evaluate(() => {
    goSection('stills');
    S.n = 1;
    window.toast = () => {};
  });
  const times = [];
  for (let run = 0; run < RUNS; run += 1) {
    const ms = await page.evaluate(
      (i) =>
        new Promise((done) => {
          const painted = () => P().assets.stills.filter((a) => a.img && !a.pending && !a.failed).length;
          const want = painted() + 1;
          draft('stills', 'Bench still number ' + i + ' under sodium lights');
          const t0 = performance.now();
          genGo('stills');
          const look = () => {
            const imgs = [...document.querySelectorAll('#wall img.timg')];
            if (painted() >= want && imgs.length >= want && imgs.every((im) => im.complete && im.naturalWidth > 0)) done(performance.now() - t0);
            else requestAnimationFrame(look);
          };
          requestAnimationFrame(look);
        }),
      run,
    );
    times.push(ms);
  }
  await app.close();
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

for (const scale of ['0', '0.25']) {
  svc = await startService({ demo: true, args: ['--time-scale', scale] });
  const l = svc.logins.find((x) => x.login === 'mali' && x.org === 'Lumen Pictures');
  token = (await call(svc.origin, 'POST', '/api/login', { login: l.login, password: l.password })).data.token;
  const withStream = await variant('Round trip · stream', true);
  const pollsOnly = await variant('Round trip · polls', false);
  console.log(
    `service time scale ${scale}: Generate to last tile painted, p50 of ${RUNS}: event stream ${withStream.toFixed(0)} ms, polls only ${pollsOnly.toFixed(0)} ms → ${(withStream / pollsOnly).toFixed(2)}×` +
      (scale === '0' ? ' (target ≤ 0.5×)' : ''),
  );
  await svc.stop();
}
await browser.close();
