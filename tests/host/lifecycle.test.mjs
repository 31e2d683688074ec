// The real app's end of life: closing the window during a large download,
// SIGTERM handled like the window's close, and the first placement on a
// screen smaller than the window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync, readFileSync, readdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, startXvfb, ended, APP } from './driver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, check, ms) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(10);
  }
}

// A stand-in server: /big sends 200 MB in 1 MB pieces (about 4 s in all),
// /small sends "hello", /flushed records that the page flushed; anything else is 404.
function startServer() {
  const seen = { sent: 0, flushed: 0 };
  const server = http.createServer((req, res) => {
    if (req.url.startsWith('/big')) {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': 200 * 2 ** 20 });
      const piece = Buffer.alloc(2 ** 20, 0x76);
      let left = 200;
      const timer = setInterval(() => {
        if (left-- <= 0 || res.destroyed) return clearInterval(timer), res.end();
        res.write(piece);
        seen.sent += piece.length;
      }, 20);
      res.on('close', () => clearInterval(timer));
      return;
    }
    if (req.url.startsWith('/small')) return res.writeHead(200, { 'content-length': 5 }).end('hello');
    if (req.url.startsWith('/flushed')) seen.flushed++;
    res.writeHead(404, { 'access-control-allow-origin': '*' }).end();
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ server, seen, origin: `http://127.0.0.1:${server.address().port}` })),
  );
}

// A folder chosen in an earlier run, so download_to may write there.
const withChosenFolder = (home) => {
  mkdirSync(join(home, 'lib'));
  mkdirSync(join(home, 'data', 'orvane'), { recursive: true });
  writeFileSync(join(home, 'data', 'orvane', 'chosen-folders.json'), JSON.stringify([join(home, 'lib')]));
};

test('closing the window during a 200 MB download ends the app within a second and leaves no file', async () => {
  const srv = await startServer();
  const app = await startApp({ env: { ORVANE_SERVER: srv.origin }, prepare: withChosenFolder });
  try {
    await app.waitFor("document.readyState === 'complete'", 15000);
    const lib = join(app.home, 'lib');
    await app.exec(`ovHost.invoke('download_to', { url: arguments[0], path: arguments[1] }).catch(() => {}); return 1;`, [
      srv.origin + '/big',
      join(lib, 'clip.mp4'),
    ]);
    await until('the download to be under way', () => srv.seen.sent >= 20 * 2 ** 20, 10000);
    assert.equal(readdirSync(lib).length, 1); // the temporary file
    const pid = app.pid();
    assert.ok(pid);
    const start = Date.now();
    await app.s('DELETE', '/window');
    await until('the app to end', () => ended(pid), 5000);
    const took = Date.now() - start;
    assert.ok(took < 1000, `ended after ${took} ms`);
    assert.ok(srv.seen.sent < 200 * 2 ** 20, 'the download was cut short');
    assert.deepEqual(readdirSync(lib), []);
  } finally {
    await app.close();
    srv.server.close();
  }
});

test('a folder dialog waits without holding the app: other calls answer and closing the window ends the app', async () => {
  const app = await startApp();
  try {
    await app.waitFor("document.readyState === 'complete'", 15000);
    await app.exec(`window.__picked = 'open'; ovHost.pickFolder({ title: 'Pick' }).then((v) => (window.__picked = v)); return 1;`);
    await sleep(300); // the dialog is on screen
    assert.equal(await app.exec('return window.__picked'), 'open');
    assert.equal(await app.run(`const done = arguments[0]; ovHost.invoke('app_version').then(done, done);`), '0.0.169');
    const pid = app.pid();
    await app.s('DELETE', '/window');
    await until('the app to end', () => ended(pid), 3000);
  } finally {
    await app.close();
  }
});

test('under automation, queued answers stand in for the save and folder dialogs; an answered path may be written', async () => {
  const srv = await startServer();
  const answers = join(mkdtempSync(join(tmpdir(), 'orv-answers-')), 'answers');
  let app;
  try {
    app = await startApp({ env: { ORVANE_SERVER: srv.origin, ORV_DIALOG_ANSWERS: answers } });
    await app.ready();
    const out = join(app.home, 'out.txt');
    writeFileSync(answers, [out, '', app.home].join('\n') + '\n');
    const call = (expr, args = []) =>
      app.run(`const done = arguments[arguments.length - 1]; (${expr}).then((v) => done({ v }), (e) => done({ e: String(e && e.message || e) }));`, args);
    assert.deepEqual(await call(`ovHost.saveDialog({ defaultPath: 'out.txt', title: 'Export' })`), { v: out });
    assert.deepEqual(await call(`ovHost.invoke('download_to', { url: arguments[0], path: arguments[1] })`, [srv.origin + '/small', out]), { v: null });
    assert.equal(readFileSync(out, 'utf8'), 'hello');
    assert.deepEqual(await call(`ovHost.saveDialog({ defaultPath: 'x.txt', title: 'Export' })`), { v: null }); // Cancel
    assert.deepEqual(await call(`ovHost.pickFolder({ title: 'Folder' })`), { v: app.home });
    assert.equal(readFileSync(answers, 'utf8'), '');
  } finally {
    if (app) await app.close();
    srv.server.close();
  }
});

test('SIGTERM asks the page to flush, then the app ends', async () => {
  const srv = await startServer();
  const app = await startApp({ env: { ORVANE_SERVER: srv.origin } });
  try {
    await app.waitFor("document.readyState === 'complete'", 15000);
    await app.exec(`window.ovFlushAll = () => fetch(arguments[0] + '/flushed', { mode: 'no-cors' }); return 1;`, [
      srv.origin,
    ]);
    const pid = app.pid();
    process.kill(pid, 'SIGTERM');
    await until('the app to end', () => ended(pid), 5000);
    assert.equal(srv.seen.flushed, 1);
  } finally {
    await app.close();
    srv.server.close();
  }
});

test('SIGTERM and SIGINT end the app with exit status 0', async () => {
  const xvfb = await startXvfb();
  const home = mkdtempSync(join(tmpdir(), 'orv-host-'));
  try {
    for (const signal of ['SIGTERM', 'SIGINT']) {
      const proc = spawn(APP, [], {
        env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'),
          DISPLAY: xvfb.display, NO_AT_BRIDGE: '1', DBUS_SESSION_BUS_ADDRESS: 'disabled:', ORVANE_START_PROBE: '1' },
        stdio: ['ignore', 'pipe', 'ignore'],
      });
      let out = '';
      proc.stdout.on('data', (d) => (out += d));
      const exit = new Promise((r) => proc.once('exit', (code, sig) => r({ code, sig })));
      await until('the page to load', () => out.includes('orvane-start'), 15000);
      proc.kill(signal);
      const result = await Promise.race([exit, sleep(5000).then(() => 'still running')]);
      if (result === 'still running') proc.kill('SIGKILL');
      assert.deepEqual(result, { code: 0, sig: null }, signal);
    }
  } finally {
    xvfb.proc.kill();
    rmSync(home, { recursive: true, force: true });
  }
});

test('on a screen smaller than the window it opens clamped to the screen, centred, not below its minimum', async () => {
  const cases = [
    { screen: '1920x900x24', rect: { x: 240, y: 0, width: 1440, height: 900 } },
    { screen: '1280x1024x24', rect: { x: 0, y: 42, width: 1280, height: 940 } },
    { screen: '1024x600x24', rect: { x: 0, y: 0, width: 1080, height: 680 } },
  ];
  for (const c of cases) {
    const app = await startApp({ screen: c.screen });
    try {
      await app.waitFor("document.readyState === 'complete'", 15000);
      assert.deepEqual(await app.s('GET', '/window/rect'), c.rect, c.screen);
    } finally {
      await app.close();
    }
  }
});
