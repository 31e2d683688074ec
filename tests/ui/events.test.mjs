// The live events reader against a scripted stream server: chunk-safe UTF-8,
// message cutting and the first "data: " line, the gathering of project
// notices, credit notices, and silent reconnection until the stream is
// cancelled. The waits run scaled down (OV_WAIT); the checks compare with
// the table's values.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { loadApp, waitFor, sleep } from './harness.mjs';

// Each connection to /api/events takes the next script: { status } or
// { chunks: [Buffer | string, ...], gap: ms, hold: true to keep it open }.
function startStreams() {
  const seen = { connects: [], auth: [] };
  const scripts = [];
  const server = http.createServer(async (req, res) => {
    const cors = { 'access-control-allow-origin': '*', 'access-control-allow-headers': 'authorization, content-type' };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors);
      return res.end();
    }
    const p = new URL(req.url, 'http://x').pathname;
    if (p === '/api/health') {
      res.writeHead(200, { 'content-type': 'application/json', ...cors });
      return res.end('{"fresh":false,"stub":true}');
    }
    if (p !== '/api/events') {
      res.writeHead(404, { 'content-type': 'application/json', ...cors });
      return res.end('{"error":"no"}');
    }
    seen.connects.push(Date.now());
    seen.auth.push(req.headers.authorization);
    const s = scripts.shift() || { hold: true, chunks: [] };
    if (s.status) {
      res.writeHead(s.status, { 'content-type': 'application/json', ...cors });
      return res.end('{"error":"refused"}');
    }
    res.writeHead(200, { 'content-type': 'text/event-stream', ...cors });
    res.flushHeaders();
    for (const c of s.chunks) {
      res.write(c);
      await sleep(s.gap || 30);
    }
    if (!s.hold) res.end();
    return undefined;
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({
        origin: `http://127.0.0.1:${server.address().port}`,
        seen,
        scripts,
        close: () => new Promise((r) => {
          server.closeAllConnections();
          server.close(r);
        }),
      }),
    ),
  );
}

let srv;
before(async () => {
  srv = await startStreams();
});
after(() => srv.close());

const RENDERS = [
  { id: 'r1', status: 'rendering' },
  { id: 'r2', status: 'done' },
  { id: 'r3', status: 'queued' },
];

// The app with the bridge started, a token, and recorders in place of the
// loaders the notices trigger.
async function openApp() {
  const app = await loadApp({
    host: { serverUrl: srv.origin },
    timeScale: 0.25,
    before(win) {
      win.TextDecoder = TextDecoder;
    },
  });
  const w = app.window;
  await w.ovBridgeReady;
  w.API.token = 'tok-1';
  w.__calls = [];
  const rec = (name) => (...args) => {
    w.__calls.push([name, ...args.map((a) => (a && typeof a === 'object' ? JSON.parse(JSON.stringify(a)) : a))]);
    return name === 'ovReloadProject' ? Promise.resolve({ id: args[0], renders: RENDERS }) : Promise.resolve();
  };
  for (const n of ['sbRemoteRefresh', 'ovReloadProject', 'ovLoadProjects', 'ovSyncSchedule', 'ovReloadMe', 'ovWatchRenders']) w[n] = rec(n);
  return app;
}
const calls = (w, name) => w.__calls.filter((c) => c[0] === name);

test('messages: split characters, event lines, first data line, bad JSON and comments', async () => {
  const app = await openApp();
  const w = app.window;
  try {
    const msg = (n, extra = '') => `${extra}data: {"type":"sb","n":${n},"t":"Ñoño — 東京 🎬"}\n\n`;
    // the last notice marks the end of the script, so everything before it has been read
    const whole = Buffer.from(
      msg(1) + msg(2, 'event: board\nid: 7\n') + 'data: {"type":"sb","n":3}\ndata: {"type":"sb","n":99}\n\n' +
        ': keep-alive\n\n' + 'data: {not json\n\n' + 'event: only\n\n' + msg(4) + 'data: {"type":"sb","n":5}\n\n',
      'utf8',
    );
    // cut inside multi-byte characters (the 2-byte Ñ, the 3-byte 東, the 4-byte 🎬) and inside "\n\n"
    const cuts = [];
    for (const ch of ['Ñ', '東', '🎬']) cuts.push(whole.indexOf(Buffer.from(ch)) + 1);
    cuts.push(whole.indexOf('\n\n') + 1, whole.indexOf('data: {not') + 3);
    cuts.sort((a, b) => a - b);
    const chunks = [];
    let at = 0;
    for (const c of cuts) {
      chunks.push(whole.subarray(at, c));
      at = c;
    }
    chunks.push(whole.subarray(at));
    srv.scripts.push({ chunks, hold: true });
    w.ovEventsOpen();
    await waitFor(() => calls(w, 'sbRemoteRefresh').some((c) => c[1].n === 5), 4000, 'the last notice');
    const got = calls(w, 'sbRemoteRefresh').map((c) => c[1]);
    assert.deepEqual(got.map((n) => n.n), [1, 2, 3, 4, 5]);
    assert.equal(got[0].t, 'Ñoño — 東京 🎬', 'characters split across chunks arrive whole');
    assert.deepEqual(got[0], { type: 'sb', n: 1, t: 'Ñoño — 東京 🎬' }, 'the notice is handed over whole');
    assert.equal(srv.seen.auth.at(-1), 'Bearer tok-1');
  } finally {
    w._evAbort.abort();
    await app.close();
  }
});

test('project notices: a burst is one reload; the open project and another are both handled', async () => {
  const app = await openApp();
  const w = app.window;
  try {
    w.eval("S.projects = [{ id: 'p1', name: 'Pilot' }, { id: 'p2', name: 'Other' }]; S.pid = 'p1';");
    const note = (id) => `data: {"type":"project","projectId":"${id}","what":"asset"}\n\n`;
    srv.scripts.push({ chunks: [note('p1'), note('p1'), note('p1')], gap: 20, hold: true });
    w.ovEventsOpen();
    await waitFor(() => calls(w, 'ovReloadProject').length === 1, 3000, 'reload');
    // all three arrived before the one reload, so no other settle timer can be running
    assert.deepEqual(
      w.__calls.map((c) => c[0]).filter((n) => n !== 'ovWatchRenders'),
      ['ovSyncSchedule', 'ovSyncSchedule', 'ovSyncSchedule', 'ovReloadProject'],
      'three notices within the settle time: one reload',
    );
    assert.deepEqual(calls(w, 'ovReloadProject'), [['ovReloadProject', 'p1', { fromEvent: true }]], 'marked as caused by a notice, which already scheduled the sync');
    assert.equal(calls(w, 'ovLoadProjects').length, 0);
    assert.equal(calls(w, 'ovSyncSchedule').length, 3, 'every notice schedules its library sync');
    // the reloaded record is watched in the same shape as the service's answer at entry
    const watched = { id: 'p1', renders: [RENDERS[0], RENDERS[2]] };
    assert.deepEqual(calls(w, 'ovWatchRenders'), [['ovWatchRenders', watched]]);
    w.ovWatchProject({ id: 'p1', name: 'Pilot', renders: RENDERS });
    assert.deepEqual(calls(w, 'ovWatchRenders').at(-1), ['ovWatchRenders', watched]);

    w.__calls = [];
    srv.scripts.push({ chunks: [note('p2'), note('p1'), note('p2'), '{"ignored":1}\n\n', 'data: {"type":"folders","folderId":"f1"}\n\n'], gap: 20, hold: true });
    w.ovEventsOpen();
    await waitFor(() => calls(w, 'ovLoadProjects').length === 1 && calls(w, 'ovReloadProject').length === 1, 3000, 'both');
    const order = w.__calls.map((c) => c[0]);
    assert.ok(order.lastIndexOf('ovSyncSchedule') < order.indexOf('ovReloadProject'), 'one settle for the whole burst');
    assert.equal(calls(w, 'ovReloadProject').length, 1);
    assert.equal(calls(w, 'ovLoadProjects').length, 1, 'the list once for the other project');
    assert.deepEqual(calls(w, 'ovSyncSchedule').map((c) => c[1]), ['p2', 'p1', 'p2']);
  } finally {
    w._evAbort.abort();
    await app.close();
  }
});

test('a credit notice reloads the signed-in user and repaints the figures', async () => {
  const app = await openApp();
  const w = app.window;
  try {
    w.ovReloadMe = async () => {
      w.__calls.push(['ovReloadMe']);
      w.eval('S.spentTHB = 900; S.balanceTHB = 100; S.barTHB = null;');
    };
    w.ovLoadBilling = async () => w.__calls.push(['ovLoadBilling']);
    w.eval("S.me = 'mali'; S.org = { name: 'Lumen' }; S.pid = null;");
    w.document.getElementById('app').hidden = false;
    w.renderHeader();
    srv.scripts.push({ chunks: ['data: {"type":"credits"}\n\n'], hold: true });
    w.ovEventsOpen();
    await waitFor(() => w.document.getElementById('tkText').textContent === '฿100 / ฿1,000', 3000, 'bar');
    assert.equal(calls(w, 'ovReloadMe').length, 1);
    assert.equal(calls(w, 'ovLoadBilling').length, 0, 'the organisation page is closed');
  } finally {
    w._evAbort.abort();
    await app.close();
  }
});

test('refused or ended streams: silent retries after the retry time; none after the stream is cancelled', async () => {
  const app = await openApp();
  const w = app.window;
  const retry = w.OV_WAIT.evRetry;
  try {
    srv.seen.connects.length = 0;
    srv.scripts.push({ status: 401 }, { status: 503 }, { chunks: ['data: {"type":"sb","n":1}\n\n'] }, { chunks: [], hold: true });
    w.ovEventsOpen();
    await waitFor(() => srv.seen.connects.length === 4, 15000, 'four connections');
    const t = srv.seen.connects;
    for (let i = 1; i < 4; i++) {
      const gap = t[i] - t[i - 1];
      assert.ok(gap >= retry - 20 && gap < retry + 1500, `retry ${i} after ${gap} ms (retry time ${retry} ms)`);
    }
    assert.equal(calls(w, 'sbRemoteRefresh').length, 1);
    assert.equal(w.document.getElementById('toasts').children.length, 0, 'nothing shown');
    assert.equal(w.document.body.classList.contains('netdown'), false);
    w._evAbort.abort();
    // nothing to wait for but the time a retry would take, with room to spare
    await sleep(retry * 1.5);
    assert.equal(srv.seen.connects.length, 4, 'no request after the stream was cancelled');
  } finally {
    await app.close();
  }
});
