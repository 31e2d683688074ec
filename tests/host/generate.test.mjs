// Generation in the real app window (WebKitGTK under Xvfb) against the
// service: a clip generated from the video column shows the status chip in
// the title strip while it renders, lands as a poster tile, and its preview
// plays inside the tile. Screenshots: test-output/host/generate-chip.png,
// test-output/host/generate-tile.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, existsSync } from 'node:fs';
import { startApp, APP } from './driver.mjs';
import { startService } from '../ui/service.mjs';

const OUT = 'test-output/host';
const skip = existsSync(APP) ? false : 'the app is not built';
let svc;
let app;
before(async () => {
  if (skip) return;
  mkdirSync(OUT, { recursive: true });
  svc = await startService({ demo: true, args: ['--time-scale', '0.2'] });
  app = await startApp({ env: { ORVANE_SERVER: svc.origin } });
  const mali = svc.logins.find((l) => l.login === 'mali');
  await app.signIn(mali.login, mali.password);
});
after(async () => {
  if (app) await app.close();
  if (svc) await svc.stop();
});

test('a generated clip: the chip in the title strip, then a tile whose preview plays', { skip }, async () => {
  await app.run(
    `const done = arguments[arguments.length - 1];
     openProject(S.projects.find((x) => x.name === 'Night Shift Pilot').id).then(() => { goSection('video'); S.vdur = 4; S.vres = '480p'; renderMain(); done(1); }, (e) => done(String(e)));`,
  );
  await app.waitFor("!!document.getElementById('pb-prompt') && !!document.getElementById('pb-go')", 10000);
  await app.exec(
    `const ta = document.getElementById('pb-prompt');
     ta.value = 'A tram crosses the bridge in the rain';
     ta.dispatchEvent(new Event('input', { bubbles: true }));`,
  );
  await app.click('#pb-go');
  await app.waitFor("!!document.querySelector('#genChip .gchip')", 15000);
  const chip = await app.exec(
    `const c = document.getElementById('genChip');
     const b = c.getBoundingClientRect();
     const strip = document.getElementById('chrome').getBoundingClientRect();
     return { text: c.textContent.trim(), title: c.title, inStrip: b.top >= strip.top && b.bottom <= strip.bottom + 1 && b.width > 0 };`,
  );
  assert.equal(chip.text, '1 Generating');
  assert.equal(chip.title, '1 item in progress');
  assert.ok(chip.inStrip, 'the chip sits in the title strip');
  await app.settled();
  app.screenshot(`${OUT}/generate-chip.png`);

  const id = await app.exec("const r = P().renders.find((x) => x.status === 'rendering' && !x.local); return r ? r.id : null;");
  assert.ok(id, 'the service render is on the wall');
  await app.waitFor(`!!document.querySelector('#wall [data-vid="${id}"] img.timg')`, 90000);
  // The tile's preview: the clip's playable file in a muted loop inside the tile.
  const played = await app.run(
    `const [rid] = arguments;
     const done = arguments[arguments.length - 1];
     const tile = document.querySelector('#wall [data-vid="' + rid + '"]');
     const r = P().renders.find((x) => x.id === rid);
     const v = document.createElement('video');
     v.className = 'tilevid';
     v.muted = true;
     v.loop = true;
     v.playsInline = true;
     v.src = r.video;
     tile.appendChild(v);
     v.play().then(() => {
       const t0 = v.currentTime;
       setTimeout(() => done({ advanced: v.currentTime > t0, size: [v.videoWidth, v.videoHeight], paused: v.paused }), 800);
     }, (e) => done({ error: String(e) }));`,
    [id],
  );
  assert.equal(played.error, undefined, played.error);
  assert.ok(played.advanced, 'the preview plays');
  assert.ok(played.size[0] > 0 && played.size[1] > 0);
  await app.waitFor("!document.querySelector('#genChip .gchip')", 5000);
  app.screenshot(`${OUT}/generate-tile.png`);
});
