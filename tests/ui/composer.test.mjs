// References, mentions and the composer in the interface script alone (the
// local forms): vetting uploads, the mention context and the reference list
// following the prompt, the panel's items, dragging tiles and folder tiles
// onto the composer, the composer's controls and saved settings, the clip
// duration, the translate button, drafts and clearing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, waitFor } from './harness.mjs';

const media = (p) => (p ? 'M' + p : null);
const eq = (a, b, why) => assert.deepEqual(JSON.parse(JSON.stringify(a === undefined ? null : a)), b, why);
const MB = 1048576;

// Lina and Linden with pictures, an element with only a clip, one with only a
// failed job, a location, a stills folder and a still.
function rawProject() {
  const asset = (id, cat, eid, created, extra) => ({ id, cat, eid, name: 'n' + id, url: '/m/' + id, thumb: '/t/' + id, meta: { kind: 'image', created }, ...extra });
  return {
    id: 'p1',
    name: 'Pilot',
    entities: [
      { id: 'g1', name: 'Cast', category: 'characters', group: true },
      { id: 'c1', name: 'Lina', category: 'characters', cover: 'a1', parent: 'g1' },
      { id: 'c2', name: 'Linden', category: 'characters', cover: null },
      { id: 'c3', name: 'Clipper', category: 'characters', cover: null },
      { id: 'l1', name: 'Harbor', category: 'locations', cover: 'a4' },
      { id: 's1', name: 'Opening', category: 'scenes' },
    ],
    assets: [
      asset('a1', 'characters', 'c1', '2026-08-01'),
      asset('a5', 'characters', 'c1', '2026-08-02'),
      asset('a2', 'characters', 'c2', '2026-08-03'),
      asset('a3', 'characters', 'c3', '2026-08-04', { meta: { kind: 'video', dur: 12, created: '2026-08-04' }, preview: '/pv/a3' }),
      asset('a4', 'locations', 'l1', '2026-08-05'),
      asset('st1', 'stills', null, '2026-08-06'),
    ],
    renders: [{ id: 'r1', name: 'clip one', status: 'done', url: '/p/r1', video: '/v/r1', dur: 12, created: '2026-08-07' }],
  };
}

async function ws(opts = {}) {
  const app = await loadApp({ bridge: false, local: opts.local });
  const w = app.window;
  w.S = w.eval('S');
  w.S.snappy = false;
  w.__toasts = [];
  w.toast = (m) => w.__toasts.push(String(m));
  w.__gen = [];
  w.genGo = (s) => w.__gen.push(s);
  w.doVideo = () => w.__gen.push('video');
  const p = w.mapProject(opts.raw || rawProject(), null, media);
  w.S.projects = [p];
  w.S.pid = 'p1';
  w.S.tab = opts.tab || 'stills';
  app.document.getElementById('app').hidden = false;
  w.renderMain();
  return app;
}

const refs = (w, scope) => w.refsOf(scope).map((r) => [r.assetId, r.src, r.name]);

function typeInto(w, text, caret) {
  const ta = w.document.getElementById('pb-prompt');
  ta.value = text;
  const c = caret === undefined ? text.length : caret;
  ta.setSelectionRange(c, c);
  w.pbInput(ta);
  return ta;
}

test('vetting: each sentence in its order, the 80 MB edge, lengths, the clip count before the length', async () => {
  const app = await ws();
  const w = app.window;
  try {
    let lengthReads = 0;
    let nextLength = 10;
    w.videoMeta = async () => {
      lengthReads += 1;
      return nextLength;
    };
    const f = (name, type, size) => ({ name, type, size });
    const cases = [
      [f('a.gif', 'image/gif', 10), null, 'a.gif — only JPEG, PNG or WebP images and MP4, MOV or WebM video'],
      [f('b.png', 'image/png', 80 * MB), null, null],
      [f('c.png', 'image/png', 80 * MB + 1), null, 'c.png — image is 80 MB; keep images under 80 MB'],
      [f('d.jpg', 'image/jpeg', 90.6 * MB), null, 'd.jpg — image is 91 MB; keep images under 80 MB'],
      [f('e.mp4', 'video/mp4', 100 * MB + 1), 10, 'e.mp4 — video is 100 MB, the limit is 100 MB'],
      [f('f.mov', 'video/quicktime', MB), 30.4, null],
      [f('g.webm', 'video/webm', MB), 31, 'g.webm — 31.0 s is too long, reference video is capped at 30 s'],
      [f('h.MOV', '', MB), NaN, null],
      [f('i.txt', '', 10), null, 'i.txt — only JPEG, PNG or WebP images and MP4, MOV or WebM video'],
    ];
    for (const [file, len, want] of cases) {
      nextLength = len;
      const r = await w.vetUpload(file, 'video');
      assert.equal(r.ok ? null : r.msg, want, file.name);
    }
    const okClip = await (async () => {
      nextLength = 30.4;
      return w.vetUpload(f('j.mp4', 'video/mp4', MB), 'video');
    })();
    eq([okClip.kind, okClip.type, okClip.dur], ['video', 'video/mp4', 30.4]);
    nextLength = NaN;
    eq((await w.vetUpload(f('k.mov', '', MB), 'video')).dur, 0, 'an unreadable length is sent as 0');

    // Two clips attached: the count refuses before any length is read, unreadable ones too.
    w.toggleAssetRef('video', 'r1');
    w.toggleAssetRef('video', 'a3');
    lengthReads = 0;
    for (const len of [5, NaN]) {
      nextLength = len;
      const r = await w.vetUpload(f('l.mp4', 'video/mp4', MB), 'video');
      assert.equal(r.msg, 'l.mp4 — up to 2 video references per shot');
    }
    assert.equal(lengthReads, 0);
    assert.equal((await w.vetUpload(f('m.png', 'image/png', MB), 'video')).ok, true, 'pictures are not counted');
  } finally {
    await app.close();
  }
});

test('mention context', async () => {
  const app = await ws();
  const w = app.window;
  try {
    const q33 = 'x'.repeat(33);
    const cases = [
      ['name@Lina', null],
      ['@li', { at: 0, q: 'li' }],
      ['see (@li', { at: 5, q: 'li' }],
      ['see [@li', { at: 5, q: 'li' }],
      ['see @li', { at: 4, q: 'li' }],
      ['line\n@li', { at: 5, q: 'li' }],
      ['@li\nx', null],
      ['@a @b', { at: 3, q: 'b' }],
      ['@' + 'x'.repeat(32), { at: 0, q: 'x'.repeat(32) }],
      ['@' + q33, null],
      ['no mention', null],
    ];
    for (const [text, want] of cases) eq(w.mentionCtx(text, text.length), want, JSON.stringify(text));
    eq(w.mentionCtx('@Lina and more', 3), { at: 0, q: 'Li' }, 'only up to the caret');
  } finally {
    await app.close();
  }
});

test('mentions: popup hits, picking with Enter, the list following the text, limits, locked pictures', async () => {
  const app = await ws();
  const w = app.window;
  const d = w.document;
  try {
    // @lin lists Lina and Linden; the clip-only element is never offered.
    typeInto(w, 'A shot of @lin');
    const rows = () => [...d.querySelectorAll('#atPop .atrow')].map((r) => r.textContent);
    eq(rows(), ['LinaCharacter', 'LindenCharacter']);
    typeInto(w, '@clip');
    assert.equal(d.getElementById('atPop'), null, 'an element with only clips is not offered');

    // Escape closes the list first, before anything else that is open.
    typeInto(w, 'A shot of @lin');
    w.toggleRefPanel('stills');
    d.getElementById('pb-prompt').dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    eq([d.getElementById('atPop'), !!d.getElementById('refPanel')], [null, true]);
    w.toggleRefPanel();

    // Arrow keys wrap; Enter picks and does not generate.
    const ta = typeInto(w, 'A shot of @lin');
    const key = (k) => {
      const e = new w.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
      ta.dispatchEvent(e);
      return e.defaultPrevented;
    };
    assert.equal(key('ArrowUp'), true);
    assert.match(d.querySelector('#atPop .atrow.on').textContent, /Linden/);
    key('ArrowDown');
    assert.equal(key('Enter'), true);
    eq(w.__gen, [], 'Enter picked instead of generating');
    assert.equal(ta.value, 'A shot of @Lina ');
    assert.equal(ta.selectionStart, ta.value.length);
    assert.equal(d.getElementById('atPop'), null);
    eq(refs(w, 'stills'), [['a1', 'mention', 'Lina']]);
    eq([...d.querySelectorAll('#refStrip .rchip')].map((c) => [c.querySelector('.rnum').textContent, c.title]), [['1', 'Lina']]);
    assert.equal(w.P().draft.stills, 'A shot of @Lina ');

    // Following the text: a letter after the name is another name, a comma is not; Thai blocks.
    const cases = [
      ['@Linden walks', [['a2', 'mention', 'Linden']]],
      ['@Lina, then', [['a1', 'mention', 'Lina']]],
      ['@Linaก', []],
      ['@Lina_x', []],
      ['@LINA and @linden', [['a1', 'mention', 'Lina'], ['a2', 'mention', 'Linden']]],
    ];
    for (const [text, want] of cases) {
      typeInto(w, text);
      eq(refs(w, 'stills'), want, text);
    }

    // A hand-attached reference to the same picture stays when the @name goes.
    typeInto(w, '');
    w.toggleAssetRef('stills', 'a1');
    typeInto(w, '@Lina ');
    eq(refs(w, 'stills'), [['a1', 'asset', 'na1']], 'already attached by hand: no second entry');
    typeInto(w, 'gone');
    eq(refs(w, 'stills'), [['a1', 'asset', 'na1']]);
    w.clearRefs('stills');

    // With 8 references attached, a further mention attaches nothing and the text stays.
    const list = w.refsOf('stills');
    for (let i = 0; i < 8; i += 1) list.push({ id: 'x' + i, assetId: 'z' + i, name: 'z', cat: 'other', src: 'asset' });
    typeInto(w, 'with @Lina here');
    assert.equal(list.length, 8);
    assert.ok(!list.some((r) => r.src === 'mention'));
    assert.equal(w.P().draft.stills, 'with @Lina here');
    w.clearPrompt('stills');
    eq([w.refsOf('stills').length, w.P().draft.stills], [0, '']);

    // A newly locked picture updates every reference linked to Lina at the next input.
    typeInto(w, '@Lina ');
    w.S.tab = 'video';
    w.renderMain();
    w.refsOf('video').push({ id: 'x9', assetId: 'a1', name: 'Lina', cat: 'characters', img: 'M/t/a1', src: 'asset', elId: 'c1', elCat: 'characters' });
    w.findEnt(w.P(), 'characters', 'c1').cover = 'a5';
    w.S.tab = 'stills';
    w.renderMain();
    typeInto(w, '@Lina  ');
    eq(refs(w, 'stills'), [['a5', 'mention', 'Lina']]);
    assert.equal(d.querySelector('#refStrip img').getAttribute('src'), 'M/t/a5');
    w.S.tab = 'video';
    w.renderMain();
    eq(w.refsOf('video').map((r) => [r.assetId, r.img]), [['a5', 'M/t/a5']], 'the drawn composer follows too');
  } finally {
    await app.close();
  }
});

test('panel items: tabs, kinds, element filter, order and the 17 newest', async () => {
  const raw = rawProject();
  for (let i = 0; i < 20; i += 1) {
    raw.assets.push({ id: 'o' + i, cat: 'other', name: 'o' + i, url: '/m/o' + i, meta: { kind: 'image', created: '2026-09-' + String(i + 1).padStart(2, '0'), model: i % 2 ? 'Seedream 5' : undefined } });
  }
  raw.assets.push({ id: 'dead', cat: 'other', name: 'dead', url: '/m/dead', removed: true, meta: { created: '2026-12-01' } });
  raw.jobs = [{ id: 'j1', status: 'running', category: 'stills', count: 1 }];
  const app = await ws({ raw });
  const w = app.window;
  try {
    const ids = (top, sub, elem, desc) => {
      Object.assign(w.S, { refTop: top, refSub: sub, refElem: elem, refDesc: desc });
      return w.refItems().map((r) => r.item.id);
    };
    const newest = ['o19', 'o18', 'o17', 'o16', 'o15', 'o14', 'o13', 'o12', 'o11', 'o10', 'o9', 'o8', 'o7', 'o6', 'o5', 'o4', 'o3'];
    eq(ids('refs', 'recent', '', false), newest, 'Recent: the 17 newest, newest first');
    eq(ids('refs', 'recent', '', true), newest.slice().reverse(), 'the order toggle keeps the 17 newest');
    const all = ids('refs', 'all', '', false);
    assert.equal(all.length, 27, 'every live picture and clip; removed and pending left out');
    eq(all.slice(-7), ['r1', 'st1', 'a4', 'a3', 'a2', 'a5', 'a1']);
    eq(ids('refs', 'all', '', true).slice(0, 3), ['a1', 'a5', 'a2']);
    eq(ids('refs', 'videos', '', false), ['r1', 'a3']);
    assert.ok(!ids('refs', 'images', '', false).some((id) => id === 'r1' || id === 'a3'));
    eq(ids('gen', 'all', '', false), ['o19', 'o17', 'o15', 'o13', 'o11', 'o9', 'o7', 'o5', 'o3', 'o1', 'r1']);
    eq(ids('gen', 'videos', '', false), ['r1']);
    eq(ids('elements', 'recent', '', false), ['a1', 'a2', 'a3', 'a4', 'st1'], 'locked or first picture per element, then stills');
    eq(ids('elements', 'recent', 'locations', false), ['a4']);
    eq(ids('elements', 'recent', 'stills', false), ['st1']);
    eq(ids('elements', 'recent', '', true), ['st1', 'a4', 'a3', 'a2', 'a1']);

    // The panel: tabs redraw only the panel, ticks follow clicks, the import cell, the empty grid.
    w.toggleRefPanel('stills');
    const d = w.document;
    assert.ok(d.querySelector('#refPanel.pop'));
    Object.assign(w.S, { refTop: 'refs', refSub: 'recent', refElem: '', refDesc: false });
    w.placeRefPanel();
    assert.equal(d.querySelector('#refPanel .rimport .rcap').textContent, 'Import media');
    assert.equal(d.querySelector('#refPanel .rsort').textContent, 'Newest first');
    const wall = d.getElementById('wall');
    w.setRSub('videos');
    assert.equal(d.getElementById('wall'), wall, 'the wall is not redrawn for a tab change');
    d.querySelector('#refPanel .rcell[title="clip one"]').click();
    eq(refs(w, 'stills'), [['r1', 'asset', 'clip one']]);
    assert.ok(d.querySelector('#refPanel .rcell.on .rtick'));
    w.setRTop('elements');
    assert.equal(d.querySelector('#refPanel .rcell[title="Lina · Locked image"]') !== null, true);
    w.setRElem('props');
    assert.equal(d.querySelector('#refPanel .rempty').textContent, 'Nothing here yet. Generate something, or upload your own media.');
    w.toggleRefPanel();
    assert.equal(d.getElementById('refPanel'), null);
  } finally {
    await app.close();
  }
});

test('dragging onto the composer: tiles in order, folder tiles linked, files only from the wall', async () => {
  const app = await ws({ tab: 'characters' });
  const w = app.window;
  const d = w.document;
  try {
    const drop = (fn, data, extra) => {
      const dt = { types: Object.keys(data), files: extra && extra.files, getData: (k) => data[k] || '' };
      const ev = { dataTransfer: dt, preventDefault() {}, stopPropagation() {}, currentTarget: d.getElementById('pbBar') };
      return fn(ev);
    };
    drop((e) => w.dropAssetRef(e, 'characters'), { 'text/ov-asset': 'a2\na1\nnope\na2' });
    eq(refs(w, 'characters'), [['a2', 'asset', 'na2'], ['a1', 'asset', 'na1']]);
    eq(w.__toasts.splice(0), ['2 references added']);
    w.clearRefs('characters');
    // A folder tile brings its locked picture, named and linked; a later lock follows.
    drop((e) => w.dropAssetRef(e, 'characters'), { 'text/ov-asset': 'a1', 'text/ov-ent': 'characters:c1' });
    eq(w.refsOf('characters').map((r) => [r.assetId, r.name, r.elId, r.elCat, r.src]), [['a1', 'Lina', 'c1', 'characters', 'asset']]);
    eq(w.__toasts.splice(0), ['Reference added']);
    w.findEnt(w.P(), 'characters', 'c1').cover = 'a5';
    w.renderMain();
    eq(w.refsOf('characters').map((r) => r.assetId), ['a5']);
    // Clips become clip entries.
    drop((e) => w.dropAssetRef(e, 'characters'), { 'text/ov-asset': 'r1' });
    eq(w.refsOf('characters').map((r) => r.kind || null), [null, 'video']);

    // The wall: a tile dragged inside it does nothing; no files asks for files; the Trash ignores drops.
    w.__toasts.splice(0);
    drop((e) => w.dropRefs(e, 'characters'), { 'text/ov-asset': 'a2' });
    eq(w.__toasts, []);
    drop((e) => w.dropRefs(e, 'characters'), { 'text/plain': 'x' });
    eq(w.__toasts.splice(0), ['Drop image or video files to use as references']);
    w.S.tab = 'trash';
    drop((e) => w.dropRefs(e, 'trash'), { 'text/plain': 'x' });
    eq(w.__toasts, []);

    // Highlight only for tiles and files.
    w.S.tab = 'characters';
    w.renderMain();
    const bar = d.getElementById('pbBar');
    const over = (types) => {
      let prevented = false;
      w.refDragOver({ dataTransfer: { types }, preventDefault: () => (prevented = true), currentTarget: bar });
      return [prevented, bar.classList.contains('refover')];
    };
    eq(over(['text/plain']), [false, false]);
    eq(over(['Files']), [true, true]);
    w.refDragOut({ currentTarget: bar });
    eq(over(['text/ov-asset']), [true, true]);
  } finally {
    await app.close();
  }
});

test('importing files in the local form: refusals one by one, placeholders, attached entries, the count, the picker', async () => {
  const app = await ws({ tab: 'characters' });
  const w = app.window;
  const d = w.document;
  try {
    w.S.eid = 'c2';
    w.videoMeta = async () => 40;
    w.videoPoster = async () => null;
    const files = [new w.File(['x'], 'bad.gif', { type: 'image/gif' }), new w.File(['\x89PNG'], 'one.png', { type: 'image/png' }), new w.File(['v'], 'long.mp4', { type: 'video/mp4' }), new w.File(['\xff\xd8'], 'two.jpg', { type: 'image/jpeg' })];
    w.ovShrinkImage = async () => ({ shrunk: false });
    const n = await w.addFileRefs(files, 'characters');
    assert.equal(n, 2);
    eq(w.__toasts, ['bad.gif — only JPEG, PNG or WebP images and MP4, MOV or WebM video', 'long.mp4 — 40.0 s is too long, reference video is capped at 30 s', '2 references imported']);
    eq(w.refsOf('characters').map((r) => [r.name, r.src, r.cat]), [['one', 'upload', 'other'], ['two', 'upload', 'other']]);
    const filed = w.P().assets.characters.filter((a) => a.name === 'one' || a.name === 'two');
    eq(filed.map((a) => [a.name, a.eid]), [['two', 'c2'], ['one', 'c2']], 'filed under the open entity of the section');
    assert.ok(!w.P().assets.characters.some((a) => a.uploading), 'no placeholder left');
    // The file picker: one hidden field kept in the document; its choice is imported into the scope.
    w.pickFiles('characters');
    w.pickFiles('characters');
    const fields = d.querySelectorAll('input[type=file]#ovPick');
    assert.equal(fields.length, 1);
    Object.defineProperty(fields[0], 'files', { configurable: true, value: [new w.File(['x'], 'picked.png', { type: 'image/png' })] });
    fields[0].dispatchEvent(new w.Event('change'));
    await waitFor(() => w.refsOf('characters').some((r) => r.name === 'picked'), 5000, 'the picked file attached');
    // The Trash imports nothing; the usage page imports into Stills.
    w.S.tab = 'trash';
    assert.equal(await w.addFileRefs([new w.File(['x'], 'three.png', { type: 'image/png' })], 'trash'), 0);
    w.S.tab = 'stills';
    w.S.eid = null;
    assert.equal(await w.addFileRefs([new w.File(['x'], 'four.png', { type: 'image/png' })], 'usage'), 1);
    eq(w.refsOf('stills').map((r) => r.name), ['four']);
  } finally {
    await app.close();
  }
});

test('composer controls: stepper bounds, settings saved, duration following a clip, translate button, Enter', async () => {
  const app = await ws({ tab: 'video' });
  const w = app.window;
  const d = w.document;
  try {
    const gen = () => JSON.parse(w.localStorage.getItem('ov_gen'));
    for (const [step, want] of [
      [-1, 1],
      [1, 2],
      [1, 3],
      [1, 4],
      [1, 4],
      [-1, 3],
    ]) {
      w.bumpN(step);
      assert.equal(d.getElementById('pb-n').textContent, String(want));
      assert.equal(gen().n, want);
    }
    const wall = d.getElementById('wall');
    const set = (id, v) => {
      const el = d.getElementById(id);
      el.value = v;
      el.dispatchEvent(new w.Event(el.tagName === 'INPUT' ? 'input' : 'change', { bubbles: true }));
    };
    set('pb-res', '720p');
    set('pb-ar', '9:16');
    set('pb-dur', '8');
    eq([gen().vres, gen().vaspect, gen().vdur, d.getElementById('pb-durLbl').textContent], ['720p', '9:16', 8, '8s']);
    assert.match(d.querySelector('#pb-res option[value="720p"]').textContent, /720p · 704×1248/);
    assert.equal(d.getElementById('wall'), wall, 'controls do not redraw the wall');

    // A 12 s clip takes over the duration; removing it gives the slider back.
    w.toggleAssetRef('video', 'r1');
    const sl = d.getElementById('pb-dur');
    eq([sl.disabled, sl.value, d.getElementById('pb-durLbl').textContent, sl.title, w.S.vdur], [true, '12', '12s · clip', 'Duration follows the attached clip', 12]);
    assert.ok(sl.closest('.vrow').classList.contains('dim'));
    w.removeRef('video', w.refsOf('video')[0].id);
    const sl2 = d.getElementById('pb-dur');
    eq([sl2.disabled, sl2.value, d.getElementById('pb-durLbl').textContent, w.S.vdur], [false, '8', '8s', 8]);

    // Translate shows with one Thai character and hides when the last goes.
    const th = () => d.getElementById('pb-th').hidden;
    typeInto(w, 'a dog');
    assert.equal(th(), true);
    typeInto(w, 'a dog ก');
    assert.equal(th(), false);
    typeInto(w, 'a dog ');
    assert.equal(th(), true);

    // Shift+Enter is a new line; Enter alone generates.
    const ta = d.getElementById('pb-prompt');
    const key = (init) => {
      const e = new w.KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...init });
      ta.dispatchEvent(e);
      return e.defaultPrevented;
    };
    assert.equal(key({ shiftKey: true }), false);
    eq(w.__gen, []);
    assert.equal(key({}), true);
    eq(w.__gen, ['video']);

    // The prompt survives switching sections and back.
    w.S.tab = 'props';
    w.renderMain();
    assert.equal(d.getElementById('pb-prompt').value, '');
    w.S.tab = 'video';
    w.renderMain();
    assert.equal(d.getElementById('pb-prompt').value, 'a dog ');
  } finally {
    await app.close();
  }
});

test('drafts and clearing in the local form', async () => {
  const app = await ws({ tab: 'characters' });
  const w = app.window;
  const d = w.document;
  try {
    await w.saveDraft('characters');
    eq(w.__toasts.splice(0), ['Write a prompt first']);
    typeInto(w, '  a tall sailor  ');
    w.toggleAssetRef('characters', 'a2');
    await w.saveDraft('characters');
    eq(w.__toasts.splice(0), ['Draft saved — the whole team can see it in the library']);
    const dr = w.P().assets.characters[0];
    eq([dr.draft, dr.name, dr.note, dr.refs, dr.meta], [true, 'a tall sailor', 'a tall sailor', ['a2'], { model: 'Seedream 5', quality: '2K', ar: '16:9' }]);

    w.clearPrompt('characters');
    eq([w.refsOf('characters').length, d.getElementById('pb-prompt').value], [0, '']);

    w.openDraft(dr.id);
    const dlg = d.querySelector('.ddlg');
    assert.equal(dlg.querySelector('h3').textContent, 'a tall sailor');
    assert.match(dlg.querySelector('.dsub').textContent, /^Draft( by \S+)? — nothing has been generated yet, and saving it cost nothing\.$/);
    eq([...dlg.querySelectorAll('.dacts button')].map((b) => b.textContent), ['Close', 'Delete', 'Recreate Draft']);
    w.S.tab = 'props';
    w.loadDraft(dr.id);
    eq([w.S.tab, w.P().draft.characters, refs(w, 'characters')], ['characters', 'a tall sailor', [['a2', 'asset', 'na2']]]);
    eq(w.__toasts.splice(0), ['Draft loaded — edit or press Generate']);
    assert.equal(d.getElementById('pb-prompt').value, 'a tall sailor');

    w.delDraft(dr.id);
    assert.ok(!w.P().assets.characters.some((a) => a.draft));
    eq(w.__toasts.splice(0), ['Draft deleted']);
  } finally {
    await app.close();
  }
});

test('translation: the reply replaces the prompt; a failure or an empty reply keeps what was typed', async () => {
  const app = await ws();
  const w = app.window;
  const d = w.document;
  try {
    const sent = [];
    let answer;
    w.translateText = async (text) => {
      sent.push(text);
      assert.equal(d.getElementById('pb-prompt').disabled, true, 'the prompt waits while the request runs');
      assert.ok(d.querySelector('.thdots'), 'waiting dots show');
      return answer();
    };
    const cases = [
      [() => ({ text: 'a woman by the sea' }), 'a woman by the sea', 'Translated from Thai'],
      [() => ({ text: '  ' }), 'ผู้หญิง @Lina', 'Nothing was translated — your prompt is unchanged'],
      [() => ({}), 'ผู้หญิง @Lina', 'Nothing was translated — your prompt is unchanged'],
      [
        () => {
          throw new Error('The server is taking too long to answer — slow connection?');
        },
        'ผู้หญิง @Lina',
        'The server is taking too long to answer — slow connection?',
      ],
    ];
    for (const [reply, want, said] of cases) {
      typeInto(w, 'ผู้หญิง @Lina');
      answer = reply;
      w.__toasts.splice(0);
      await w.doTranslate('stills');
      const ta = d.getElementById('pb-prompt');
      eq([ta.value, w.P().draft.stills, ta.disabled, d.querySelector('.thdots'), w.__toasts], [want, want, false, null, [said]]);
      assert.equal(ta.placeholder, 'Describe what you’d like to change or customize…');
    }
    // Nothing is sent for a prompt without Thai or a blank one.
    const before = sent.length;
    typeInto(w, 'already English');
    await w.doTranslate('stills');
    typeInto(w, '   ');
    await w.doTranslate('stills');
    assert.equal(sent.length, before);
  } finally {
    await app.close();
  }
});
