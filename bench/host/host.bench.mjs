// Host benchmarks, each against a baseline measured in the same run:
//  - cold start to the page's load event and first paint, and the memory of
//    all the app's processes at idle, against a minimal WebKitGTK window
//    loading the same documents from files;
//  - command round trip over 10,000 sequential calls, against the bare
//    script-message channel with no registry;
//  - the host binary's stripped size with its asset table.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD, APP, startApp, startXvfb as startXvfbOn } from '../../tests/host/driver.mjs';

const RUNS = Number(process.env.RUNS || 5);
const BASE = join(BUILD, 'bin', 'minimal-window');
const WWW = join(BUILD, 'generated', 'www');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (a) => {
  const s = [...a].sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Runs one step with a time limit; when the limit passes the run fails with
// the step's name (a step that hangs would otherwise hold the whole run).
async function step(name, ms, work) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`step "${name}" did not finish within ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([work(), limit]);
  } finally {
    clearTimeout(timer);
  }
}

// Xvfb's display number may arrive in pieces: the driver's helper gathers
// the output until the whole number is there.
const startXvfb = () => startXvfbOn('1600x1000x24');

// Every process below `root`, the root included.
function tree(root) {
  const kids = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(d));
    } catch {}
  }
  const out = [];
  const walk = (p) => {
    out.push(p);
    for (const k of kids.get(p) || []) walk(k);
  };
  walk(root);
  return out;
}

function memoryMB(root) {
  let rss = 0;
  let pss = 0;
  for (const pid of tree(root)) {
    try {
      const roll = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(roll)?.[1] || 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(roll)?.[1] || 0);
    } catch {}
  }
  return { rss: rss / 1024, pss: pss / 1024 };
}

async function coldStart(cmd, args, env) {
  const t0 = Date.now();
  const p = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'ignore'], detached: true });
  let out = '';
  const exited = new Promise((r) => p.once('exit', r));
  try {
    const figures = await step(`start figures from ${cmd}`, 20000, () =>
      new Promise((resolve) => {
        p.stdout.on('data', (d) => {
          out += d;
          const m = out.match(/orvane-start (\{.*\})/);
          if (m) resolve(JSON.parse(m[1]));
        });
      }),
    );
    await sleep(2000); // idle
    const mem = memoryMB(p.pid);
    const steps = {};
    for (const [, name, at] of out.matchAll(/orvane-step (\S+) ([\d.]+)/g)) steps[name] = Number(at) - t0;
    return { load: figures.load - t0, paint: figures.paint == null ? NaN : figures.paint - t0, ...mem, steps };
  } finally {
    try {
      process.kill(-p.pid, 'SIGTERM');
    } catch {}
    await step(`${cmd} to end`, 10000, () => exited);
    await sleep(300);
  }
}

async function main() {
  const x = await step('start Xvfb', 10000, startXvfb);
  const home = mkdtempSync(join(tmpdir(), 'orv-bench-'));
  const env = {
    ...process.env,
    DISPLAY: x.display,
    NO_AT_BRIDGE: '1',
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    ORVANE_START_PROBE: '1',
    // No session bus for either program: nothing autolaunches one that
    // outlives the run, and both start under the same conditions.
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
  };
  const rows = { app: [], base: [] };
  try {
    // Warm the disk cache once for both, then alternate.
    await coldStart(APP, [], env);
    await coldStart(BASE, ['file://' + join(WWW, 'index.html')], env);
    for (let i = 0; i < RUNS; i++) {
      rows.app.push(await coldStart(APP, [], env));
      rows.base.push(await coldStart(BASE, ['file://' + join(WWW, 'index.html')], env));
    }
  } finally {
    x.proc.kill();
  }
  const line = (k) => {
    const a = median(rows.app.map((r) => r[k]));
    const b = median(rows.base.map((r) => r[k]));
    console.log(`${k.padEnd(6)} app ${a.toFixed(1).padStart(8)}  minimal window ${b.toFixed(1).padStart(8)}  ratio ${(a / b).toFixed(3)}`);
  };
  console.log(`cold start (ms from exec, median of ${RUNS}) and idle memory (MB, all processes):`);
  for (const k of ['load', 'paint', 'rss', 'pss']) line(k);
  console.log('app start-up steps (ms from exec to the end of each step, median):');
  for (const name of Object.keys(rows.app[0].steps)) {
    console.log(`  ${name.padEnd(28)} ${median(rows.app.map((r) => r.steps[name])).toFixed(1).padStart(8)}`);
  }

  // Command round trip.
  const N = 10000;
  const loop = (call) => `
    const done = arguments[arguments.length - 1];
    (async () => {
      const batch = 100, means = [];
      for (let i = 0; i < 200; i++) await ${call};
      const t0 = performance.now();
      for (let b = 0; b < ${N} / batch; b++) {
        const s = performance.now();
        for (let i = 0; i < batch; i++) await ${call};
        means.push((performance.now() - s) / batch);
      }
      means.sort((a, b) => a - b);
      done({ total: performance.now() - t0, median: means[means.length >> 1] });
    })();`;
  const app = await step('start the app under WebDriver', 30000, () => startApp());
  let appRtt;
  try {
    await step('the app document to load', 20000, () => app.waitFor("document.readyState === 'complete'", 15000));
    appRtt = await step('app round trips', 120000, () => app.run(loop("ovHost.invoke('app_version')")));
  } finally {
    await step('close the app', 20000, () => app.close());
  }
  const page = join(home, 'rtt.html');
  writeFileSync(
    page,
    `<!doctype html><script>(function () {
     ${loop("window.webkit.messageHandlers.bare.postMessage({ kind: 'cmd', name: 'app_version', args: {} })")}
     })((r) => window.webkit.messageHandlers.report.postMessage(r));</script>`,
  );
  const x2 = await step('start Xvfb for the bare channel', 10000, startXvfb);
  let bareRtt;
  try {
    bareRtt = await step('bare channel round trips', 120000, () => new Promise((resolve) => {
      const p = spawn(BASE, ['file://' + page], {
        env: { ...env, DISPLAY: x2.display },
        stdio: ['ignore', 'pipe', 'ignore'],
        detached: true,
      });
      let out = '';
      p.stdout.on('data', (d) => {
        out += d;
        const m = out.match(/bench-report (\{.*\})/);
        if (m) {
          process.kill(-p.pid, 'SIGTERM');
          resolve(JSON.parse(m[1]));
        }
      });
    }));
  } finally {
    x2.proc.kill();
  }
  console.log(`command round trip (${N} sequential calls): app median ${appRtt.median.toFixed(3)} ms ` +
    `(mean ${(appRtt.total / N).toFixed(3)}), bare channel median ${bareRtt.median.toFixed(3)} ms ` +
    `(mean ${(bareRtt.total / N).toFixed(3)}), ratio ${(appRtt.total / bareRtt.total).toFixed(3)}`);

  // Binary size.
  const stripped = join(home, 'orvane.stripped');
  execFileSync('strip', ['-o', stripped, APP], { timeout: 60000 });
  const size = statSync(stripped).size;
  const baseStripped = join(home, 'minimal.stripped');
  execFileSync('strip', ['-o', baseStripped, BASE], { timeout: 60000 });
  console.log(`host binary stripped: ${(size / 1e6).toFixed(3)} MB with its asset table ` +
    `(minimal window ${(statSync(baseStripped).size / 1e6).toFixed(3)} MB)`);
  rmSync(home, { recursive: true, force: true });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
