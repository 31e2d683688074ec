// The rail (the library's navigation column), the folder tiles at section
// roots and the entity bar above the wall of an open entity.

const plural = (n, one, many) => fmt(n) + ' ' + (n === 1 ? one : many || one + 's');
const lc = (s) => String(s || '').toLowerCase();
// The singular used in dialogs and messages for a category.
function catOne(cat) {
  if (cat === 'video' || cat === 'scenes') return 'Scene';
  if (cat === 'other') return 'Folder';
  return (CATS[cat] && CATS[cat].one) || 'Item';
}
// Rail and folder-tile order: newest first for the named categories, the
// service's order for Assets folders and scenes.
const NEWEST_FIRST = ['characters', 'locations', 'props', 'envs', 'stills'];
function railOrder(cat, list) {
  const l = list.slice();
  return NEWEST_FIRST.includes(cat) ? l.sort((a, b) => b.ord - a.ord) : l.sort((a, b) => a.ord - b.ord);
}
const liveRenders = (p, eid) => listOf(p.renders).filter((r) => !r.draft && !r.removed && (eid === undefined || r.eid === eid));
const liveItems = (p, cat) => listOf(p.assets[cat]).filter((a) => a && a.id && !a.removed && !a.draft && !a.pending && !a.failed);

// One rail row. `attrs` are markup attributes (handlers built with ids only).
function railRow(o) {
  return html`<div class="${'rrow' + (o.on ? ' on' : '') + (o.cls ? ' ' + o.cls : '')}" data-key="${o.key}" title="${o.title || null}"${o.attrs || ''}>${o.icon && ic(o.icon)}<span class="rname">${o.name}</span>${o.isNew && html`<i class="newdot"></i>`}${o.count !== undefined && html`<span class="rcount">${fmt(o.count)}</span>`}</div>`;
}

const onClick = (js) => html` onclick="${raw(js)}"`;
const entDragAttrs = (cat, id) =>
  html` draggable="true" ondragstart="${raw('entReorderStart(event,' + idArg(cat) + ',' + idArg(id) + ')')}" ondragover="${raw('entReorderOver(event,' + idArg(cat) + ',' + idArg(id) + ')')}" ondragleave="entReorderLeave(event)" ondrop="${raw('entReorderDrop(event,' + idArg(cat) + ',' + idArg(id) + ')')}"`;

// The entity rows of an open category: folders and loose entities, newest first.
function entRows(p, cat) {
  const nav = cat === 'scenes' ? 'video' : cat;
  const rows = [];
  const entRow = (e, depth) =>
    railRow({
      key: 'e' + e.id,
      cls: 'rent d' + depth,
      name: e.name,
      on: S.eid === e.id,
      isNew: nav !== 'video' && ovEntNew(nav, e.id),
      count: nav === 'video' ? liveRenders(p, e.id).length : entImages(p, cat, e.id).length,
      title: e.name + ' — drag to reorder',
      attrs: html`${onClick('goEntity(' + idArg(nav) + ',' + idArg(e.id) + ')')}${entDragAttrs(cat, e.id)}`,
    });
  const groups = groupsOf(p, cat);
  const loose = entsOf(p, cat).filter((e) => !e.parent || !groups.some((g) => g.id === e.parent));
  for (const x of railOrder(cat, [...groups.map((g) => ({ ...g, _g: true })), ...loose])) {
    if (!x._g) {
      rows.push(entRow(x, 1));
      continue;
    }
    const open = !!S.grpOpen[x.id];
    const members = folderMembers(p, cat, x.id);
    rows.push(
      railRow({
        key: 'g' + x.id,
        cls: 'rgrp d1',
        icon: 'folder',
        name: html`${x.name}<span class="${'chev' + (open ? ' open' : '')}">${ic('chevron')}</span>`,
        isNew: members.some((m) => ovEntNew(nav, m.id)),
        count: members.reduce((n, m) => n + entImages(p, cat, m.id).length, 0),
        title: x.name + ' — a folder of ' + lc(SECLBL[nav]) + '; right-click for options',
        attrs: html`${onClick('grpTgl(' + idArg(x.id) + ')')}${entDragAttrs(cat, x.id)}`,
      }),
    );
    if (open) {
      for (const m of members) rows.push(entRow(m, 2));
      if (!members.length) rows.push(railRow({ key: 'gn' + x.id, cls: 'rnew d2', name: 'New ' + lc(catOne(cat)), attrs: onClick('newEntity(' + idArg(cat) + ',' + idArg(x.id) + ')') }));
    }
  }
  if (!rows.length) rows.push(railRow({ key: 'n' + cat, cls: 'rnew d1', name: 'New ' + lc(catOne(cat)), attrs: onClick('newEntity(' + idArg(cat) + ',\'\')') }));
  return rows;
}

// The Assets folder rows (system folders left out), in the service's order.
function assetFolderRows(p) {
  return railOrder('other', entsOf(p, 'other').filter((e) => !SYS_FOLDERS.includes(e.name))).map((e) =>
    railRow({
      key: 'e' + e.id,
      cls: 'rent d1',
      icon: 'folder',
      name: e.name,
      on: S.eid === e.id,
      count: listOf(p.assets.other).filter((a) => a.eid === e.id && !a.removed && !a.draft).length,
      title: e.name + ' — drag to reorder',
      attrs: html`${onClick('goEntity(\'other\',' + idArg(e.id) + ')')}${entDragAttrs('other', e.id)}`,
    }),
  );
}

// A row that opens a system folder of Assets, creating it first when missing.
function sysRow(p, name, title, icon) {
  const f = sysFolder(p, name);
  return railRow({
    key: 'sys' + name,
    icon,
    name,
    title,
    on: !!(f && S.tab === 'other' && S.eid === f.id),
    count: f ? listOf(p.assets.other).filter((a) => a.eid === f.id && !a.removed && !a.draft).length : 0,
    attrs: onClick('openSysFolder(' + idArg(SYS_FOLDERS.indexOf(name)) + ')'),
  });
}

function catRowAttrs(nav) {
  const cat = entCat(nav);
  return html`${onClick('goSection(' + idArg(nav) + ')')} ondragover="${raw('entReorderOver(event,' + idArg(cat) + ',\'\')')}" ondragleave="entReorderLeave(event)" ondrop="${raw('entReorderDrop(event,' + idArg(cat) + ',\'\')')}"`;
}

function viewRail(p) {
  const game = p.kind === 'game';
  const rows = [];
  const total = allAssets(p).filter((a) => a && a.id && !a.removed && !a.draft && !a.pending && !a.failed).length;
  rows.push(railRow({ key: 'r-other', icon: 'folder', name: 'Assets', title: 'Assets — the whole library', on: S.tab === 'other' && !S.eid, isNew: CATKEYS.some((k) => ovCatNew(k)), count: total, attrs: catRowAttrs('other') }));
  if (S.tab === 'other') rows.push(...assetFolderRows(p));
  for (const k of ['characters', 'locations', 'props', ...(game ? ['envs'] : []), 'stills']) {
    rows.push(railRow({ key: 'r-' + k, icon: CATS[k].icon, name: SECLBL[k], on: S.tab === k && !S.eid, isNew: ovCatNew(k), count: entsOf(p, k).length, attrs: catRowAttrs(k) }));
    if (S.tab === k) rows.push(...entRows(p, k));
  }
  rows.push(sysRow(p, 'Style', "Reference images that define the project's look", 'sparkle'));
  if (!game) {
    rows.push(sysRow(p, 'Storyboard', 'Exported storyboard sheets — right-click one for the wizard', 'layers'));
    const gf = sysFolder(p, 'Generated Frames');
    const sb = sysFolder(p, 'Storyboard');
    if (gf && S.tab === 'other' && (S.eid === gf.id || (sb && S.eid === sb.id))) rows.push(sysRow(p, 'Generated Frames', 'Every storyboard frame generated in this project', 'frame'));
    rows.push(sysRow(p, 'Stage Blocking', 'Frames captured on the Stage', 'target'));
    rows.push(railRow({ key: 'r-video', icon: 'film', name: 'Video', on: S.tab === 'video' && !S.eid, isNew: ovCatNew('video'), count: liveRenders(p).length, attrs: catRowAttrs('video') }));
    if (S.tab === 'video') {
      const scenes = railOrder('scenes', entsOf(p, 'scenes'));
      for (const s of scenes) {
        rows.push(
          railRow({
            key: 'e' + s.id,
            cls: 'rent d1',
            name: s.name,
            on: S.eid === s.id,
            count: liveRenders(p, s.id).length,
            title: s.name + ' — drag to reorder',
            attrs: html`${onClick('goEntity(\'video\',' + idArg(s.id) + ')')}${entDragAttrs('scenes', s.id)}`,
          }),
        );
      }
      if (!scenes.length) rows.push(railRow({ key: 'n-scenes', cls: 'rnew d1', name: 'New scene', attrs: onClick("newEntity('scenes','')") }));
    }
  }
  const gone = allAssets(p).filter((a) => a && a.removed).length + listOf(p.renders).filter((r) => r.removed && !r.draft).length;
  rows.push(railRow({ key: 'r-trash', icon: 'trash', name: 'Trash', title: 'Removed items — restore them any time', on: S.tab === 'trash', count: gone, attrs: onClick("goSection('trash')") }));
  return html`<aside class="rail" id="rail" data-key="${'rail' + p.id}"><div class="rcap">Asset library</div>${rows}<div class="grip griprail" onmousedown="gripStart(event,'railw')"></div></aside>`;
}

// ---- folder tiles at section roots

function ftile(o) {
  return html`<div class="${'ftile' + (S.foldSel === o.key ? ' pick' : '') + (o.cls ? ' ' + o.cls : '')}" data-key="${'f' + o.key}" title="${o.title || 'Double-click to open'}"${o.attrs || ''}><div class="pad"></div>${o.img ? html`<img class="timg" loading="lazy" decoding="async" src="${o.img}" alt="${o.name}">` : ''}<div class="fbody">${o.icon && ic(o.icon)}<b>${o.name}</b><span>${o.sub}</span></div></div>`;
}
const pickAttrs = (key, openJs) => html` onclick="${raw('foldPick(' + idArg(key) + ')')}" ondblclick="${raw(openJs)}"`;

function foldPick(key) {
  S.foldSel = key || null;
  for (const f of document.querySelectorAll('.ftile')) f.classList.toggle('pick', f.getAttribute('data-key') === 'f' + key);
}

// Entity-holding category root: folders and loose entities, newest first.
function entFolders(cat) {
  const p = P();
  if (!p) return '';
  if (S.grpId) return openFolderTiles(p, cat, S.grpId);
  const groups = groupsOf(p, cat);
  const loose = entsOf(p, cat).filter((e) => !e.parent || !groups.some((g) => g.id === e.parent));
  const all = railOrder(cat, [...groups.map((g) => ({ ...g, _g: true })), ...loose]);
  if (!all.length) return ftile({ key: 'new', cls: 'fnew', icon: 'plus', name: 'New ' + lc(catOne(cat)), sub: 'Each one is a folder', title: 'New ' + lc(catOne(cat)), attrs: onClick('newEntity(' + idArg(cat) + ',\'\')') });
  return all.map((x) => (x._g ? groupTile(p, cat, x) : entTile(p, cat, x)));
}

function entTile(p, cat, e) {
  const pic = e.cover ? findAsset(e.cover, p) : null;
  const drag = pic ? html` draggable="true" ondragstart="${raw('entDragStart(event,' + idArg(cat) + ',' + idArg(e.id) + ')')}"` : '';
  return ftile({ key: e.id, icon: CATS[cat] && CATS[cat].icon, name: e.name, img: pic && (pic.tn || pic.img), sub: plural(entImages(p, cat, e.id).length, 'image'), attrs: html`${pickAttrs(e.id, 'goEntity(' + idArg(cat) + ',' + idArg(e.id) + ')')}${drag}${dropFolderAttrs()}` });
}

function groupTile(p, cat, g) {
  const n = folderMembers(p, cat, g.id).length;
  return ftile({ key: g.id, cls: 'fgrp', icon: 'folder', name: g.name, sub: fmt(n) + ' ' + (n === 1 ? lc(catOne(cat)) : lc(SECLBL[cat])), attrs: html`${pickAttrs(g.id, 'grpOpenWall(' + idArg(g.id) + ')')}${dropFolderAttrs(true)}` });
}

// A folder opened in place: back tile, member tiles and a "New" tile.
function openFolderTiles(p, cat, gid) {
  const g = groupsOf(p, cat).find((x) => x.id === gid);
  if (!g) {
    S.grpId = null;
    return entFolders(cat);
  }
  const back = ftile({ key: 'back', cls: 'fback', icon: 'folder', name: g.name, sub: 'Back to all', title: 'Back to all ' + lc(SECLBL[cat]), attrs: onClick('grpOpenWall(\'\')') });
  const members = folderMembers(p, cat, gid).map((e) => entTile(p, cat, e));
  const add = ftile({ key: 'newin', cls: 'fnew', icon: 'plus', name: 'New ' + lc(catOne(cat)), sub: 'Inside ' + g.name, title: 'New ' + lc(catOne(cat)), attrs: onClick('newEntity(' + idArg(cat) + ',' + idArg(gid) + ')') });
  return [back, ...members, add];
}

function grpOpenWall(gid) {
  S.grpId = gid || null;
  S.foldSel = null;
  renderMain();
}

// Dropping image tiles onto a folder itself is refused with a hint.
function dropFolderAttrs(isGroup) {
  return isGroup ? html` ondragover="event.preventDefault()" ondrop="event.preventDefault();toast('Drop images on an item inside the folder, not the folder itself')"` : '';
}

// Assets root: the other sections, then the Assets folders without the system folders.
function assetFolders(project) {
  const p = project || P();
  if (!p) return '';
  const tiles = ['characters', 'locations', 'props', 'stills'].map((k) =>
    ftile({ key: 'c-' + k, icon: CATS[k].icon, name: SECLBL[k], sub: plural(liveItems(p, k).length, 'item'), attrs: pickAttrs('c-' + k, 'goSection(' + idArg(k) + ')') }),
  );
  if (p.kind !== 'game') tiles.push(ftile({ key: 'c-video', icon: 'film', name: 'Video', sub: plural(liveRenders(p).length, 'clip'), attrs: pickAttrs('c-video', "goSection('video')") }));
  const folders = railOrder('other', entsOf(p, 'other'));
  for (const f of folders.filter((x) => !SYS_FOLDERS.includes(x.name))) {
    tiles.push(ftile({ key: f.id, icon: 'folder', name: f.name, sub: plural(listOf(p.assets.other).filter((a) => a.eid === f.id && !a.removed && !a.draft).length, 'item'), attrs: pickAttrs(f.id, 'goEntity(\'other\',' + idArg(f.id) + ')') }));
  }
  if (!folders.length) tiles.push(ftile({ key: 'newf', cls: 'fnew', icon: 'plus', name: 'New folder', sub: 'Organise imports', title: 'A folder inside Assets — organise imports your way', attrs: onClick("newEntity('other','')") }));
  return tiles;
}

// Video root: one tile per scene with the poster of its first clip that has one.
function sceneFolders() {
  const p = P();
  if (!p) return '';
  const scenes = railOrder('scenes', entsOf(p, 'scenes'));
  if (!scenes.length) return ftile({ key: 'news', cls: 'fnew', icon: 'plus', name: 'New scene', sub: 'Clips file into scenes', title: 'New scene', attrs: onClick("newEntity('scenes','')") });
  return scenes.map((s) => {
    const clips = liveRenders(p, s.id);
    const poster = clips.find((r) => r.tn || r.img);
    return ftile({ key: s.id, icon: 'film', name: s.name, img: poster && (poster.tn || poster.img), sub: plural(clips.length, 'clip'), attrs: pickAttrs(s.id, 'goEntity(\'video\',' + idArg(s.id) + ')') });
  });
}

function folderTiles(p) {
  if (S.tab === 'other') return assetFolders(p);
  if (S.tab === 'video') return sceneFolders();
  return entFolders(S.tab);
}

// ---- the entity bar

function entBar() {
  const p = P();
  if (!p || !S.eid || S.tab === 'envs' || S.tab === 'other' || S.tab === 'trash') return '';
  const cat = entCat(S.tab);
  const e = findEnt(p, cat, S.eid);
  if (!e) return '';
  const q = idArg(cat) + ',' + idArg(e.id);
  if (cat === 'scenes') {
    const n = listOf(p.renders).filter((r) => r.eid === e.id && !r.draft).length;
    return html`<div class="entbar" data-key="${'eb' + e.id}"><b class="ebname" title="Rename" onclick="${raw('renameEntity(' + q + ')')}">${e.name}</b><span class="ebsub">Scene · ${plural(n, 'clip')}</span><span class="ebgap"></span><button onclick="${raw('renameEntity(' + q + ')')}">Rename</button><button onclick="${raw('deleteEntity(' + q + ')')}">Delete</button><button onclick="goSection('video')">All video</button></div>`;
  }
  const pic = e.cover ? findAsset(e.cover, p) : null;
  const n = listOf(p.assets[cat]).filter((a) => a.eid === e.id && !a.pending && !a.draft).length;
  return html`<div class="entbar" data-key="${'eb' + e.id}"><div class="ebpic" title="Set image" onclick="${raw('pickCover(' + q + ')')}">${pic ? html`<img src="${pic.tn || pic.img}" alt="${e.name}">${ic(CATS[cat].icon)}` : html`<span>Set image</span>`}</div><b class="ebname" title="Rename" onclick="${raw('renameEntity(' + q + ')')}">${e.name}</b><span class="ebsub">${catOne(cat)} · ${plural(n, 'image')}${pic ? ' · Reference locked' : ' · No reference image yet'}</span><span class="ebgap"></span><button onclick="${raw('pickCover(' + q + ')')}">Set image</button><button onclick="${raw('renameEntity(' + q + ')')}">Rename</button><button onclick="${raw('deleteEntity(' + q + ')')}">Delete</button><button onclick="${raw('goSection(' + idArg(S.tab) + ')')}">All ${lc(SECLBL[S.tab])}</button></div>`;
}
