// Updating the real app: a 0.0.169 test build, installed into a folder of its
// own, finds 0.0.170 published on the service, opens the update dialog by
// itself, installs it and restarts into it; with a tampered bundle published
// the install fails on the install screen and the old build keeps running.
// Both builds are the automation-only test builds signed for with the test
// key pair in <build>/test-update. Screenshots go to test-output/host/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { copyFileSync, chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, BUILD } from './driver.mjs';
import { startService } from '../ui/service.mjs';

const OUT = 'test-output/host';
const TU = join(BUILD, 'test-update');
const OLD = join(TU, 'orvane-test-0.0.169');
const NEW = join(TU, 'orvane-test-0.0.170');
const SIGN = join(BUILD, 'bin', 'sign-update');
const SERVER = join(BUILD, 'bin', 'orvane-server');
const ARCH = process.arch === 'arm64' ? 'aarch64' : 'x86_64';
const skip = [OLD, NEW, SIGN, SERVER].every(existsSync) ? false : 'the update test builds are not built (ninja -C build orvane-test-0.0.169 orvane-test-0.0.170)';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const sha = (file) => createHash('sha512').update(readFileSync(file)).digest('hex');

async function until(what, check, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(50);
  }
}

// The process running the file at `exe` with `home` as its HOME, or null.
function processOf(exe, home) {
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      if (!readlinkSync(`/proc/${d}/exe`).startsWith(exe)) continue;
      if (readFileSync(`/proc/${d}/environ`, 'utf8').split('\0').includes('HOME=' + home)) return Number(d);
    } catch {}
  }
  return null;
}

// A pass-through in front of the service that records the paths asked for,
// so the test sees which version the app itself reports to the service.
function startRecorder(target) {
  const seen = [];
  const upstream = new Set();
  const t = new URL(target);
  const server = http.createServer((req, res) => {
    seen.push(req.url);
    const up = http.request({ host: t.hostname, port: t.port, path: req.url, method: req.method, headers: req.headers, agent: false }, (r) => {
      res.writeHead(r.statusCode, r.headers);
      r.pipe(res);
    });
    upstream.add(up);
    up.on('socket', (socket) => socket.unref());
    up.on('close', () => upstream.delete(up));
    up.on('error', () => {
      if (!res.headersSent) res.writeHead(502);
      res.end();
    });
    req.pipe(up);
  });
  // Nothing of it may keep the test process alive once the tests are done.
  server.on('connection', (socket) => socket.unref());
  server.unref();
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({
        origin: `http://127.0.0.1:${server.address().port}`,
        seen,
        close() {
          for (const up of upstream) up.destroy();
          server.closeAllConnections();
          server.close();
        },
      }),
    ),
  );
}

function publish(svc, file) {
  const signature = execFileSync(SIGN, ['sign', '--secret', join(TU, 'key.secret'), '--target', 'linux', '--arch', ARCH, '--version', '0.0.170', '--file', NEW], { encoding: 'utf8' }).trim();
  execFileSync(SERVER, ['publish-update', '--data', svc.data, '--target', 'linux', '--arch', ARCH, '--version', '0.0.170', '--file', file, '--signature', signature, '--key-id', execFileSync(SIGN, ['keyid', '--public', readFileSync(join(TU, 'key.pub'), 'utf8').trim()], { encoding: 'utf8' }).trim()]);
}

// The 0.0.169 build in a fresh installation folder, started against `svc`.
async function startOld(origin) {
  const folder = mkdtempSync(join(tmpdir(), 'orv-install-'));
  const exe = join(folder, 'orvane');
  copyFileSync(OLD, exe);
  chmodSync(exe, 0o755);
  const app = await startApp({ binary: exe, env: { ORVANE_SERVER: origin } });
  await app.waitFor("document.readyState === 'complete' && !!window.ovBridgeReady", 15000);
  return { app, exe, folder };
}

let svc;
before(async () => {
  if (skip) return;
  mkdirSync(OUT, { recursive: true });
  svc = await startService({ args: ['--latest', '0.0.169'] });
});
after(async () => {
  if (svc) await svc.stop();
});

test('0.0.169 offers 0.0.170 by itself, installs it and restarts into it', { skip, timeout: 120000 }, async () => {
  publish(svc, NEW);
  const recorder = await startRecorder(svc.origin);
  const { app, exe, folder } = await startOld(recorder.origin);
  const check = (v) => `/api/update/linux/${ARCH}/${v}`;
  try {
    await app.waitFor("(document.querySelector('#modalHost .modal') || {}).textContent?.includes('is ready')", 20000);
    const text = await app.exec("return document.querySelector('#modalHost .modal').textContent;");
    assert.ok(text.includes("Orvane 0.0.170 is ready — you're on 0.0.169."), text);
    await app.settled();
    app.screenshot(join(OUT, 'update-dialog.png'));
    const pid = processOf(exe, app.home);
    assert.ok(pid, 'the old build runs from the installation folder');
    assert.ok(recorder.seen.includes(check('0.0.169')), 'the old build asked with its version');
    assert.ok(!recorder.seen.includes(check('0.0.170')));

    await app.exec('window.ovUpdateGo(); return 1;');
    await until('the install screen', () => app.exec("return !!document.getElementById('upgate');").catch(() => true), 5000);
    try {
      app.screenshot(join(OUT, 'update-installing.png'));
    } catch {}
    // The new build replaces the file and the same process runs it.
    await until('the new build in place', () => sha(exe) === sha(NEW), 30000);
    await until('the restart into the new build', () => {
      try {
        return readlinkSync(`/proc/${pid}/exe`) === exe && statSync(`/proc/${pid}/exe`).ino === statSync(exe).ino;
      } catch {
        return false;
      }
    }, 30000);
    assert.equal(statSync(exe).mode & 0o777, 0o755);
    assert.deepEqual(readdirSync(folder), ['orvane'], 'no downloaded file is left beside it');
    // The restarted build draws its sign-in screen (dark, where the empty
    // view was white) and shows no update pill: nothing is newer than it.
    const shot = join(OUT, 'update-restarted.png');
    await until('the restarted window to draw', () => {
      app.screenshot(shot);
      const pixel = (x, y) => execFileSync('convert', [shot, '-format', `%[pixel:p{${x},${y}}]`, 'info:'], { encoding: 'utf8' });
      return !/white|255,255,255/.test(pixel(960, 1000)) && /srgb\(1[0-9],/.test(pixel(1340, 85));
    }, 30000);

  } finally {
    await app.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a tampered bundle fails on the install screen and the old build keeps running', { skip, timeout: 120000 }, async () => {
  const tampered = join(tmpdir(), 'orv-tampered-' + process.pid);
  const bytes = readFileSync(NEW);
  bytes[bytes.length >> 1] ^= 1;
  writeFileSync(tampered, bytes);
  publish(svc, tampered); // signed for the real 0.0.170, served with one byte changed
  const before = sha(OLD);
  const { app, exe, folder } = await startOld(svc.origin);
  try {
    await app.waitFor("(document.querySelector('#modalHost .modal') || {}).textContent?.includes('is ready')", 20000);
    await app.exec('window.ovUpdateGo(); return 1;');
    await app.waitFor("(document.getElementById('upnote') || {}).textContent?.startsWith('Update failed')", 30000);
    const note = await app.exec("return document.getElementById('upnote').textContent;");
    assert.equal(note, "Update failed: the update's signature does not match — continuing with this version");
    await app.settled();
    app.screenshot(join(OUT, 'update-failed.png'));
    await app.waitFor("!document.getElementById('upgate')", 8000);
    assert.equal(sha(exe), before, 'the installed build is untouched');
    assert.deepEqual(readdirSync(folder), ['orvane']);
    assert.equal(await app.exec('return window.APP_VERSION;'), '00.00.169');
  } finally {
    await app.close();
    rmSync(folder, { recursive: true, force: true });
    rmSync(tampered, { force: true });
  }
});
