// Upload benchmark in headless Chromium against the service (demo library):
// importing a 60 MB clip with addFileRefs (vetting, reading the file, the
// poster, the upload with progress, attaching, the project reload) against a
// bare XMLHttpRequest posting the same JSON body to the same endpoint, in the
// same run (target ≥ 0.8× the bare request's throughput).
// The clip is a demo clip followed by a "free" box up to 60 MB, so the page
// and the service read it like any clip while decoding stays short.
//   node bench/ui/upload.bench.mjs      (ORV_BUILD selects the build folder)
import { launchBrowser, openApp, startService, call } from '../../tests/e2e/harness.mjs';

const svc = await startService({ demo: true, args: ['--time-scale', '0'] });
const l = svc.logins.find((x) => x.login === 'mali' && x.org === 'Lumen Pictures');
const token = (await call(svc.origin, 'POST', '/api/login', { login: l.login, password: l.password })).data.token;
const browser = await launchBrowser();
const app = await openApp(browser, { server: svc.origin, host: { token }, timeScale: 0.2 });
const { page } = app;
try {
  await page.evaluate(() => window.ovBridgeReady);
  await page.waitForFunction(() => S.projects.length > 0 && !document.getElementById('app').hidden);
  await page.evaluate(async () => openProject(S.projects.find((x) => x.name === 'Night Shift Pilot').id));
  await page.waitForSelector('#wall');
  const r = await page.evaluate(async () => {
    goSection('other');
    const src = P().renders.find((x) => x.status === 'done' && x.orig);
    const clip = new Uint8Array(await (await fetch(src.orig)).arrayBuffer());
    const target = 60 * 1000 * 1000;
    const pad = target - clip.length;
    const head = new Uint8Array(8);
    new DataView(head.buffer).setUint32(0, pad);
    head.set([0x66, 0x72, 0x65, 0x65], 4);
    const file = (name) => new File([clip, head, new Uint8Array(pad - 8)], name, { type: 'video/mp4' });
    const bare = async (name) => {
      const f = file(name);
      const body = JSON.stringify({ name: name.replace(/\.mp4$/, ''), category: 'other', mime: 'video/mp4', base64: await blobBase64(f), duration: 5 });
      const t0 = performance.now();
      await new Promise((res, rej) => {
        const x = new XMLHttpRequest();
        x.open('POST', API.base + '/api/projects/' + P().id + '/assets');
        x.setRequestHeader('content-type', 'application/json');
        x.setRequestHeader('authorization', 'Bearer ' + API.token);
        x.onload = () => (x.status === 200 ? res() : rej(new Error(x.responseText)));
        x.onerror = () => rej(new Error('transport'));
        x.send(body);
      });
      return performance.now() - t0;
    };
    const imported = async (name) => {
      // Two clips at most per scope: each round starts with none attached.
      clearRefs('other');
      const t0 = performance.now();
      const n = await addFileRefs([file(name)], 'other');
      if (n !== 1) throw new Error('the clip was not attached');
      return performance.now() - t0;
    };
    const best = (xs) => Math.min(...xs);
    const b = [];
    const a = [];
    for (let i = 0; i < 3; i += 1) {
      b.push(await bare('bare' + i + '.mp4'));
      a.push(await imported('imported' + i + '.mp4'));
    }
    return { bare: best(b), add: best(a) };
  });
  const mb = 60;
  console.log(`addFileRefs of a ${mb} MB clip: ${(r.add / 1000).toFixed(2)} s (${((mb * 1000) / r.add).toFixed(1)} MB/s); bare request of the body (Base64 made beforehand): ${(r.bare / 1000).toFixed(2)} s (${((mb * 1000) / r.bare).toFixed(1)} MB/s) — ${(r.bare / r.add).toFixed(2)}× the bare throughput (target ≥ 0.8×)`);
} finally {
  await app.close();
  await browser.close();
  await svc.stop();
}
