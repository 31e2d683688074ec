// Starts the real app window under Xvfb and drives it with WebKitWebDriver.
// Every process started here is stopped by close().
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync, readdirSync, readFileSync, realpathSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';

export const BUILD = process.env.ORV_BUILD || new URL('../../build', import.meta.url).pathname;
export const APP = join(BUILD, 'bin', 'orvane');

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Kills every process whose command line names `marker` (the run's private
// HOME): helpers that D-Bus activation starts outside our process group.
export function killByMarker(marker) {
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d) || Number(d) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${d}/cmdline`, 'utf8').includes(marker)) process.kill(Number(d), 'SIGKILL');
    } catch {}
  }
}

// The process running the app binary with `home` as its HOME, or null.
export function appPid(home) {
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      if (realpathSync(`/proc/${d}/exe`) !== realpathSync(APP)) continue;
      if (readFileSync(`/proc/${d}/environ`, 'utf8').split('\0').includes('HOME=' + home)) return Number(d);
    } catch {}
  }
  return null;
}

// True when the process `pid` has ended (gone, or a zombie waiting to be reaped).
export function ended(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return true;
  }
}

// Xvfb on the first free display it finds; resolves once it accepts clients.
export function startXvfb(screen = '1920x1200x24') {
  return new Promise((resolve, reject) => {
    const x = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', screen, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let out = '';
    const timer = setTimeout(() => {
      x.kill();
      reject(new Error('Xvfb did not report its display number within 10 s'));
    }, 10000);
    x.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/(\d+)\n/);
      if (m) {
        clearTimeout(timer);
        resolve({ proc: x, display: ':' + m[1] });
      }
    });
    x.once('exit', (c) => {
      clearTimeout(timer);
      reject(new Error('Xvfb exited with ' + c));
    });
  });
}

// `prepare(home)` runs before the app starts (to leave files in its home);
// `screen` is Xvfb's screen geometry.
export async function startApp({ env = {}, prepare, screen, binary = APP } = {}) {
  if (!existsSync(binary)) throw new Error('the app is not built: ' + binary);
  const home = mkdtempSync(join(tmpdir(), 'orv-host-'));
  if (prepare) prepare(home);
  const xvfb = await startXvfb(screen);
  const port = await freePort();
  const procEnv = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    DISPLAY: xvfb.display,
    NO_AT_BRIDGE: '1',
    // No session bus unless a test brings one: nothing may autolaunch a bus
    // (and accessibility helpers) that outlives the run.
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
    ...env,
  };
  // The driver, the app and everything they start share one process group,
  // so close() leaves nothing behind.
  const driver = spawn('WebKitWebDriver', ['--port=' + port], {
    env: procEnv,
    stdio: 'ignore',
    detached: true,
  });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      if ((await fetch(base + '/status')).ok) break;
    } catch {}
    await sleep(50);
  }
  const wd = async (method, path, body) => {
    const r = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const j = await r.json();
    if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(j.value)}`);
    return j.value;
  };
  const t0 = Date.now();
  const session = await wd('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
  });
  const sid = session.sessionId;
  const s = (method, path, body) => wd(method, `/session/${sid}${path}`, body);
  const app = {
    home,
    display: xvfb.display,
    startedMs: Date.now() - t0,
    s,
    // Runs an async function body in the page; `done` is the callback.
    run: (body, args = []) => s('POST', '/execute/async', { script: body, args }),
    exec: (body, args = []) => s('POST', '/execute/sync', { script: body, args }),
    // A picture of the whole X screen, window frame included. (WebDriver's own
    // screenshot never answers when the view draws without compositing.)
    screenshot(file) {
      execFileSync('import', ['-display', xvfb.display, '-window', 'root', file]);
      return readFileSync(file);
    },
    // The app's process id (WebKitWebDriver started it with this HOME).
    pid: () => appPid(home),
    keys: (actions) => s('POST', '/actions', { actions: [{ type: 'key', id: 'kb', actions }] }),
    async waitFor(expr, ms = 5000) {
      const end = Date.now() + ms;
      for (;;) {
        const v = await app.exec(`return (${expr});`);
        if (v) return v;
        if (Date.now() > end) throw new Error('timed out waiting for ' + expr);
        await sleep(50);
      }
    },
    // A real click through the driver on the first element matching `css`.
    async click(css) {
      const el = await s('POST', '/element', { using: 'css selector', value: css });
      await s('POST', `/element/${Object.values(el)[0]}/click`, {});
    },
    // Opens the signed-in user's project by name and waits until `ready`
    // (a page expression) holds.
    async openProject(name, ready = "!!document.getElementById('wall')") {
      const r = await app.run(
        `const done = arguments[arguments.length - 1];
         openProject(S.projects.find((x) => x.name === arguments[0]).id).then(() => done(1), (e) => done(String(e)));`,
        [name],
      );
      if (r !== 1) throw new Error('opening ' + name + ': ' + r);
      await app.waitFor(ready, 10000);
    },
    // Waits until the document has loaded and the bridge's start has settled.
    async ready() {
      await app.waitFor("document.readyState === 'complete' && !!window.ovBridgeReady", 15000);
      await app.run('const done = arguments[arguments.length - 1]; window.ovBridgeReady.then(() => done(1), () => done(0));');
    },
    // Signs in through the form once the app is ready and waits for the
    // dashboard with its projects.
    async signIn(login, password) {
      await app.ready();
      await app.exec(
        `document.getElementById('liUser').value = arguments[0];
         document.getElementById('liPass').value = arguments[1];`,
        [login, password],
      );
      await app.click('#btnLogin');
      await app.waitFor("!document.getElementById('app').hidden && S.projects.length > 0", 10000);
    },
    // Waits until no finite animation runs (entrances, menus, toasts), so a
    // screenshot shows the end state rather than a frame in between.
    async settled(ms = 5000) {
      await app.waitFor(
        "document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getTiming().iterations === Infinity)",
        ms,
      );
      await app.run('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](1)));');
    },
    async close() {
      try {
        await wd('DELETE', `/session/${sid}`);
      } catch {}
      try {
        process.kill(-driver.pid, 'SIGKILL');
      } catch {}
      killByMarker(home);
      driver.unref();
      xvfb.proc.kill();
      await sleep(100);
      rmSync(home, { recursive: true, force: true });
    },
  };
  return app;
}
