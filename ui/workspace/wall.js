// The generation workspace page: rail, entity bar, filter bar, the wall (or
// the gallery), the "more" marker, the empty notice, the selection bar and the
// places the composer and the reference panel fill. Also paging and the
// entrance animation.

// Tiles drawn per step of paging.
const WALL_STEP = 30;
// The wall's identity at the last draw and a counter that changes with it:
// the wall's node is keyed by the counter, so only a new identity replays the
// entrance animation.
let wallIdent = '';
let wallGen = 0;
// The range of tiles that popped in by the last paging step.
let wallPop = null;

function itemState(it) {
  if (!it) return '';
  if (it.status) return it.status;
  return it.uploading ? 'up' : it.draft ? 'draft' : it.pending ? (it.qd ? 'qd' : 'run') : it.failed ? 'fail' : it.removed ? 'rm' : 'ok';
}

function wallIdentity(p, list) {
  return [p.id, S.tab, S.eid || '', S.grpId || '', list.map((it) => (it && it.id) + '=' + itemState(it)).join(',')].join('|');
}

// Places whose root shows folder tiles before the items.
const FOLDER_ROOTS = ['characters', 'locations', 'props', 'stills', 'other', 'video'];
const atFolderRoot = () => !S.eid && FOLDER_ROOTS.includes(S.tab);

// How many items the last drawn wall listed: growing asks the marker's own
// draw rather than working the list out again.
let wallListed = 0;

// Grows the wall by one step when the list is longer than what is drawn.
function growWall() {
  const p = P();
  if (!p || S.wview === 'gal') return;
  if (S.wallLim >= wallListed) return;
  const from = S.wallLim;
  wallPop = { from, to: from + WALL_STEP };
  S.wallLim += WALL_STEP;
  if (appendWall(p, from, S.wallLim)) return;
  renderMain();
}

// One paging step drawn straight into the live wall: only the new tiles are
// made and parsed, and the marker's count follows. It applies when the wall
// on screen is the one the last render drew (same identity, its last tile the
// list's item before the step); anything else takes a full render. The patch
// memory sees the change as an outside one, so the next render looks at the
// wall again and finds the tiles it would have drawn.
function appendWall(p, from, to) {
  const wall = $('wall');
  const host = $('main');
  if (!S.snappy || !wall || !host || !host.contains(wall) || wall.getAttribute('data-key') !== 'wall' + wallGen) return false;
  if (S.grpId && atFolderRoot()) return false;
  const list = curItems();
  if (from < 1 || from > list.length || wallIdentity(p, list) !== wallIdent) return false;
  const last = list[from - 1];
  const lastKey = last && last.id && !last.placeholder ? last.id : 'sk' + (from - 1);
  if (nodeKey(wall.lastElementChild) !== lastKey) return false;
  const tile = S.tab === 'video' ? videoTile : imageTile;
  const t = document.createElement('template');
  t.innerHTML = String(html`${list.slice(from, to).map((it, k) => tile(p, it, from + k))}`);
  wall.appendChild(t.content);
  const more = $('wallMore');
  if (more && list.length > to) {
    const n = document.createElement('template');
    n.innerHTML = String(moreMarker(list.length - to));
    more.replaceWith(n.content);
  } else if (more) more.remove();
  host._ovHTML = undefined;
  wallListed = list.length;
  watchWallMore();
  callOpt('mountTileVids');
  callOpt('warmClips');
  return true;
}

function moreMarker(left) {
  return html`<div id="wallMore" class="wallmore">${dots3()}<span>${fmt(left)} more</span></div>`;
}

// Algorithm of the empty wall: the section's icon and its lines.
function emptyWall(p) {
  let line;
  if (S.tab === 'trash') line = 'Trash is empty';
  else if (S.eid) {
    const e = findEnt(p, S.tab, S.eid);
    line = 'No images for ' + (e ? e.name : 'this item') + ' yet';
  } else line = 'Your ' + String(SECLBL[S.tab] || S.tab).toLowerCase() + ' library is empty';
  return html`<div class="wempty" data-key="wempty">${ic(SECICON[S.tab] || 'image')}<b>${line}</b><span>Describe what you want below, attach references, and press Generate.</span></div>`;
}

function selBar() {
  const n = S.sel.size;
  if (n < 2) return '';
  return html`<div class="selbar" id="selBar"><b>${n} selected</b><button onclick="callOpt('dlMany',[...S.sel])">Export</button><button onclick="callOpt('moveMenu',[...S.sel])">Move</button><button onclick="callOpt('trashMany',[...S.sel])">Trash</button><button class="selx" title="Clear selection" onclick="clearSel()">✕</button></div>`;
}

// The wall of the current place: folder tiles, then the first wallLim tiles.
function wallGrid(p, list) {
  const ident = wallIdentity(p, list);
  if (ident !== wallIdent) {
    wallIdent = ident;
    wallGen += 1;
    wallPop = null;
  }
  const folders = atFolderRoot() ? folderTiles(p) : '';
  const shown = S.grpId && atFolderRoot() ? [] : list.slice(0, S.wallLim);
  const tile = S.tab === 'video' ? videoTile : imageTile;
  return html`<div class="wall enter" data-key="${'wall' + wallGen}" id="wall">${folders}${shown.map((it, i) => tile(p, it, i))}</div>`;
}

// A held record may lack lists (a summary, or a record made by another
// area): the workspace fills in empty ones before drawing.
function wsLists(p) {
  p.assets = p.assets && typeof p.assets === 'object' ? p.assets : {};
  p.entities = p.entities && typeof p.entities === 'object' ? p.entities : {};
  p.egroups = p.egroups && typeof p.egroups === 'object' ? p.egroups : {};
  for (const k of CATKEYS) if (!Array.isArray(p.assets[k])) p.assets[k] = [];
  for (const k of ENTKEYS) {
    if (!Array.isArray(p.entities[k])) p.entities[k] = [];
    if (!Array.isArray(p.egroups[k])) p.egroups[k] = [];
  }
  if (!Array.isArray(p.renders)) p.renders = [];
  if (!p.refsBy || typeof p.refsBy !== 'object') p.refsBy = {};
  return p;
}

function viewWorkspace() {
  const p = P();
  if (!p) return '';
  wsLists(p);
  if (p.kind === 'game' && S.tab === 'video') S.tab = 'other';
  if (S.editId && (!S.appMode || S.appMode === 'gen')) {
    const edit = callOpt('editView', p);
    if (edit) return edit;
  }
  if (S.appMode && S.appMode !== 'gen') {
    return html`<div class="ws" data-key="ws">${viewRail(p)}<div class="wscol" id="pageHost" data-runtime="1"></div></div>`;
  }
  const list = curItems();
  wallListed = list.length;
  const gal = S.wview === 'gal';
  const body = [];
  if (gal) body.push(viewGallery(p, list));
  else {
    body.push(wallGrid(p, list));
    if (list.length > S.wallLim && !(S.grpId && atFolderRoot())) body.push(moreMarker(list.length - S.wallLim));
    if (!list.length && !atFolderRoot()) body.push(emptyWall(p));
  }
  const vid = S.tab === 'video';
  return html`<div class="${'ws' + (vid ? ' wsvid' : '') + (gal && S.inspOn !== false ? ' wsinsp' : '')}" data-key="ws">
${viewRail(p)}
<div class="wscol" id="wsCol" onmousedown="wallMarquee(event)">${entBar()}${filterBar()}<div class="wallhost" id="wallHost" ondrop="${raw('dropRefs(event,' + idArg(curScope()) + ')')}">${body}</div>${selBar()}
<div class="comphost" id="compHost" data-runtime="1"></div></div>
${vid && html`<div class="vcolhost" id="vcolHost"><div class="grip gripv" onmousedown="gripStart(event,'vcolw')"></div><div class="vcolbody" id="vcolBody" data-runtime="1"></div></div>`}
<div class="refhost" id="refHost" data-runtime="1"></div>
</div>`;
}

// Selection marks follow S.sel on every tile and row that carries an item id.
function applySelMarks() {
  for (const el of document.querySelectorAll('#main [data-aid], #main [data-vid]')) {
    const id = el.getAttribute('data-aid') || el.getAttribute('data-vid');
    el.classList.toggle('sel', S.sel.has(id));
  }
  const host = $('wsCol');
  const bar = $('selBar');
  if (!host) return;
  if (S.sel.size < 2) {
    if (bar) bar.remove();
  } else {
    const tmp = document.createElement('div');
    tmp.innerHTML = String(selBar());
    if (bar) bar.replaceWith(tmp.firstElementChild);
    else host.insertBefore(tmp.firstElementChild, $('compHost'));
  }
}

// Item ids in the visible order of wall tiles and gallery rows.
function visibleIds() {
  return [...document.querySelectorAll('#wallHost [data-aid], #wallHost [data-vid]')].map((el) => el.getAttribute('data-aid') || el.getAttribute('data-vid'));
}

function clearSel() {
  S.sel.clear();
  applySelMarks();
}

function toggleSel(id) {
  if (S.sel.has(id)) S.sel.delete(id);
  else S.sel.add(id);
  S._anchor = id;
  applySelMarks();
}

// Adds the run between the anchor and the clicked item; with either end out
// of view, only the clicked item (which becomes the anchor).
function rangeSel(id) {
  const ids = visibleIds();
  const a = ids.indexOf(S._anchor);
  const b = ids.indexOf(id);
  if (a < 0 || b < 0) {
    S.sel.add(id);
    S._anchor = id;
  } else {
    for (const x of ids.slice(Math.min(a, b), Math.max(a, b) + 1)) S.sel.add(x);
  }
  applySelMarks();
}

function tileClick(e, id) {
  if (!id) return;
  if (e && e.detail === 2) {
    S.sel.clear();
    applySelMarks();
    const it = findAsset(id);
    callOpt('openLight', it && (it.status || it._render || S.tab === 'video') ? 'video' : 'image', id);
    return;
  }
  if (e && (e.metaKey || e.ctrlKey)) return toggleSel(id);
  if (e && e.shiftKey) return rangeSel(id);
  S.sel.clear();
  S.sel.add(id);
  S._anchor = id;
  applySelMarks();
}

// Presses that do not start a marquee.
const MARQUEE_SKIP = '.tile2, .ftile, button, input, select, textarea, .fbar, #afPanel, .vcolhost, .selbar, .entbar, .grip';
const MARQUEE_MIN = 5;

function wallMarquee(e) {
  if (!e || e.button !== 0) return;
  const t = e.target;
  if (t && t.closest && t.closest(MARQUEE_SKIP)) return;
  if (S.foldSel) {
    S.foldSel = null;
    for (const f of document.querySelectorAll('.ftile.pick')) f.classList.remove('pick');
  }
  const keep = e.metaKey || e.ctrlKey;
  const x0 = e.clientX;
  const y0 = e.clientY;
  const base = new Set(S.sel);
  let box = null;
  const move = (m) => {
    const dx = m.clientX - x0;
    const dy = m.clientY - y0;
    if (!box) {
      if (Math.abs(dx) <= MARQUEE_MIN && Math.abs(dy) <= MARQUEE_MIN) return;
      box = document.createElement('div');
      box.className = 'marquee';
      document.body.appendChild(box);
      if (!keep) {
        S.sel.clear();
        base.clear();
      }
    }
    const r = { l: Math.min(x0, m.clientX), t: Math.min(y0, m.clientY), r: Math.max(x0, m.clientX), b: Math.max(y0, m.clientY) };
    Object.assign(box.style, { left: r.l + 'px', top: r.t + 'px', width: r.r - r.l + 'px', height: r.b - r.t + 'px' });
    for (const el of document.querySelectorAll('#wall [data-aid], #wall [data-vid]')) {
      const id = el.getAttribute('data-aid') || el.getAttribute('data-vid');
      const b = el.getBoundingClientRect();
      const hit = b.left < r.r && b.right > r.l && b.top < r.b && b.bottom > r.t;
      if (hit) S.sel.add(id);
      else if (!keep || !base.has(id)) S.sel.delete(id);
    }
    applySelMarks();
  };
  const up = () => {
    document.removeEventListener('mousemove', move);
    document.removeEventListener('mouseup', up);
    if (box) box.remove();
    else clearSel();
  };
  document.addEventListener('mousemove', move);
  document.addEventListener('mouseup', up);
}
