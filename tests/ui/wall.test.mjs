// The library wall in the interface script alone: mapping a project answer,
// the item list of every place, paging, labels, selection, splitters, the
// linkable picture and the reorder drops (the local forms of the operations).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp } from './harness.mjs';

const text = (el) => (el ? el.textContent.replace(/\s+/g, ' ').trim() : null);
const media = (p) => (p ? 'M' + p : null);
// Values from the page belong to its realm: compared as plain data.
const eq = (a, b, why) => assert.deepEqual(JSON.parse(JSON.stringify(a === undefined ? null : a)), b, why);

// A project answer as the service gives it: entities with folders, assets of
// several categories (one of an unknown category), jobs, drafts and renders.
function rawProject() {
  const asset = (id, cat, created, extra) => ({ id, cat, eid: null, name: 'n' + id, note: '', refs: [], marks: [], removed: false, url: '/m/' + id, thumb: '/t/' + id, file: '/f/' + id, preview: null, meta: { kind: 'image', created }, cost: null, ...extra });
  return {
    id: 'p1',
    name: 'Pilot',
    created: '2026-08-01T10:00:00Z',
    entities: [
      { id: 'g1', name: 'Cast', category: 'characters', group: true, cover: null, parent: null },
      { id: 'c1', name: 'Joe', category: 'characters', cover: 'a2', parent: 'g1' },
      { id: 'c2', name: 'Ann <b>', category: 'characters', cover: null, parent: null },
      { id: 'f1', name: 'Moodboard', category: 'other', cover: null, parent: null },
      { id: 'f2', name: 'Style', category: 'other', cover: null, parent: null },
      { id: 's1', name: 'Opening', category: 'scenes', cover: null, parent: null },
      { id: 'z1', name: 'Odd', category: 'weird', cover: null, parent: null },
    ],
    assets: [
      asset('a1', 'characters', '2026-08-03', { cost: 1.234 }),
      asset('a2', 'characters', '2026-08-02', { eid: 'c1', marks: [{ by: 'kim', color: 'red' }] }),
      asset('a3', 'characters', '2026-08-01', { removed: true }),
      asset('o1', 'other', '2026-08-01'),
      asset('o2', 'other', '2026-08-05', { meta: { kind: 'video', created: '2026-08-05', model: '' }, preview: '/pv/o2' }),
      asset('o3', 'mystery', null),
      asset('o4', 'other', '2026-08-04', { eid: 'f1' }),
    ],
    jobs: [
      { id: 'j1', status: 'queued', category: 'characters', eid: null, count: 2 },
      { id: 'j2', status: 'failed', category: 'characters', eid: null, count: 1, error: '' },
    ],
    renders: [
      { id: 'r1', name: 'one', status: 'queued', url: null, video: '/v/r1', created: '2026-08-06', costTHB: 2.005 },
      { id: 'r2', name: 'two', status: 'done', url: '/p/r2', video: '/v/r2', created: '2026-08-02', eid: 's1', dur: 5, res: '720p' },
      { id: 'r3', name: 'three', status: 'done', url: '/p/r3', video: '/v/r3', created: '2026-08-04', removed: true, refs: [{ id: 'a1', img: '/m/a1' }, { id: 'x', img: 'https://e.test/x.png' }] },
      { id: 'r4', name: 'four', status: 'done', url: null, video: '/v/r4', created: '2026-08-07', removed: true },
    ],
    drafts: [
      { id: 'd1', category: 'characters', name: 'draft one', prompt: 'p' },
      { id: 'd2', category: 'video', name: 'vdraft', prompt: 'q' },
    ],
  };
}

async function ws(setup) {
  const app = await loadApp({ bridge: false });
  const w = app.window;
  w.S = w.eval('S');
  w.S.snappy = false;
  const p = w.mapProject(rawProject(), { refsBy: { characters: ['a1'] }, draft: { stills: 'typed' }, thumbUrl: 'T' }, media);
  w.S.projects = [p];
  w.S.pid = 'p1';
  w.S.tab = 'other';
  if (setup) setup(w, p);
  app.document.getElementById('app').hidden = false;
  w.renderMain();
  return app;
}

test('mapping: categories, folders, order numbers, satang, queued renders, drafts, jobs, kept fields', async () => {
  const app = await ws();
  const w = app.window;
  try {
    const p = w.P();
    eq(p.egroups.characters.map((e) => [e.id, e.ord]), [['g1', 0]]);
    eq(p.entities.characters.map((e) => [e.id, e.parent, e.ord]), [['c1', 'g1', 1], ['c2', null, 2]]);
    eq(p.entities.other.map((e) => e.id), ['f1', 'f2', 'z1'], 'an unknown entity category is held under other');
    eq(p.assets.other.map((a) => a.id), ['o1', 'o2', 'o3', 'o4'], 'an unknown asset category goes to other');
    const a1 = p.assets.characters.find((a) => a.id === 'a1');
    assert.equal(a1.cost, 123);
    assert.equal(a1.img, 'M/m/a1');
    assert.equal(a1.tn, 'M/t/a1');
    assert.equal(a1.video, null, 'video only for clips');
    assert.equal(a1.gen, false);
    const o2 = p.assets.other.find((a) => a.id === 'o2');
    eq([o2.video, o2.orig], ['M/pv/o2', 'M/f/o2']);
    // drafts in front, stored assets, then job placeholders and failed items
    eq(p.assets.characters.map((a) => a.id), ['draft:d1', 'a1', 'a2', 'a3', 'job:j1:0', 'job:j1:1', 'jobfail:j2']);
    assert.equal(p.assets.characters[4].qd, true);
    assert.equal(p.assets.characters[6].error, 'provider error');
    eq(p.renders.map((r) => [r.id, r.status]), [['draft:d2', null], ['r1', 'rendering'], ['r2', 'done'], ['r3', 'done'], ['r4', 'done']]);
    assert.equal(p.renders[1].cost, 201);
    const r3 = p.renders.find((r) => r.id === 'r3');
    eq(r3.refs.map((x) => x.img), ['M/m/a1', 'https://e.test/x.png']);
    eq([p.refsBy.characters, p.draft.stills, p.thumbUrl, p.created], [['a1'], 'typed', 'T', '2026-08-01']);
    eq(p.jobs, ['j1']);
  } finally {
    await app.close();
  }
});

test('item list of every place, marker filter and order flip', async () => {
  const app = await ws();
  const w = app.window;
  try {
    const p = w.P();
    const ids = (place) => w.wallItems(p, place).map((x) => x.id);
    const cases = [
      [{ tab: 'other' }, ['o2', 'o1', 'o3'], 'Assets root: by creation, undated last, filed ones left out'],
      [{ tab: 'other', eid: 'f1' }, ['o4'], 'an Assets folder shows its own items'],
      [{ tab: 'characters' }, ['draft:d1', 'a1', 'job:j1:0', 'job:j1:1', 'jobfail:j2'], 'root: loose items only, drafts first, jobs after'],
      [{ tab: 'characters', eid: 'c1' }, ['a2'], 'inside an entity: its own'],
      [{ tab: 'characters', wallOld: true }, ['jobfail:j2', 'job:j1:1', 'job:j1:0', 'a1', 'draft:d1'], 'oldest first reverses'],
      [{ tab: 'characters', eid: 'c1', markF: 'red' }, ['a2'], 'marker filter keeps marked'],
      [{ tab: 'characters', markF: 'red' }, [], 'marker filter drops unmarked'],
      [{ tab: 'video' }, ['draft:d2', 'r1'], 'Video root: no scene'],
      [{ tab: 'video', eid: 's1' }, ['r2'], 'inside a scene'],
      [{ tab: 'trash' }, ['r3', 'a3'], 'Trash: clips with a poster mixed in by creation'],
    ];
    for (const [place, want, why] of cases) eq(ids(place), want, why);
    assert.equal(w.wallItems(p, { tab: 'trash' })[0].cat, 'video');
  } finally {
    await app.close();
  }
});

test('Assets root sorts uploads first whatever the server order; system folders hidden in grid, listed in gallery', async () => {
  const app = await ws((w, p) => {
    p.assets.other.push({ id: 'up1', uploading: true, name: 'clip.mov', cat: 'other', eid: null });
  });
  const w = app.window;
  const d = app.document;
  try {
    eq(w.wallItems(w.P(), { tab: 'other' }).map((x) => x.id), ['up1', 'o2', 'o1', 'o3']);
    const ftiles = [...d.querySelectorAll('#wall .ftile b')].map(text);
    eq(ftiles, ['Characters', 'Locations', 'Props', 'Stills', 'Video', 'Moodboard', 'Odd']);
    assert.equal(d.querySelector('#wall [data-aid="up1"]').getAttribute('title'), 'Importing…');
    w.setWView('gal');
    const rows = [...d.querySelectorAll('#galList .gfold b')].map(text);
    eq(rows, ['Characters', 'Locations', 'Props', 'Stills', 'Video', 'Moodboard', 'Style', 'Odd']);
    assert.equal(w.localStorage.getItem('ov_wview'), 'gal');
  } finally {
    await app.close();
  }
});

test('paging: 45 items draw 30 and "15 more"; growing draws 45; a section change draws 30 again', async () => {
  const app = await ws((w, p) => {
    for (let i = 0; i < 45; i++) p.assets.props.push({ id: 'pp' + i, cat: 'props', eid: null, name: 'x' + i, img: 'i', marks: [], meta: { created: '2026-01-01' } });
    p.assets.props.push({ id: 'job:j9:0', cat: 'props', pending: true, name: '…' });
  });
  const w = app.window;
  const d = app.document;
  try {
    w.goSection('props');
    const tiles = () => d.querySelectorAll('#wall .tile2').length;
    assert.equal(tiles(), 30);
    assert.equal(text(d.getElementById('wallMore')), '16 more');
    w.growWall();
    assert.equal(tiles(), 46);
    assert.equal(d.getElementById('wallMore'), null);
    assert.equal(d.querySelectorAll('#wall .tile2.pop').length, 16, 'only the new tiles pop in');
    assert.equal(d.querySelector('#wall .tile2.pop').getAttribute('style'), 'animation-delay:0.000s');
    assert.equal(d.querySelectorAll('#wall .tile2.pop')[2].getAttribute('style'), 'animation-delay:0.090s');
    assert.equal(d.querySelector('#wall .tile2:last-child').getAttribute('data-aid'), 'job:j9:0', 'the job placeholder comes last');
    w.goSection('other');
    w.goSection('props');
    assert.equal(tiles(), 30);
    // the entrance animation replays only when the wall's identity changes
    const key = () => d.getElementById('wall').getAttribute('data-key');
    const k0 = key();
    w.renderMain();
    assert.equal(key(), k0, 'a redraw with nothing changed keeps the wall');
    Object.assign(w.P().assets.props.at(-1), { pending: false, failed: true });
    w.renderMain();
    assert.notEqual(key(), k0, 'a job turning failed is a new wall');
    w.flipOrder();
    assert.equal(d.querySelector('#wall .tile2').getAttribute('data-aid'), 'job:j9:0', 'flipped: at the top');
  } finally {
    await app.close();
  }
});

test('paging with patching on: a step adds only the new tiles, and the next render keeps them', async () => {
  const app = await ws((w, p) => {
    w.S.snappy = true;
    for (let i = 0; i < 75; i++) p.assets.props.push({ id: 'pp' + i, cat: 'props', eid: null, name: 'x' + i, img: 'i', marks: [], meta: { created: '2026-01-' + String(10 + (i % 20)) } });
  });
  const w = app.window;
  const d = app.document;
  try {
    w.goSection('props');
    const ids = () => [...d.querySelectorAll('#wall .tile2')].map((t) => t.getAttribute('data-aid'));
    const want = () => Array.from(w.curItems(), (it) => it.id);
    const first = d.querySelector('#wall .tile2');
    w.growWall();
    eq(ids(), want().slice(0, 60));
    assert.equal(text(d.getElementById('wallMore')), '15 more');
    assert.equal(d.querySelector('#wall .tile2'), first, 'the drawn tiles stay as they are');
    assert.equal(d.querySelectorAll('#wall .tile2.pop').length, 30);
    // A full render afterwards finds exactly the tiles it would have drawn.
    const kept = d.querySelectorAll('#wall .tile2')[45];
    w.renderMain();
    eq(ids(), want().slice(0, 60));
    assert.equal(d.querySelectorAll('#wall .tile2')[45], kept, 'an added tile is not made again');
    // The list changed without a render: the step draws the wall anew, in the new order.
    w.P().assets.props.unshift({ id: 'pnew', cat: 'props', eid: null, name: 'new', img: 'i', marks: [], meta: { created: '2026-02-01' } });
    w.growWall();
    eq(ids(), want().slice(0, 76));
    assert.equal(d.getElementById('wallMore'), null);
  } finally {
    await app.close();
  }
});

test('tiles: states, titles, chips, names as text and checked ids in handlers', async () => {
  const app = await ws((w) => {
    w.S.tab = 'characters';
  });
  const w = app.window;
  const d = app.document;
  try {
    const tile = (id) => d.querySelector(`#wall [data-aid="${id}"]`);
    assert.equal(tile('draft:d1').getAttribute('title'), 'Draft — click to load it into the composer');
    assert.equal(text(tile('job:j1:0')), 'waiting in queue');
    assert.equal(tile('jobfail:j2').getAttribute('title'), 'Generation failed — click to see why');
    assert.match(tile('jobfail:j2').getAttribute('onclick'), /failInfo','characters','jobfail:j2'/);
    assert.equal(tile('a1').querySelector('img').getAttribute('alt'), 'na1');
    assert.equal(tile('a1').querySelector('img').getAttribute('loading'), 'lazy');
    assert.equal(text(tile('a1').querySelector('.chips')), 'Ref', 'attached in this section’s references');
    // folder tiles at the root: the folder and the loose character, newest first; the filed one is not
    eq([...d.querySelectorAll('#wall .ftile b')].map(text), ['Ann <b>', 'Cast']);
    assert.equal(d.querySelector('#wall .ftile b').innerHTML, 'Ann &lt;b&gt;');
    // names with markup characters stay text in dialogs, titles and values
    w.deleteEntity('characters', 'c2');
    assert.equal(text(d.querySelector('.modal h3')), 'Delete “Ann <b>”?');
    assert.equal(d.querySelector('.modal h3 b'), null);
    w.renameEntity('characters', 'c2');
    assert.equal(d.getElementById('entName').value, 'Ann <b>');
    w.closeModal();
    assert.equal(d.querySelector('#rail .rrow[data-key="r-characters"]') !== null, true);
    w.goSection('characters');
    assert.equal([...d.querySelectorAll('#rail .rent')].find((r) => r.getAttribute('title').startsWith('Ann')).getAttribute('title'), 'Ann <b> — drag to reorder');
    w.goEntity('characters', 'c1');
    const chips = tile('a2').querySelector('.chips');
    assert.equal(text(chips), 'Joe', 'the locked picture carries its entity chip');
    const dot = chips.querySelector('.mdot');
    eq([dot.getAttribute('title'), dot.getAttribute('style')], ['kim', 'background:#e0655a']);
    assert.equal(text(d.querySelector('.entbar .ebsub')), 'Character · 1 image · Reference locked');
    w.goSection('video');
    const vt = d.querySelector('#wall [data-vid="r1"]');
    assert.equal(text(vt), 'Generating…');
    w.goEntity('video', 's1');
    assert.equal(text(d.querySelector('#wall [data-vid="r2"] .chips')), '5s · 720p');
    assert.equal(text(d.querySelector('.entbar .ebsub')), 'Scene · 1 clip');
    assert.equal(w.idArg('job:j1:0'), "'job:j1:0'");
    assert.equal(w.idArg("a'b"), "''");
    assert.equal(w.idArg('a b'), "''");
  } finally {
    await app.close();
  }
});

test('empty wall lines and the rail', async () => {
  const app = await ws();
  const w = app.window;
  const d = app.document;
  try {
    const rail = () => [...d.querySelectorAll('#rail .rrow')].map((r) => [text(r.querySelector('.rname')), text(r.querySelector('.rcount'))]);
    eq(rail(), [
      ['Assets', '6'],
      ['Moodboard', '1'],
      ['Odd', '0'],
      ['Characters', '2'],
      ['Locations', '0'],
      ['Props', '0'],
      ['Stills', '0'],
      ['Style', '0'],
      ['Storyboard', '0'],
      ['Stage Blocking', '0'],
      ['Video', '2'],
      ['Trash', '3'],
    ]);
    w.goSection('trash');
    w.S.projects[0].assets.characters.find((a) => a.id === 'a3').removed = false;
    w.S.projects[0].renders.forEach((r) => (r.removed = false));
    w.renderMain();
    assert.equal(text(d.querySelector('.wempty b')), 'Trash is empty');
    w.goSection('locations');
    assert.equal(d.querySelector('.wempty'), null, 'an entity root shows folder tiles instead');
    eq([...d.querySelectorAll('#wall .ftile b')].map(text), ['New location']);
    assert.ok(rail().some(([n]) => n === 'New location'));
    w.goEntity('characters', 'c2');
    assert.equal(text(d.querySelector('.wempty b')), 'No images for Ann <b> yet');
    w.goSection('characters');
    w.grpTgl('g1');
    const grp = [...d.querySelectorAll('#rail .rgrp')][0];
    assert.equal(grp.getAttribute('title'), 'Cast — a folder of characters; right-click for options');
    assert.ok(rail().some(([n]) => n === 'Joe'), 'an expanded folder lists its members');
  } finally {
    await app.close();
  }
});

test('itemLabel counts from the oldest usable item', async () => {
  const app = await ws();
  const w = app.window;
  try {
    const p = w.P();
    const f = (id) => w.itemLabel(w.findAsset(id));
    eq([f('a1'), f('a2'), f('a3'), f('draft:d1'), f('job:j1:0')], ['Image #2', 'Image #1', 'Image', 'Image', 'Image']);
    eq([f('r1'), f('r2'), f('r3')], ['Video', 'Video #1', 'Video'], 'done, not removed renders only');
    p.assets.other.find((a) => a.id === 'o2').meta.dur = 4;
    eq(f('o2'), 'Video', 'an uploaded clip is not counted among the pictures');
    assert.equal(w.allAssets().length, Object.values(p.assets).flat().length);
  } finally {
    await app.close();
  }
});

test('selection: click, toggle, Shift with the anchor off screen, the selection bar', async () => {
  const app = await ws((w, p) => {
    for (let i = 0; i < 5; i++) p.assets.props.push({ id: 'q' + i, cat: 'props', eid: null, name: 'q' + i, img: 'i', marks: [] });
    w.S.tab = 'props';
  });
  const w = app.window;
  const d = app.document;
  try {
    const sel = () => [...w.S.sel].sort();
    const click = (id, mods = {}) => w.tileClick({ detail: 1, ...mods }, id);
    click('q1');
    click('q3', { shiftKey: true });
    eq(sel(), ['q1', 'q2', 'q3']);
    assert.equal(text(d.querySelector('#selBar b')), '3 selected');
    eq([...d.querySelectorAll('#selBar button')].map(text), ['Export', 'Move', 'Trash', '✕']);
    click('q2', { ctrlKey: true });
    eq(sel(), ['q1', 'q3']);
    assert.ok(d.querySelector('[data-aid="q3"]').classList.contains('sel'));
    assert.ok(!d.querySelector('[data-aid="q2"]').classList.contains('sel'));
    click('q4');
    eq(sel(), ['q4']);
    assert.equal(d.getElementById('selBar'), null);
    w.S._anchor = 'gone';
    click('q0', { shiftKey: true });
    eq(sel(), ['q0', 'q4'], 'the anchor off screen adds only the clicked one');
    assert.equal(w.S._anchor, 'q0');
    w.renderMain();
    assert.ok(d.querySelector('[data-aid="q0"]').classList.contains('sel'), 'marks survive a redraw');
  } finally {
    await app.close();
  }
});

test('splitter clamps and the slider mapping', async () => {
  const app = await ws();
  const w = app.window;
  try {
    const cases = [
      ['railw', 212, 500, 320],
      ['railw', 212, -500, 148],
      ['railw', 212, 30, 242],
      ['vcolw', 372, 40, 332],
      ['dockw', 430, -400, 600],
      ['comph', 120, -60, 180],
      ['comph', 120, 100, 84],
      ['inspw', 334, -10, 344],
    ];
    for (const [k, start, d, want] of cases) assert.equal(w.gripValue(k, start, d), want, k + ' ' + d);
    eq([w.tileWidthAt(0, 10, 200), w.tileWidthAt(110, 10, 200), w.tileWidthAt(900, 10, 200)], [150, 290, 430]);
    w.localStorage.setItem('ov_railw', 'junk');
    assert.equal(w.gripStored('railw'), 212, 'unreadable values are ignored');
    w.localStorage.setItem('ov_railw', '250px');
    assert.equal(w.gripStored('railw'), 250);
  } finally {
    await app.close();
  }
});

test('linkable picture: locked, locked but removed, only clips or failures', async () => {
  const app = await ws();
  const w = app.window;
  try {
    const p = w.P();
    const c = p.assets.characters;
    assert.equal(w.entLinkPicture(p, 'characters', 'c1').id, 'a2');
    c.push({ id: 'a5', cat: 'characters', eid: 'c1', img: 'x', name: 'spare', meta: {} });
    c.find((a) => a.id === 'a2').removed = true;
    assert.equal(w.entLinkPicture(p, 'characters', 'c1').id, 'a5', 'locked but removed: the first usable');
    c.push({ id: 'v1', cat: 'characters', eid: 'c2', img: 'x', meta: { kind: 'video' } }, { id: 'f9', cat: 'characters', eid: 'c2', failed: true });
    assert.equal(w.entLinkPicture(p, 'characters', 'c2'), null);
  } finally {
    await app.close();
  }
});

test('reorder drops: the body of each rule, and Move up by the service order', async () => {
  const app = await ws((w, p) => {
    p.entities.characters.push({ id: 'c3', name: 'Lea', cover: null, parent: null, ord: 9 });
    p.entities.locations.push({ id: 'l1', name: 'Home', cover: null, parent: null, ord: 10 });
  });
  const w = app.window;
  try {
    const p = w.P();
    const body = (a, b, c, d) => w.entDropBody(p, a, b, c, d);
    const cases = [
      [['characters', 'c2', 'characters', 'c2'], null, 'onto itself'],
      [['characters', 'c2', 'characters', 'g1'], { parent: 'g1' }, 'an entity onto a folder'],
      [['characters', 'c2', 'characters', 'c1'], { before: 'c1' }, 'onto another entity'],
      [['characters', 'g1', 'characters', 'c2'], { before: 'c2' }, 'a folder onto an entity'],
      [['characters', 'c1', 'characters', ''], { parent: null }, 'onto its category row from a folder'],
      [['characters', 'c2', 'characters', ''], null, 'onto its category row when loose'],
      [['characters', 'c2', 'locations', 'l1'], null, 'another category'],
    ];
    for (const [args, want, why] of cases) eq(body(...args), want, why);
    // c1 is first of the characters in the service's order, though the rail shows it last
    eq(w.entMoveOffered(p, 'characters', 'g1'), { up: false, down: true });
    eq(w.entMoveOffered(p, 'characters', 'c3'), { up: true, down: false });
  } finally {
    await app.close();
  }
});

test('local entity operations: create inside a folder, rename, folder delete keeps members, delete trashes images', async () => {
  const app = await ws((w) => {
    w.S.tab = 'characters';
  });
  const w = app.window;
  const d = app.document;
  const toasts = () => [...d.querySelectorAll('#toasts .toast')].map((t) => t.textContent);
  try {
    w.newEntity('characters', 'g1');
    assert.equal(text(d.querySelector('.modal h3')), 'New character');
    assert.equal(text(d.querySelector('.modal p')), 'Filed inside “Cast”. Give it a name — every image you generate here is filed under it.');
    assert.equal(d.getElementById('entName').getAttribute('placeholder'), 'Protagonist - Joe');
    await w.createEntity('characters', 'g1');
    eq(toasts(), ['Name it first']);
    d.getElementById('entName').value = '  Mo  ';
    await w.createEntity('characters', 'g1');
    const mo = w.P().entities.characters.find((e) => e.name === 'Mo');
    assert.equal(mo.parent, 'g1');
    assert.equal(w.S.eid, mo.id, 'the new entity is opened');
    assert.equal(toasts()[1], 'Character created');
    w.renameEntity('characters', 'c2');
    d.getElementById('entName').value = 'Anna';
    await w.doRenameEntity('characters', 'c2');
    assert.equal(w.findEnt(w.P(), 'characters', 'c2').name, 'Anna');
    w.grpDelAsk('characters', 'g1');
    assert.equal(text(d.querySelector('.modal p')), 'The 2 characters inside stay in the library — only the folder goes.');
    await w.grpDelGo('characters', 'g1');
    eq(w.P().entities.characters.map((e) => e.parent), [null, null, null]);
    w.deleteEntity('characters', 'c1');
    assert.equal(text(d.querySelector('.modal p')), 'This removes the character and its 1 image from the project.');
    await w.doDeleteEntity('characters', 'c1');
    const a2 = w.P().assets.characters.find((a) => a.id === 'a2');
    eq([a2.removed, a2.eid], [true, null]);
    assert.ok(toasts().includes('Folder deleted') && toasts().includes('Deleted'));
  } finally {
    await app.close();
  }
});

test('game projects: relabelled rail with Environment Assets, no video, storyboard or stage', async () => {
  const app = await ws((w, p) => {
    p.kind = 'game';
    w.S.tab = 'video';
  });
  const w = app.window;
  const d = app.document;
  try {
    const names = [...d.querySelectorAll('#rail .rrow .rname')].map(text);
    eq(names, ['Assets', 'Moodboard', 'Odd', 'Characters', 'Location Concepts', 'Props', 'Environment Assets', 'Concepts', 'Style', 'Trash']);
    assert.equal(w.S.tab, 'other', 'the video section falls back to Assets');
    assert.equal(d.querySelector('#wall .ftile[data-key="fc-video"]'), null);
  } finally {
    await app.close();
  }
});
