// The viewer's clip player in the real app window (WebKitGTK under Xvfb)
// against the service: a wall player that has buffered moves into the viewer
// and keeps playing without loading again (the same element, no new load,
// the playhead advancing between two screenshots), with sound on at full
// volume; full screen goes native or fills the window, and Esc backs out.
// The lines sent to the service log hold no token.
// Screenshots: test-output/host/viewer-*.png.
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
  svc = await startService({ demo: true, args: ['--time-scale', '0', '--seed-large', '4:6'] });
  app = await startApp({ env: { ORVANE_SERVER: svc.origin } });
  const mali = svc.logins.find((l) => l.login === 'mali');
  await app.signIn(mali.login, mali.password);
});
after(async () => {
  if (app) await app.close();
  if (svc) await svc.stop();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A real double click through the driver on the element matching `css`.
async function dblclick(css) {
  const el = await app.s('POST', '/element', { using: 'css selector', value: css });
  const origin = el;
  await app.s('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin, x: 0, y: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ],
  });
}

test('a warmed wall player moves into the viewer and keeps playing with sound; full screen and Esc', { skip }, async () => {
  // The service's log lines of this run are read back at the end.
  await app.run(
    `const done = arguments[arguments.length - 1];
     window.__logLines = [];
     const send = API.log;
     API.log = (b) => { window.__logLines.push(b.msg); return send(b); };
     openProject(S.projects.find((x) => x.name === 'Large Library').id).then(() => { goSection('video'); done(1); }, (e) => done(String(e)));`,
  );
  await app.waitFor("document.querySelectorAll('#wall .tile2.tclip video.tilevid[data-clip]').length > 0", 15000);
  // Warmed: the first tile's player has data.
  await app.waitFor("(() => { const v = document.querySelector('#wall .tile2.tclip video.tilevid[data-clip]'); return v && v.readyState >= 2; })()", 30000);
  const id = await app.exec(
    `const v = document.querySelector('#wall .tile2.tclip video.tilevid[data-clip]');
     v.__mark = 'warmed';
     v.__loads = 0;
     v.addEventListener('loadstart', () => { v.__loads += 1; });
     return v.getAttribute('data-clip');`,
  );
  await dblclick(`#wall .tile2[data-vid="${id}"]`);
  await app.waitFor("!!document.getElementById('vEl')", 10000);
  await app.waitFor("document.getElementById('vEl').currentTime > 0.2 && !document.getElementById('vEl').paused", 20000);
  const a = await app.exec("const v = document.getElementById('vEl'); return { mark: v.__mark, loads: v.__loads, t: v.currentTime, muted: v.muted, volume: v.volume, clip: v.getAttribute('data-clip') };");
  app.screenshot(`${OUT}/viewer-frame-1.png`);
  await app.waitFor(`document.getElementById('vEl').currentTime > ${a.t + 0.5}`, 10000);
  app.screenshot(`${OUT}/viewer-frame-2.png`);
  const b = await app.exec("const v = document.getElementById('vEl'); return { mark: v.__mark, loads: v.__loads, t: v.currentTime, muted: v.muted, audio: v.webkitAudioDecodedByteCount };");
  assert.equal(a.mark, 'warmed', 'the wall player itself is in the viewer');
  assert.equal(a.clip, id);
  assert.equal(b.loads, 0, 'it did not load again');
  assert.ok(b.t > a.t, `the playhead advanced: ${a.t} → ${b.t}`);
  assert.equal(a.muted, false, 'sound on');
  assert.equal(a.volume, 1);
  assert.equal(b.muted, false);

  // Full screen: native, or the window-filling mode when refused.
  await app.click('#vFsBtn');
  await app.waitFor("document.fullscreenElement === document.getElementById('vStage') || !!document.querySelector('#viewer.vfill')", 5000);
  const how = await app.exec("return document.fullscreenElement ? 'native' : 'fill';");
  await sleep(300);
  app.screenshot(`${OUT}/viewer-fullscreen-${how}.png`);
  await app.keys([{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }]);
  await app.waitFor("!document.fullscreenElement && !document.querySelector('#viewer.vfill')", 5000);
  assert.ok(await app.exec("return !!document.getElementById('viewer');"), 'leaving full screen keeps the viewer');
  await app.keys([{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }]);
  await app.waitFor('S.view === null', 5000);
  const back = await app.exec(`const v = [...document.querySelectorAll('video[data-clip]')].find((x) => x.__mark === 'warmed'); return v ? { paused: v.paused, inTile: !!v.closest('.tile2') } : null;`);
  assert.deepEqual(back, { paused: true, inTile: true });
  const lines = await app.exec('return window.__logLines;');
  assert.ok(lines.some((l) => /^project open \(v.+\) · 6 clips$/.test(l)), lines.join('\n'));
  assert.ok(!lines.some((l) => /[?&]t=[^&\s]|token/i.test(l)), lines.join('\n'));
  console.log(`viewer in the window: full screen ${how}; playhead ${a.t.toFixed(2)} → ${b.t.toFixed(2)} s; audio bytes ${b.audio}`);
});
