// Tile actions: what a user does to library items from menus, the selection
// bar, the viewer or by dragging — the Trash and back, renaming, marks,
// export, share links, copying and pasting pictures, the project thumbnail,
// moving between sections, entities and scenes, loading an item back into
// the composer, and still capture.
//
// Every action changes the held copy first where that is safe, then hands
// the service's part to actSend. Here actSend only answers (the local
// preview has no service); the bridge replaces it with the service calls.
// Batches are sent one call after another and stop at the first failure,
// which reloads the project so the wall shows the truth again.

// ---- the service's part

// call: { op, kind ('asset' | 'render'), id, body, pid }
//   op 'patch' / 'delete'   an item edit (the held copy already changed)
//   op 'mark'               body { color }
//   op 'share'              answers { url }
//   op 'thumb'              body { thumbId }
//   op 'still'              body { renderId | assetId, t }
async function actSend(call) {
  if (call.op === 'share') throw new Error('Share links need the service');
  if (call.op === 'still') throw new Error('frames are captured by the service');
  return {};
}

// Reloads the open project from the service (nothing to do without it).
async function actReload(pid) {
  try {
    await callOpt('ovReloadProject', pid || S.pid);
  } catch (e) {
    /* the held copy stays; the next reload catches up */
  }
}

// ---- items

const myNick = () => String(S.me || S.user || '');
const idList = (v) =>
  (Array.isArray(v) ? v : String(v === null || v === undefined ? '' : v).split(','))
    .map((x) => String(x).trim())
    .filter(Boolean);

// A render (clip) of the project, drafts excluded.
function renderOf(p, id) {
  return listOf(p && p.renders).find((r) => r && r.id === String(id) && !r.draft) || null;
}
// A library asset the service knows (not a draft, placeholder or failed job).
function assetOf(p, id) {
  const a = allAssets(p).find((x) => x && x.id === String(id));
  return a && !a.draft && !a.pending && !a.failed && !a.uploading ? a : null;
}
// { kind, it } for an id, or null.
function itemRef(p, id) {
  const r = renderOf(p, id);
  if (r) return { kind: 'render', it: r };
  const a = assetOf(p, id);
  return a ? { kind: 'asset', it: a } : null;
}

// Sends queued calls in order; the first failure shows its message, reloads
// the project and stops the rest. Answers true when all went through.
async function sendInTurn(calls, pid) {
  for (const call of calls) {
    try {
      await actSend(call);
    } catch (e) {
      toast(errMsg(e));
      await actReload(pid);
      if (S.pid === pid) {
        renderHeader();
        renderMain();
      }
      return false;
    }
  }
  return true;
}

// ---- trash and restore

async function trashOne(id) {
  const p = P();
  const ref = p && itemRef(p, id);
  if (!ref) return;
  const pid = p.id;
  ref.it.removed = true;
  renderHeader();
  renderMain();
  toast('Moved to Trash — restore it any time');
  await sendInTurn([{ op: 'delete', kind: ref.kind, id: ref.it.id, pid }], pid);
}

function delAsset(category, id) {
  return trashOne(id);
}

function delRender(id) {
  return trashOne(id);
}

async function trashMany(ids) {
  const p = P();
  if (!p) return;
  const refs = idList(ids)
    .map((id) => itemRef(p, id))
    .filter(Boolean);
  if (!refs.length) return;
  for (const r of refs) r.it.removed = true;
  S.sel.clear();
  renderHeader();
  renderMain();
  toast(refs.length + ' items moved to Trash');
  await sendInTurn(
    refs.map((r) => ({ op: 'patch', kind: r.kind, id: r.it.id, body: { removed: true }, pid: p.id })),
    p.id,
  );
}

async function restoreAsset(category, id) {
  const p = P();
  const ref = p && itemRef(p, id);
  if (!ref) return;
  const pid = p.id;
  ref.it.removed = false;
  if (S.view) callOpt('closeViewer');
  try {
    await actSend({ op: 'patch', kind: ref.kind, id: ref.it.id, body: { removed: false }, pid });
  } catch (e) {
    toast(errMsg(e));
    await actReload(pid);
    if (S.pid === pid) renderMain();
    return;
  }
  await actReload(pid);
  if (S.pid !== pid) return;
  goSection(ref.kind === 'render' ? 'video' : ref.it.cat);
  toast('Restored');
}

// ---- rename

function renameAsset(category, id) {
  const p = P();
  const a = p && assetOf(p, id);
  if (!a) return;
  const one = (CATS[a.cat] && CATS[a.cat].one) || 'Asset';
  const go = 'doRenameAsset(' + idArg(a.cat) + ',' + idArg(a.id) + ')';
  modal(
    html`<h3>Rename</h3><div class="field"><label for="assetName">${one} name</label><input id="assetName" class="inp" value="${a.name}" ${onEnter(go)}></div><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="${raw(go)}">Save</button></div>`,
  );
  selectSoon('assetName');
}

// A refused rename is reported; the reload after it puts the held name back.
async function doRenameAsset(category, id) {
  const f = $('assetName');
  const name = f ? String(f.value || '').trim() : '';
  closeModal();
  if (!name) return;
  const p = P();
  const a = p && assetOf(p, id);
  if (!a) return;
  a.name = name;
  renderMain();
  try {
    await actSend({ op: 'patch', kind: 'asset', id: a.id, body: { name }, pid: p.id });
  } catch (e) {
    toast(errMsg(e));
  }
  await actReload(p.id);
  if (S.pid === p.id) renderMain();
}

// ---- marks

const MARK_EDGE = 8; // the popover stays this far inside the window
const MARK_BELOW = 10; // ... this far below the pointer
const MARK_FLOOR = 56; // ... and its bottom no lower than this above the window's bottom

// The control that opened the popover: pressing it again reaches openMark,
// which closes the popover, instead of closing it as an outside press.
let markOpener = null;

function markClose() {
  const m = $('markPop');
  if (m) m.remove();
  markOpener = null;
}

// The user's own colour on an item, or ''.
function myMark(it) {
  const me = myNick();
  const m = listOf(it && it.marks).find((x) => x && x.by === me);
  return m ? String(m.color || '') : '';
}

// Where the popover goes for a pointer at (x, y): centred on it, below it,
// inside the window.
function markPlace(x, y, w, h, vw, vh) {
  const left = Math.max(MARK_EDGE, Math.min(x - w / 2, vw - w - MARK_EDGE));
  const top = Math.max(MARK_EDGE, Math.min(y + MARK_BELOW, vh - MARK_FLOOR - h));
  return { left: Math.round(left), top: Math.round(top) };
}

function openMark(event, kind, idOrIds) {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  if ($('markPop')) return markClose();
  const opener = event && (event.currentTarget || event.target);
  const p = P();
  const ids = idList(idOrIds).filter((id) => p && itemRef(p, id));
  if (!ids.length) return;
  const cur = ids.length === 1 ? myMark(findAsset(ids[0], p)) : '';
  const csv = ids.join(',');
  const swatch = (key) => {
    const on = key === cur;
    const act = 'setMarkN(' + idArg(csv) + ',' + idArg(on ? '' : key) + ')';
    return html`<button type="button" class="${'msw' + (on ? ' on' : '')}" data-color="${key}" title="${on ? key + ' — click to remove' : key}" style="${'background:' + MARKC[key]}" onclick="${raw(act)}"></button>`;
  };
  const pop = document.createElement('div');
  pop.id = 'markPop';
  pop.className = 'markpop';
  pop.innerHTML = String(html`${ids.length > 1 && html`<b class="mcount">${ids.length} items</b>`}${Object.keys(MARKC).map(swatch)}`);
  document.body.appendChild(pop);
  const x = event && Number.isFinite(event.clientX) ? event.clientX : window.innerWidth / 2;
  const y = event && Number.isFinite(event.clientY) ? event.clientY : window.innerHeight / 2;
  const at = markPlace(x, y, pop.offsetWidth, pop.offsetHeight, window.innerWidth, window.innerHeight);
  pop.style.left = at.left + 'px';
  pop.style.top = at.top + 'px';
  markOpener = opener && opener.nodeType === 1 ? opener : null;
}

// A press outside the popover closes it.
document.addEventListener(
  'pointerdown',
  (e) => {
    const m = $('markPop');
    if (!m || m.contains(e.target)) return;
    if (markOpener && markOpener.contains(e.target)) return;
    markClose();
  },
  true,
);

function setMarkN(idsCsv, colour) {
  const p = P();
  const ids = idList(idsCsv);
  if (!p || !ids.length) return;
  for (const id of ids) setMark(renderOf(p, id) ? 'video' : 'image', id, colour);
  if (ids.length > 1) {
    clearSel();
    toast((colour ? 'Marked ' : 'Unmarked ') + ids.length + ' items');
  }
}

// Replaces the user's own mark (others' marks stay), redraws, then tells the service.
async function setMark(kind, id, colour) {
  const p = P();
  const ref = p && itemRef(p, id);
  if (!ref) return;
  const me = myNick();
  const color = MARKC[colour] ? colour : '';
  ref.it.marks = listOf(ref.it.marks).filter((m) => m && m.by !== me);
  if (color) ref.it.marks.push({ by: me, color });
  markClose();
  if (S.view) callOpt('renderViewer', { still: true });
  renderMain();
  try {
    await actSend({ op: 'mark', kind: ref.kind, id: ref.it.id, body: { color }, pid: p.id });
  } catch (e) {
    toast(errMsg(e));
  }
}

// ---- export names

// Keeps letters, digits, "_", "-", Thai characters and white space.
const exportClean = (s) => String(s || '').replace(/[^A-Za-z0-9_\-\u0E00-\u0E7F\s]/g, '');
const EXPORT_WORD = { characters: 'Character', locations: 'Location', props: 'Prop', stills: 'Still' };

function exportInitials(projectName) {
  const words = exportClean(projectName).split(/\s+/).filter(Boolean);
  return words.map((w) => [...w][0]).join('').toUpperCase() || 'P';
}

function exportDate(d) {
  return pad2(d.getDate()) + pad2(d.getMonth() + 1) + String(d.getFullYear());
}

// Position counted from the end of a newest-first list; 1 when absent.
const fromEnd = (list, it) => {
  const i = list.indexOf(it);
  return i < 0 ? 1 : list.length - i;
};

// The entity an image is filed under, looked up in every list that files pictures.
function exportEntity(p, eid) {
  if (!eid) return null;
  for (const k of ['characters', 'locations', 'props', 'stills', 'other', 'scenes']) {
    const e = entsOf(p, k).find((x) => x.id === eid);
    if (e) return e;
  }
  return null;
}

// "<base>_<initials>_<index>_<date>", without the extension.
function exportName(p, it, when) {
  const clean = (s) => exportClean(s).trim();
  let base;
  let index;
  if (renderOf(p, it.id)) {
    const scene = it.eid ? entsOf(p, 'scenes').find((e) => e.id === it.eid) : null;
    base = (scene && clean(scene.name)) || 'Video';
    const done = listOf(p.renders).filter((r) => r.status === 'done' && !r.draft && !r.removed && (!it.eid || r.eid === it.eid));
    index = fromEnd(done, it);
  } else {
    const ent = exportEntity(p, it.eid);
    base = (ent && clean(ent.name)) || EXPORT_WORD[it.cat] || 'Asset';
    const list = listOf(p.assets && p.assets[it.cat]).filter((a) => a.img && !a.draft && !a.removed && !a.pending && !a.failed && (!it.eid || a.eid === it.eid));
    index = fromEnd(list, it);
  }
  return base + '_' + exportInitials(p.name) + '_' + index + '_' + exportDate(when || new Date());
}

// The file to export: the clip's original, else the playable file, else the picture.
const exportSource = (it) => (it && (it.orig || it.video || it.img)) || null;

const EXPORT_EXT = { 'video/mp4': '.mp4', 'video/quicktime': '.mov', 'video/webm': '.webm', 'image/png': '.png', 'image/webp': '.webp', 'image/svg+xml': '.svg' };
// The extension for a content type; anything else is ".jpg".
function extOfType(type) {
  return EXPORT_EXT[String(type || '').split(';')[0].trim().toLowerCase()] || '.jpg';
}

// The extension from an address's last path segment, else by kind.
function extOfAddress(addr, clip) {
  let path = String(addr || '');
  try {
    path = new URL(path, location.href).pathname;
  } catch (e) {
    path = path.split('?')[0];
  }
  const m = /\.(mp4|mov|webm|png|webp|svg|jpe?g)$/i.exec(path);
  if (!m) return clip ? '.mp4' : '.jpg';
  const x = m[1].toLowerCase();
  return x === 'jpeg' ? '.jpg' : '.' + x;
}

// Names for several files in one folder: repeats get "_2", "_3", ...
function uniqueNames(names) {
  const seen = new Map();
  return names.map((n) => {
    const k = n.toLowerCase();
    const c = (seen.get(k) || 0) + 1;
    seen.set(k, c);
    return c === 1 ? n : n.replace(/(\.[^.]*)$/, '_' + c + '$1');
  });
}

// Saves a blob as a browser download; the object address is released after a while.
function browserSave(blob, fileName) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), OV_WAIT.urlRevoke);
}

// ---- export (the browser's download; the bridge adds the host's save dialogs)

async function dl(id) {
  const p = P();
  const it = p && findAsset(id, p);
  const src = exportSource(it);
  if (!src) return;
  const name = exportName(p, it);
  let blob;
  let ext;
  try {
    const res = await fetch(src);
    if (!res.ok) throw new Error('download failed (' + res.status + ')');
    ext = extOfType(res.headers.get('content-type'));
    blob = await res.blob();
  } catch (e) {
    return toast('Export failed — ' + errMsg(e));
  }
  browserSave(blob, name + ext);
  toast('Exported ' + name + ext + ' — check your Downloads folder');
}

async function dlMany(ids) {
  const list = idList(ids);
  if (!list.length) return;
  if (list.length === 1) return dl(list[0]);
  for (const [i, id] of list.entries()) {
    if (i) await new Promise((r) => setTimeout(r, OV_WAIT.exportGap));
    await dl(id);
  }
}

// ---- share, copy and paste

async function shareLink(id) {
  const p = P();
  const r = p && renderOf(p, id);
  if (!r) return;
  let url;
  try {
    const a = await actSend({ op: 'share', kind: 'render', id: r.id, pid: p.id });
    url = a && a.url;
  } catch (e) {
    return toast(errMsg(e));
  }
  if (!url) return;
  // copyText reports a failed copy itself, with the link ready to copy by hand.
  if (typeof window.copyText === 'function') await window.copyText(url, 'Link copied — anyone with it can watch this clip');
  else toast('Share link: ' + url);
}

// The picture to copy: the item's own, a clip's poster.
const copySource = (it) => (it && it.img) || null;

function vCopyImg(id) {
  const it = findAsset(id);
  if (!copySource(it)) return toast('No image to copy');
  toast('Copying images needs ' + platformWord('app'));
}

function ovCopyImage(id) {
  return vCopyImg(id);
}

function ovPasteImage() {
  toast('No image on the clipboard — copy an image first');
}

function base64Blob(b64, type) {
  const bin = atob(String(b64 || ''));
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return new Blob([bytes], { type });
}

// Uploads a pasted picture into the section (an image section, else Assets)
// and the open entity, scaled down first when it is too large.
async function ovUploadPasted(section, base64, mime) {
  const p = P();
  if (!p) return;
  const pid = p.id;
  const cat = CATKEYS.includes(section) ? section : 'other';
  const body = { name: 'Pasted image', category: cat, base64: String(base64 || ''), mime: mime || 'image/png' };
  if (S.eid && S.tab === cat) body.entityId = S.eid;
  try {
    const s = await ovShrinkImage(base64Blob(body.base64, body.mime));
    if (s && s.shrunk) {
      body.base64 = s.base64;
      body.mime = s.type;
    }
  } catch (e) {
    /* sent as it came */
  }
  upPill('Uploading Pasted image', 0);
  try {
    await refUpload(pid, body, (f) => upPill('Uploading Pasted image', f));
  } catch (e) {
    upPill(null);
    return toast(errMsg(e));
  }
  upPill(null);
  await actReload(pid);
  if (S.pid === pid) renderMain();
  toast('Image pasted into the library');
}

// ---- project thumbnail

async function setProjectThumb(id) {
  const p = P();
  const a = p && assetOf(p, id);
  if (!a || !a.img || (a.meta && a.meta.kind === 'video')) return;
  try {
    await actSend({ op: 'thumb', id: p.id, body: { thumbId: a.id }, pid: p.id });
  } catch (e) {
    return toast(errMsg(e));
  }
  p.thumbId = a.id;
  p.thumbUrl = a.tn || a.img;
  toast('"' + a.name + '" is now the project thumbnail');
}

// ---- moving

// Image categories offered as move targets (environments only in game projects).
const moveCats = (p) => CATKEYS.filter((k) => k !== 'envs' || (p && p.kind === 'game'));
// The ids the open move dialog acts on.
let moveIds = [];

function moveMenu(idOrIds) {
  const p = P();
  const ids = idList(idOrIds).filter((id) => p && itemRef(p, id));
  if (!ids.length) return;
  moveIds = ids;
  const one = ids.length === 1 ? findAsset(ids[0], p) : null;
  const title = one ? 'Move “' + (one.name || itemLabel(one, p)) + '” to…' : 'Move ' + ids.length + ' items to…';
  const cats = moveCats(p).map((k) => {
    const on = one && !renderOf(p, one.id) && one.cat === k && !one.eid;
    return html`<button class="${'mvopt' + (on ? ' on' : '')}" onclick="${raw('moveGo(\'category\',' + idArg(k) + ')')}">${ic(CATS[k].icon)}<span>${SECLBL[k] || CATS[k].label}</span></button>`;
  });
  const ents = ENT.flatMap((k) => railOrder(k, entsOf(p, k)).map((e) => ({ k, e })));
  const folders = ents.map(({ k, e }) => {
    const on = one && one.eid === e.id;
    return html`<button class="${'mvopt' + (on ? ' on' : '')}" onclick="${raw('moveGo(\'entityId\',' + idArg(e.id) + ')')}">${ic(CATS[k] ? CATS[k].icon : 'folder')}<span>${e.name}</span></button>`;
  });
  modal(
    html`<h3>${title}</h3><div class="movelist mvcats">${cats}</div>${folders.length ? html`<h4 class="mvhead">Folders</h4><div class="movelist mvents">${folders}</div>` : ''}<div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button></div>`,
    'movedlg',
  );
}

function sceneMenu(id) {
  const p = P();
  const r = p && renderOf(p, id);
  if (!r) return;
  moveIds = [r.id];
  const scenes = railOrder('scenes', entsOf(p, 'scenes')).map(
    (e) => html`<button class="${'mvopt' + (r.eid === e.id ? ' on' : '')}" onclick="${raw('moveGo(\'entityId\',' + idArg(e.id) + ')')}">${ic('film')}<span>${e.name}</span></button>`,
  );
  modal(
    html`<h3>Move clip to scene…</h3><div class="movelist">${scenes}<button class="${'mvopt' + (r.eid ? '' : ' on')}" onclick="moveGo('entityId','')">${ic('film')}<span>No scene</span></button></div><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button></div>`,
    'movedlg',
  );
}

// A target chosen in the move dialogs ('' is no scene / no entity).
function moveGo(field, value) {
  closeModal();
  const ids = moveIds;
  moveIds = [];
  return moveAsset(ids, field === 'category' ? { category: value } : { entityId: value || null });
}

const CLIPS_NOTE = 'Clips live in Video — drop them on a scene';

// Moves assets and clips as the patch says, redraws, reports, then sends the
// calls one after another.
async function moveAsset(idOrIds, patch) {
  const p = P();
  if (!p || !patch) return;
  const pid = p.id;
  const byEnt = Object.prototype.hasOwnProperty.call(patch, 'entityId');
  const target = byEnt && patch.entityId ? ENTKEYS.map((k) => ({ k, e: entsOf(p, k).find((x) => x.id === patch.entityId) })).find((x) => x.e) : null;
  if (byEnt && patch.entityId && !target) return toast('Nothing moved');
  const calls = [];
  let moved = 0;
  let skipped = 0;
  for (const id of idList(idOrIds)) {
    const ref = itemRef(p, id);
    if (!ref) continue;
    const it = ref.it;
    if (ref.kind === 'render') {
      if (!byEnt || (target && target.k !== 'scenes')) {
        skipped += 1;
        continue;
      }
      it.eid = target ? target.e.id : null;
      calls.push({ op: 'patch', kind: 'render', id: it.id, body: { entityId: it.eid }, pid });
      moved += 1;
      continue;
    }
    let cat = it.cat;
    let eid = it.eid;
    if (!byEnt) {
      if (!CATKEYS.includes(patch.category)) continue;
      cat = patch.category;
      eid = null;
    } else if (target) {
      cat = target.k === 'scenes' ? 'stills' : target.k;
      eid = target.e.id;
    } else eid = null;
    const from = listOf(p.assets[it.cat]);
    const at = from.indexOf(it);
    if (at >= 0) from.splice(at, 1);
    it.cat = cat;
    it.eid = eid;
    p.assets[cat].unshift(it);
    calls.push({ op: 'patch', kind: 'asset', id: it.id, body: byEnt ? { entityId: eid } : { category: cat }, pid });
    moved += 1;
  }
  S.sel.clear();
  if (moved) {
    renderHeader();
    renderMain();
  } else applySelMarks();
  const tail = skipped ? ' · clips skipped — drop those on a scene' : '';
  if (!moved) toast(skipped ? CLIPS_NOTE : 'Nothing moved');
  else toast((moved > 1 ? moved + ' items moved' : 'Moved') + tail);
  if (calls.length) await sendInTurn(calls, pid);
}

// The ids a tile drag carries: the whole selection when the tile is part of
// a selection of two or more, else the tile's own.
function dragIds(id) {
  return S.sel.has(id) && S.sel.size >= 2 ? [...S.sel] : [id];
}

function assetDragStart(event, id) {
  const dt = event && event.dataTransfer;
  if (!dt || !id) return;
  const ids = dragIds(String(id));
  dt.setData('text/ov-asset', ids.join('\n'));
  dt.effectAllowed = 'copyMove';
  const tiles = [...document.querySelectorAll('#wall [data-aid], #wall [data-vid]')].filter((el) => ids.includes(el.getAttribute('data-aid') || el.getAttribute('data-vid')));
  for (const t of tiles) t.classList.add('dragging');
  const src = event.target;
  if (src && src.addEventListener) {
    src.addEventListener(
      'dragend',
      () => {
        for (const t of document.querySelectorAll('.tile2.dragging')) t.classList.remove('dragging');
      },
      { once: true },
    );
  }
  if (ids.length > 1 && typeof dt.setDragImage === 'function') {
    const badge = document.createElement('div');
    badge.className = 'dragbadge';
    badge.textContent = ids.length + ' items';
    document.body.appendChild(badge);
    dt.setDragImage(badge, 12, 12);
    setTimeout(() => badge.remove(), 0);
  }
}

// The ids a drop carries.
function droppedIds(event) {
  const dt = event && event.dataTransfer;
  if (!dt) return [];
  return String(dt.getData('text/ov-asset') || '')
    .split(/[\s,]+/)
    .filter(Boolean);
}

function dropOnCat(event, category) {
  if (event && typeof event.preventDefault === 'function') event.preventDefault();
  if (['video', 'usage', 'trash'].includes(category) || !CATKEYS.includes(category)) return;
  const ids = droppedIds(event);
  if (ids.length) return moveAsset(ids, { category });
}

function dropOnEnt(event, entityId) {
  if (event && typeof event.preventDefault === 'function') event.preventDefault();
  const p = P();
  if (!p || !entityId) return;
  if (ENTKEYS.some((k) => groupsOf(p, k).some((g) => g.id === entityId))) {
    return toast('Drop images on an item inside the folder, not the folder itself');
  }
  const ids = droppedIds(event);
  if (ids.length) return moveAsset(ids, { entityId });
}

// ---- back into the composer

// A recorded reference that can still be found with a picture: by id, else by name.
function refStillThere(p, r) {
  const id = r && typeof r === 'object' ? r.id || r.assetId : r;
  const byId = id !== undefined && id !== null ? findAsset(id, p) : null;
  const byName = !byId && r && typeof r === 'object' && r.name ? allAssets(p).find((a) => a.name === r.name && !a.removed) : null;
  const it = byId || byName;
  return it && (it.img || it.tn) && !it.removed ? it : null;
}

function recreateItem(kind, id) {
  const p = P();
  const ref = p && itemRef(p, id);
  if (!ref) return;
  const it = ref.it;
  const section = ref.kind === 'render' ? 'video' : it.cat;
  const text = String((ref.kind === 'render' ? it.prompt : it.note) || '');
  const scrubbed = callOpt('ovScrub', text);
  draft(section, typeof scrubbed === 'string' ? scrubbed : text.trim());
  const recorded = listOf(it.refs);
  if (recorded.length) {
    const list = refsOf(section);
    const found = recorded.map((r) => refStillThere(p, r)).filter(Boolean);
    list.splice(0, list.length, ...found.filter((x, i) => found.indexOf(x) === i).map((x) => refEntry(p, x, 'asset')));
  }
  if (S.view) callOpt('closeViewer');
  goEntity(section, it.eid || null);
  toast('Prompt and settings loaded — press Generate');
}

function refFromViewer(id, section) {
  const p = P();
  const ref = p && itemRef(p, id);
  if (!ref) return;
  const target = ref.kind === 'render' ? 'video' : CATKEYS.includes(section) ? section : 'stills';
  const list = refsOf(target);
  if (!list.some((r) => r.assetId === ref.it.id)) {
    list.push(refEntry(p, ref.it, 'asset'));
    if (target === 'video') callOpt('eligKick', target, ref.it.id);
  }
  if (S.view) callOpt('closeViewer');
  if (S.tab !== target) goSection(target);
  else renderMain();
  focusSoon('pb-prompt');
  toast('Attached as reference');
}

// The clip the viewer shows, when it is a render.
function viewedRender(p) {
  const v = S.view;
  const id = v && typeof v === 'object' ? v.id : v;
  return id ? renderOf(p, id) : null;
}

function extendClip(id) {
  const p = P();
  const r = p && (id ? renderOf(p, id) : viewedRender(p));
  if (!r) return;
  const list = refsOf('video');
  list.splice(0, list.length, { ...refEntry(p, r, 'asset'), name: itemLabel(r, p), kind: 'video' });
  draft('video', 'Continue this shot seamlessly from where it ends: ' + String(r.prompt || ''));
  if (S.view) callOpt('closeViewer');
  if (S.tab !== 'video') goSection('video');
  else renderMain();
  toast('Clip attached as reference — describe how it continues, then Generate');
}

// ---- still capture and references in the viewer

// The viewer player's position, else the view's remembered time.
function viewTime() {
  const el = $('vEl');
  const t = el && Number(el.currentTime);
  if (Number.isFinite(t)) return t;
  const kept = S.view && typeof S.view === 'object' ? Number(S.view.t) : NaN;
  return Number.isFinite(kept) ? kept : 0;
}

async function vStillCap(id) {
  const p = P();
  const ref = p && itemRef(p, id);
  if (!ref) return;
  const pid = p.id;
  const t = Math.max(0, viewTime());
  toast('Capturing the frame…');
  const body = ref.kind === 'render' ? { renderId: ref.it.id, t } : { assetId: ref.it.id, t };
  try {
    await actSend({ op: 'still', kind: ref.kind, id: pid, body, pid });
  } catch (e) {
    return toast('Could not capture that frame — ' + errMsg(e));
  }
  await actReload(pid);
  if (S.pid === pid) renderMain();
  toast('Frame saved to Stills · ' + t.toFixed(1) + 's');
}

function vGoRef(id) {
  const p = P();
  const it = p && findAsset(id, p);
  if (!it || !(it.img || it.video)) return toast('That reference is not in this project any more');
  callOpt('openLight', renderOf(p, it.id) ? 'video' : 'image', it.id);
}
