// Media from the stand-in service in headless Chromium under the app's
// content policy: a seeded picture loads with the `t` token, a seeded clip
// plays and seeks (the seek reaches the service as a range request), and the
// picture fetched with CORS is drawn on a canvas whose pixels can be read.
// Screenshot: test-output/e2e/media-proof.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, serveDocs, appPolicy, shot, startService, call, hasService, NO_SERVICE } from './harness.mjs';

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>media</title>
<style>body{margin:0;background:#111;color:#eee;font:14px sans-serif;display:flex;gap:12px;padding:12px;flex-wrap:wrap}
figure{margin:0}img,video,canvas{width:420px;height:236px;object-fit:contain;background:#000;display:block}</style>
</head><body><figure><img id="pic" alt=""><figcaption>picture (t token)</figcaption></figure>
<figure><video id="clip" muted playsinline></video><figcaption>clip at 2 s</figcaption></figure>
<figure><canvas id="copy" width="420" height="236"></canvas><figcaption>canvas copy (CORS)</figcaption></figure>
</body></html>`;

let browser;
let svc;
let token;
let project;
before(async () => {
  browser = await launchBrowser();
  if (!hasService()) return;
  svc = await startService({ demo: true, args: ['--time-scale', '0'] });
  const mali = svc.logins.find((l) => l.login === 'mali');
  token = (await call(svc.origin, 'POST', '/api/login', { login: mali.login, password: mali.password })).data.token;
  const list = (await call(svc.origin, 'GET', '/api/projects', undefined, token)).data;
  const id = list.find((p) => p.name === 'Night Shift Pilot').id;
  project = (await call(svc.origin, 'GET', '/api/projects/' + id, undefined, token)).data;
});
after(async () => {
  await browser.close();
  if (svc) await svc.stop();
});

test('picture, clip with seeking and a readable canvas under the content policy', { skip: hasService() ? false : NO_SERVICE }, async () => {
  const picture = project.assets.find((a) => a.meta.kind === 'image' && a.file.endsWith('.jpg') && !a.removed);
  const clip = project.renders.find((r) => r.status === 'done' && !r.removed && r.video);
  assert.ok(picture && clip);
  const docs = await serveDocs({
    policy: appPolicy(svc.origin),
    extra: (req, res) => {
      if (!req.url.startsWith('/proof.html')) return false;
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'content-security-policy': appPolicy(svc.origin) });
      res.end(PAGE);
      return true;
    },
  });
  const context = await browser.newContext({ viewport: { width: 1320, height: 300 } });
  const page = await context.newPage();
  const violations = [];
  page.on('console', (m) => {
    if (/Content.Security.Policy|Refused to/i.test(m.text())) violations.push(m.text());
  });
  const clipAnswers = [];
  page.on('response', (r) => {
    if (r.url().includes(clip.video)) clipAnswers.push({ status: r.status(), range: r.headers()['content-range'] || '' });
  });
  try {
    await page.goto(docs.origin + '/proof.html');
    const result = await page.evaluate(
      async ({ base, pic, video, tok }) => {
        const media = (p) => base + p + (p.includes('?') ? '&' : '?') + 't=' + encodeURIComponent(tok);
        const img = document.getElementById('pic');
        img.crossOrigin = 'anonymous';
        img.src = media(pic);
        await img.decode();
        const canvas = document.getElementById('copy');
        const g = canvas.getContext('2d');
        g.drawImage(img, 0, 0, canvas.width, canvas.height);
        let pixels = null;
        let security = '';
        try {
          const d = g.getImageData(0, 0, canvas.width, canvas.height).data;
          let sum = 0;
          for (let i = 0; i < d.length; i += 4) sum += d[i] + d[i + 1] + d[i + 2];
          pixels = sum / (d.length / 4) / 3;
        } catch (e) {
          security = String(e);
        }
        const v = document.getElementById('clip');
        v.crossOrigin = 'anonymous';
        v.src = media(video);
        await v.play();
        v.pause();
        const seeked = new Promise((r) => v.addEventListener('seeked', r, { once: true }));
        v.currentTime = 2;
        await seeked;
        return {
          natural: [img.naturalWidth, img.naturalHeight],
          pixels,
          security,
          time: v.currentTime,
          duration: v.duration,
          size: [v.videoWidth, v.videoHeight],
          h264: v.canPlayType('video/mp4; codecs="avc1.42E01E, mp4a.40.2"'),
          vp9: v.canPlayType('video/webm; codecs="vp9, opus"'),
        };
      },
      { base: svc.origin, pic: picture.file, video: clip.video, tok: token },
    );
    const [w, h] = picture.meta.px.split('x').map(Number);
    assert.deepEqual(result.natural, [w, h]);
    assert.equal(result.security, '');
    assert.ok(result.pixels > 5, 'the canvas holds the picture, not blank pixels');
    assert.ok(Math.abs(result.time - 2) < 0.05, `seeked to ${result.time}`);
    assert.ok(Math.abs(result.duration - clip.dur) < 0.1, `duration ${result.duration}`);
    assert.deepEqual(result.size, clip.px.split('×').map(Number));
    assert.ok(clipAnswers.some((a) => a.status === 206 && a.range.startsWith('bytes ')), JSON.stringify(clipAnswers));
    console.log(`chromium canPlayType: h264=${result.h264 || 'no'} vp9=${result.vp9 || 'no'}`);
    await shot(page, 'media-proof');
    assert.deepEqual(violations, []);
  } finally {
    await context.close();
    await docs.close();
  }
});
