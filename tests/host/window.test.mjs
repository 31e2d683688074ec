// The real app window under Xvfb: documents served under the content policy,
// the command channel, the page guards, navigation and the window limits.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { startApp } from './driver.mjs';

let app;
before(async () => {
  app = await startApp();
  await app.waitFor("document.readyState === 'complete'", 15000);
});
after(async () => app && app.close());

test('the window opens on the app document', async () => {
  assert.equal(await app.s('GET', '/url'), 'orvane://app/index.html');
  assert.equal(await app.s('GET', '/title'), 'Orvane');
  assert.equal(await app.exec('return typeof window.ovHost'), 'object');
  mkdirSync('test-output', { recursive: true });
  const png = app.screenshot('test-output/host-window.png');
  assert.ok(png.length > 1000);
});

test('documents come from the asset table with their types', async () => {
  const got = await app.run(`
    const done = arguments[arguments.length - 1];
    const paths = ['/', '/styles.css', '/ui.js', '/assets/index-BLkZIzTK.js', '/favicon.svg', '/missing'];
    Promise.all(paths.map(async (p) => {
      const r = await fetch(p);
      const body = await r.text();
      return [p, r.status, r.headers.get('content-type'), body.includes('<div id="modalHost">')];
    })).then(done, (e) => done(String(e)));`);
  const byPath = Object.fromEntries(got.map(([p, ...rest]) => [p, rest]));
  assert.deepEqual(byPath['/'], [200, 'text/html; charset=utf-8', true]);
  assert.deepEqual(byPath['/missing'], [200, 'text/html; charset=utf-8', true]);
  assert.deepEqual(byPath['/styles.css'], [200, 'text/css; charset=utf-8', false]);
  assert.deepEqual(byPath['/ui.js'], [200, 'text/javascript; charset=utf-8', false]);
  assert.deepEqual(byPath['/assets/index-BLkZIzTK.js'], [200, 'text/javascript; charset=utf-8', false]);
  assert.deepEqual(byPath['/favicon.svg'], [200, 'image/svg+xml', false]);
});

test('the content policy is enforced: no eval, no unlisted servers, inline handlers run', async () => {
  const got = await app.run(`
    const done = arguments[arguments.length - 1];
    const out = {};
    try { eval('1'); out.eval = 'ran'; } catch (e) { out.eval = e.name; }
    const b = document.createElement('button');
    b.setAttribute('onclick', 'window.__inline = 1');
    document.body.appendChild(b); b.click(); b.remove();
    out.inline = window.__inline === 1;
    let violation = null;
    document.addEventListener('securitypolicyviolation', (e) => { violation = e.violatedDirective; });
    fetch('http://127.0.0.1:9/blocked').then(() => 'fetched', (e) => e.name).then((r) => {
      out.fetch = r;
      setTimeout(() => { out.violation = violation; done(out); }, 100);
    });`);
  assert.equal(got.eval, 'EvalError');
  assert.equal(got.inline, true);
  assert.equal(got.fetch, 'TypeError');
  assert.equal(got.violation, 'connect-src');
});

test('commands round-trip and bad calls are refused with a text', async () => {
  const got = await app.run(`
    const done = arguments[arguments.length - 1];
    const out = [];
    const tryCall = (name, args) => ovHost.invoke(name, args).then((v) => ['ok', v], (e) => ['err', e]);
    (async () => {
      out.push(await tryCall('app_version'));
      out.push(await tryCall('app_version', { x: 1 }));
      out.push(await tryCall('no_such_command', {}));
      out.push(await tryCall('app_version', { f: () => 1 }));
      out.push(await tryCall('app_version', [1]));
      done(out);
    })();`);
  assert.deepEqual(got, [
    ['ok', '0.0.169'],
    ['err', 'command app_version takes no argument x'],
    ['err', 'unknown command no_such_command'],
    ['err', 'the arguments of app_version must be an object of plain data'],
    ['err', 'the arguments of app_version must be an object of plain data'],
  ]);
});

test('the channel answers only the host script of the main frame', async () => {
  const got = await app.run(`
    const done = arguments[arguments.length - 1];
    const settle = (p) => Promise.resolve(p).then((v) => ['ok', v], (e) => ['err', String((e && e.message) || e)]);
    (async () => {
      // The page's own code reaching the handler without the host script.
      const direct = await settle(window.webkit.messageHandlers.ovhost.postMessage({ kind: 'cmd', name: 'app_version', args: {} }));
      const guessed = await settle(window.webkit.messageHandlers.ovhost.postMessage({ kind: 'cmd', name: 'app_version', args: {}, key: 'x'.repeat(32) }));
      // A frame of the app's own origin.
      const f = document.createElement('iframe');
      document.body.appendChild(f);
      const framed = await settle(f.contentWindow.webkit.messageHandlers.ovhost.postMessage({ kind: 'cmd', name: 'app_version', args: {} }));
      f.remove();
      done([direct, guessed, framed, await settle(ovHost.invoke('app_version'))]);
    })();`);
  const refused = ['err', 'calls are accepted only from the app'];
  assert.deepEqual(got, [refused, refused, refused, ['ok', '0.0.169']]);
});

test('Ctrl+R and page zoom keys are cancelled outside fields; editing keys work in fields', async () => {
  await app.exec(`
    window.__stay = 1;
    window.__prevented = [];
    document.addEventListener('keydown', (e) => { if (e.ctrlKey && e.key !== 'Control') window.__prevented.push(e.key + ':' + e.defaultPrevented); });
    const f = document.createElement('input'); f.id = 'tf'; f.style.cssText = 'position:fixed;top:120px;left:120px;z-index:99999'; document.body.appendChild(f); `);
  const ctrl = (k) => [
    { type: 'keyDown', value: '\uE009' },
    { type: 'keyDown', value: k },
    { type: 'keyUp', value: k },
    { type: 'keyUp', value: '\uE009' },
  ];
  await app.keys([...ctrl('r'), ...ctrl('0')]);
  assert.deepEqual(await app.exec('return window.__prevented'), ['r:true', '0:true']);
  assert.equal(await app.exec('return window.__stay'), 1);

  const field = await app.s('POST', '/element', { using: 'css selector', value: '#tf' });
  const id = Object.values(field)[0];
  await app.s('POST', `/element/${id}/click`, {});
  await app.s('POST', `/element/${id}/value`, { text: 'hello' });
  await app.keys([...ctrl('a'), ...ctrl('x')]);
  assert.equal(await app.exec("return document.getElementById('tf').value"), '');
  await app.keys([...ctrl('v'), ...ctrl('v')]);
  assert.equal(await app.exec("return document.getElementById('tf').value"), 'hellohello');
  await app.keys([...ctrl('z')]);
  assert.equal(await app.exec("return document.getElementById('tf').value"), 'hello');
  await app.keys([...ctrl('y')]);
  assert.equal(await app.exec("return document.getElementById('tf').value"), 'hellohello');
  assert.equal(await app.exec('return window.__stay'), 1);
});

test('navigation away from the app is cancelled', async () => {
  await app.exec("window.__stay = 2; location.href = 'https://example.invalid/';");
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await app.s('GET', '/url'), 'orvane://app/index.html');
  assert.equal(await app.exec('return window.__stay'), 2);
});

test('the window is 1440 × 940 and cannot shrink below 1080 × 680', async () => {
  const r = await app.s('GET', '/window/rect');
  assert.equal(r.width, 1440);
  assert.equal(r.height, 940);
  await app.s('POST', '/window/rect', { width: 600, height: 400 });
  // The request answers before the window manager has acted: wait for the new size.
  let small = r;
  for (const end = Date.now() + 3000; Date.now() < end && small.width === 1440; ) {
    small = await app.s('GET', '/window/rect');
  }
  assert.ok(small.width >= 1080 && small.height >= 680, JSON.stringify(small));
});
