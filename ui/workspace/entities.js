// Named sub-items: opening an entity, the create, folder, rename, delete,
// filing and picture dialogs, ordering and drag reordering. Every change goes
// through entSend: here it changes the local copy; the bridge replaces it
// with the service call followed by a project reload. Validation, dialogs,
// redraws and messages are shared by both.

function goEntity(nav, id) {
  if (editGuard()) return;
  const tab = nav === 'scenes' ? 'video' : nav;
  S.foldSel = null;
  S.grpId = null;
  S.tab = tab;
  if (CATKEYS.includes(tab)) S.lastImg = tab;
  S.eid = id || null;
  S.refOpen = false;
  S.afOpen = false;
  S.wallLim = WALL_STEP;
  asstFollow();
  renderHeader();
  renderMain();
  toTop();
}

// The change against the local copy; answers { id } for a creation.
async function entSend(call) {
  const p = P();
  if (!p) throw new Error('No project open');
  const ord = () => Math.max(-1, ...ENTKEYS.flatMap((k) => [...entsOf(p, k), ...groupsOf(p, k)].map((e) => e.ord))) + 1;
  if (call.op === 'create') {
    const b = call.body;
    const rec = { id: uid(), name: b.name, cover: null, parent: b.parent || null, ord: ord() };
    (b.group ? p.egroups : p.entities)[b.category].push(rec);
    return { id: rec.id };
  }
  const cat = ENTKEYS.find((k) => findEnt(p, k, call.id));
  if (!cat) throw new Error('Not found');
  const e = findEnt(p, cat, call.id);
  const isGroup = groupsOf(p, cat).includes(e);
  if (call.op === 'delete') {
    const list = isGroup ? p.egroups[cat] : p.entities[cat];
    list.splice(list.indexOf(e), 1);
    if (isGroup) {
      for (const m of p.entities[cat]) if (m.parent === e.id) m.parent = null;
    } else if (cat === 'scenes') {
      for (const r of p.renders) if (r.eid === e.id) r.eid = null;
    } else {
      const gone = new Set();
      for (const a of listOf(p.assets[cat])) {
        if (a.eid !== e.id) continue;
        a.removed = true;
        a.eid = null;
        gone.add(a.id);
      }
      for (const k of ENTKEYS) for (const x of entsOf(p, k)) if (gone.has(x.cover)) x.cover = null;
    }
    return {};
  }
  const b = call.body;
  if ('name' in b) e.name = b.name;
  else if ('cover' in b) e.cover = b.cover;
  else if ('parent' in b) e.parent = b.parent;
  else if ('move' in b || 'before' in b) {
    // The service's order is the ord numbers; reordering renumbers them.
    const all = ENTKEYS.flatMap((k) => [...entsOf(p, k), ...groupsOf(p, k)]).sort((x, y) => x.ord - y.ord);
    all.splice(all.indexOf(e), 1);
    if ('move' in b) {
      // Swaps with the neighbour of the same category in the service's order.
      const same = all.filter((x) => findEnt(p, cat, x.id) === x);
      const k = same.findIndex((x) => x.ord > e.ord);
      const at = k < 0 ? same.length : k;
      const other = b.move === 'up' ? same[at - 1] : same[at];
      if (other) all.splice(all.indexOf(other) + (b.move === 'up' ? 0 : 1), 0, e);
      else all.splice(e.ord, 0, e);
    } else if (b.before) {
      const t = all.find((x) => x.id === b.before);
      all.splice(t ? all.indexOf(t) : all.length, 0, e);
      const tcat = t && ENTKEYS.find((k) => entsOf(p, k).includes(t));
      if (t && tcat && t.parent && !isGroup) e.parent = t.parent;
    } else all.push(e);
    all.forEach((x, i) => (x.ord = i));
  }
  return {};
}

// "Move up" / "Move down" are offered unless the entity is first / last in the service's order.
function entMoveOffered(p, cat, id) {
  const list = [...entsOf(p, cat), ...groupsOf(p, cat)].sort((a, b) => a.ord - b.ord);
  const i = list.findIndex((e) => e.id === id);
  return { up: i > 0, down: i >= 0 && i < list.length - 1 };
}

// Runs a change: on success redraws and toasts `done`; a failure shows `fail(message)`.
async function entDo(call, done, fail) {
  let r;
  try {
    r = await entSend(call);
  } catch (e) {
    toast(fail ? fail(errMsg(e)) : errMsg(e));
    return null;
  }
  renderHeader();
  renderMain();
  if (done) toast(done);
  return r || {};
}

const fieldValue = (id) => {
  const f = $(id);
  return f ? String(f.value || '').trim() : '';
};
const PLACEHOLDER = { characters: 'Protagonist - Joe', locations: 'Int. Home', scenes: 'Scene Name', other: 'Moodboard' };

function newEntity(cat, folderId) {
  const p = P();
  if (!p) return;
  const c = entCat(cat);
  const g = folderId ? groupsOf(p, c).find((x) => x.id === folderId) : null;
  const line =
    c === 'scenes'
      ? 'Give it a name — every clip you render here is filed under it.'
      : c === 'other'
        ? 'Give it a name — a folder inside Assets for organising your media.'
        : 'Give it a name — every image you generate here is filed under it.';
  const go = 'createEntity(' + idArg(c) + ',' + idArg(g ? g.id : '') + ')';
  modal(
    html`<h3>New ${lc(catOne(c))}</h3><p class="s">${g ? 'Filed inside “' + g.name + '”. ' : ''}${line}</p><div class="field"><input id="entName" class="inp" placeholder="${PLACEHOLDER[c] || 'Key'}" ${onEnter(go)}></div><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="${raw(go)}">Create</button></div>`,
  );
  focusSoon('entName');
}

async function createEntity(cat, folderId) {
  const c = entCat(cat);
  const name = fieldValue('entName');
  if (!name) return toast('Name it first');
  const body = { category: c, name };
  if (folderId) body.parent = folderId;
  let r;
  try {
    r = await entSend({ op: 'create', body });
  } catch (e) {
    return toast(errMsg(e));
  }
  closeModal();
  if (folderId) S.grpOpen[folderId] = true;
  goEntity(c === 'scenes' ? 'video' : c, r && r.id);
  toast(catOne(c) + ' created');
}

function newGroup(cat) {
  const ph = cat === 'characters' ? 'Main cast' : cat === 'locations' ? 'Act one' : 'Group name';
  const go = 'createGroup(' + idArg(cat) + ')';
  modal(
    html`<h3>New folder</h3><p class="s">A folder inside ${SECLBL[cat]} — group ${lc(SECLBL[cat])} and open it from the left rail.</p><div class="field"><input id="entName" class="inp" placeholder="${ph}" ${onEnter(go)}></div><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="${raw(go)}">Create</button></div>`,
  );
  focusSoon('entName');
}

async function createGroup(cat) {
  const name = fieldValue('entName');
  if (!name) return toast('Name it first');
  let r;
  try {
    r = await entSend({ op: 'create', body: { category: cat, name, group: true } });
  } catch (e) {
    return toast(errMsg(e));
  }
  closeModal();
  if (r && r.id) S.grpOpen[r.id] = true;
  renderMain();
  toast('Folder created');
}

function grpTgl(id) {
  S.grpOpen[id] = !S.grpOpen[id];
  renderMain();
}

function renameEntity(cat, id) {
  const p = P();
  const e = p && findEnt(p, entCat(cat), id);
  if (!e) return;
  const go = 'doRenameEntity(' + idArg(entCat(cat)) + ',' + idArg(id) + ')';
  modal(
    html`<h3>Rename ${lc(groupsOf(p, entCat(cat)).includes(e) ? 'folder' : catOne(entCat(cat)))}</h3><div class="field"><input id="entName" class="inp" value="${e.name}" ${onEnter(go)}></div><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="${raw(go)}">Save</button></div>`,
  );
  selectSoon('entName');
}

// A refused rename is reported; the reload behind it puts the held name back.
async function doRenameEntity(cat, id) {
  const name = fieldValue('entName');
  closeModal();
  if (!name) return;
  await entDo({ op: 'patch', id, body: { name } });
}

function deleteEntity(cat, id) {
  const p = P();
  const c = entCat(cat);
  const e = p && findEnt(p, c, id);
  if (!e) return;
  const n = entImages(p, c, id).length;
  const line = c === 'scenes' ? 'This removes the scene — its clips stay in Video.' : 'This removes the ' + lc(catOne(c)) + ' and its ' + plural(n, 'image') + ' from the project.';
  modal(
    html`<h3>Delete “${e.name}”?</h3><p class="s">${line}</p><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="danger" onclick="${raw('doDeleteEntity(' + idArg(c) + ',' + idArg(id) + ')')}">Delete</button></div>`,
  );
}

async function doDeleteEntity(cat, id) {
  closeModal();
  const wasOpen = S.eid === id;
  let r;
  try {
    r = await entSend({ op: 'delete', id });
  } catch (e) {
    return toast(errMsg(e));
  }
  if (r && wasOpen) S.eid = null;
  renderHeader();
  renderMain();
  toast('Deleted');
}

function grpDelAsk(cat, id) {
  const p = P();
  const g = p && groupsOf(p, cat).find((x) => x.id === id);
  if (!g) return;
  const n = folderMembers(p, cat, id).length;
  const line = n === 0 ? 'The folder is empty.' : n === 1 ? 'The ' + lc(catOne(cat)) + ' inside stays in the library — only the folder goes.' : 'The ' + n + ' ' + lc(SECLBL[cat]) + ' inside stay in the library — only the folder goes.';
  modal(
    html`<h3>Delete folder “${g.name}”?</h3><p class="s">${line}</p><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="danger" onclick="${raw('grpDelGo(' + idArg(cat) + ',' + idArg(id) + ')')}">Delete</button></div>`,
  );
}

async function grpDelGo(cat, id) {
  closeModal();
  try {
    await entSend({ op: 'delete', id });
  } catch (e) {
    return toast(errMsg(e));
  }
  if (S.grpId === id) S.grpId = null;
  delete S.grpOpen[id];
  renderMain();
  toast('Folder deleted');
}

function grpMoveAsk(cat, id) {
  const p = P();
  const e = p && findEnt(p, cat, id);
  if (!e) return;
  const btn = (gid, name) =>
    html`<button class="${'wide' + ((e.parent || '') === gid ? ' primary' : '')}" onclick="${raw('entSetParent(' + idArg(cat) + ',' + idArg(id) + ',' + idArg(gid) + ')')}">${name}</button>`;
  modal(html`<h3>Move “${e.name}”</h3><div class="movelist">${railOrder(cat, groupsOf(p, cat)).map((g) => btn(g.id, g.name))}${btn('', 'No folder')}</div>`);
}

async function entSetParent(cat, id, folderId) {
  closeModal();
  const r = await entDo({ op: 'patch', id, body: { parent: folderId || null } }, null, (m) => 'Could not move — ' + m);
  if (!r) return;
  if (folderId) S.grpOpen[folderId] = true;
  renderMain();
  toast(folderId ? 'Moved into the folder' : 'Moved out of the folder');
}

function entMove(cat, id, dir) {
  return entDo({ op: 'patch', id, body: { move: dir === 'up' ? 'up' : 'down' } }, null, (m) => 'Could not reorder — ' + m);
}

function entPlaceBefore(cat, id, beforeId) {
  return entDo({ op: 'patch', id, body: { before: beforeId || null } }, null, (m) => 'Could not reorder — ' + m);
}

function pickCover(cat, id) {
  const p = P();
  const c = entCat(cat);
  const e = p && findEnt(p, c, id);
  if (!e) return;
  const imgs = listOf(p.assets[c]).filter((a) => a.eid === id && !a.pending && !a.draft && !a.failed && a.img);
  const q = idArg(c) + ',' + idArg(id);
  const one = CATS[c] ? lc(CATS[c].one) : 'folder';
  const grid = imgs.length
    ? html`<div class="covgrid">${imgs.map((a) => html`<div class="${'covpick' + (e.cover === a.id ? ' on' : '')}" onclick="${raw('setCover(' + q + ',' + idArg(a.id) + ')')}"><img src="${a.tn || a.img}" alt="${a.name}">${e.cover === a.id && html`<span class="chip">Locked</span>`}</div>`)}</div>`
    : html`<p class="s">No images yet — generate some first.</p>`;
  modal(
    html`<h3>Set ${e.name}'s image</h3><p class="s">This is the locked reference used wherever this ${one} appears.</p>${grid}<div class="rowend">${e.cover && html`<button class="ghost" onclick="${raw('setCover(' + q + ',\'\')')}">Clear</button>`}<button class="primary" onclick="closeModal()">Done</button></div>`,
    'wide',
  );
}

async function setCover(cat, id, assetId) {
  const c = entCat(cat);
  try {
    await entSend({ op: 'patch', id, body: { cover: assetId || null } });
  } catch (e) {
    return;
  }
  closeModal();
  renderMain();
  toast(assetId ? 'Image locked as the ' + lc(catOne(c)) + ' reference' : 'Reference cleared');
}

// The system folders of Assets by their index in SYS_FOLDERS; a missing one is created first.
async function openSysFolder(i) {
  const name = SYS_FOLDERS[Number(i)];
  const p = P();
  if (!p || !name) return;
  let f = sysFolder(p, name);
  if (!f) {
    try {
      const r = await entSend({ op: 'create', body: { category: 'other', name } });
      f = { id: r.id };
    } catch (e) {
      return toast(errMsg(e));
    }
  }
  goEntity('other', f.id);
}

// ---- dragging

// A folder tile with a locked picture carries it as a reference linked to the entity.
function entDragStart(ev, cat, id) {
  const p = P();
  const e = p && findEnt(p, cat, id);
  if (!e || !e.cover || !ev.dataTransfer) return;
  ev.dataTransfer.setData('text/ov-asset', e.cover);
  ev.dataTransfer.setData('text/ov-ent', cat + ':' + id);
  ev.dataTransfer.effectAllowed = 'copy';
}

let entDragging = null;
function entReorderStart(ev, cat, id) {
  entDragging = { cat, id };
  if (ev.dataTransfer) {
    ev.dataTransfer.setData('text/ov-ent', cat + ':' + id);
    ev.dataTransfer.effectAllowed = 'move';
  }
}

// What dropping an entity row on a target asks for: a PATCH body, or null for nothing.
// tgtId '' is the category's own row.
function entDropBody(p, srcCat, srcId, tgtCat, tgtId) {
  if (!p || srcCat !== tgtCat || srcId === tgtId) return null;
  const src = findEnt(p, srcCat, srcId);
  if (!src) return null;
  const srcGroup = groupsOf(p, srcCat).includes(src);
  if (!tgtId) return !srcGroup && src.parent ? { parent: null } : null;
  const tgt = findEnt(p, tgtCat, tgtId);
  if (!tgt) return null;
  const tgtGroup = groupsOf(p, tgtCat).includes(tgt);
  if (!srcGroup && tgtGroup) return { parent: tgtId };
  return { before: tgtId };
}

const carriesAsset = (ev) => !!(ev.dataTransfer && [...(ev.dataTransfer.types || [])].includes('text/ov-asset'));

function entReorderOver(ev, cat, id) {
  if (!entDragging && carriesAsset(ev)) {
    // Dragged tiles file into the row's category or entity (tile actions).
    ev.preventDefault();
    if (ev.currentTarget && ev.currentTarget.classList) ev.currentTarget.classList.add('dropfill');
    return;
  }
  if (!entDragging || entDragging.cat !== cat) return;
  ev.preventDefault();
  const row = ev.currentTarget;
  const p = P();
  const tgtGroup = id && groupsOf(p, cat).some((g) => g.id === id);
  const fill = !id || (tgtGroup && !groupsOf(p, cat).some((g) => g.id === entDragging.id));
  if (row && row.classList) {
    row.classList.toggle('dropfill', !!fill);
    row.classList.toggle('dropline', !fill);
  }
}

function entReorderLeave(ev) {
  const row = ev.currentTarget;
  if (row && row.classList) row.classList.remove('dropfill', 'dropline');
}

async function entReorderDrop(ev, cat, id) {
  entReorderLeave(ev);
  if (!entDragging && carriesAsset(ev)) {
    ev.preventDefault();
    if (id) callOpt('dropOnEnt', ev, id);
    else callOpt('dropOnCat', ev, cat === 'scenes' ? 'video' : cat);
    return;
  }
  const tx = ev.dataTransfer && ev.dataTransfer.getData('text/ov-ent');
  const from = tx ? { cat: tx.split(':')[0], id: tx.split(':').slice(1).join(':') } : entDragging;
  entDragging = null;
  if (!from) return;
  ev.preventDefault();
  const body = entDropBody(P(), from.cat, from.id, cat, id);
  if (!body) return;
  await entDo({ op: 'patch', id: from.id, body }, null, (m) => 'Could not reorder — ' + m);
}
