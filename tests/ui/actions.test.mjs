// Tile actions in the interface script alone (their local forms): export
// names and extensions, moving items between sections, entities and scenes,
// marks, the marker popover's place, batches that stop at the first failure,
// and loading items back into the composer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, waitFor } from './harness.mjs';

const eq = (a, b, why) => assert.deepEqual(JSON.parse(JSON.stringify(a === undefined ? null : a)), b, why);
const media = (p) => (p ? 'M' + p : null);

// A project answer: entities in four categories and a folder, pictures filed
// and loose, clips done, trashed and in scenes, one draft.
function rawProject(name) {
  const asset = (id, cat, created, extra) => ({ id, cat, eid: null, name: 'n' + id, note: '', refs: [], marks: [], removed: false, url: '/m/' + id + '.jpg', thumb: '/t/' + id, file: '/f/' + id + '.jpg', meta: { kind: 'image', created }, ...extra });
  const clip = (id, created, extra) => ({ id, name: 'clip ' + id, prompt: 'a slow dolly in on ' + id, status: 'done', url: '/p/' + id, video: '/v/' + id + '.mp4', created, dur: 5, ...extra });
  return {
    id: 'p1',
    name,
    entities: [
      { id: 'g1', name: 'Cast', category: 'characters', group: true },
      { id: 'c1', name: 'Joe (lead)!', category: 'characters', cover: null, parent: 'g1' },
      { id: 'l1', name: 'Dock', category: 'locations' },
      { id: 'pr1', name: 'Lamp', category: 'props' },
      { id: 's1', name: 'Opening Scene', category: 'scenes' },
      { id: 's2', name: '???', category: 'scenes' },
    ],
    assets: [
      asset('a4', 'stills', '2026-08-04'),
      asset('a3', 'stills', '2026-08-03', { eid: null, removed: true }),
      asset('a2', 'stills', '2026-08-02'),
      asset('a1', 'stills', '2026-08-01'),
      asset('k2', 'characters', '2026-08-02', { eid: 'c1', note: 'Joe in a red coat', refs: ['a1', { id: 'gone', name: 'na2' }, 'missing'] }),
      asset('k1', 'characters', '2026-08-01', { eid: 'c1', marks: [{ by: 'kim', color: 'red' }] }),
      asset('u1', 'other', '2026-08-01', { meta: { kind: 'video', created: '2026-08-01', dur: 3 } }),
    ],
    renders: [
      clip('r4', '2026-08-04', { eid: 's1' }),
      clip('r3', '2026-08-03', { removed: true }),
      clip('r2', '2026-08-02', { eid: 's1', marks: [{ by: 'kim', color: 'blue' }] }),
      clip('r1', '2026-08-01'),
    ],
    drafts: [{ id: 'd1', category: 'stills', name: 'draft', prompt: 'p' }],
  };
}

async function ws(name = 'Ghost Town 2') {
  const app = await loadApp({ bridge: false });
  const w = app.window;
  w.S = w.eval('S');
  w.S.snappy = false;
  w.S.me = 'mali';
  w.S.projects = [w.mapProject(rawProject(name), null, media)];
  w.S.pid = 'p1';
  w.S.tab = 'stills';
  app.document.getElementById('app').hidden = false;
  w.renderMain();
  // What the service would be asked, in order; `fail` makes the n-th call refuse.
  w.sent = [];
  w.failAt = 0;
  w.actSend = async (call) => {
    w.sent.push(JSON.parse(JSON.stringify(call)));
    if (w.sent.length === w.failAt) throw new Error('That item is locked');
    return {};
  };
  w.reloads = 0;
  w.eval('window.ovReloadProject = async () => { window.reloads += 1; return P(); }');
  return app;
}

const toasts = (doc) => [...doc.querySelectorAll('#toasts .toast')].map((t) => t.textContent);

test('export names: initials, bases, index from the end, date; extensions by type and address', async () => {
  const app = await ws();
  const w = app.window;
  try {
    const day = new w.Date(2026, 8, 9);
    const name = (id) => w.exportName(w.P(), w.findAsset(id), day);
    const cases = [
      ['r4', 'Opening Scene_GT2_2_09092026', 'a clip in a scene: the scene name, counted within the scene from the end'],
      ['r2', 'Opening Scene_GT2_1_09092026', 'the scene\u2019s oldest clip'],
      ['r1', 'Video_GT2_1_09092026', 'a clip without a scene counts among the project\u2019s done clips that are not removed'],
      ['a4', 'Still_GT2_3_09092026', 'a loose still: the category word; the removed one is not counted'],
      ['a1', 'Still_GT2_1_09092026', 'the oldest picture is 1'],
      ['k2', 'Joe lead_GT2_2_09092026', 'an image in an entity: the entity name cleaned'],
      ['u1', 'Asset_GT2_1_09092026', 'Assets use the word Asset'],
    ];
    for (const [id, want, why] of cases) assert.equal(name(id), want, why);

    const initials = [
      ['Ghost Town 2', 'GT2'],
      ['หนังสั้น เรื่องแรก', 'หเ'],
      ['  !!! ?? ', 'P'],
      ['the-long_road home', 'TH'],
      ['Rain@Night bar', 'RB'],
    ];
    for (const [project, want] of initials) assert.equal(w.exportInitials(project), want, project);

    const types = [
      ['video/mp4', '.mp4'],
      ['video/quicktime', '.mov'],
      ['video/webm; codecs=vp9', '.webm'],
      ['image/png', '.png'],
      ['image/webp', '.webp'],
      ['image/svg+xml', '.svg'],
      ['image/jpeg', '.jpg'],
      ['application/octet-stream', '.jpg'],
      [null, '.jpg'],
    ];
    for (const [type, ext] of types) assert.equal(w.extOfType(type), ext, String(type));
    const addresses = [
      ['http://s.test/media/ab.MOV?t=x.png', false, '.mov'],
      ['http://s.test/media/ab.jpeg?t=1', false, '.jpg'],
      ['http://s.test/media/ab?t=1', true, '.mp4'],
      ['http://s.test/media/ab?t=1.png', false, '.jpg'],
    ];
    for (const [addr, clip, ext] of addresses) assert.equal(w.extOfAddress(addr, clip), ext, addr);
    eq(w.uniqueNames(['A_P_1.jpg', 'B.png', 'A_P_1.jpg', 'a_p_1.JPG']), ['A_P_1.jpg', 'B.png', 'A_P_1_2.jpg', 'a_p_1_3.JPG']);
  } finally {
    await app.close();
  }
});

test('moving: categories, entities, scenes, skipped clips, and the calls sent', async () => {
  const cases = [
    {
      why: 'three images and a clip to Props: the images move, the clip stays',
      ids: ['a1', 'a2', 'k1', 'r1'],
      patch: { category: 'props' },
      toast: '3 items moved · clips skipped — drop those on a scene',
      after: (p) => [p.assets.props.map((a) => a.id), p.renders.find((r) => r.id === 'r1').eid],
      want: [['k1', 'a2', 'a1'], null],
      sent: [
        ['asset', 'a1', { category: 'props' }],
        ['asset', 'a2', { category: 'props' }],
        ['asset', 'k1', { category: 'props' }],
      ],
    },
    {
      why: 'one image and one clip',
      ids: ['a1', 'r1'],
      patch: { category: 'locations' },
      toast: 'Moved · clips skipped — drop those on a scene',
      after: (p) => p.assets.locations.map((a) => [a.id, a.eid]),
      want: [['a1', null]],
      sent: [['asset', 'a1', { category: 'locations' }]],
    },
    {
      why: 'an image dropped on a scene goes to Stills under that scene',
      ids: ['k1'],
      patch: { entityId: 's1' },
      toast: 'Moved',
      after: (p) => [p.assets.stills[0].id, p.assets.stills[0].eid, p.assets.characters.some((a) => a.id === 'k1')],
      want: ['k1', 's1', false],
      sent: [['asset', 'k1', { entityId: 's1' }]],
    },
    {
      why: 'an entity takes the picture into its category',
      ids: ['a2'],
      patch: { entityId: 'l1' },
      toast: 'Moved',
      after: (p) => p.assets.locations.map((a) => [a.id, a.eid]),
      want: [['a2', 'l1']],
      sent: [['asset', 'a2', { entityId: 'l1' }]],
    },
    {
      why: 'clips move between scenes and out of them',
      ids: ['r1', 'r2'],
      patch: { entityId: 's2' },
      toast: '2 items moved',
      after: (p) => p.renders.filter((r) => ['r1', 'r2'].includes(r.id)).map((r) => r.eid),
      want: ['s2', 's2'],
      sent: [
        ['render', 'r1', { entityId: 's2' }],
        ['render', 'r2', { entityId: 's2' }],
      ],
    },
    {
      why: 'only clips without a scene target',
      ids: ['r1', 'r2'],
      patch: { category: 'stills' },
      toast: 'Clips live in Video — drop them on a scene',
      after: (p) => p.renders.find((r) => r.id === 'r2').eid,
      want: 's1',
      sent: [],
    },
    { why: 'nothing that exists', ids: ['nope'], patch: { category: 'stills' }, toast: 'Nothing moved', after: () => null, want: null, sent: [] },
  ];
  for (const c of cases) {
    const app = await ws();
    const w = app.window;
    try {
      w.S.sel.add('a1');
      w.S.sel.add('a2');
      await w.moveAsset(c.ids, c.patch);
      assert.equal(toasts(app.document).at(-1), c.toast, c.why);
      eq(c.after(w.P()), c.want, c.why);
      eq(
        w.sent.map((s) => [s.kind, s.id, s.body]),
        c.sent,
        c.why,
      );
      assert.equal(w.S.sel.size, 0, 'the selection is cleared');
    } finally {
      await app.close();
    }
  }
});

test('a move dialog, a folder drop, and a failed move that reloads', async () => {
  const app = await ws();
  const w = app.window;
  const doc = app.document;
  try {
    w.moveMenu(['k1']);
    assert.equal(doc.querySelector('.modal h3').textContent, 'Move “nk1” to…');
    const labels = [...doc.querySelectorAll('.modal .mvopt')].map((b) => [b.textContent.trim(), b.classList.contains('on')]);
    eq(labels.slice(0, 5), [
      ['Characters', false],
      ['Locations', false],
      ['Props', false],
      ['Stills', false],
      ['Assets', false],
    ]);
    assert.ok(labels.some(([l, on]) => l === 'Joe (lead)!' && on), 'its entity is highlighted');
    assert.equal(doc.querySelector('.modal .mvhead').textContent, 'Folders');
    w.moveMenu(['a1', 'a2']);
    assert.equal(doc.querySelector('.modal h3').textContent, 'Move 2 items to…');
    w.sceneMenu('r2');
    eq(
      [...doc.querySelectorAll('.modal .mvopt')].map((b) => [b.textContent.trim(), b.classList.contains('on')]),
      [
        ['Opening Scene', true],
        ['???', false],
        ['No scene', false],
      ],
    );
    [...doc.querySelectorAll('.modal .mvopt')].at(-1).click();
    await waitFor(() => w.sent.length === 1);
    eq(w.sent[0].body, { entityId: null });
    assert.equal(doc.querySelector('.modal'), null);

    // A folder of entities refuses the drop.
    const drop = (ids) => ({ preventDefault() {}, dataTransfer: { getData: (t) => (t === 'text/ov-asset' ? ids.join('\n') : '') } });
    w.dropOnEnt(drop(['a1']), 'g1');
    assert.equal(toasts(doc).at(-1), 'Drop images on an item inside the folder, not the folder itself');
    w.dropOnCat(drop(['a1']), 'video');
    w.dropOnCat(drop(['a1']), 'trash');
    assert.equal(w.sent.length, 1, 'Video and Trash take no drops');

    // The second of three calls fails: the third is never sent, the project reloads.
    w.failAt = 3;
    await w.moveAsset(['a1', 'a2', 'a4'], { category: 'props' });
    eq(
      w.sent.slice(1).map((s) => s.id),
      ['a1', 'a2'],
    );
    assert.equal(w.reloads, 1);
    assert.equal(toasts(doc).at(-1), 'That item is locked');
  } finally {
    await app.close();
  }
});

test('trashMany stops at the first failure and reloads; restore goes to the section', async () => {
  const app = await ws();
  const w = app.window;
  const doc = app.document;
  try {
    w.S.sel.add('a1');
    w.failAt = 3;
    await w.trashMany(['a1', 'a2', 'r1', 'a4', 'k1']);
    eq(
      w.sent.map((s) => [s.op, s.kind, s.id, s.body]),
      [
        ['patch', 'asset', 'a1', { removed: true }],
        ['patch', 'asset', 'a2', { removed: true }],
        ['patch', 'render', 'r1', { removed: true }],
      ],
    );
    assert.equal(w.reloads, 1);
    eq(toasts(doc), ['5 items moved to Trash', 'That item is locked']);
    assert.equal(w.S.sel.size, 0);

    w.sent.length = 0;
    w.failAt = 0;
    w.S.tab = 'trash';
    await w.restoreAsset('video', 'r3');
    eq(w.sent.map((s) => [s.kind, s.id, s.body]), [['render', 'r3', { removed: false }]]);
    assert.equal(w.S.tab, 'video');
    assert.equal(toasts(doc).at(-1), 'Restored');
    await w.delAsset('stills', 'a4');
    eq(w.sent.at(-1), { op: 'delete', kind: 'asset', id: 'a4', pid: 'p1' });
    assert.equal(w.findAsset('a4').removed, true);
    assert.equal(toasts(doc).at(-1), 'Moved to Trash — restore it any time');
  } finally {
    await app.close();
  }
});

test('marks: the same colour removes, others stay; several items; the popover', async () => {
  const app = await ws();
  const w = app.window;
  const doc = app.document;
  try {
    const marks = (id) => w.findAsset(id).marks.map((m) => [m.by, m.color]);
    w.setMarkN('k1', 'green');
    eq(marks('k1'), [
      ['kim', 'red'],
      ['mali', 'green'],
    ]);
    // The popover offers removal on the user's colour; choosing it sends "".
    w.openMark({ clientX: 300, clientY: 200 }, 'image', 'k1');
    const on = doc.querySelector('#markPop .msw.on');
    assert.equal(on.title, 'green — click to remove');
    assert.equal(doc.querySelector('#markPop .mcount'), null);
    on.click();
    eq(marks('k1'), [['kim', 'red']]);
    assert.equal(doc.getElementById('markPop'), null, 'choosing closes it');
    eq(
      w.sent.map((s) => [s.op, s.id, s.body.color]),
      [
        ['mark', 'k1', 'green'],
        ['mark', 'k1', ''],
      ],
    );
    // Several ids: a count first, no highlight; a second call closes it.
    w.openMark({ clientX: 300, clientY: 200 }, 'image', ['a1', 'r2']);
    assert.equal(doc.querySelector('#markPop .mcount').textContent, '2 items');
    assert.equal(doc.querySelector('#markPop .msw.on'), null);
    w.openMark({ clientX: 300, clientY: 200 }, 'image', ['a1', 'r2']);
    assert.equal(doc.getElementById('markPop'), null);
    w.S.sel.add('a1');
    w.setMarkN('a1,r2', 'purple');
    eq(marks('r2'), [
      ['kim', 'blue'],
      ['mali', 'purple'],
    ]);
    eq(w.sent.at(-1).kind, 'render');
    assert.equal(toasts(doc).at(-1), 'Marked 2 items');
    w.setMarkN('a1,r2', '');
    assert.equal(toasts(doc).at(-1), 'Unmarked 2 items');
    eq(marks('r2'), [['kim', 'blue']]);
    assert.equal(w.S.sel.size, 0);

    // Placement: centred on the pointer, 10 px below, 8 px inside, 56 px above the bottom.
    const place = (x, y) => JSON.parse(JSON.stringify(w.markPlace(x, y, 160, 40, 1000, 700)));
    eq(place(500, 100), { left: 420, top: 110 });
    eq(place(4, 100), { left: 8, top: 110 });
    eq(place(995, 100), { left: 832, top: 110 });
    eq(place(500, 690), { left: 420, top: 604 });
  } finally {
    await app.close();
  }
});

test('back into the composer: recreate, use as reference, extend', async () => {
  const app = await ws();
  const w = app.window;
  const doc = app.document;
  try {
    w.recreateItem('image', 'k2');
    assert.equal(w.S.tab, 'characters');
    assert.equal(w.S.eid, 'c1');
    assert.equal(w.promptOf('characters'), 'Joe in a red coat');
    // By id, else by name ("na2" is a2's name); the missing one is left out.
    eq(
      w.refsOf('characters').map((r) => r.assetId),
      ['a1', 'a2'],
    );
    assert.equal(toasts(doc).at(-1), 'Prompt and settings loaded — press Generate');

    w.refFromViewer('a4', 'trash');
    assert.equal(w.S.tab, 'stills');
    assert.ok(w.refsOf('stills').some((r) => r.assetId === 'a4'));
    w.refFromViewer('a4', 'stills');
    assert.equal(w.refsOf('stills').filter((r) => r.assetId === 'a4').length, 1, 'attached once');
    assert.equal(toasts(doc).at(-1), 'Attached as reference');

    w.extendClip('r2');
    assert.equal(w.S.tab, 'video');
    eq(
      w.refsOf('video').map((r) => [r.assetId, r.kind, r.name]),
      [['r2', 'video', 'Video #2']],
    );
    assert.equal(w.promptOf('video'), 'Continue this shot seamlessly from where it ends: a slow dolly in on r2');
    assert.equal(toasts(doc).at(-1), 'Clip attached as reference — describe how it continues, then Generate');

    w.vGoRef('gone');
    assert.equal(toasts(doc).at(-1), 'That reference is not in this project any more');
  } finally {
    await app.close();
  }
});
