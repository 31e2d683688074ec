// The prompt assistant in the real app window (WebKitGTK under Xvfb) against
// the service and its demo library: a Thai reply is drawn with real glyphs
// and its prompt card types itself out. Screenshots:
// test-output/host/assistant-*.png.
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
  svc = await startService({ demo: true, args: ['--time-scale', '0.05'] });
  app = await startApp({ env: { ORVANE_SERVER: svc.origin } });
  const mali = svc.logins.find((l) => l.login === 'mali');
  await app.signIn(mali.login, mali.password);
  await app.openProject('Night Shift Pilot', "!!document.getElementById('wall') && !!document.getElementById('chatIn')");
});
after(async () => {
  if (app) await app.close();
  if (svc) await svc.stop();
});

test('a Thai reply shows real glyphs and the card types itself out', { skip }, async () => {
  await app.exec("goSection('characters'); if (S.asstLang !== 'th') toggleAsstLang();");
  const input = await app.s('POST', '/element', { using: 'css selector', value: '#chatIn' });
  await app.s('POST', `/element/${Object.values(input)[0]}/value`, { text: 'ผู้หญิง ยืน ริม แม่น้ำ ตอนเย็น' });
  await app.exec('sendChat();');
  await app.waitFor('curChat().some((m) => m.prompt) && curChat().slice(-1)[0].tw > 20', 10000);
  const typing = await app.exec(`const m = curChat().slice(-1)[0];
    return [document.querySelector('#chatLog .dkptext:last-of-type') ? 1 : 0, m.tw, m.prompt.length, !!m.typed];`);
  app.screenshot(`${OUT}/assistant-typing-th.png`);
  await app.waitFor('curChat().slice(-1)[0].typed === true', 10000);
  const card = await app.exec("const c = [...document.querySelectorAll('#chatLog .dkptext')].pop(); return c.textContent;");
  assert.equal(card, await app.exec('return curChat().slice(-1)[0].prompt;'));
  assert.ok(typing[1] < typing[2] || typing[3], 'seen part-way through typing: ' + JSON.stringify(typing));

  // The note is Thai, drawn with glyphs of its own, not the missing-glyph box.
  const note = await app.exec('return curChat().slice(-1)[0].text;');
  assert.match(note, /[\u0E00-\u0E7F]/);
  const widths = await app.exec(`const c = document.createElement('canvas').getContext('2d');
    c.font = getComputedStyle(document.querySelector('#chatLog .dkmsg.a')).font;
    return [c.measureText('ปรับ').width, c.measureText('\\u0E01').width, c.measureText('\\uFFFF').width];`);
  assert.ok(widths[0] > 0 && widths[1] !== widths[2], JSON.stringify(widths));
  await app.settled();
  app.screenshot(`${OUT}/assistant-th.png`);
});
