// The workspace's right-click menus: one builder per place (tile, clip, draft,
// selection, rail rows, the empty wall, the viewer's stage), each answering
// its entry list and opening it with ctxOpen. The actions behind the entries
// belong to other areas and are called by name through the operation table.
// A document-wide handler picks the builder for what is under the pointer.

const IMAGE_CATS = CATKEYS;
const isImageCat = (c) => IMAGE_CATS.includes(c);
// Categories whose root holds entities (rail "New <singular>").
const ENTITY_ROOTS = ['characters', 'locations', 'props', 'stills', 'other', 'video'];
// Categories that also offer entity folders.
const FOLDER_CATS = ['characters', 'locations', 'props', 'stills'];

const menuAct = (label, icon, act, danger) => ({ label, icon, act, danger: !!danger });
const SEP = { sep: true };

// A render of the project (clips of the Video section and of the Trash).
function isRenderId(p, id) {
  return listOf(p && p.renders).some((r) => r && r.id === id);
}

// The kind an item is opened with: its category, or 'video' for a render.
function itemKind(p, it) {
  return isRenderId(p, it.id) ? 'video' : it.cat || 'other';
}

function isClipLike(p, it) {
  return isRenderId(p, it.id) || !!(it.meta && it.meta.kind === 'video');
}

function hasPrompt(p, it) {
  return isRenderId(p, it.id) || !!it.gen || String(it.note || it.prompt || '').trim() !== '';
}

// "Set as element image": filed under an entity outside Assets whose locked picture is another image.
function elementImageOffered(p, it) {
  if (!it || !it.eid || it.cat === 'other' || isClipLike(p, it)) return false;
  const e = findEnt(p, it.cat, it.eid);
  return !!(e && e.cover !== it.id);
}

// The reference list an image's "Use as reference" toggles in.
function imageRefScope(it) {
  if (isImageCat(S.tab)) return S.tab;
  if (it && isImageCat(it.cat)) return it.cat;
  return 'stills';
}

function refToggle(scope, p, id) {
  const on = isRef(scope, id);
  return menuAct(on ? 'Remove reference' : 'Use as reference', on ? 'x' : 'plus', () => toggleAssetRef(scope, id));
}

function trashEntry(p, it, before) {
  const render = isRenderId(p, it.id);
  return menuAct('Move to Trash', 'trash', () => {
    if (before) before();
    if (render) callOpt('delRender', it.id);
    else callOpt('delAsset', it.cat, it.id);
  }, true);
}

function restoreOrTrash(p, it) {
  if (it.removed) return menuAct('Restore', 'refresh', () => callOpt('restoreAsset', itemKind(p, it), it.id));
  return trashEntry(p, it);
}

// The marker row: one swatch per colour, then "×" that removes the user's marks.
function markRow(ids) {
  const list = (Array.isArray(ids) ? ids : [ids]).map(String);
  const csv = list.join(',');
  const row = Object.entries(MARKC).map(([key, colour]) => ({
    title: key,
    html: html`<i class="ctxdot" style="${'background:' + colour}"></i>`,
    act: () => callOpt('setMarkN', csv, key),
  }));
  row.push({ title: 'Remove marker', html: '×', act: () => callOpt('setMarkN', csv, '') });
  return { row, label: 'Marker', icon: 'tag' };
}

function failedEntries(kind, id) {
  const dismiss = kind === 'video' ? () => callOpt('dismissRender', id) : () => callOpt('dismissFail', kind, id);
  return [menuAct('Why it failed', 'info', () => callOpt('failInfo', kind, id)), menuAct('Dismiss', 'x', dismiss, true)];
}

function draftEntries(id) {
  return [menuAct('Open draft', 'pencil', () => callOpt('openDraft', id)), menuAct('Delete draft', 'trash', () => delDraft(id), true)];
}

// The entries of the tile menu for one item; null closes any menu.
function tileMenuEntries(category, id) {
  const p = P();
  const it = p ? findAsset(id, p) : null;
  if (!it) return null;
  if (S.sel.size >= 2 && S.sel.has(it.id)) return batchMenuEntries();
  const kind = itemKind(p, it);
  const failed = !!(it.failed || it.status === 'failed');
  const open = menuAct('Open', 'expand', () => callOpt('openLight', kind, it.id));
  const exp = menuAct('Export…', 'cloud', () => callOpt('dl', it.id));
  if (!failed && !it.draft) {
    const board = sysFolder(p, 'Storyboard');
    if (board && it.eid === board.id && String(it.note || '').trim() !== '') {
      return [menuAct('Storyboard Wizard — set up the video prompt', 'layers', () => callOpt('sbWizardVideo', it.id)), open, exp, SEP, trashEntry(p, it)];
    }
    const stageDir = sysFolder(p, 'Stage Blocking');
    if ((it.meta && it.meta.stage) || (stageDir && it.eid === stageDir.id)) {
      const wiz = isClipLike(p, it) ? () => callOpt('stageWizardVideo', it.id) : () => callOpt('stageWizard', it.id);
      const scope = isImageCat(S.tab) ? S.tab : 'stills';
      return [menuAct('Stage Blocking Wizard', 'target', wiz), open, refToggle(scope, p, it.id), exp, SEP, trashEntry(p, it)];
    }
  }
  if (failed) return failedEntries(kind, it.id);
  if (it.draft) return draftEntries(it.id);
  const clip = isClipLike(p, it);
  const scope = clip ? 'video' : isImageCat(S.tab) ? S.tab : isImageCat(it.cat) ? it.cat : 'stills';
  const out = [open];
  if (hasPrompt(p, it)) out.push(menuAct('Recreate', 'refresh', () => callOpt('recreateItem', kind, it.id)));
  if (elementImageOffered(p, it)) out.push(menuAct('Set as element image', 'lock', () => callOpt('setCover', it.cat, it.eid, it.id)));
  out.push(refToggle(scope, p, it.id), SEP);
  if (!clip) out.push(menuAct('Set as project thumbnail', 'image', () => callOpt('setProjectThumb', it.id)));
  out.push(markRow([it.id]));
  if (!isRenderId(p, it.id)) out.push(menuAct('Rename', 'pencil', () => callOpt('renameAsset', it.cat, it.id)));
  out.push(menuAct('Move to…', 'folder', () => callOpt('moveMenu', it.id)), SEP, exp, restoreOrTrash(p, it));
  return out;
}

function vidMenuEntries(id) {
  const p = P();
  const r = p ? findAsset(id, p) : null;
  if (!r) return null;
  if (S.sel.size >= 2 && S.sel.has(r.id)) return batchMenuEntries();
  if (r.status === 'failed') return failedEntries('video', r.id);
  if (r.draft) return draftEntries(r.id);
  const out = [
    menuAct('Open', 'expand', () => callOpt('openLight', 'video', r.id)),
    menuAct('Recreate', 'refresh', () => callOpt('recreateItem', 'video', r.id)),
    menuAct('Use as reference', 'plus', () => {
      if (!isRef('video', r.id)) toggleAssetRef('video', r.id);
    }),
    SEP,
    markRow([r.id]),
  ];
  if (entsOf(p, 'scenes').length) out.push(menuAct('Move to scene…', 'film', () => callOpt('sceneMenu', r.id)));
  out.push(menuAct('Export…', 'cloud', () => callOpt('dl', r.id)), SEP, restoreOrTrash(p, r));
  return out;
}

// The list a selection's references go to.
function batchRefScope() {
  if (S.tab === 'video') return 'video';
  return isImageCat(S.tab) ? S.tab : 'stills';
}

// Attaches every selected item with a picture that is not attached yet, in selection order.
function useSelAsRefs() {
  const p = P();
  if (!p) return;
  const scope = batchRefScope();
  const list = refsOf(scope, p);
  let k = 0;
  for (const id of S.sel) {
    const it = findAsset(id, p);
    if (!it || !(it.tn || it.img) || list.some((r) => r.assetId === it.id)) continue;
    list.push(refEntry(p, it, 'asset'));
    if (scope === 'video') callOpt('eligKick', scope, it.id);
    k += 1;
  }
  S.sel.clear();
  renderMain();
  toast(k ? fmt(k) + ' reference' + (k === 1 ? '' : 's') + ' added' : 'Already attached');
}

function batchMenuEntries() {
  const ids = [...S.sel];
  const n = fmt(ids.length);
  return [
    menuAct('Use ' + n + ' as references', 'plus', useSelAsRefs),
    menuAct('Export ' + n + ' items', 'cloud', () => callOpt('dlMany', ids)),
    markRow(ids),
    menuAct('Move ' + n + ' to…', 'folder', () => callOpt('moveMenu', ids)),
    SEP,
    menuAct('Move ' + n + ' to Trash', 'trash', () => callOpt('trashMany', ids), true),
    menuAct('Clear selection', 'x', clearSel),
  ];
}

// The scope files imported from a rail row go to.
const importScope = (section) => (section === 'other' || !isImageCat(section) ? (section === 'video' ? 'video' : 'other') : section);

function railMenuEntries(section) {
  const out = [menuAct('Open ' + (SECLBL[section] || section), SECICON[section] || 'folder', () => goSection(section))];
  if (section === 'video') {
    out.push(menuAct('New scene', 'plus', () => newEntity('scenes', '')));
    return out;
  }
  if (section === 'other') out.push(menuAct('New folder', 'plus', () => newEntity('other', '')));
  else if (ENTITY_ROOTS.includes(section)) out.push(menuAct('New ' + lc(catOne(section)), 'plus', () => newEntity(section, '')));
  if (FOLDER_CATS.includes(section)) out.push(menuAct('New folder', 'folder', () => newGroup(section)));
  out.push(menuAct('Import media here', 'cloud', () => callOpt('pickFiles', importScope(section))));
  return out;
}

function railEntMenuEntries(section, id) {
  const p = P();
  const cat = entCat(section);
  const e = p ? findEnt(p, cat, id) : null;
  if (!e) return null;
  const nav = cat === 'scenes' ? 'video' : cat;
  const out = [menuAct('Open ' + e.name, 'expand', () => callOpt('goEntity', nav, e.id)), menuAct('Rename', 'pencil', () => callOpt('renameEntity', cat, e.id))];
  if (groupsOf(p, cat).length) out.push(menuAct('Move to folder…', 'folder', () => callOpt('grpMoveAsk', cat, e.id)));
  out.push(SEP);
  const mv = entMoveOffered(p, cat, e.id);
  if (mv.up) out.push(menuAct('Move up', 'chevron', () => callOpt('entMove', cat, e.id, -1)));
  if (mv.down) out.push(menuAct('Move down', 'chevron', () => callOpt('entMove', cat, e.id, 1)));
  out.push(menuAct('New ' + lc(catOne(cat)), 'plus', () => newEntity(cat, '')), SEP, menuAct('Delete', 'trash', () => callOpt('deleteEntity', cat, e.id), true));
  return out;
}

function railGrpMenuEntries(category, folderId) {
  const p = P();
  const cat = entCat(category);
  const g = p ? groupsOf(p, cat).find((x) => x.id === String(folderId)) : null;
  if (!g) return null;
  return [
    menuAct(S.grpOpen[g.id] ? 'Collapse' : 'Expand', 'chevron', () => grpTgl(g.id)),
    menuAct('Rename', 'pencil', () => callOpt('renameEntity', cat, g.id)),
    menuAct('New ' + lc(catOne(cat)) + ' inside', 'plus', () => newEntity(cat, g.id)),
    SEP,
    menuAct('Delete folder', 'trash', () => callOpt('grpDelAsk', cat, g.id), true),
  ];
}

// Presses on these give the wall menu nothing of its own.
const WALL_MENU_SKIP = '.tile2, .ftile, button, input, textarea, select, a, video, .fbar, #compHost, .comphost, .vcolhost, .refhost, .entbar, #dock, .selbar';

function sectionMenuEntries(section, target) {
  if (section === 'trash') return null;
  if (target && target.closest && target.closest(WALL_MENU_SKIP)) return null;
  const p = P();
  const out = [];
  const ent = p && S.eid ? findEnt(p, entCat(section), S.eid) : null;
  const inSysDir = !!(ent && section === 'other' && (ent.name === 'Style' || ent.name === 'Stage Blocking'));
  if (section === 'video') out.push(menuAct('New scene', 'plus', () => newEntity('scenes', '')));
  else if (!S.eid && !inSysDir && section === 'other') out.push(menuAct('New folder', 'plus', () => newEntity('other', '')));
  else if (!S.eid && ENTITY_ROOTS.includes(section)) out.push(menuAct('New ' + lc(catOne(section)), 'plus', () => newEntity(section, '')));
  if (section !== 'video') out.push(menuAct('Paste image', 'copy', () => callOpt('ovPasteImage', section)));
  out.push(menuAct('Import media', 'cloud', () => callOpt('pickFiles', importScope(section))));
  return out;
}

function viewMenuEntries() {
  const p = P();
  const v = S.view;
  const it = p && v ? findAsset(v.id, p) : null;
  if (!it) return null;
  const clip = isClipLike(p, it);
  const kind = itemKind(p, it);
  const out = [];
  if (!clip) out.push(menuAct('Edit image', 'wand', () => callOpt('editOpen', it.id)), menuAct('Copy image', 'copy', () => callOpt('vCopyImg', it.id)));
  out.push(menuAct('Save As…', 'cloud', () => callOpt('dl', it.id)), SEP);
  if (hasPrompt(p, it)) out.push(menuAct('Recreate', 'refresh', () => callOpt('recreateItem', kind, it.id)));
  if (clip) out.push(menuAct('Use as reference', 'plus', () => callOpt('refFromViewer', it.id, 'video')));
  else {
    const scope = imageRefScope(it);
    if (isRef(scope, it.id)) out.push(menuAct('Remove reference', 'x', () => toggleAssetRef(scope, it.id)));
    else out.push(menuAct('Use as reference', 'plus', () => callOpt('refFromViewer', it.id, scope)));
    if (elementImageOffered(p, it)) out.push(menuAct('Set as element image', 'lock', () => callOpt('setCover', it.cat, it.eid, it.id)));
    out.push(menuAct('Set as project thumbnail', 'image', () => callOpt('setProjectThumb', it.id)));
  }
  out.push(SEP, trashEntry(p, it, () => callOpt('closeViewer', true)));
  return out;
}

// Opens a built list, or closes any menu when there is none.
function openMenu(event, entries) {
  if (!entries) {
    if (event && typeof event.preventDefault === 'function') event.preventDefault();
    ctxClose();
    return null;
  }
  return ctxOpen(event, entries);
}

function tileMenu(event, category, id) {
  return openMenu(event, tileMenuEntries(category, id));
}
function vidMenu(event, id) {
  return openMenu(event, vidMenuEntries(id));
}
function draftMenu(event, category, id) {
  return openMenu(event, draftEntries(id));
}
function batchMenu(event) {
  return openMenu(event, S.sel.size >= 2 ? batchMenuEntries() : null);
}
function railMenu(event, section) {
  return openMenu(event, section === 'trash' ? null : railMenuEntries(section));
}
function railEntMenu(event, section, id) {
  return openMenu(event, railEntMenuEntries(section, id));
}
function railGrpMenu(event, category, folderId) {
  return openMenu(event, railGrpMenuEntries(category, folderId));
}
function sectionMenu(event, section) {
  return openMenu(event, sectionMenuEntries(section, event && event.target));
}
function viewMenu(event) {
  return openMenu(event, viewMenuEntries());
}

// ---- which menu a right-click opens

function tileTarget(el) {
  const id = el.getAttribute('data-aid') || el.getAttribute('data-vid');
  const p = P();
  const it = p && findAsset(id, p);
  if (it && it.draft) return draftMenu;
  if (el.hasAttribute('data-vid') && S.tab === 'video') return (e) => vidMenu(e, id);
  return (e) => tileMenu(e, it ? itemKind(p, it) : S.tab, id);
}

// The menu for a rail row or folder tile, by the row's key.
function railTarget(el) {
  const key = el.getAttribute('data-key') || '';
  const tile = el.classList.contains('ftile');
  const k = tile ? key.slice(1) : key;
  const p = P();
  if (!p) return null;
  const cat = tile ? S.tab : S.tab === 'trash' ? null : S.tab;
  if (/^r-/.test(k)) return (e) => railMenu(e, k.slice(2));
  if (/^c-/.test(k)) return (e) => railMenu(e, k.slice(2));
  if (!cat) return null;
  const ecat = entCat(cat);
  const id = tile ? k : k.slice(1);
  if (groupsOf(p, ecat).some((g) => g.id === id)) return (e) => railGrpMenu(e, cat, id);
  if (entsOf(p, ecat).some((x) => x.id === id)) return (e) => railEntMenu(e, cat, id);
  return null;
}

function onWorkspaceMenu(e) {
  const t = e.target;
  if (!t || !t.closest || !S.pid || !P() || inTextField(t)) return;
  if (S.appMode && S.appMode !== 'gen') return;
  if (S.view && t.closest('#vStage')) return viewMenu(e);
  if (t.closest('#viewer, #modalHost .mask')) return undefined;
  const tile = t.closest('#wallHost .tile2[data-aid], #wallHost .tile2[data-vid], #wallHost .grow[data-aid], #wallHost .grow[data-vid]');
  if (tile) return tileTarget(tile)(e, null, tile.getAttribute('data-aid') || tile.getAttribute('data-vid'));
  const row = t.closest('#rail .rrow, #wallHost .ftile');
  if (row) {
    const open = railTarget(row);
    if (open) return open(e);
    return undefined;
  }
  if (t.closest('#wallHost, #wsCol')) return sectionMenu(e, S.tab);
  return undefined;
}

document.addEventListener('contextmenu', onWorkspaceMenu);
