// The dashboard, the ledger, the model registry and the rate feed through the
// bridge against the real stand-in service with its demo platform.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, startService, call, hasService, NO_SERVICE, waitFor } from './harness.mjs';

const skip = hasService() ? false : NO_SERVICE;
let svc;
before(async () => {
  if (skip) return;
  svc = await startService({ demo: true, args: ['--fx-rate', '35.5'] });
});
after(async () => {
  if (svc) await svc.stop();
});

async function signIn(login, org) {
  const l = svc.logins.find((x) => x.login === login && x.org === org);
  let r = await call(svc.origin, 'POST', '/api/login', { login: l.login, password: l.password });
  if (r.data.choose) {
    const pick = r.data.choose.find((c) => c.org === org);
    r = await call(svc.origin, 'POST', '/api/login', { login: l.login, password: l.password, userId: pick.userId });
  }
  return r.data.token;
}

// The app with the bridge started, signed in by handing it the token.
async function openAs(token) {
  const app = await loadApp({ host: { serverUrl: svc.origin } });
  const w = app.window;
  w.S = w.eval('S'); // the state record is a script-level constant
  w.S.snappy = false; // jsdom compiles inline handlers only on elements of the page's own document
  await w.ovBridgeReady;
  w.API.token = token;
  w.__opened = [];
  w.openProject = async (id) => {
    w.__opened.push(id);
    w.__listedWhenOpened = w.S.projects.some((p) => p.id === id);
  };
  app.document.getElementById('app').hidden = false;
  return app;
}

const toasts = (d) => [...d.querySelectorAll('#toasts .toast')].map((t) => t.textContent);
const byName = (w, name) => w.S.projects.find((p) => p.name === name);

test('the loader: projects and folders together, summaries, opened records kept and retitled', { skip }, async () => {
  const token = await signIn('mali', 'Lumen Pictures');
  const list = (await call(svc.origin, 'GET', '/api/projects', undefined, token)).data;
  const folders = (await call(svc.origin, 'GET', '/api/project-folders', undefined, token)).data;
  const app = await openAs(token);
  const w = app.window;
  try {
    await w.ovLoadProjects();
    assert.deepEqual(Array.from(w.S.projects, (p) => p.id), list.map((p) => p.id));
    assert.deepEqual(Array.from(w.S.pfolders, (f) => f.name), ['Client work', 'Archive']);
    const pilot = byName(w, 'Night Shift Pilot');
    const row = list.find((p) => p.id === pilot.id);
    assert.equal(pilot._summary, true);
    assert.equal(pilot.folderId, folders[0].id);
    assert.equal(pilot.created, row.created.slice(0, 10));
    assert.equal(pilot.spend.video, Math.round(row.spendTHB * 100), 'before the ledger, the list total stands as video spend');
    assert.match(row.thumb, /^\/media\/[A-Za-z0-9_-][A-Za-z0-9_.-]*$/);
    assert.equal(pilot.thumbUrl, svc.origin + row.thumb + '?t=' + encodeURIComponent(token));
    assert.equal(byName(w, 'Temple Tiles').kind, 'game');

    // an opened project is kept whole and only retitled; a project the list no longer has goes
    const monsoon = byName(w, 'Monsoon Trailer');
    const full = Object.assign(w.projectRecord({ id: monsoon.id, name: 'Monsoon Trailer', kind: 'film' }), { marker: 'opened' });
    w.S.projects[w.S.projects.indexOf(monsoon)] = full;
    await call(svc.origin, 'PATCH', '/api/projects/' + monsoon.id, { name: 'Monsoon Teaser' }, token);
    await w.ovLoadProjects();
    const again = w.S.projects.find((p) => p.id === monsoon.id);
    assert.equal(again, full);
    assert.equal(again.name, 'Monsoon Teaser');
    assert.equal(again.marker, 'opened');
    await call(svc.origin, 'PATCH', '/api/projects/' + monsoon.id, { name: 'Monsoon Trailer' }, token);

    // the ledger's per-project spend replaces the list figures; sums agree with the service
    await w.ovLoadLedger();
    const rows = (await call(svc.origin, 'GET', '/api/ledger', undefined, token)).data;
    assert.equal(w.S.ledger.length, rows.length);
    for (const p of w.S.projects) {
      const r = list.find((x) => x.id === p.id);
      assert.equal(w.pUsed(p), Math.round(r.spendTHB * 100), p.name);
    }
    const pilot2 = byName(w, 'Night Shift Pilot');
    assert.equal(pilot2.runs.video, 3, 'three renders; the refund adds no run');
    assert.ok(pilot2.spend.characters > 0 && pilot2.spend.stills > 0);
    assert.ok(w.S._orphan.spend.assistant > 0, 'assistant calls outside projects');

    // a failed folder request keeps the folders; a failed project request fails the load
    const held = w.S.pfolders;
    const pfList = w.API.pfList;
    w.API.pfList = () => Promise.reject(new Error('down'));
    await w.ovLoadProjects();
    assert.equal(w.S.pfolders, held);
    w.API.pfList = pfList;
    const projects = w.API.projects;
    w.API.projects = () => Promise.reject(Object.assign(new Error('The server is taking too long to answer — slow connection?'), { transport: true }));
    const before = w.S.projects;
    await assert.rejects(w.ovLoadProjects(), /taking too long/);
    assert.equal(w.S.projects, before);
    w.API.projects = async () => (await projects()).filter((p) => p.name !== 'Temple Tiles');
    await w.ovLoadProjects();
    assert.equal(byName(w, 'Temple Tiles'), undefined);
  } finally {
    await app.close();
  }
});

test('a member loads no ledger rows and keeps the list figures', { skip }, async () => {
  const app = await openAs(await signIn('niran', 'Lumen Pictures'));
  const w = app.window;
  try {
    await w.ovLoadProjects();
    const pilot = byName(w, 'Night Shift Pilot');
    const video = pilot.spend.video;
    await w.ovLoadLedger();
    assert.deepEqual([...w.S.ledger], []);
    assert.equal(byName(w, 'Night Shift Pilot').spend.video, video);
  } finally {
    await app.close();
  }
});

test('folders and moves go through the service; failures change nothing', { skip }, async () => {
  const token = await signIn('tao', 'Harbour Games');
  const app = await openAs(token);
  const w = app.window;
  const d = app.document;
  const server = async () => ({
    projects: (await call(svc.origin, 'GET', '/api/projects', undefined, token)).data,
    folders: (await call(svc.origin, 'GET', '/api/project-folders', undefined, token)).data,
  });
  try {
    await w.ovLoadProjects();
    w.renderMain();
    w.pfAsk();
    d.getElementById('pfName').value = '  Pitches  ';
    await w.pfCreateGo();
    assert.deepEqual((await server()).folders.map((f) => f.name), ['Pitches']);
    assert.deepEqual(Array.from(w.S.pfolders, (f) => f.name), ['Pitches']);
    assert.equal(d.getElementById('modalHost').innerHTML, '');
    assert.equal(toasts(d).at(-1), 'Folder created');
    const fid = w.S.pfolders[0].id;

    w.pfAskRename(fid);
    d.getElementById('pfName').value = 'Pitch decks';
    await w.pfRenameCommit(fid);
    assert.equal((await server()).folders[0].name, 'Pitch decks');
    assert.equal(w.S.pfolders[0].name, 'Pitch decks');

    const tales = byName(w, 'Harbour Tales');
    await w.pfMove(tales.id, fid);
    assert.equal((await server()).projects.find((p) => p.id === tales.id).folderId, fid);
    assert.equal(tales.folderId, fid);
    assert.equal(d.querySelector('.pfold .pline').textContent, '1 project — drag projects here');

    // a refused move: the service's message, nothing changed locally
    await w.pfMove(tales.id, 'ffffffffffffffff');
    assert.equal(toasts(d).at(-1), 'No such folder');
    assert.equal(tales.folderId, fid);

    await w.pfDelete(fid);
    const after = await server();
    assert.deepEqual(after.folders, []);
    assert.equal(after.projects.find((p) => p.id === tales.id).folderId, null);
    assert.equal(tales.folderId, null);
    assert.equal(toasts(d).at(-1), 'Folder removed — its projects are back on the dashboard');

    // a refused folder creation keeps the dialog open
    w.pfAsk();
    d.getElementById('pfName').value = 'x'.repeat(201);
    await w.pfCreateGo();
    assert.equal(toasts(d).at(-1), 'Folder names are at most 200 characters');
    assert.ok(d.getElementById('pfName'));
  } finally {
    await app.close();
  }
});

test('new project is created, listed, then opened; a refused rename is reported and reverted', { skip }, async () => {
  const token = await signIn('anan', 'Northwind Ads');
  const app = await openAs(token);
  const w = app.window;
  const d = app.document;
  try {
    await w.ovLoadProjects();
    w.askNewProject();
    w.npKind('game');
    d.getElementById('npName').value = '  Night Market  ';
    await w.createProject();
    const listed = (await call(svc.origin, 'GET', '/api/projects', undefined, token)).data;
    const made = listed.find((p) => p.name === 'Night Market');
    assert.equal(made.kind, 'game');
    assert.deepEqual([...w.__opened], [made.id]);
    assert.equal(w.__listedWhenOpened, true, 'the list was reloaded before the project was opened');
    assert.equal(toasts(d).at(-1), 'Project created');

    // an empty name stays in the dialog
    w.askNewProject();
    await w.createProject();
    assert.equal(toasts(d).at(-1), 'Enter a project name');
    assert.ok(d.getElementById('npName'));

    w.renameProjectById(made.id);
    d.getElementById('rnProj').value = 'y'.repeat(201);
    await w.doRenameById(made.id);
    await waitFor(() => toasts(d).includes('Project names are at most 200 characters'));
    assert.equal(byName(w, 'Night Market').id, made.id, 'the name went back');

    // the header's rename is the same flow: reported, and the service's name comes back
    const refusals = () => toasts(d).filter((t) => t === 'Project names are at most 200 characters').length;
    w.eval(`S.pid = ${JSON.stringify(made.id)}`);
    w.askRename();
    d.getElementById('rnName').value = 'z'.repeat(201);
    await w.doRename();
    await waitFor(() => refusals() === 2);
    assert.equal(byName(w, 'Night Market').id, made.id, 'the name went back');
    assert.equal(d.getElementById('rnName'), null, 'the dialog closed');
    w.eval('S.pid = null');

    w.renameProjectById(made.id);
    d.getElementById('rnProj').value = 'Night Market Spot';
    await w.doRenameById(made.id);
    const now = (await call(svc.origin, 'GET', '/api/projects', undefined, token)).data.find((p) => p.id === made.id);
    assert.equal(now.name, 'Night Market Spot');
  } finally {
    await app.close();
  }
});

test('the model registry comes from the service; a failure keeps the built-in one', { skip }, async () => {
  const app = await openAs(await signIn('mali', 'Lumen Pictures'));
  const w = app.window;
  try {
    const reg = (await call(svc.origin, 'GET', '/api/models', undefined, w.API.token)).data;
    await w.ovLoadModels();
    assert.deepEqual(Object.keys(w.eval('imgCaps()')), Object.keys(reg.image));
    assert.equal(w.eval('PROMPT_SATANG'), reg.prompt);
    const fresh = await openAs(w.API.token);
    try {
      fresh.window.API.models = () => Promise.reject(new Error('down'));
      await fresh.window.ovLoadModels();
      assert.equal(fresh.window.eval('imgCaps() === IMGCAPS'), true);
    } finally {
      await fresh.close();
    }
  } finally {
    await app.close();
  }
});

test('the rate feed: the stand-in rate is never live; a live feed, once a day unless forced; unreachable keeps the rate', { skip }, async () => {
  const app = await openAs(await signIn('mali', 'Lumen Pictures'));
  const w = app.window;
  const d = app.document;
  const status = () => {
    w.S.showUsage = true;
    w.S.myRole = 'manager';
    w.renderMain();
    const card = [...d.querySelectorAll('.ufxc')].find((c) => c.textContent.startsWith('Status'));
    return [...card.children].map((c) => c.textContent).join(' ');
  };
  try {
    const asked = [];
    const realFetch = w.fetch;
    w.fetch = (url, init) => {
      asked.push([String(url), init && init.cache]);
      return realFetch(url, init);
    };
    // a loopback server stands the feed in with its fixed rate, marked not live
    await w.fetchFx(true);
    assert.deepEqual(asked, [[svc.origin + '/v1/latest?from=USD&to=THB', 'no-store']]);
    assert.equal(w.S.fx.rate, 35.5);
    assert.equal(w.S.fx.live, false);
    assert.equal(w.S.fx.offline, true);
    assert.equal(w.S.fx.source, 'Stand-in rate');
    assert.equal(toasts(d).at(-1), 'Could not reach the rate feed — using last known rate');
    assert.equal(status(), 'Status ● Last known feed unreachable — cached');

    // a remote server: the build's feed first; a live answer is taken and kept for the day
    asked.length = 0;
    w.API.base = 'https://api.unreachable.invalid';
    const feedAnswer = JSON.stringify({ amount: 1, base: 'USD', date: '2026-08-14', rates: { THB: 36.125 } });
    w.fetch = (url, init) => {
      asked.push([String(url), init && init.cache]);
      return Promise.resolve(new Response(feedAnswer, { status: 200, headers: { 'content-type': 'application/json' } }));
    };
    await w.fetchFx(true);
    assert.deepEqual(asked, [['https://fx.ostrandfilms.co/v1/latest?from=USD&to=THB', 'no-store']]);
    assert.equal(w.S.fx.rate, 36.125);
    assert.equal(w.S.fx.live, true);
    assert.equal(w.S.fx.date, '2026-08-14');
    assert.equal(w.S.fx.source, 'fx.ostrandfilms.co · ECB reference');
    assert.equal(w.S.fx.fetchedOn, new Date().toISOString().slice(0, 10));
    assert.match(w.S.fx.checked, /^\d\d:\d\d$/);
    assert.equal(toasts(d).at(-1), 'Rate updated · 1 USD = ฿36.125');
    assert.match(status(), /^Status ● Live checked \d\d:\d\d$/);
    await w.fetchFx();
    assert.equal(asked.length, 1, 'already fetched today');

    // both down (no request leaves the machine: the page's fetch answers as a network failure)
    asked.length = 0;
    w.fetch = (url, init) => {
      asked.push([String(url), init && init.cache]);
      return Promise.reject(new TypeError('Failed to fetch'));
    };
    w.S.fx.rate = 34.1;
    await w.fetchFx(true);
    assert.deepEqual(asked.map((a) => a[0]), ['https://fx.ostrandfilms.co/v1/latest?from=USD&to=THB', 'https://api.unreachable.invalid/v1/latest?from=USD&to=THB']);
    assert.equal(w.S.fx.rate, 34.1);
    assert.equal(w.S.fx.live, false);
    assert.equal(w.S.fx.offline, true);
    assert.equal(toasts(d).at(-1), 'Could not reach the rate feed — using last known rate');
  } finally {
    await app.close();
  }
});

test('the usage page shows the demo organisation real figures', { skip }, async () => {
  const token = await signIn('mali', 'Lumen Pictures');
  const app = await openAs(token);
  const w = app.window;
  const d = app.document;
  try {
    const me = (await call(svc.origin, 'GET', '/api/me', undefined, token)).data;
    Object.assign(w.S, { spentTHB: me.org.spentTHB, balanceTHB: me.org.balanceTHB, myRole: 'manager', markup: me.org.markup });
    w.S.org.name = me.org.name;
    w.ovCalcTokens();
    await w.ovLoadProjects();
    await w.ovLoadLedger();
    w.S.showUsage = true;
    w.renderMain();
    const total = Math.round(me.org.spentTHB * 100);
    const figs = [...d.querySelectorAll('.ufig .ufval')].map((e) => e.textContent);
    assert.equal(figs[0], w.fmt(total), 'per-category totals add up to what the organisation spent');
    assert.equal(figs[1], 'Video Generation');
    assert.equal(d.querySelectorAll('.uproj').length, w.S.projects.length);
    assert.match(d.querySelector('.bhsub').textContent, /all projects in Lumen Pictures/);
  } finally {
    await app.close();
  }
});
