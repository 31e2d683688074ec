// Update checks, dialogs and the install screen against the real service
// (its --latest) and the host double's updater. Linux wording throughout.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, startService, hasService, NO_SERVICE, waitFor } from './harness.mjs';

const skip = hasService() ? false : NO_SERVICE;
let newer; // the service offering 0.0.170
let same; // the service offering 0.0.169
before(async () => {
  if (!hasService()) return;
  newer = await startService({ args: ['--latest', '0.0.170'] });
  same = await startService({ args: ['--latest', '0.0.169'] });
});
after(async () => {
  if (newer) await newer.stop();
  if (same) await same.stop();
});

// An origin nothing listens on: /api/appver fails.
const DOWN = 'http://127.0.0.1:9';

async function open(origin, host, extra = {}) {
  const app = await loadApp({
    timeScale: 0.01,
    ...(host === null ? { host: null, local: { ov_server: origin } } : { host: { serverUrl: origin, ...host } }),
    ...extra,
  });
  await app.window.ovBridgeReady;
  return app;
}

const dialogText = (d) => {
  const m = d.querySelector('#modalHost .modal');
  return m ? m.textContent : null;
};
const checks = (w) => w.__hostCalls.filter((c) => c.name === 'update_check').length;

test('versions compare part by part, a missing or non-digit part counting 0', async () => {
  const app = await loadApp({ bridge: false, host: null });
  try {
    const cases = [
      ['00.00.169', '0.0.170', -1],
      ['0.0.169', '00.00.169', 0],
      ['0.1', '0.0.170', 1],
      ['1.2', '1.2.0', 0],
      ['x.0.5', '0.0.5', 0],
      ['0.0.9', '0.0.10', -1],
    ];
    for (const [a, b, want] of cases) assert.equal(app.window.ovVerCmp(a, b), want, `${a} vs ${b}`);
    // Without the bridge a user's check only says where checks run.
    app.window.ovUpdCheck(true);
    assert.equal(app.document.querySelector('#toasts .toast').textContent, 'Update checks run in the desktop app');
  } finally {
    await app.close();
  }
});

test('a user check opens the dialog or toasts, by what the service and the updater answer', { skip }, async () => {
  const oneClick = { available: true, rid: 'r1', version: '0.0.170', currentVersion: '0.0.169' };
  const cases = [
    {
      name: 'updater has nothing, the service a newer interface',
      origin: () => newer.origin,
      host: { updateCheck: { available: false } },
      found: true,
      dialog: "Orvane 0.0.170 is out — you're on 00.00.169. Download the fresh build and put it in place of the app in its folder.",
    },
    {
      name: 'no host, the service a newer interface',
      origin: () => newer.origin,
      host: null,
      found: true,
      dialog: 'The in-app installer hit a problem (updates install from the desktop app), so grab the fresh build instead.',
      italic: 'updates install from the desktop app',
    },
    {
      name: 'the updater failed with markup in its text',
      origin: () => newer.origin,
      host: { updateCheck: '<img src=x onerror="window.__hit=1">' + 'x'.repeat(300) },
      found: true,
      italic: ('<img src=x onerror="window.__hit=1">' + 'x'.repeat(300)).slice(0, 160),
    },
    { name: 'no host, no service', origin: () => DOWN, host: null, found: false, toast: 'Could not check — updates install from the desktop app' },
    { name: 'updater failed, service on this version', origin: () => same.origin, host: { updateCheck: 'offline' }, found: false, toast: 'You are on the newest version — 00.00.169' },
    {
      name: 'one-click from the updater',
      origin: () => same.origin,
      host: { updateCheck: oneClick },
      found: true,
      dialog: "Orvane 0.0.170 is ready — you're on 0.0.169. The download takes a moment and the app restarts itself when it finishes.",
      button: 'Download & install',
    },
  ];
  for (const c of cases) {
    const app = await open(c.origin(), c.host);
    const w = app.window;
    const d = app.document;
    try {
      d.getElementById('modalHost').innerHTML = ''; // the load check may have opened it
      assert.equal(await w.ovUpdCheck(true), c.found, c.name);
      const ind = d.getElementById('ovUpdInd');
      if (c.found) {
        assert.equal(ind && ind.textContent, 'Update 0.0.170', c.name);
        assert.equal(w._ovUpd.latest, '0.0.170');
        const text = dialogText(d);
        if (c.dialog) assert.ok(text.includes(c.dialog), `${c.name}: ${text}`);
        if (c.host && c.host.updateCheck && c.host.updateCheck.available === false) assert.ok(!text.includes('installer hit a problem'));
        if (c.italic !== undefined) {
          assert.equal(d.querySelector('#modalHost i').textContent, c.italic, c.name);
          assert.equal(d.querySelector('#modalHost img'), null, 'the error text is shown as text');
        }
        if (c.button) assert.ok([...d.querySelectorAll('#modalHost button')].some((b) => b.textContent === c.button));
      } else {
        assert.equal(ind, null, c.name);
        assert.equal(w._ovUpd, null);
        const toasts = [...d.querySelectorAll('#toasts .toast')].map((t) => t.textContent);
        assert.ok(toasts.includes(c.toast), `${c.name}: ${toasts}`);
      }
    } finally {
      await app.close();
    }
  }
});

test('the check after start opens the one-click dialog by itself', { skip }, async () => {
  const app = await open(same.origin, { updateCheck: { available: true, rid: 'r1', version: '0.0.170', currentVersion: '0.0.169' } });
  try {
    await waitFor(() => dialogText(app.document), 4000, 'the update dialog');
    assert.ok(dialogText(app.document).includes('Orvane 0.0.170 is ready'));
  } finally {
    await app.close();
  }
});

test('install: progress rules, flush before restart, and a failure shown then removed', { skip }, async () => {
  const offer = { available: true, rid: 'r7', version: '0.0.170', currentVersion: '0.0.169' };
  let step = null;
  const order = [];
  const app = await open(same.origin, {
    updateCheck: offer,
    updateInstall: (args, emit) =>
      new Promise((resolve, reject) => {
        order.push('install ' + args.rid);
        step = { emit, resolve, reject };
      }),
  });
  const w = app.window;
  const d = app.document;
  const bar = () => d.getElementById('upbar').style.width;
  const note = () => d.getElementById('upnote').textContent;
  try {
    w.ovFlushAll = async () => {
      order.push('flush');
    };
    await w.ovUpdCheck(false);
    w.ovUpdateGo();
    await waitFor(() => step, 2000, 'the install call');
    assert.equal(d.getElementById('upgate').querySelector('h2').textContent, 'Updating Orvane');
    assert.ok(d.getElementById('upgate').textContent.includes('Downloading version 0.0.170 — the app restarts itself when it finishes.'));
    assert.equal(note(), 'Downloading…');
    // Without "Started" the total is unknown: the bar stays at 0% ...
    step.emit('Progress', { chunkLength: 500 });
    assert.equal(bar(), '0%');
    // ... until "Finished".
    step.emit('Finished', {});
    assert.equal(bar(), '100%');
    assert.equal(note(), 'Installing…');
    step.resolve(null);
    await waitFor(() => w.__hostCalls.some((c) => c.name === 'restart'), 2000, 'the restart');
    assert.equal(note(), 'Restarting…');
    assert.deepEqual(order, ['install r7', 'flush']);

    // A second install with "Started": shares of the total; then a failure.
    d.getElementById('upgate').remove();
    step = null;
    w.ovUpdateGo();
    await waitFor(() => step, 2000, 'the second install call');
    step.emit('Started', { contentLength: 200 });
    step.emit('Progress', { chunkLength: 50 });
    assert.equal(bar(), '25%');
    step.emit('Progress', { chunkLength: 500 });
    assert.equal(bar(), '100%');
    step.reject("the update's signature does not match");
    await waitFor(() => note().startsWith('Update failed'), 2000, 'the failure note');
    assert.equal(note(), "Update failed: the update's signature does not match — continuing with this version");
    await waitFor(() => !d.getElementById('upgate'), 2000, 'the screen to go');
    assert.equal(w.__hostCalls.filter((c) => c.name === 'restart').length, 1);
  } finally {
    await app.close();
  }
});

test('showing the window checks again only when the last such check is over 4 hours old', { skip }, async () => {
  let now = 1_000_000;
  // Real-length waits: the 4-hour threshold is a wait of the timing table.
  const app = await open(same.origin, {}, {
    timeScale: 1,
    before(win) {
      win.Date.now = () => now;
    },
  });
  const w = app.window;
  const d = app.document;
  let visible = 'visible';
  Object.defineProperty(d, 'visibilityState', { get: () => visible, configurable: true });
  const show = () => {
    visible = 'hidden';
    d.dispatchEvent(new w.Event('visibilitychange'));
    visible = 'visible';
    d.dispatchEvent(new w.Event('visibilitychange'));
  };
  try {
    await waitFor(() => checks(w) === 1, 2000, 'the start check');
    now += 3600 * 1000;
    show();
    now += 5 * 3600 * 1000; // 6 h since start
    show();
    show();
    await new Promise((r) => setTimeout(r, 50));
    assert.equal(checks(w), 2);
  } finally {
    await app.close();
  }
});

test('overlapping checks: the last to finish decides', { skip }, async () => {
  const answers = [];
  const app = await open(same.origin, {
    updateCheck: () =>
      new Promise((resolve) => {
        answers.push(resolve);
      }),
  });
  const w = app.window;
  try {
    await waitFor(() => answers.length === 1, 2000, 'the start check');
    answers[0]({ available: false });
    await waitFor(() => w._ovUpd === null, 2000, 'the start check to end');
    // Two checks at once. Each asks the service first, so which one reaches
    // the host first is up to the network: follow the outcomes in the order
    // the checks end, not the order they were started.
    const ended = [];
    for (const p of [w.ovUpdCheck(false), w.ovUpdCheck(false)]) p.then((v) => ended.push(v));
    await waitFor(() => answers.length === 3, 2000, 'both checks');
    answers[2]({ available: false });
    await waitFor(() => ended.length === 1, 2000, 'the first check to end');
    answers[1]({ available: true, rid: 'r2', version: '0.0.171', currentVersion: '0.0.169' });
    await waitFor(() => ended.length === 2, 2000, 'the second check to end');
    assert.deepEqual(ended, [false, true]);
    assert.equal(w._ovUpd.latest, '0.0.171');
    assert.equal(app.document.getElementById('ovUpdInd').textContent, 'Update 0.0.171');
  } finally {
    await app.close();
  }
});
