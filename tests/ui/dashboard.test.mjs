// The dashboard's page, membership rules, cards, menus, dragging and dialogs
// (the interface's own versions of the operations, without the bridge).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, waitFor } from './harness.mjs';

const text = (el) => (el ? el.textContent.replace(/\s+/g, ' ').trim() : null);

async function dash(setup) {
  const app = await loadApp({ bridge: false });
  const w = app.window;
  w.S = w.eval('S'); // the state record is a script-level constant
  // jsdom compiles inline handlers only on elements made in the page's own
  // document, so these tests paint wholesale; the browser suite covers patching.
  w.S.snappy = false;
  w.eval('window.__opened = []; window.openProject = (id) => { window.__opened.push(id); };');
  w.S.org.name = 'Lumen <Pictures>';
  w.S.pfolders = [{ id: 'f1', name: 'Client work' }, { id: 'f2', name: 'Archive' }];
  const mk = (id, name, folderId, extra) => Object.assign(w.projectRecord({ id, name, kind: 'film' }), { folderId, created: '2026-08-01' }, extra || {});
  w.S.projects = [mk('p1', 'Pilot', 'f1'), mk('p2', 'Monsoon', null), mk('p3', 'Orphaned', 'gone'), mk('p4', 'Tiles', null, { kind: 'game' })];
  if (setup) setup(w, mk);
  app.document.getElementById('app').hidden = false;
  w.renderMain();
  return app;
}

const cards = (d) => [...d.querySelectorAll('#main .pcard')].map((c) => text(c.querySelector('.pname')));
const toasts = (d) => [...d.querySelectorAll('#toasts .toast')].map((t) => t.textContent);
const menu = (d) => [...d.querySelectorAll('#ctxMenu > *')].map((e) => (e.classList.contains('ctxsep') ? '—' : text(e)));

test('top level: folders first, then unfiled projects (a deleted folder counts as none), then "New project"', async () => {
  const app = await dash();
  const d = app.document;
  const w = app.window;
  try {
    assert.equal(text(d.querySelector('h1.bh')), 'Projects');
    assert.equal(text(d.querySelector('.bhsub')), 'Every project and the balance are shared with Lumen <Pictures>');
    assert.deepEqual(cards(d), ['Client work', 'Archive', 'Monsoon', 'Orphaned', 'TilesGame', 'New project']);
    const folders = [...d.querySelectorAll('.pfold')];
    assert.deepEqual(folders.map((f) => text(f.querySelector('.pline'))), ['1 project — drag projects here', '0 projects — drag projects here']);
    assert.equal(folders[0].getAttribute('title'), 'Open folder');

    // a folder that another user deleted meanwhile shows the top level on the next repaint
    folders[0].click();
    assert.equal(text(d.querySelector('h1.bh')), 'Client work');
    assert.equal(text(d.querySelector('.bhsub')), 'Project folder — double-click a project to open it');
    assert.deepEqual(cards(d), ['Pilot', 'New project']);
    assert.equal(text(d.querySelector('.bhrow button')), 'All projects');
    w.S.pfolders = w.S.pfolders.filter((f) => f.id !== 'f1');
    w.renderMain();
    assert.equal(w.S.projFolder, null);
    assert.deepEqual(cards(d), ['Archive', 'Pilot', 'Monsoon', 'Orphaned', 'TilesGame', 'New project']);
  } finally {
    await app.close();
  }
});

test('heading buttons follow the lens', async () => {
  const cases = [
    [{ myRole: 'member', isMasterFlag: false }, ['Organisation', 'New folder', 'New project']],
    [{ myRole: 'manager', isMasterFlag: false }, ['Usage', 'Admin', 'Organisation', 'New folder', 'New project']],
    [{ myRole: 'manager', isMasterFlag: true, viewAs: 'owner' }, ['Usage', 'Admin', 'Platform', 'Organisation', 'New folder', 'New project']],
    [{ myRole: 'manager', isMasterFlag: true, viewAs: 'member' }, ['Organisation', 'New folder', 'New project']],
  ];
  for (const [who, want] of cases) {
    const app = await dash((w) => Object.assign(w.S, who));
    try {
      const buttons = [...app.document.querySelectorAll('.bhrow button')];
      assert.deepEqual(buttons.map(text), want, JSON.stringify(who));
      assert.ok(buttons.at(-1).classList.contains('primary'));
    } finally {
      await app.close();
    }
  }
});

test('project cards: counts in the singular, chips by kind, covers in order', async () => {
  const app = await dash((w) => {
    const [p1, p2, , p4] = w.S.projects;
    // a summary project with assets and no thumbnail
    Object.assign(p2, { _summary: true, renders: [{}] });
    p2.assets.other = [{ placeholder: true }];
    // a full record: the chosen asset wins over renders and other assets
    p1.folderId = null;
    p1.assets.characters = [{ id: 'a1', tn: 'data:image/png;base64,QQ==', pending: false }, { id: 'a2', img: 'data:image/png;base64,Qg==' }];
    p1.thumbId = 'a2';
    p1.renders = [{ id: 'r1', status: 'rendering', tn: 'data:image/png;base64,Uw==' }, { id: 'r2', status: 'done', tn: 'data:image/png;base64,Ug==' }];
    p4.assets.envs = [{ pending: true, tn: 'data:image/png;base64,eA==' }, { id: 'e1', img: 'data:image/png;base64,RQ==' }];
    p4.thumbUrl = null;
  });
  const d = app.document;
  const w = app.window;
  try {
    const card = (id) => d.querySelector('.pcard[data-pid="' + id + '"]');
    assert.equal(text(card('p2').querySelector('.pline')), 'Created 2026-08-01 · 1 asset · 1 render');
    assert.equal(text(card('p1').querySelector('.pline')), 'Created 2026-08-01 · 2 assets · 2 renders');
    assert.equal(card('p2').querySelector('img').getAttribute('src'), w.defCov(), 'summary without thumbnail: the default cover');
    assert.equal(card('p1').querySelector('img').getAttribute('src'), 'data:image/png;base64,Qg==');
    assert.equal(card('p4').querySelector('img').getAttribute('src'), 'data:image/png;base64,RQ==', 'pending items are skipped');
    assert.equal(card('p2').getAttribute('title'), 'Double-click to open');

    const chips = (id) => [...card(id).querySelectorAll('.pchip')].map((c) => [c.getAttribute('title'), text(c)]);
    assert.deepEqual(chips('p1'), [['Characters', '2'], ['Locations', '0'], ['Props', '0'], ['Stills', '0'], ['Other Assets', '0'], ['Video', '2']]);
    assert.deepEqual(
      chips('p4').map((c) => c[0]),
      ['Characters', 'Location Concepts', 'Props', 'Environment Assets', 'Concepts', 'Other Assets', 'Video'],
      'a game project shows the environment chip and its own labels',
    );
    // the render before it: the first finished render
    w.S.projects[0].thumbId = null;
    w.renderMain();
    assert.equal(card('p1').querySelector('img').getAttribute('src'), 'data:image/png;base64,Ug==');
    w.S.projects[0].renders = [];
    w.renderMain();
    assert.equal(card('p1').querySelector('img').getAttribute('src'), 'data:image/png;base64,QQ==');
    w.S.projects[0].thumbUrl = 'http://127.0.0.1:1/media/t.jpg?t=x';
    w.renderMain();
    assert.equal(card('p1').querySelector('img').getAttribute('src'), 'http://127.0.0.1:1/media/t.jpg?t=x');

    // a click highlights without a repaint; a double-click opens
    const before = d.querySelector('.pgrid').innerHTML;
    card('p2').click();
    assert.equal(w.S.projSel, 'p2');
    assert.ok(card('p2').classList.contains('sel'));
    assert.equal(d.querySelectorAll('.pcard.sel').length, 1);
    assert.notEqual(d.querySelector('.pgrid').innerHTML, before);
    card('p2').dispatchEvent(new w.MouseEvent('dblclick', { bubbles: true }));
    assert.deepEqual([...w.__opened], ['p2']);
  } finally {
    await app.close();
  }
});

test('project menu: open, rename, at most six "Move to" entries, never the own folder, sync entries', async () => {
  const app = await dash((w) => {
    w.S.pfolders = Array.from({ length: 8 }, (_, i) => ({ id: 'f' + (i + 1), name: 'Folder ' + (i + 1) }));
  });
  const d = app.document;
  const w = app.window;
  try {
    const rc = (id) => d.querySelector('.pcard[data-pid="' + id + '"]') || null;
    w.projMenu(new w.MouseEvent('contextmenu', { clientX: 30, clientY: 40 }), 'p2');
    assert.deepEqual(menu(d), [
      'Open', 'Rename', '—',
      'Move to “Folder 1”', 'Move to “Folder 2”', 'Move to “Folder 3”', 'Move to “Folder 4”', 'Move to “Folder 5”', 'Move to “Folder 6”',
      '—', 'Download library to this computer…',
    ]);
    // inside folder 1: that folder is skipped and "Remove from folder" offered
    w.projMenu(new w.MouseEvent('contextmenu'), 'p1');
    const m = menu(d);
    assert.ok(!m.includes('Move to “Folder 1”'));
    assert.equal(m.filter((e) => e.startsWith('Move to')).length, 6);
    assert.ok(m.includes('Move to “Folder 7”'));
    assert.equal(m[m.length - 3], 'Remove from folder');

    // choosing an entry closes the menu first, then acts
    [...d.querySelectorAll('#ctxMenu .ctxi')].find((b) => text(b) === 'Remove from folder').click();
    assert.equal(d.getElementById('ctxMenu').classList.contains('open'), false);
    assert.equal(w.S.projects[0].folderId, null);

    // no folders and not in one: no divider before the sync entries
    w.S.pfolders = [];
    w.eval('window.ovSyncDirOf = (id) => (id === "p2" ? "/home/me/Films/Monsoon Sync" : null)');
    w.projMenu(new w.MouseEvent('contextmenu'), 'p2');
    assert.deepEqual(menu(d), ['Open', 'Rename', '—', 'Sync library now', 'Stop syncing to “Monsoon Sync”']);
    d.body.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    assert.equal(d.getElementById('ctxMenu').classList.contains('open'), false);

    // the menu stays inside the window
    w.projMenu(new w.MouseEvent('contextmenu', { clientX: 5000, clientY: 5000 }), 'p2');
    const box = d.getElementById('ctxMenu');
    assert.ok(parseInt(box.style.left, 10) <= w.innerWidth - 10);
    assert.ok(parseInt(box.style.top, 10) <= w.innerHeight - 10);
    // a press outside closes it
    d.getElementById('main').dispatchEvent(new w.Event('pointerdown', { bubbles: true }));
    assert.equal(box.classList.contains('open'), false);
    assert.ok(rc('p2'));
  } finally {
    await app.close();
  }
});

test('folder menu and the folder dialogs', async () => {
  const app = await dash();
  const d = app.document;
  const w = app.window;
  try {
    w.pfMenu(new w.MouseEvent('contextmenu'), 'f1');
    assert.deepEqual(menu(d), ['Open', 'Rename', '—', 'Delete folder']);
    assert.ok(d.querySelector('#ctxMenu .ctxi.danger'));
    w.ctxClose();

    // new folder: an empty name keeps the dialog with a toast
    w.pfAsk();
    assert.equal(text(d.querySelector('#modalHost h3')), 'New folder');
    assert.equal(text(d.querySelector('#modalHost p.s')), 'Folders organise the dashboard — projects inside stay shared with everyone.');
    const f = d.getElementById('pfName');
    assert.equal(f.getAttribute('placeholder'), 'e.g. Client work');
    f.value = '   ';
    f.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    assert.deepEqual(toasts(d), ['Give the folder a name']);
    assert.ok(d.getElementById('pfName'));
    f.value = ' Pitches ';
    [...d.querySelectorAll('#modalHost button')].find((b) => text(b) === 'Create folder').click();
    assert.equal(d.getElementById('modalHost').innerHTML, '');
    assert.deepEqual(w.S.pfolders.map((x) => x.name), ['Client work', 'Archive', 'Pitches']);
    assert.equal(toasts(d).at(-1), 'Folder created');

    // rename: prefilled and selected after 40 ms
    w.pfAskRename('f2');
    assert.equal(text(d.querySelector('#modalHost h3')), 'Rename folder');
    const rn = d.getElementById('pfName');
    await waitFor(() => d.activeElement === rn && rn.selectionEnd > 0, 2000, 'the name field focused and selected');
    assert.equal(d.activeElement, rn);
    assert.deepEqual([rn.selectionStart, rn.selectionEnd], [0, 'Archive'.length]);
    rn.value = 'Old work';
    w.pfRenameCommit('f2');
    assert.equal(w.S.pfolders[1].name, 'Old work');

    // delete: its projects come back to the top level, the open folder closes
    w.pfOpen('f1');
    w.pfDelete('f1');
    assert.equal(w.S.projFolder, null);
    assert.equal(w.S.projects[0].folderId, null);
    assert.equal(toasts(d).at(-1), 'Folder removed — its projects are back on the dashboard');
    assert.ok(cards(d).includes('Pilot'));
  } finally {
    await app.close();
  }
});

test('dragging: only project cards highlight a folder, and dropping files the project', async () => {
  const app = await dash();
  const d = app.document;
  const w = app.window;
  try {
    // jsdom has no DataTransfer: a small stand-in with the same surface
    const dt = (types) => {
      const data = new Map(types.map((t) => [t, '']));
      return { get types() { return [...data.keys()]; }, setData(t, v) { data.set(t, v); }, getData(t) { return data.get(t) || ''; }, effectAllowed: '', dropEffect: '' };
    };
    const fire = (el, type, transfer) => {
      const e = new w.Event(type, { bubbles: true, cancelable: true });
      Object.defineProperty(e, 'dataTransfer', { value: transfer });
      el.dispatchEvent(e);
      return e;
    };
    const folder = () => d.querySelector('.pfold[data-key="f-f2"]');
    const card = d.querySelector('.pcard[data-pid="p2"]');
    assert.equal(card.getAttribute('draggable'), 'true');

    // a file (or anything else) dragged over the folder: no highlight, no drop
    const files = dt(['Files']);
    const over = fire(folder(), 'dragover', files);
    assert.equal(folder().classList.contains('pfover'), false);
    assert.equal(over.defaultPrevented, true, 'the document guard still keeps the page');
    fire(folder(), 'drop', files);
    assert.equal(w.S.projects[1].folderId, null);

    const t = dt([]);
    fire(card, 'dragstart', t);
    assert.equal(w.S._dragProj, 'p2');
    assert.equal(t.getData('text/ov-proj'), 'p2');
    assert.equal(t.effectAllowed, 'move');
    fire(folder(), 'dragover', t);
    assert.ok(folder().classList.contains('pfover'));
    assert.equal(t.dropEffect, 'move');
    fire(folder(), 'dragleave', t);
    assert.equal(folder().classList.contains('pfover'), false);
    fire(folder(), 'dragover', t);
    fire(folder(), 'drop', t);
    assert.equal(w.S._dragProj, null);
    assert.equal(w.S.projects[1].folderId, 'f2');
    assert.equal(text(folder().querySelector('.pline')), '1 project — drag projects here');
    assert.ok(!cards(d).includes('Monsoon'));
  } finally {
    await app.close();
  }
});

test('new project: kind choice, name required, created and opened; rename from the card', async () => {
  const app = await dash();
  const d = app.document;
  const w = app.window;
  try {
    w.S._npKind = 'game';
    w.askNewProject();
    assert.equal(w.S._npKind, 'film');
    assert.equal(text(d.querySelector('#modalHost h3')), 'New project');
    assert.equal(text(d.querySelector('#modalHost p.s')), "Pick what you're making — it shapes the sections you get.");
    const kinds = [...d.querySelectorAll('#modalHost .npk')];
    assert.deepEqual(kinds.map((k) => [text(k.querySelector('b')), text(k.querySelector('span'))]), [
      ['Film', 'Characters, locations, stills, storyboard, stage and video'],
      ['Video Game', 'Characters, props, environment assets and concept art'],
    ]);
    assert.deepEqual(kinds.map((k) => k.classList.contains('on')), [true, false]);
    kinds[1].click();
    assert.equal(w.S._npKind, 'game');
    assert.deepEqual(kinds.map((k) => k.classList.contains('on')), [false, true]);
    assert.equal(d.getElementById('npName').getAttribute('placeholder'), 'Project Name');
    await waitFor(() => d.activeElement === d.getElementById('npName'), 2000, 'the name field focused');
    w.createProject();
    assert.deepEqual(toasts(d), ['Enter a project name']);
    d.getElementById('npName').value = '  Temple Run  ';
    d.getElementById('npName').dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    const made = w.S.projects[0];
    assert.equal(made.name, 'Temple Run');
    assert.equal(made.kind, 'game');
    assert.deepEqual([...w.__opened], [made.id]);
    assert.equal(toasts(d).at(-1), 'Project created');

    w.renameProjectById('p2');
    assert.equal(text(d.querySelector('#modalHost h3')), 'Rename project');
    assert.equal(text(d.querySelector('#modalHost p.s')), 'Currently “Monsoon”.');
    d.getElementById('rnProj').value = '  ';
    w.doRenameById('p2');
    assert.equal(w.S.projects.find((p) => p.id === 'p2').name, 'Monsoon', 'an empty name changes nothing');
    w.renameProjectById('p2');
    d.getElementById('rnProj').value = ' Monsoon II ';
    w.doRenameById('p2');
    assert.equal(w.S.projects.find((p) => p.id === 'p2').name, 'Monsoon II');
    assert.equal(d.getElementById('modalHost').innerHTML, '');
  } finally {
    await app.close();
  }
});

test('ids that are not plain ids never reach an inline handler; names are escaped', async () => {
  const app = await dash((w, mk) => {
    w.S.projects.push(mk("x');alert(1);('", '<img src=x onerror=alert(2)>', null));
    w.S.pfolders.push({ id: 'f"><b', name: '"><script>alert(3)</script>' });
  });
  const d = app.document;
  try {
    const handlers = [...d.querySelectorAll('#main *')].flatMap((el) => [...el.attributes].filter((a) => a.name.startsWith('on')).map((a) => a.value));
    assert.ok(handlers.length > 10);
    assert.ok(handlers.every((h) => !h.includes('alert')), 'no handler carries the odd ids');
    assert.equal(d.querySelectorAll('#main script, #main img[src="x"]').length, 0);
    assert.ok(cards(d).includes('<img src=x onerror=alert(2)>'));
    assert.ok(cards(d).includes('"><script>alert(3)</script>'));
  } finally {
    await app.close();
  }
});
