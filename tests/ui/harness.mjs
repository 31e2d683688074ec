// Interface harness for node --test: loads the built index.html in jsdom and
// runs the built /ui.js and bridge as the web view does — the classic script
// while the markup is parsed, the bridge module after parsing, then the ready
// event — with window.ovHost stood in by the host double (or absent).
import { readFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { JSDOM, ResourceLoader, VirtualConsole } from 'jsdom';
import { WWW } from './paths.mjs';
import { installHostDouble } from './host-double.mjs';

export { startService, call } from './service.mjs';
export { hasService, NO_SERVICE, BUILD, WWW } from './paths.mjs';

export const APP_ORIGIN = 'http://app.localhost';
const BRIDGE = '/assets/index-BLkZIzTK.js';

export function builtFile(rel) {
  const p = path.join(WWW, rel);
  if (!existsSync(p)) throw new Error(`${p} is missing: build the documents first (ninja -C <build> ui-assets)`);
  return readFileSync(p, 'utf8');
}

// Serves the built documents to jsdom from the www folder; nothing else loads.
class WwwLoader extends ResourceLoader {
  fetch(url) {
    const u = new URL(url);
    if (u.origin !== APP_ORIGIN) return null;
    const p = path.join(WWW, decodeURIComponent(u.pathname));
    const body = Promise.resolve(readFileSync(p));
    body.abort = () => {};
    return body;
  }
}

// The page's fetch: node's own, with the page's abort signal carried over.
// Every request is also ended when the window closes (`open` collects them).
function pageFetch(win, open) {
  return (input, init = {}) => {
    const ctl = new AbortController();
    open.add(ctl);
    const sig = init.signal;
    if (sig) {
      if (sig.aborted) ctl.abort();
      else sig.addEventListener('abort', () => ctl.abort());
    }
    const url = new URL(String(input), win.location.href).href;
    const p = fetch(url, { ...init, signal: ctl.signal });
    p.then(
      () => {},
      () => open.delete(ctl),
    );
    return p;
  };
}

// Records the page's XMLHttpRequests, so that closing the window can abort
// them: jsdom keeps a failed request's time limit running (up to the upload's
// five minutes), which would keep the test runner alive after its last test.
function trackXhr(win, open) {
  const X = win.XMLHttpRequest;
  const send = X.prototype.send;
  X.prototype.send = function trackedSend(...args) {
    open.add(this);
    return send.apply(this, args);
  };
}

/**
 * Opens the app. Options:
 *   host: options of the host double, or null for no native channel (default {})
 *   serverUrl: shorthand for host.serverUrl
 *   local, session: entries put into local / per-tab storage before the scripts run
 *   bridge: false to load only the interface script
 *   before(window): runs before the markup is parsed
 *   timeScale: factor for the interface's fixed waits (OV_WAIT), e.g. 0.1
 * Answers { window, document, close() }; the bridge's start has begun when it resolves.
 */
export async function loadApp(options = {}) {
  const html = builtFile('index.html');
  const bridgeSrc = builtFile(BRIDGE.slice(1));
  const errors = [];
  const vc = new VirtualConsole();
  vc.on('jsdomError', (e) => {
    // jsdom cannot parse every modern style rule; that is not the app's fault.
    if (!/Could not parse CSS stylesheet/.test(e.message)) errors.push(e);
  });
  const host = options.host === null ? null : { ...(options.host || {}), ...(options.serverUrl ? { serverUrl: options.serverUrl } : {}) };
  const pending = new Set();
  let ready;
  const readyP = new Promise((r) => {
    ready = r;
  });
  const dom = new JSDOM(html, {
    url: APP_ORIGIN + '/',
    runScripts: 'dangerously',
    resources: new WwwLoader(),
    pretendToBeVisual: true,
    virtualConsole: vc,
    beforeParse(win) {
      if (options.timeScale) win.OV_TIME_SCALE = options.timeScale;
      win.fetch = pageFetch(win, pending);
      trackXhr(win, pending);
      for (const [k, v] of Object.entries(options.local || {})) win.localStorage.setItem(k, v);
      for (const [k, v] of Object.entries(options.session || {})) win.sessionStorage.setItem(k, v);
      if (host) installHostDouble(win, host);
      if (options.before) options.before(win);
      // The module runs after parsing and before the ready event reaches the
      // document, so its own ready listener still fires.
      win.addEventListener(
        'DOMContentLoaded',
        () => {
          if (options.bridge !== false) {
            win.eval('(function () {\n"use strict";\n' + bridgeSrc + '\n}).call(undefined);');
          }
          ready();
        },
        { capture: true, once: true },
      );
    },
  });
  await readyP;
  const win = dom.window;
  return {
    window: win,
    document: win.document,
    errors,
    // Waits (briefly) for the bridge's start to settle, ends the page's open
    // requests, then closes the window.
    async close() {
      const ready = win.ovBridgeReady;
      if (ready) {
        let timer;
        await Promise.race([ready.catch(() => {}), new Promise((r) => (timer = setTimeout(r, 3000)))]);
        clearTimeout(timer);
      }
      for (const r of pending) {
        try {
          r.abort();
        } catch (e) {
          /* already over */
        }
      }
      pending.clear();
      win.close();
    },
  };
}

// Stands in for the sign-in area's "enter the application" (window.ovEnterApp)
// with `fn`, also after the bridge installs its own at start. With
// `preferReal`, the bridge's own runs when there is one (then `fn` is only
// the fallback). Every successful entry counts in window.__entered.
export function standInEnter(win, fn, { preferReal = false } = {}) {
  let real = null;
  win.__entered = 0;
  Object.defineProperty(win, 'ovEnterApp', {
    configurable: true,
    get() {
      return async () => {
        await (preferReal && real ? real() : fn());
        win.__entered += 1;
      };
    },
    set(v) {
      real = v;
    },
  });
}

// Waits until fn() is truthy (polling), or fails after `ms`.
export async function waitFor(fn, ms = 4000, what = 'condition') {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 10));
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
