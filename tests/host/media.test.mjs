// Media from the real service in the real app window (WebKitGTK under Xvfb,
// documents from the app's own scheme): a seeded picture with the `t` token,
// a seeded clip that plays and seeks, a range read across origins, and the
// picture drawn on a canvas whose pixels can be read (CORS for the app's
// custom-scheme origin). Screenshot: test-output/host/media-proof.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, existsSync } from 'node:fs';
import { startApp, APP } from './driver.mjs';
import { startService, call } from '../ui/service.mjs';

const OUT = 'test-output/host';
const skip = existsSync(APP) ? false : 'the app is not built';
let svc;
let app;
let token;
let project;
before(async () => {
  if (skip) return;
  mkdirSync(OUT, { recursive: true });
  svc = await startService({ demo: true, args: ['--time-scale', '0'] });
  const mali = svc.logins.find((l) => l.login === 'mali');
  token = (await call(svc.origin, 'POST', '/api/login', { login: mali.login, password: mali.password })).data.token;
  const list = (await call(svc.origin, 'GET', '/api/projects', undefined, token)).data;
  const id = list.find((p) => p.name === 'Night Shift Pilot').id;
  project = (await call(svc.origin, 'GET', '/api/projects/' + id, undefined, token)).data;
  app = await startApp({ env: { ORVANE_SERVER: svc.origin } });
  await app.waitFor("document.readyState === 'complete'", 15000);
});
after(async () => {
  if (app) await app.close();
  if (svc) await svc.stop();
});

test('picture, clip with seeking, range read and a readable canvas in the app window', { skip }, async () => {
  const picture = project.assets.find((a) => a.meta.kind === 'image' && a.file.endsWith('.jpg') && !a.removed);
  const clip = project.renders.find((r) => r.status === 'done' && !r.removed && r.video);
  const result = await app.run(
    `const [base, pic, video, tok] = arguments;
    const done = arguments[arguments.length - 1];
    const media = (p) => base + p + (p.includes('?') ? '&' : '?') + 't=' + encodeURIComponent(tok);
    (async () => {
      const out = { origin: location.origin };
      const box = document.createElement('div');
      box.style.cssText = 'position:fixed;inset:0;z-index:99999;background:#111;display:flex;gap:12px;padding:60px 12px;flex-wrap:wrap';
      const img = document.createElement('img');
      const v = document.createElement('video');
      const canvas = document.createElement('canvas');
      canvas.width = 420; canvas.height = 236;
      for (const el of [img, v, canvas]) { el.style.cssText = 'width:420px;height:236px;object-fit:contain;background:#000'; box.appendChild(el); }
      document.body.appendChild(box);
      img.crossOrigin = 'anonymous';
      img.src = media(pic);
      await img.decode();
      out.natural = [img.naturalWidth, img.naturalHeight];
      const g = canvas.getContext('2d');
      g.drawImage(img, 0, 0, canvas.width, canvas.height);
      try {
        const d = g.getImageData(0, 0, canvas.width, canvas.height).data;
        let sum = 0;
        for (let i = 0; i < d.length; i += 4) sum += d[i] + d[i + 1] + d[i + 2];
        out.pixels = sum / (d.length / 4) / 3;
      } catch (e) { out.security = String(e); }
      const part = await fetch(media(video), { headers: { Range: 'bytes=0-99' } });
      out.range = [part.status, part.headers.get('content-range'), (await part.arrayBuffer()).byteLength];
      out.h264 = v.canPlayType('video/mp4; codecs="avc1.42E01E, mp4a.40.2"');
      out.vp9 = v.canPlayType('video/webm; codecs="vp9, opus"');
      v.muted = true;
      v.crossOrigin = 'anonymous';
      v.src = media(video);
      try {
        await v.play();
        v.pause();
        const seeked = new Promise((r) => v.addEventListener('seeked', r, { once: true }));
        v.currentTime = 2;
        await seeked;
        out.time = v.currentTime;
        out.duration = v.duration;
        out.seekable = v.seekable.length ? v.seekable.end(0) : 0;
        out.size = [v.videoWidth, v.videoHeight];
      } catch (e) { out.play = String(e); }
      done(out);
    })().catch((e) => done({ error: String(e) }));`,
    [svc.origin, picture.file, clip.video, token],
  );
  assert.equal(result.error, undefined, result.error);
  assert.equal(result.origin, 'orvane://app');
  const [w, h] = picture.meta.px.split('x').map(Number);
  assert.deepEqual(result.natural, [w, h]);
  assert.equal(result.security, undefined, result.security);
  assert.ok(result.pixels > 5);
  assert.equal(result.range[0], 206);
  assert.ok(result.range[1].startsWith('bytes 0-99/'), result.range[1]);
  assert.equal(result.range[2], 100);
  console.log(`webkitgtk canPlayType: h264=${result.h264 || 'no'} vp9=${result.vp9 || 'no'}`);
  assert.equal(result.play, undefined, result.play);
  assert.ok(Math.abs(result.time - 2) < 0.05, `seeked to ${result.time}`);
  assert.ok(result.seekable > clip.dur - 0.2, `seekable to ${result.seekable}`);
  assert.deepEqual(result.size, clip.px.split('×').map(Number));
  await app.settled();
  const png = app.screenshot(`${OUT}/media-proof.png`);
  assert.ok(png.length > 1000);
});
