// Brush edit in the real app window (WebKitGTK under Xvfb) against the
// service and its demo library: a stroke painted with real pointer input
// through WebDriver actions lands on the mask, and the composite of a picture
// served by the service reads back from the canvas (the picture is opened
// from a local object URL, so the canvas is never tainted). Screenshot:
// test-output/host/edit-stage.png.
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
  svc = await startService({ demo: true, args: ['--time-scale', '0'] });
  app = await startApp({ env: { ORVANE_SERVER: svc.origin } });
  const mali = svc.logins.find((l) => l.login === 'mali');
  await app.signIn(mali.login, mali.password);
  await app.openProject('Night Shift Pilot');
});
after(async () => {
  if (app) await app.close();
  if (svc) await svc.stop();
});

test('a stroke painted with real pointer input, and the composite read back', { skip }, async () => {
  const id = await app.exec("return P().assets.stills.find((a) => !a.removed && a.meta && a.meta.kind === 'image' && a.meta.model).id;");
  const opened = await app.run(`const done = arguments[arguments.length - 1];
    editOpen(${JSON.stringify(id)}).then(done, (e) => done(String(e)));`);
  assert.equal(opened, true);
  await app.waitFor("!!document.getElementById('edCv') && !!document.getElementById('pbBar')", 5000);
  assert.equal(await app.exec('return edHasInk();'), false);
  const cv = await app.s('POST', '/element', { using: 'css selector', value: '#edCv' });
  await app.s('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: cv, x: -120, y: -30 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerMove', origin: cv, x: 0, y: 40, duration: 250 },
          { type: 'pointerMove', origin: cv, x: 120, y: -20, duration: 250 },
          { type: 'pointerUp', button: 0 },
          { type: 'pointerMove', origin: cv, x: 160, y: 10 },
        ],
      },
    ],
  });
  await app.waitFor('edHasInk()', 5000);
  // The ink sits where the pointer went: left of the centre, not in a corner.
  const spot = await app.exec(`const r = document.getElementById('edCv').getBoundingClientRect();
    const x = Math.round((r.width / 2 - 120) * ED.W / r.width), y = Math.round((r.height / 2 - 30) * ED.H / r.height);
    return [ED.mask.getContext('2d').getImageData(x, y, 1, 1).data[3], ED.mask.getContext('2d').getImageData(2, 2, 1, 1).data[3]];`);
  assert.ok(spot[0] > 128 && spot[1] === 0, JSON.stringify(spot));
  const back = await app.exec(`const s = edComposite(); return [s.w, s.h, s.base64.length, !!ED.url, ED.W, ED.H];`);
  assert.ok(back[2] > 1000, JSON.stringify(back));
  assert.equal(back[3], true, 'opened from a local object URL');
  assert.deepEqual(back.slice(0, 2), back.slice(4, 6).map((v) => Math.round(v * Math.min(1, 2560 / Math.max(back[4], back[5])))));
  await app.settled();
  app.screenshot(`${OUT}/edit-stage.png`);
  await app.exec('editCancel();');
});
