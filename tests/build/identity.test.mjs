// The build settings are the one source of the app's identity: a scratch
// build configured with another version, API origin and rate-feed origin
// carries them into the packed interface documents, the host's identity
// header and the stand-in service (its help text and GET /api/appver), and
// none of the default values is left anywhere.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { BUILD, ROOT, hasService } from '../ui/paths.mjs';
import { startService } from '../ui/service.mjs';

const hasCmake = spawnSync('cmake', ['--version']).status === 0;
const skip = !hasCmake ? 'cmake is not installed' : hasService() ? false : 'the stand-in service is not built';

const SETTINGS = { ORV_VERSION: '3.14.1592', ORV_API_ORIGIN: 'https://api.example.test', ORV_FX_ORIGIN: 'https://rates.example.test' };
// What the default settings would have put in: none of it may remain.
const DEFAULTS = ['0.0.169', '00.00.169', 'api.ostrandfilms.co', 'fx.ostrandfilms.co'];

// A second build folder inside the build folder, kept between runs so that a
// repeated run only rebuilds what changed.
const scratch = path.join(BUILD, 'identity-check');

function filesUnder(dir) {
  return readdirSync(dir).flatMap((n) => {
    const p = path.join(dir, n);
    return statSync(p).isDirectory() ? filesUnder(p) : [p];
  });
}

test('a changed build setting reaches the documents, the host and the service', { skip, timeout: 15 * 60 * 1000 }, async () => {
  const launcher = spawnSync('ccache', ['--version']).status === 0 ? ['-DCMAKE_CXX_COMPILER_LAUNCHER=ccache', '-DCMAKE_C_COMPILER_LAUNCHER=ccache'] : [];
  mkdirSync(scratch, { recursive: true });
  const defs = Object.entries(SETTINGS).map(([k, v]) => `-D${k}=${v}`);
  execFileSync('cmake', ['-S', ROOT, '-B', scratch, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=RelWithDebInfo', ...launcher, ...defs], { stdio: 'pipe' });
  execFileSync('cmake', ['--build', scratch, '-j2', '--target', 'ui-assets', 'orvane-server'], { stdio: 'pipe' });

  // The packed documents.
  const www = path.join(scratch, 'generated', 'www');
  const ui = readFileSync(path.join(www, 'ui.js'), 'utf8');
  const bridge = readFileSync(path.join(www, 'assets', 'index-BLkZIzTK.js'), 'utf8');
  assert.match(ui, /const APP_VERSION = '03\.14\.1592';/);
  assert.match(bridge, /const DEFAULT_ORIGIN = 'https:\/\/api\.example\.test';/);
  assert.match(bridge, /origin: 'https:\/\/rates\.example\.test'/);
  // The host's identity header, and its build stamp (the version the
  // version command and the WebDriver session report).
  const identity = readFileSync(path.join(scratch, 'generated', 'app', 'identity.h'), 'utf8');
  const stamp = readFileSync(path.join(scratch, 'generated', 'app', 'build_stamp.cpp'), 'utf8');
  assert.match(stamp, /version\(\) \{ return "3\.14\.1592"; \}/);
  assert.match(identity, /kDefaultApiOrigin = "https:\/\/api\.example\.test"/);
  assert.match(identity, /kFxOrigin = "https:\/\/rates\.example\.test"/);
  for (const f of [...filesUnder(www), ...['identity.h', 'build_stamp.cpp'].map((n) => path.join(scratch, 'generated', 'app', n))]) {
    const text = readFileSync(f, 'utf8');
    for (const old of DEFAULTS) assert.ok(!text.includes(old), `${path.relative(scratch, f)} still holds ${old}`);
  }

  // The service: its help text and its default latest release.
  const bin = path.join(scratch, 'bin', 'orvane-server');
  assert.ok(existsSync(bin));
  const help = spawnSync(bin, ['--help'], { encoding: 'utf8' });
  assert.match(help.stdout + help.stderr, /default 3\.14\.1592\)/);
  const svc = await startService({ bin });
  try {
    const res = await fetch(svc.origin + '/api/appver');
    assert.deepEqual(await res.json(), { latest: '3.14.1592' });
  } finally {
    await svc.stop();
  }
});
