// Tile actions that need the real host, in the app window (WebKitGTK under
// Xvfb) against the service and its demo library: "Copy image" puts the
// picture's own bytes on the X clipboard (read back with xclip), a picture
// offered by xclip is pasted into the library as a new asset, and export
// writes the file through the real download_to where the automation's
// dialog answer says. The service's log lines of the run hold no token.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import { startApp, APP } from './driver.mjs';
import { startService, call } from '../ui/service.mjs';

const skip = existsSync(APP) ? false : 'the app is not built';
let svc;
let app;
let answers;
let token;
let pid;
before(async () => {
  if (skip) return;
  svc = await startService({ demo: true, args: ['--time-scale', '0'] });
  answers = join(mkdtempSync(join(tmpdir(), 'orv-answers-')), 'answers');
  writeFileSync(answers, '');
  app = await startApp({ env: { ORVANE_SERVER: svc.origin, ORV_DIALOG_ANSWERS: answers } });
  const mali = svc.logins.find((l) => l.login === 'mali');
  await app.signIn(mali.login, mali.password);
  token = await app.exec('return API.token');
  pid = await app.run(
    `const done = arguments[arguments.length - 1];
     const p = S.projects.find((x) => x.name === 'Night Shift Pilot');
     openProject(p.id).then(() => done(p.id), (e) => done(String(e)));`,
  );
  await app.waitFor("!!document.getElementById('wall')", 10000);
});
after(async () => {
  if (app) await app.close();
  if (svc) await svc.stop();
});

const toast = (text, ms = 15000) => app.waitFor(`[...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent === ${JSON.stringify(text)})`, ms);
const project = async () => (await call(svc.origin, 'GET', '/api/projects/' + pid, undefined, token)).data;
const bytesOf = async (mediaPath) => Buffer.from(await (await fetch(svc.origin + mediaPath + '?t=' + token)).arrayBuffer());
// A valid RGB PNG of w x h pixels in a colour ramp.
function smallPng(w, h) {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const head = Buffer.alloc(13);
  head.writeUInt32BE(w, 0);
  head.writeUInt32BE(h, 4);
  head.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < h; y++) rows.push(Buffer.from([0, ...Array.from({ length: w }, (_, x) => [x * 60, y * 60, 200]).flat()]));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', head), chunk('IDAT', deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}
const xclip = (args, opts = {}) => execFileSync('xclip', ['-display', app.display, '-selection', 'clipboard', ...args], { maxBuffer: 64 << 20, ...opts });

test('Copy image puts the picture itself on the clipboard', { skip }, async () => {
  const p = await project();
  const pic = p.assets.find((a) => !a.removed && a.meta.kind === 'image' && /\.(png|jpg)$/.test(a.url));
  const mime = pic.url.endsWith('.png') ? 'image/png' : 'image/jpeg';
  await app.exec('vCopyImg(arguments[0])', [pic.id]);
  await toast('Image copied');
  const targets = xclip(['-t', 'TARGETS', '-o']).toString();
  assert.match(targets, new RegExp(mime.replace('/', '\\/')));
  assert.ok(xclip(['-t', mime, '-o']).equals(await bytesOf(pic.url)), 'the same bytes');
});

test('a picture offered by xclip is pasted into the library', { skip }, async () => {
  // A small PNG (4 x 4) offered by xclip in the foreground, ended after the test.
  const png = smallPng(4, 4);
  const file = join(app.home, 'offer.png');
  writeFileSync(file, png);
  const offer = spawn('xclip', ['-display', app.display, '-selection', 'clipboard', '-t', 'image/png', '-quiet', '-i', file], { stdio: 'ignore' });
  try {
    await app.waitFor('true');
    for (let i = 0; i < 50 && !xclip(['-t', 'TARGETS', '-o']).toString().includes('image/png'); i++) await new Promise((r) => setTimeout(r, 50));
    const before = (await project()).assets.filter((a) => a.name === 'Pasted image').length;
    await app.exec("S.tab = 'stills'; S.eid = null; ovPasteImage('stills')");
    await toast('Image pasted into the library');
    const pasted = (await project()).assets.filter((a) => a.name === 'Pasted image');
    assert.equal(pasted.length, before + 1);
    const mine = pasted[0];
    assert.equal(mine.cat, 'stills');
    assert.equal(mine.meta.px, '4x4');
    assert.ok((await bytesOf(mine.file)).equals(png), 'the pasted bytes are stored as they came');
  } finally {
    offer.kill();
  }
});

test('export writes the file through download_to where the dialog answer says', { skip }, async () => {
  const p = await project();
  const clip = p.renders.find((r) => r.status === 'done' && !r.removed);
  const out = join(app.home, 'exported-clip.mp4');
  writeFileSync(answers, out + '\n');
  await app.exec('dl(arguments[0])', [clip.id]);
  await toast('Exported to ' + app.home.split('/').pop() + '/exported-clip.mp4', 30000);
  assert.ok(readFileSync(out).equals(await bytesOf(clip.video)), 'the clip file itself');
  assert.equal(readFileSync(answers, 'utf8'), '', 'the answer was used');

  // The service's diagnostic lines of the whole run carry no token.
  const lines = execFileSync('sqlite3', [join(svc.data, 'orvane.db'), 'SELECT msg FROM log_lines']).toString();
  assert.ok(!lines.includes(token), 'no token in the log lines');
});
