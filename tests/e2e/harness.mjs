// Browser harness for node --test: Debian's Chromium (headless, through
// playwright-core) opens the built documents, served by a small loopback http
// server with the app's exact content policy (orvane-policy, with
// ORVANE_SERVER set to the service under test); window.ovHost is stood in by
// the host double as an init script. Screenshots go to test-output/e2e/.
import http from 'node:http';
import { readFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { WWW, POLICY_BIN, OUTPUT } from '../ui/paths.mjs';
import { installHostDouble } from '../ui/host-double.mjs';

export { startService, call } from '../ui/service.mjs';
export { hasService, NO_SERVICE, BUILD, WWW } from '../ui/paths.mjs';

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
};

// The content policy the app sends when ORVANE_SERVER names `server`.
export function appPolicy(server) {
  const env = { ...process.env };
  if (server) env.ORVANE_SERVER = server;
  else delete env.ORVANE_SERVER;
  return execFileSync(POLICY_BIN, { env, encoding: 'utf8' }).trim();
}

// Serves the www folder on 127.0.0.1 (ephemeral port) under the given policy.
// `extra(req, res)` may answer other paths first (answer true when it did).
export async function serveDocs({ policy, extra } = {}) {
  if (!existsSync(path.join(WWW, 'index.html'))) throw new Error(`${WWW} has no documents: build them first`);
  const server = http.createServer((req, res) => {
    if (extra && extra(req, res)) return;
    let p = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (p === '/' || p === '') p = '/index.html';
    const file = path.join(WWW, path.normalize(p));
    if (!file.startsWith(WWW) || !existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    const headers = { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream', 'cache-control': 'no-store' };
    if (policy) headers['content-security-policy'] = policy;
    res.writeHead(200, headers);
    res.end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () =>
      new Promise((r) => {
        server.closeAllConnections();
        server.close(r);
      }),
  };
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
}

/**
 * Opens the app in a fresh browser context. Options:
 *   server: the API origin the host double answers for server_url (and that
 *           the policy admits); host: host double options, or null for no channel;
 *   viewport, local (local storage entries before the scripts run).
 * Answers { page, context, docs, violations, close() }.
 */
export async function openApp(browser, { server, host = {}, viewport = { width: 1440, height: 940 }, local, policy, timeScale } = {}) {
  const docs = await serveDocs({ policy: policy === undefined ? appPolicy(server) : policy });
  const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const violations = [];
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e));
  page.on('console', (m) => {
    if (/Content.Security.Policy|Refused to/i.test(m.text())) violations.push(m.text());
  });
  if (local) {
    await page.addInitScript((entries) => {
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, local);
  }
  if (timeScale) await page.addInitScript((f) => (window.OV_TIME_SCALE = f), timeScale);
  if (host) {
    await page.addInitScript(`(${installHostDouble.toString()})(window, ${JSON.stringify({ serverUrl: server, ...host })});`);
  }
  await page.goto(docs.origin + '/');
  return {
    page,
    context,
    docs,
    violations,
    pageErrors,
    async close() {
      await context.close();
      await docs.close();
    },
  };
}

// Waits until the page's finite animations and transitions have ended (before
// a screenshot or a measurement of something that moves in).
export async function settled(page) {
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getTiming().iterations === Infinity),
  );
}

// Waits for a toast with this text.
export function toastSeen(page, text, timeout = 20000) {
  return page.waitForFunction((t) => [...document.querySelectorAll('#toasts .toast')].some((e) => e.textContent === t), text, { timeout });
}

// Opens the app signed in with `token` (the bridge's start settled) and opens
// the project named `name`, waiting for its wall.
export async function openProjectAs(browser, { server, token, name, timeScale }) {
  const app = await openApp(browser, { server, host: { token }, timeScale });
  await app.page.evaluate(() => window.ovBridgeReady);
  await app.page.waitForFunction(() => S.projects.length > 0 && !document.getElementById('app').hidden);
  await app.page.evaluate(async (n) => openProject(S.projects.find((x) => x.name === n).id), name);
  await app.page.waitForSelector('#wall');
  return app;
}

// Saves a screenshot under test-output/e2e/<name>.png and answers its path.
export async function shot(page, name) {
  const dir = path.join(OUTPUT, 'e2e');
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name + '.png');
  await page.screenshot({ path: file });
  return file;
}

export function tempDir(prefix) {
  const d = mkdtempSync(path.join(os.tmpdir(), prefix));
  return { path: d, remove: () => rmSync(d, { recursive: true, force: true }) };
}
