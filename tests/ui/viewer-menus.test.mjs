// The workspace's right-click menus (entry lists for every kind of item and
// place), the viewer's stepping, panel and local comments, and the clip
// player pool, in the interface script alone. Layout, media and placement
// are covered in Chromium (tests/e2e/viewer.test.mjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, waitFor } from './harness.mjs';

const media = (p) => (p ? 'http://media.test' + p : null);
const eq = (a, b, why) => assert.deepEqual(JSON.parse(JSON.stringify(a === undefined ? null : a)), b, why);

// A project with entities and folders, system folders, a failed job, drafts,
// clips in scenes and in the Trash, a storyboard sheet and a stage capture.
function rawProject() {
  const asset = (id, cat, created, extra) => ({ id, cat, eid: null, name: 'n' + id, note: '', refs: [], marks: [], removed: false, url: '/m/' + id, thumb: '/t/' + id, file: '/f/' + id, meta: { kind: 'image', created }, ...extra });
  const render = (id, created, extra) => ({ id, name: 'clip ' + id, status: 'done', url: '/p/' + id, video: '/v/' + id, created, dur: 5, res: '720p', prompt: 'a prompt ' + id, ...extra });
  return {
    id: 'p1',
    name: 'Ghost Town 2',
    entities: [
      { id: 'g1', name: 'Cast', category: 'characters', group: true },
      { id: 'c1', name: 'Joe', category: 'characters', cover: 'a2', parent: 'g1' },
      { id: 'c2', name: 'Ann', category: 'characters' },
      { id: 'sb', name: 'Storyboard', category: 'other' },
      { id: 'st', name: 'Stage Blocking', category: 'other' },
      { id: 'f1', name: 'Moodboard', category: 'other' },
      { id: 's1', name: 'Opening', category: 'scenes' },
      { id: 's2', name: 'Chase', category: 'scenes' },
    ],
    assets: [
      asset('a1', 'characters', '2026-08-05', { note: 'a knight', meta: { kind: 'image', created: '2026-08-05', model: 'Nano Banana 2' } }),
      asset('a2', 'characters', '2026-08-04', { eid: 'c1' }),
      asset('a3', 'characters', '2026-08-03', { eid: 'c1', meta: { kind: 'image', created: '2026-08-03', model: 'x' } }),
      asset('a4', 'characters', '2026-08-02', { removed: true }),
      asset('a5', 'characters', '2026-08-01'),
      asset('b1', 'other', '2026-08-01', { eid: 'sb', note: 'board prompt' }),
      asset('b2', 'other', '2026-08-01', { eid: 'st' }),
      asset('b3', 'stills', '2026-08-01', { meta: { kind: 'image', stage: { shot: 1 } } }),
      asset('u1', 'stills', '2026-08-01', { meta: { kind: 'video', created: '2026-08-01', dur: 3.25 }, preview: '/pv/u1' }),
    ],
    jobs: [{ id: 'j2', status: 'failed', category: 'characters', count: 1, error: 'boom' }],
    renders: [
      ...Array.from({ length: 12 }, (_, i) => render('r' + i, '2026-08-' + String(10 + i).padStart(2, '0'))),
      render('rs', '2026-08-01', { eid: 's1' }),
      render('rx', '2026-08-02', { removed: true }),
      render('rf', '2026-08-03', { status: 'failed', error: 'no' }),
    ],
    drafts: [{ id: 'd1', category: 'characters', name: 'draft one', prompt: 'p' }],
  };
}

async function ws(setup, timeScale = 1) {
  const app = await loadApp({
    bridge: false,
    host: null,
    timeScale,
    before(win) {
      // jsdom has no media: players are elements that record what they are asked.
      const M = win.HTMLMediaElement.prototype;
      M.play = function play() {
        this.__playing = true;
        return Promise.resolve();
      };
      M.pause = function pause() {
        this.__playing = false;
      };
      M.load = function load() {};
    },
  });
  const w = app.window;
  w.S = w.eval('S');
  w.S.snappy = false;
  w.S.me = 'kim';
  w.S.projects = [w.mapProject(rawProject(), null, media)];
  w.S.pid = 'p1';
  w.S.tab = 'characters';
  if (setup) setup(w);
  app.document.getElementById('app').hidden = false;
  w.renderMain();
  return app;
}

// An entry list as text: "—" separators, "Marker" rows, "!" before red entries.
const labels = (list) => (list ? list.map((e) => (e.sep ? '—' : e.row ? 'Marker' : (e.danger ? '!' : '') + e.label)) : null);

test('menu builders: the entry list of every item kind and place', async () => {
  const app = await ws();
  const w = app.window;
  const S = w.S;
  try {
    const at = (tab, eid, fn) => {
      S.tab = tab;
      S.eid = eid || null;
      S.sel.clear();
      return labels(fn());
    };
    const cases = [
      // An image at a category root: generated, with a prompt.
      ['characters', null, () => w.tileMenuEntries('characters', 'a1'), ['Open', 'Recreate', 'Use as reference', '—', 'Set as project thumbnail', 'Marker', 'Rename', 'Move to…', '—', 'Export…', '!Move to Trash']],
      // Filed under an entity whose locked picture is another image; no prompt.
      ['characters', 'c1', () => w.tileMenuEntries('characters', 'a3'), ['Open', 'Recreate', 'Set as element image', 'Use as reference', '—', 'Set as project thumbnail', 'Marker', 'Rename', 'Move to…', '—', 'Export…', '!Move to Trash']],
      // The entity's locked picture itself: no "Set as element image".
      ['characters', 'c1', () => w.tileMenuEntries('characters', 'a2'), ['Open', 'Use as reference', '—', 'Set as project thumbnail', 'Marker', 'Rename', 'Move to…', '—', 'Export…', '!Move to Trash']],
      ['characters', null, () => w.tileMenuEntries('characters', 'jobfail:j2'), ['Why it failed', '!Dismiss']],
      ['characters', null, () => w.tileMenuEntries('characters', 'draft:d1'), ['Open draft', '!Delete draft']],
      ['other', 'sb', () => w.tileMenuEntries('other', 'b1'), ['Storyboard Wizard — set up the video prompt', 'Open', 'Export…', '—', '!Move to Trash']],
      ['other', 'st', () => w.tileMenuEntries('other', 'b2'), ['Stage Blocking Wizard', 'Open', 'Use as reference', 'Export…', '—', '!Move to Trash']],
      ['stills', null, () => w.tileMenuEntries('stills', 'b3'), ['Stage Blocking Wizard', 'Open', 'Use as reference', 'Export…', '—', '!Move to Trash']],
      // Trash: an image restores; a clip restores and has no "Rename".
      ['trash', null, () => w.tileMenuEntries('characters', 'a4'), ['Open', 'Use as reference', '—', 'Set as project thumbnail', 'Marker', 'Rename', 'Move to…', '—', 'Export…', 'Restore']],
      ['trash', null, () => w.tileMenuEntries('video', 'rx'), ['Open', 'Recreate', 'Use as reference', '—', 'Marker', 'Move to…', '—', 'Export…', 'Restore']],
      ['trash', null, () => w.tileMenuEntries('video', 'gone'), null],
      // Clips of the Video section.
      ['video', null, () => w.vidMenuEntries('r1'), ['Open', 'Recreate', 'Use as reference', '—', 'Marker', 'Move to scene…', 'Export…', '—', '!Move to Trash']],
      ['video', null, () => w.vidMenuEntries('rf'), ['Why it failed', '!Dismiss']],
      // Rail rows.
      ['characters', null, () => w.railMenuEntries('characters'), ['Open Characters', 'New character', 'New folder', 'Import media here']],
      ['other', null, () => w.railMenuEntries('other'), ['Open Assets', 'New folder', 'Import media here']],
      ['video', null, () => w.railMenuEntries('video'), ['Open Video', 'New scene']],
      // Ordered by the service: Cast(0), Joe(1), Ann(2) — the folder counts.
      ['characters', null, () => w.railEntMenuEntries('characters', 'c2'), ['Open Ann', 'Rename', 'Move to folder…', '—', 'Move up', 'New character', '—', '!Delete']],
      ['video', null, () => w.railEntMenuEntries('video', 's1'), ['Open Opening', 'Rename', '—', 'Move down', 'New scene', '—', '!Delete']],
      ['characters', null, () => w.railGrpMenuEntries('characters', 'g1'), ['Expand', 'Rename', 'New character inside', '—', '!Delete folder']],
      // The wall's own menu.
      ['characters', null, () => w.sectionMenuEntries('characters', null), ['New character', 'Paste image', 'Import media']],
      ['characters', 'c1', () => w.sectionMenuEntries('characters', null), ['Paste image', 'Import media']],
      ['video', null, () => w.sectionMenuEntries('video', null), ['New scene', 'Import media']],
      ['other', null, () => w.sectionMenuEntries('other', null), ['New folder', 'Paste image', 'Import media']],
      ['other', 'st', () => w.sectionMenuEntries('other', null), ['Paste image', 'Import media']],
      ['trash', null, () => w.sectionMenuEntries('trash', null), null],
    ];
    for (const [tab, eid, fn, want] of cases) eq(at(tab, eid, fn), want, tab + '/' + eid + ': ' + fn.toString());

    // A press on a tile, a button or the composer gives the wall menu nothing.
    S.tab = 'characters';
    S.eid = null;
    const tile = app.document.querySelector('#wall .tile2[data-aid]');
    assert.ok(tile);
    eq(labels(w.sectionMenuEntries('characters', tile)), null);

    // The marker row: one swatch per colour titled with its key, then "Remove marker".
    const row = w.markRow(['a1', 'a2']);
    eq(row.row.map((s) => s.title), ['red', 'amber', 'green', 'blue', 'purple', 'Remove marker']);
    assert.equal(row.label, 'Marker');
  } finally {
    await app.close();
  }
});

test('selection: one of three selected gives the batch menu, a tile outside gives its own', async () => {
  const app = await ws();
  const w = app.window;
  const S = w.S;
  try {
    for (const id of ['a1', 'a2', 'a3']) S.sel.add(id);
    const batch = ['Use 3 as references', 'Export 3 items', 'Marker', 'Move 3 to…', '—', '!Move 3 to Trash', 'Clear selection'];
    eq(labels(w.tileMenuEntries('characters', 'a2')), batch);
    eq(labels(w.tileMenuEntries('characters', 'a5'))[0], 'Open');
    // Through the document's right-click on a drawn tile: the menu element holds the batch list.
    const tile = app.document.querySelector('#wall .tile2[data-aid="a1"]');
    tile.dispatchEvent(new w.MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 20, clientY: 30 }));
    const menu = app.document.getElementById('ctxMenu');
    assert.ok(menu.classList.contains('open'));
    eq([...menu.querySelectorAll('.ctxi span')].map((s) => s.textContent), ['Use 3 as references', 'Export 3 items', 'Move 3 to…', 'Move 3 to Trash', 'Clear selection']);
    eq([...menu.querySelectorAll('.ctxi.danger span')].map((s) => s.textContent), ['Move 3 to Trash']);

    // "Use 3 as references" attaches the ones with a picture not yet attached, in order.
    w.toggleAssetRef('characters', 'a2');
    const use = w.tileMenuEntries('characters', 'a1')[0];
    S.sel.clear();
    for (const id of ['a3', 'a1', 'a2']) S.sel.add(id);
    use.act();
    eq(w.refsOf('characters').map((r) => r.assetId), ['a2', 'a3', 'a1']);
    assert.equal(S.sel.size, 0);
    await waitFor(() => /2 references added/.test(app.document.getElementById('toasts').textContent), 2000, 'the count toast');
    for (const id of ['a1', 'a2']) S.sel.add(id);
    w.useSelAsRefs();
    await waitFor(() => /Already attached/.test(app.document.getElementById('toasts').textContent), 2000, 'already attached');
  } finally {
    await app.close();
  }
});

test('viewer: panel, details, local comments lost on reload, stepping with wrap-around and from the Trash', async () => {
  const app = await ws();
  const w = app.window;
  const S = w.S;
  const doc = app.document;
  // The element's text pieces joined by single spaces.
  const txt = (sel) => {
    const el = doc.querySelector(sel);
    if (!el) return null;
    const parts = [];
    const walk = doc.createTreeWalker(el, 4);
    while (walk.nextNode()) if (walk.currentNode.nodeValue.trim()) parts.push(walk.currentNode.nodeValue.trim());
    return parts.join(' ');
  };
  try {
    w.openLight('image', 'a1');
    assert.ok(doc.querySelector('#modalHost #viewer'));
    assert.ok(doc.body.classList.contains('viewing'));
    assert.equal(txt('.vauthor'), 'Author kim');
    assert.match(txt('.vbody'), /Prompt Copy a knight/);
    assert.match(txt('.vdl'), /Model Nano Banana 2 Aspect 16:9 Quality 2K Size 2048x1152 Created 2026-08-05/);
    assert.match(txt('.vchips'), /Ghost Town 2 Characters/);
    eq([...doc.querySelectorAll('.vtools button')].map((b) => b.textContent), ['Edit', 'Mark', 'Copy image', 'Rename']);
    eq([...doc.querySelectorAll('.vacts button')].map((b) => b.textContent + (b.disabled ? '(off)' : '')), ['Recreate', 'Reference', 'Export', 'Mark', 'Thumbnail', 'Rename', 'Delete']);

    // Comments: posted with the nickname and "dd Mon hh:mm", gone after the project is loaded again.
    w.vTab('comments');
    assert.match(txt('.vbody'), /No comments yet\./);
    doc.getElementById('vCmt').value = 'check the hands';
    w.addComment();
    assert.match(txt('.vcmt'), /^kim · \d\d [A-Z][a-z]{2} \d\d:\d\d check the hands$/);
    // Stepping keeps the tab.
    w.vNav(1);
    assert.equal(S.view.tab, 'comments');
    w.vNav(-1);
    assert.match(txt('.vcmt'), /check the hands/);
    S.projects = [w.mapProject(rawProject(), w.P(), media)];
    w.renderViewer();
    assert.match(txt('.vbody'), /No comments yet\./);

    // The characters root shows a1 and a5 (a2/a3 are filed, a4 removed): two items wrap both ways.
    w.vNav(1);
    assert.equal(S.view.id, 'a5');
    w.vNav(1);
    assert.equal(S.view.id, 'a1');
    w.vNav(-1);
    assert.equal(S.view.id, 'a5');
    // The arrow keys step, except inside a text field.
    doc.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    assert.equal(S.view.id, 'a1');

    // Opened from the Trash: steps through the category's items, not the Trash.
    w.closeViewer();
    assert.equal(doc.getElementById('modalHost').innerHTML, '');
    S.tab = 'trash';
    w.renderMain();
    w.openLight('characters', 'a4');
    const seen = [];
    for (let i = 0; i < 5; i++) {
      w.vNav(1);
      seen.push(S.view.id);
    }
    eq(seen, ['a5', 'a1', 'a2', 'a3', 'a4']);
    // Esc closes the viewer through the dialog layer's order.
    doc.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    assert.equal(S.view, null);
    assert.ok(!doc.body.classList.contains('viewing'));

    // An uploaded clip: upload details, no Recreate, Share offered, Thumbnail and Rename disabled.
    S.tab = 'stills';
    w.openLight('stills', 'u1');
    assert.match(txt('.vdl'), /Item nu1 Type Uploaded video Duration 3\.3 s Uploaded 2026-08-01/);
    eq([...doc.querySelectorAll('.vacts button')].map((b) => b.textContent + (b.disabled ? '(off)' : '')), ['Reference', 'Export', 'Mark', 'Share', 'Thumbnail(off)', 'Rename(off)', 'Delete']);
    assert.equal(doc.getElementById('vEl').getAttribute('src'), 'http://media.test/pv/u1');
    w.closeViewer();
  } finally {
    await app.close();
  }
});

test('pool: at most 10 players, the least recently used goes, never the viewer\'s; players without data go after 12 s', async () => {
  const app = await ws((w) => {
    w.S.tab = 'video';
  }, 0.25);
  const w = app.window;
  const S = w.S;
  const doc = app.document;
  const live = () => doc.querySelectorAll('video[data-clip]').length;
  try {
    // Without visibility observation the first 10 tiles get players.
    const tiles = [...doc.querySelectorAll('#wall .tile2.tclip[data-vid]:not(.tfail)')];
    assert.equal(tiles.length, 12);
    assert.equal(live(), 10);
    assert.ok(tiles[0].querySelector('video.tilevid[data-clip]'));
    assert.ok(tiles[0].classList.contains('vwait'), 'a player without data shows the waiting look');
    const chip = doc.getElementById('warmChip');
    assert.equal(chip.textContent, 'Preparing clips · 0/10');
    assert.equal(chip.title, 'Wall players are still buffering');
    assert.ok(chip.querySelector('.spin'));

    // The first tile's clip goes into the viewer: muted off, full volume, "vEl".
    const first = tiles[0].getAttribute('data-vid');
    w.openLight('video', first);
    const v = doc.getElementById('vEl');
    assert.equal(v.getAttribute('data-clip'), first);
    assert.equal(v.muted, false);
    assert.equal(v.volume, 1);
    assert.ok(doc.getElementById('vSlot').contains(v));
    // Hovering the 11th and 12th tiles: the least recently used wall players go, not the viewer's.
    const second = tiles[1].getAttribute('data-vid');
    w.vHover(tiles[10], tiles[10].getAttribute('data-vid'), true);
    assert.equal(live(), 10);
    assert.ok(doc.getElementById('vEl'), 'the viewer keeps its player');
    assert.ok(!tiles[1].querySelector('video'), 'the oldest wall player is released');
    assert.ok(tiles[10].querySelector('video.tilevid').loop, 'a hovered player loops');
    w.vHover(tiles[10], tiles[10].getAttribute('data-vid'), false);
    assert.equal(tiles[10].querySelector('video.tilevid').loop, false);
    w.vHover(tiles[11], tiles[11].getAttribute('data-vid'), true);
    assert.equal(live(), 10);
    assert.equal(doc.getElementById('vEl').getAttribute('data-clip'), first);
    assert.notEqual(second, first);

    // Closing gives the player back to its tile as a muted cover.
    w.closeViewer();
    assert.equal(doc.getElementById('vEl'), null);
    const back = tiles[0].querySelector('video.tilevid[data-clip]');
    assert.ok(back && back.muted);

    // No data at all: released after the give-up time, and the tile stops waiting.
    const wait = w.OV_WAIT.clipGiveUp;
    await waitFor(() => live() === 0, wait + 4000, 'players without data released');
    assert.equal(doc.querySelectorAll('#wall .tile2.vwait').length, 0);
    // With nothing left to wait for, the chip says so for a moment and then clears.
    await waitFor(() => chip.textContent === 'Clips ready', 2000, 'clips ready');
    await waitFor(() => chip.textContent === '', w.OV_WAIT.clipReady + 2000, 'the chip clears');
    assert.ok(S.tab === 'video');
  } finally {
    await app.close();
  }
});
