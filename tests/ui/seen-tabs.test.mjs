// The "new since you last looked" map and the workspace tabs (restore, limit,
// close, dots), on the interface script alone with projects held in memory.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, waitFor } from './harness.mjs';

const DAY = 86400000;

async function open(local) {
  const app = await loadApp({ bridge: false, host: null, local });
  const w = app.window;
  w.document.getElementById('auth').hidden = true;
  w.document.getElementById('app').hidden = false;
  return app;
}

const project = (id, name, extra) =>
  JSON.stringify({
    id, name, kind: 'film', created: '2026-09-01', folderId: null,
    entities: { characters: [{ id: 'e1', name: 'Mai' }], scenes: [{ id: 's1', name: 'Rooftop' }] },
    assets: {}, renders: [], spend: {}, runs: {}, ...extra,
  });

test('seen map: first run, items by kind and date, places stamped when shown', async () => {
  const first = Date.now() - 10 * DAY;
  const app = await open({ ov_seen: JSON.stringify({ _0: first }) });
  const w = app.window;
  try {
    const iso = (ms) => new Date(ms).toISOString();
    const newer = iso(first + DAY);
    const older = iso(first - DAY);
    const cases = [
      [{ meta: { created: newer } }, 'stills', true],
      [{ meta: { created: older } }, 'stills', false, 'created before the first run'],
      [{ meta: { created: 'last tuesday' } }, 'stills', false, 'unparsable date'],
      [{}, 'stills', false, 'no date'],
      ...['pending', 'failed', 'draft', 'removed', 'placeholder', 'uploading'].map((k) => [
        { [k]: true, meta: { created: newer } }, 'stills', false, k,
      ]),
      [{ status: 'done', meta: { created: newer } }, 'video', true],
      [{ meta: { created: newer } }, 'video', true, 'render without status'],
      [{ status: 'rendering', meta: { created: newer } }, 'video', false],
      [{ status: 'failed', meta: { created: newer } }, 'video', false],
    ];
    for (const [item, section, expected, why] of cases) {
      assert.equal(w.ovItemNew('p1', item, section), expected, why || JSON.stringify(item));
    }

    // Showing a place stamps it: its items stop being new; other places keep theirs.
    w.eval(`S.projects = [${project('p1', 'Pilot', {
      assets: { stills: [{ id: 'a1', eid: 'e1', meta: { created: newer } }, { id: 'a2', eid: 'e2', meta: { created: newer } }] },
      renders: [{ id: 'r1', status: 'done', meta: { created: newer } }],
    })}]; S.pid = 'p1'; S.tab = 'stills'; S.eid = 'e1';`);
    assert.equal(w.ovCatNew('stills'), true);
    assert.equal(w.ovEntNew('stills', 'e1'), true);
    w.ovMarkSeen();
    assert.equal(w.ovEntNew('stills', 'e1'), false);
    assert.equal(w.ovEntNew('stills', 'e2'), true, 'another entity of the section');
    assert.equal(w.ovCatNew('stills'), true, 'the section still holds a new item');
    assert.equal(w.ovCatNew('video'), true);
    w.eval("S.tab = 'video'; S.eid = 'x';");
    w.ovMarkSeen();
    assert.equal(w.ovCatNew('video'), false, 'the video section is one place');
    w.eval("S.tab = 'usage';");
    const before = w.localStorage.getItem('ov_seen');
    const now = Date.now();
    await waitFor(() => Date.now() > now, 1000, 'the clock to move on'); // a stamp now would differ
    w.ovMarkSeen();
    assert.equal(w.localStorage.getItem('ov_seen'), before, 'usage is never stamped');
    const stored = JSON.parse(before);
    assert.equal(stored._0, first);
    assert.ok(stored['p1|stills|e1'] > first && stored['p1|video|'] > first);
  } finally {
    await app.close();
  }
});

test('seen map: an unreadable store starts afresh at now', async () => {
  const app = await open({ ov_seen: '{not json' });
  const w = app.window;
  try {
    const t0 = Date.now();
    assert.equal(w.ovItemNew('p', { meta: { created: new Date(t0 - 60000).toISOString() } }, 'props'), false);
    const m = JSON.parse(w.localStorage.getItem('ov_seen'));
    assert.ok(Math.abs(m._0 - t0) < 5000);
    assert.equal(w.ovItemNew('p', { meta: { created: new Date(t0 + 60000).toISOString() } }, 'props'), true);
  } finally {
    await app.close();
  }
});

test('workspace tabs: a restart keeps only the active tab, clamped, and only with a project', async () => {
  const tabs = [
    { pid: 'p1', tab: 'stills', eid: null },
    { pid: 'p2', tab: 'characters', eid: 'e1', dot: 1 },
    { pid: 'p1', tab: 'video', eid: null },
  ];
  const cases = [
    [{ tabs, wti: 1 }, [{ pid: 'p2', tab: 'characters', eid: 'e1', dot: 1 }]],
    [{ tabs, wti: 9 }, [{ pid: 'p1', tab: 'video', eid: null, dot: 0 }]],
    [{ tabs: [{ pid: null, tab: 'stills' }], wti: 0 }, []],
    ['garbage', []],
  ];
  for (const [stored, expected] of cases) {
    const app = await open({ ov_wtabs: typeof stored === 'string' ? stored : JSON.stringify(stored) });
    try {
      app.window.wtLoad();
      assert.deepEqual(JSON.parse(JSON.stringify(app.window.eval('S.wtabs'))), expected, JSON.stringify(stored));
      assert.equal(app.window.eval('S.wti'), 0);
    } finally {
      await app.close();
    }
  }
});

test('workspace tabs: following, adding up to four, closing, going and dots', async () => {
  const app = await open();
  const w = app.window;
  const doc = w.document;
  const S = (expr) => w.eval(expr);
  const spots = () => [...S('S.wtabs')].map((t) => `${t.pid}/${t.tab}/${t.eid || ''}${t.dot ? '•' : ''}`);
  const pills = () => [...doc.querySelectorAll('#top .wtab')].map((el) => el.textContent);
  try {
    S(`S.projects = [${project('p1', 'Pilot')}, ${project('p2', 'Trailer')}];`);
    await w.openProject('p1');
    assert.deepEqual(spots(), ['p1/other/'], 'a first tab follows the page');
    assert.deepEqual(pills(), ['Assets']);
    assert.ok(doc.querySelector('#top .wtadd'));
    assert.equal(doc.querySelector('#top .wtx'), null, 'no close mark on a single tab');

    w.goSection('characters');
    S("S.eid = 'e1';");
    w.renderHeader();
    w.wtAdd();
    w.goSection('stills');
    w.wtAdd();
    await w.openProject('p2');
    w.goSection('video');
    assert.deepEqual(spots(), ['p1/characters/e1', 'p1/stills/', 'p2/video/']);
    assert.deepEqual(pills(), ['Mai×', 'Stills×', 'Video×']);
    assert.equal(doc.querySelector('#top .wtab.on').textContent, 'Video×');
    assert.equal(doc.querySelector('#top .wtab').title, 'Pilot · Mai — right-click closes');

    w.wtAdd();
    assert.equal(S('S.wtabs.length'), 4);
    assert.equal(doc.querySelector('#top .wtadd'), null, 'no "+" at four tabs');
    w.wtAdd();
    assert.equal(S('S.wtabs.length'), 4, 'a fifth tab is impossible');

    // closing a tab left of the active one keeps the same tab active
    assert.equal(S('S.wti'), 3);
    w.wtClose(0);
    assert.deepEqual(spots(), ['p1/stills/', 'p2/video/', 'p2/video/']);
    assert.equal(S('S.wti'), 2);
    // closing the active last tab makes the new last one active (and it follows the page)
    w.wtClose(2);
    assert.equal(S('S.wti'), 1);
    assert.deepEqual(spots(), ['p1/stills/', 'p2/video/']);
    assert.equal(JSON.parse(w.localStorage.getItem('ov_wtabs')).tabs.length, 2);
    w.wtClose(5);
    assert.equal(S('S.wtabs.length'), 2, 'no such tab');

    // a render finishing in the project on screen: no dot on the active tab, dots elsewhere there
    S("S.wtabs.push({ pid: 'p2', tab: 'stills', eid: null, dot: 0 });");
    w.wtNotify('p2');
    assert.deepEqual(spots(), ['p1/stills/', 'p2/video/', 'p2/stills/•']);
    assert.equal(doc.querySelectorAll('#top .wtdot').length, 1);
    w.wtNotify('p1');
    assert.deepEqual(spots(), ['p1/stills/•', 'p2/video/', 'p2/stills/•']);

    // flipping to another tab of the same project: the page scrolls inside
    // #main, so that is what goes back to the top; the dot clears
    const main = doc.getElementById('main');
    const scrolled = [];
    Object.defineProperty(main, 'scrollTop', { configurable: true, get: () => 0, set: (v) => scrolled.push(v) });
    await w.wtGo(2);
    assert.equal(S('S.tab'), 'stills');
    assert.deepEqual(scrolled, [0], '#main is reset');
    assert.deepEqual(spots(), ['p1/stills/•', 'p2/video/', 'p2/stills/']);

    // going to a tab of the other project opens it at the tab's spot; its dot clears
    await w.wtGo(0);
    assert.equal(S('S.pid'), 'p1');
    assert.equal(S('S.tab'), 'stills');
    assert.equal(S('S.wti'), 0);
    assert.deepEqual(spots(), ['p1/stills/', 'p2/video/', 'p2/stills/']);
    assert.equal(doc.querySelector('#top .htitle').textContent, 'Pilot');

    // a right-click on a pill closes it
    doc.querySelectorAll('#top .wtab')[2].dispatchEvent(new w.MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    assert.deepEqual(spots(), ['p1/stills/', 'p2/video/']);
  } finally {
    await app.close();
  }
});

test('assistant conversations belong to one project, however the other project is opened', async () => {
  const app = await open();
  const w = app.window;
  const S = (expr) => w.eval(expr);
  try {
    S(`S.projects = [${project('p1', 'Pilot')}, ${project('p2', 'Trailer')}];`);
    await w.openProject('p1');
    S("S.chats = { assets: [{ role: 'user', text: 'about Pilot' }] };");
    await w.openProject('p1');
    assert.equal(S('S.chats.assets.length'), 1, 'opening the same project again keeps them');
    await w.goDash();
    assert.equal(S('S.pid'), null);
    await w.openProject('p2');
    // The new project's threads start from their introductions.
    assert.ok(!S('JSON.stringify(S.chats)').includes('about Pilot'), 'through the dashboard');
    S("S.chats = { assets: [{ role: 'user', text: 'about Trailer' }] };");
    await w.openProject('p1');
    assert.ok(!S('JSON.stringify(S.chats)').includes('about Trailer'), 'directly');
  } finally {
    await app.close();
  }
});

test('opening a game project whose tab was on Video lands on the library and on Generation', async () => {
  const app = await open({
    ov_wtabs: JSON.stringify({ tabs: [{ pid: 'g1', tab: 'video', eid: 's1' }], wti: 0 }),
  });
  const w = app.window;
  try {
    w.eval(`S.projects = [${project('g1', 'Tiles', { kind: 'game' })}]; S.appMode = 'stage';`);
    await w.openProject('g1');
    assert.equal(w.eval('S.tab'), 'other');
    assert.equal(w.eval('S.eid'), null);
    assert.equal(w.eval('S.appMode'), 'gen');
    w.setAppMode('sb');
    assert.equal(w.eval('S.appMode'), 'gen', 'film-only pages are refused in a game');
    w.setAppMode('style');
    assert.equal(w.eval('S.appMode'), 'style');
    assert.equal(w.document.querySelector('#pagebar [data-pg="style"]').classList.contains('on'), true);
    assert.equal(w.document.querySelector('#top .htitle').textContent, 'Tiles · Style');
    // a brush edit in progress stops every navigation
    w.eval("S.editId = 'a1';");
    w.goSection('props');
    w.setAppMode('gen');
    await w.openProject('g1');
    assert.equal(w.eval('S.tab'), 'other');
    assert.equal(w.eval('S.appMode'), 'style');
    const toasts = [...w.document.querySelectorAll('#toasts .toast')].map((t) => t.textContent);
    assert.deepEqual(toasts.slice(-3), Array(3).fill('Finish or cancel the edit first'));
  } finally {
    await app.close();
  }
});
