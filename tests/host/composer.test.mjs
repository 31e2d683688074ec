// The composer in the real app window (WebKitGTK under Xvfb) against the
// service and its demo library: Thai typed into the prompt through WebDriver
// shows real glyphs and the translate button; WebKitGTK reads a clip's length
// and makes its poster; a file dropped on the window outside the composer
// and the wall is imported once by the document's guard and never navigates
// the page. Screenshots: test-output/host/composer-*.png.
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
  await app.openProject('Night Shift Pilot', "!!document.getElementById('wall') && !!document.getElementById('pb-prompt')");
});
after(async () => {
  if (app) await app.close();
  if (svc) await svc.stop();
});

test('Thai typed into the prompt: stored, the translate button shows, real glyphs on screen', { skip }, async () => {
  await app.exec("goSection('stills');");
  await app.waitFor("!!document.getElementById('pb-prompt')", 5000);
  const ta = await app.s('POST', '/element', { using: 'css selector', value: '#pb-prompt' });
  await app.s('POST', `/element/${Object.values(ta)[0]}/value`, { text: 'ผู้หญิงยืนริมทะเล ' });
  await app.waitFor("document.getElementById('pb-prompt').value === 'ผู้หญิงยืนริมทะเล '", 5000);
  assert.equal(await app.exec("return P().draft.stills;"), 'ผู้หญิงยืนริมทะเล ');
  assert.equal(await app.exec("return document.getElementById('pb-th').hidden;"), false);
  // The text is drawn with glyphs of its own, not the missing-glyph box: the
  // Thai word is as wide as a face that has Thai draws it.
  const widths = await app.exec(`const c = document.createElement('canvas').getContext('2d');
    c.font = getComputedStyle(document.getElementById('pb-prompt')).font;
    return [c.measureText('ผู้หญิง').width, c.measureText('\\u0E01').width, c.measureText('\\uFFFF').width];`);
  assert.ok(widths[0] > 0 && widths[1] !== widths[2], JSON.stringify(widths));
  await app.settled();
  app.screenshot(`${OUT}/composer-thai.png`);
  await app.exec("clearPrompt('stills');");
});

test('WebKitGTK reads a clip: its length and a poster at most 640 px wide', { skip }, async () => {
  const r = await app.run(`const done = arguments[arguments.length - 1];
    (async () => {
      const src = P().renders.find((x) => x.status === 'done' && x.orig);
      const blob = await (await fetch(src.orig)).blob();
      const f = new File([blob], 'clip.mp4', { type: 'video/mp4' });
      const len = await videoMeta(f);
      const poster = await videoPoster(f);
      let size = null;
      if (poster) {
        const img = new Image();
        img.src = 'data:image/jpeg;base64,' + poster;
        await img.decode();
        size = [img.naturalWidth, img.naturalHeight];
      }
      return { len, size };
    })().then(done, (e) => done({ error: String(e) }));`);
  assert.ok(!r.error, r.error);
  assert.ok(r.len > 0 && r.len <= 30.5, JSON.stringify(r));
  assert.ok(r.size && r.size[0] > 0 && r.size[0] <= 640, JSON.stringify(r));
});

test('a file dropped outside the composer and the wall is imported once and the page stays', { skip }, async () => {
  const before = await app.exec('return location.href;');
  await app.exec(`goSection('stills');
    window.__imported = 0;
    const c = document.createElement('canvas');
    c.width = 64; c.height = 64;
    c.getContext('2d').fillRect(0, 0, 64, 64);
    c.toBlob((b) => {
      const dt = new DataTransfer();
      dt.items.add(new File([b], 'dropped on rail.png', { type: 'image/png' }));
      document.getElementById('rail').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, 'image/png');`);
  await app.waitFor("refsOf('stills').some((r) => r.name === 'dropped on rail')", 20000);
  await app.waitFor("!document.body.classList.contains('uploading')", 10000);
  assert.equal(await app.exec("return allAssets().filter((a) => a.name === 'dropped on rail').length;"), 1);
  assert.equal(await app.exec('return location.href;'), before);
  await app.settled();
  app.screenshot(`${OUT}/composer-dropped.png`);
});
