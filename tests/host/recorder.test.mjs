// Recording a canvas in the real app window: the page's MediaRecorder is the
// host's recorder, a moving square recorded for about 4 s comes back as a
// WebM Blob that plays from a blob: address with the square where the page
// drew it; closing the window mid-recording ends the app at once and leaves
// no temporary file, and loading another page aborts the recording. Frames
// pulled from the take: test-output/host/take-*.png.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, existsSync, readdirSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { startApp, ended, APP } from './driver.mjs';

const OUT = 'test-output/host';
const skip = existsSync(APP) ? false : 'the app is not built';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The page's drawing: a 40-pixel square moving right 100 px a second from
// x = 40, changing colour each second, on a dark 640 × 360 canvas.
const DRAW = `
  window.recDraw = (g, t) => {
    g.fillStyle = '#102030';
    g.fillRect(0, 0, 640, 360);
    g.fillStyle = ['#e02020', '#20c040', '#2050e0', '#e0c020', '#e020e0'][Math.min(4, Math.floor(t))];
    g.fillRect(Math.round(40 + 100 * t), 160, 40, 40);
  };
`;

// Starts drawing at 30 fps and recording; resolves with the recorder.
const START = `
  ${DRAW}
  const canvas = document.createElement('canvas');
  canvas.width = 640; canvas.height = 360;
  canvas.style.cssText = 'position:fixed;left:20px;top:60px;z-index:99999';
  document.body.appendChild(canvas);
  const g = canvas.getContext('2d');
  const stream = canvas.captureStream(30);
  const rec = new MediaRecorder(stream, { mimeType: 'video/webm;codecs=vp9' });
  window.rec = rec;
  window.recChunks = [];
  rec.ondataavailable = (e) => { if (e.data && e.data.size) window.recChunks.push(e.data); };
  window.recStopped = new Promise((r) => { rec.onstop = r; rec.onerror = (e) => { window.recError = String(e.error); r(); }; });
  rec.start();
  const t0 = performance.now();
  let last = -1;
  window.recLastT = 0;
  window.recSent = [];
  const tick = () => {
    if (rec.state !== 'recording') return;
    const t = (performance.now() - t0) / 1000;
    // 30 frames a second: draw only when a new frame is due.
    if (Math.floor(t * 30) !== last) {
      last = Math.floor(t * 30);
      window.recDraw(g, t);
      if (rec.captureFrame(t)) window.recSent.push(t);
      window.recLastT = t;
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
`;

test('a canvas recorded through window.MediaRecorder plays back as WebM with the square where it was drawn', { skip }, async () => {
  mkdirSync(OUT, { recursive: true });
  const app = await startApp();
  try {
    await app.waitFor("document.readyState === 'complete'", 15000);
    const kind = await app.exec(`return {
      host: MediaRecorder.name, native: typeof window.ovNativeMediaRecorder,
      webm: MediaRecorder.isTypeSupported('video/webm'), vp9: MediaRecorder.isTypeSupported('video/webm;codecs=vp9'),
      vp8: MediaRecorder.isTypeSupported('video/webm;codecs=vp8'),
      mp4: MediaRecorder.isTypeSupported('video/mp4'), avc: MediaRecorder.isTypeSupported('video/mp4;codecs=avc1') };`);
    assert.deepEqual(kind, { host: 'HostMediaRecorder', native: 'function', webm: true, vp9: true, vp8: false, mp4: false, avc: false });
    const refused = await app.exec(`try { new MediaRecorder(new MediaStream()); return 'accepted'; } catch (e) { return e.name; }`);
    assert.equal(refused, 'NotSupportedError');

    await app.exec(START + 'return 1;');
    await app.waitFor('window.recLastT > 4', 15000);
    const result = await app.run(
      `const done = arguments[arguments.length - 1];
      (async () => {
        const rec = window.rec;
        const recorded = window.recLastT;
        rec.stop();
        await window.recStopped;
        if (window.recError) return done({ error: window.recError });
        const blob = new Blob(window.recChunks, { type: window.recChunks[0].type });
        const out = { type: blob.type, size: blob.size, recorded, frames: rec.frames, take: rec.take };
        // The take shows at 2 s the last frame sent for index 60 or before
        // (or the first frame sent, which fills the start).
        const shown = window.recSent.filter((t) => Math.round(t * 30) <= 60).pop() ?? window.recSent[0];
        out.firstSent = window.recSent[0];
        out.expectedAt2 = Math.round(40 + 100 * shown);
        const v = document.createElement('video');
        v.muted = true;
        v.src = URL.createObjectURL(blob);
        v.style.cssText = 'position:fixed;left:680px;top:60px;width:640px;height:360px;z-index:99999';
        document.body.appendChild(v);
        await v.play();
        const end = performance.now() + 5000;
        while (v.currentTime <= 1 && performance.now() < end) await new Promise((r) => setTimeout(r, 20));
        out.played = v.currentTime;
        v.pause();
        out.duration = v.duration;
        // The web view's seek may land on a nearby keyframe, so the frame at
        // 2 s is read from the file below; this only shows the seek works.
        const seeked = new Promise((r) => v.addEventListener('seeked', r, { once: true }));
        v.currentTime = 2;
        await seeked;
        out.seekedTo = v.currentTime;
        const bytes = new Uint8Array(await blob.arrayBuffer());
        let bin = '';
        for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        out.b64 = btoa(bin);
        done(out);
      })().catch((e) => done({ error: String(e) }));`,
    );
    assert.equal(result.error, undefined, result.error);
    const { b64, ...shown } = result;
    console.log('take:', JSON.stringify(shown));
    assert.equal(result.type, 'video/webm');
    assert.ok(result.played > 1, `played to ${result.played}`);
    assert.ok(Math.abs(result.duration - result.recorded) <= 0.1, `duration ${result.duration} for ${result.recorded} s recorded`);
    // How many frames the page skipped depends on the machine's load; the
    // benchmark reports it. None may be refused.
    assert.ok(result.frames.sent > 0);
    assert.equal(result.frames.refused, 0);

    assert.ok(Math.abs(result.seekedTo - 2) < 0.2, `seeked to ${result.seekedTo}`);
    const file = join(OUT, 'take.webm');
    writeFileSync(file, Buffer.from(b64, 'base64'));
    // Frame 60 (2 s) has the square where the page drew it in the frame it
    // sent for that moment (x = 240 when a frame was sent right at 2 s).
    const row = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', 'select=eq(n\\,60),format=rgb24,crop=640:1:0:180',
      '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
    let squareAt2 = -1;
    for (let x = 0; x < 640 && squareAt2 < 0; x++) {
      const [r, g, b] = row.subarray(x * 3, x * 3 + 3);
      if (Math.abs(r - 0x10) + Math.abs(g - 0x20) + Math.abs(b - 0x30) > 90) squareAt2 = x;
    }
    assert.ok(Math.abs(squareAt2 - result.expectedAt2) <= 3, `square at x = ${squareAt2} at 2 s, drawn at ${result.expectedAt2}`);
    for (const at of ['0.5', '2', '3.5']) {
      execFileSync('ffmpeg', ['-v', 'error', '-y', '-ss', at, '-i', file, '-frames:v', '1', join(OUT, `take-${at}s.png`)]);
    }
    const rest = join(app.home, 'cache', 'orvane', 'recordings');
    assert.deepEqual(existsSync(rest) ? readdirSync(rest) : [], [], 'the read-back leaves no temporary file');
  } finally {
    await app.close();
  }
});

test('closing the window while recording ends the app within a second and leaves no temporary file', { skip }, async () => {
  const app = await startApp();
  try {
    await app.waitFor("document.readyState === 'complete'", 15000);
    await app.exec(START + 'return 1;');
    await app.waitFor('window.rec.frames.sent > 15', 15000);
    const folder = join(app.home, 'cache', 'orvane', 'recordings');
    assert.equal(readdirSync(folder).length, 1, 'the recording has its temporary folder');
    const pid = app.pid();
    assert.ok(pid);
    const start = Date.now();
    await app.s('DELETE', '/window');
    while (!ended(pid)) {
      if (Date.now() - start > 5000) break;
      await sleep(10);
    }
    const took = Date.now() - start;
    assert.ok(took < 1000, `ended after ${took} ms`);
    assert.deepEqual(readdirSync(folder), []);
  } finally {
    await app.close();
  }
});

test('the recorder path refuses what it cannot take and changes nothing', { skip }, async () => {
  const app = await startApp();
  try {
    await app.waitFor("document.readyState === 'complete'", 15000);
    const out = await app.run(
      `const done = arguments[arguments.length - 1];
      (async () => {
        const c = document.createElement('canvas');
        c.width = 64; c.height = 48;
        const g = c.getContext('2d');
        g.fillStyle = '#c33'; g.fillRect(0, 0, 64, 48);
        const jpeg = await (await new Promise((r) => c.toBlob(r, 'image/jpeg', 0.9))).arrayBuffer();
        const png = await (await new Promise((r) => c.toBlob(r, 'image/png'))).arrayBuffer();
        const id = await ovHost.invoke('rec_open', { width: 64, height: 48, fps: 30 });
        const other = 'ffffffffffffffffffffffffffffffff';
        const status = async (url, init) => {
          try { return (await fetch(url, init)).status; } catch (e) { return String(e); }
        };
        const post = (url, body) => status(url, { method: 'POST', body });
        const out = { id: typeof id };
        out.second = await ovHost.invoke('rec_open', { width: 64, height: 48, fps: 30 }).then(() => 'opened', (e) => String(e));
        out.odd = await ovHost.invoke('rec_open', { width: 63, height: 48, fps: 30 }).then(() => 'opened', (e) => String(e));
        out.unknown = await post('/__rec/' + other + '/0?t=0', jpeg);
        out.badId = await post('/__rec/..%2f..%2fetc/0?t=0', jpeg);
        out.get = await status('/__rec/' + id + '/0?t=0');
        out.noStamp = await post('/__rec/' + id + '/0', jpeg);
        out.png = await post('/__rec/' + id + '/1?t=10', png);
        out.tooBig = await post('/__rec/' + id + '/2?t=20', new Uint8Array(8 * 1024 * 1024 + 1));
        out.notYet = await status('/__rec/' + id + '/take.webm');
        out.good = await post('/__rec/' + id + '/3?t=0', jpeg);
        out.take = await ovHost.invoke('rec_close', { id });
        out.afterClose = await post('/__rec/' + id + '/4?t=40', jpeg);
        const res = await fetch('/__rec/' + id + '/take.webm');
        out.read = [res.status, res.headers.get('content-type'), (await res.arrayBuffer()).byteLength];
        out.again = await status('/__rec/' + id + '/take.webm');
        done(out);
      })().catch((e) => done({ error: String(e) }));`,
    );
    assert.equal(out.error, undefined, out.error);
    assert.equal(out.id, 'string');
    assert.match(out.second, /a recording is already open/);
    assert.match(out.odd, /even whole numbers/);
    assert.deepEqual(
      [out.unknown, out.badId, out.get, out.noStamp, out.png, out.tooBig, out.notYet],
      [404, 404, 405, 400, 415, 413, 404],
    );
    assert.equal(out.good, 202);
    assert.deepEqual({ frames: out.take.frames, skipped: out.take.skipped }, { frames: 1, skipped: 1 });
    assert.equal(out.afterClose, 404);
    assert.deepEqual(out.read.slice(0, 2), [200, 'video/webm']);
    assert.equal(out.read[2], out.take.bytes);
    assert.equal(out.again, 404, 'a take is read back once');
    const folder = join(app.home, 'cache', 'orvane', 'recordings');
    assert.deepEqual(readdirSync(folder), []);
  } finally {
    await app.close();
  }
});

test('loading another page aborts the recording and removes its files', { skip }, async () => {
  const app = await startApp();
  try {
    await app.waitFor("document.readyState === 'complete'", 15000);
    await app.exec(START + 'return 1;');
    await app.waitFor('window.rec.frames.sent > 5', 15000);
    const folder = join(app.home, 'cache', 'orvane', 'recordings');
    assert.equal(readdirSync(folder).length, 1);
    await app.exec('location.reload(); return 1;');
    const end = Date.now() + 5000;
    while (readdirSync(folder).length && Date.now() < end) await sleep(20);
    assert.deepEqual(readdirSync(folder), []);
    await app.waitFor("document.readyState === 'complete' && !window.rec", 15000);
    const id = await app.run(`const done = arguments[arguments.length - 1];
      ovHost.invoke('rec_open', { width: 64, height: 48, fps: 30 }).then(done, (e) => done('refused: ' + e));`);
    assert.match(id, /^[0-9a-f]{32}$/, 'the new page may record again');
  } finally {
    await app.close();
  }
});
