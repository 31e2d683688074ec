// The gallery view (rows with a big inspector), the filter and view bar, the
// tile-size slider and the splitters with their stored sizes.

// View mode and inspector come back from local storage; anything else is ignored.
S.wview = storageGet('localStorage', 'ov_wview') === 'gal' ? 'gal' : 'grid';
S.inspOn = storageGet('localStorage', 'ov_insp') !== '0';

const TILE_MIN = 150;
const TILE_MAX = 430;
const TILE_DEFAULT = 170;

function galRowOf(it) {
  return !it.draft && !!(it.img || it.tn || it.failed || it.pending || it.uploading || it.status === 'rendering' || it.status === 'failed' || (it.status === 'done' && it.video));
}

// Folder rows at a section root (gallery lists the system folders too).
function galFolderRows(p) {
  if (S.eid) return [];
  const row = (key, icon, name, count, openJs) =>
    html`<div class="${'grow gfold' + (S.foldSel === key ? ' pick' : '')}" data-key="${'gf' + key}" title="Double-click to open" onclick="${raw('foldPick(' + idArg(key) + ')')}" ondblclick="${raw(openJs)}">${ic(icon)}<b>${name}</b><span class="gcount">${fmt(count)}</span></div>`;
  if (S.tab === 'other') {
    const rows = ['characters', 'locations', 'props', 'stills'].map((k) => row('c-' + k, CATS[k].icon, SECLBL[k], liveItems(p, k).length, 'goSection(' + idArg(k) + ')'));
    if (p.kind !== 'game') rows.push(row('c-video', 'film', 'Video', liveRenders(p).length, "goSection('video')"));
    for (const f of railOrder('other', entsOf(p, 'other'))) {
      rows.push(row(f.id, 'folder', f.name, listOf(p.assets.other).filter((a) => a.eid === f.id && !a.removed && !a.draft).length, 'goEntity(\'other\',' + idArg(f.id) + ')'));
    }
    return rows;
  }
  if (S.tab === 'video') return railOrder('scenes', entsOf(p, 'scenes')).map((s) => row(s.id, 'film', s.name, liveRenders(p, s.id).length, 'goEntity(\'video\',' + idArg(s.id) + ')'));
  if (['characters', 'locations', 'props', 'stills'].includes(S.tab)) {
    return railOrder(S.tab, entsOf(p, S.tab)).map((e) => row(e.id, CATS[S.tab].icon, e.name, entImages(p, S.tab, e.id).length, 'goEntity(' + idArg(S.tab) + ',' + idArg(e.id) + ')'));
  }
  return [];
}

const isClip = (it) => !!(it && (it.status || it._render || (it.meta && it.meta.kind === 'video')));
const isBusy = (it) => !!(it.pending || it.uploading || it.status === 'rendering');
const isFail = (it) => !!(it.failed || it.status === 'failed');

function galRow(it) {
  const key = isClip(it) && (it.status || it._render) ? html` data-vid="${it.id}"` : html` data-aid="${it.id}"`;
  const q = idArg(it.id);
  const cls = 'grow' + (S.sel.has(it.id) ? ' sel' : '') + (S.galId === it.id ? ' on' : '');
  if (isBusy(it)) {
    const text = it.uploading ? 'Importing… ' + it.name : it.status === 'rendering' ? (it.name === '…' || !it.name ? 'Clip' : it.name) + ' · Generating…' : it.qd ? 'Waiting in queue' : 'Generating…';
    return html`<div class="${cls + ' gbusy'}"${key}><span class="spin"></span><span>${text}</span></div>`;
  }
  if (isFail(it)) {
    return html`<div class="${cls + ' gfail'}"${key} onclick="${raw('callOpt(\'failInfo\',' + idArg(it.status ? 'video' : it.cat) + ',' + q + ')')}"><span class="tbang">!</span><span>Failed — click for why</span></div>`;
  }
  return html`<div class="${cls}"${key} onclick="${raw('galClick(event,' + q + ')')}" ondblclick="${raw('callOpt(\'openLight\',' + idArg(isClip(it) ? 'video' : 'image') + ',' + q + ')')}"><span class="gthumb">${it.tn || it.img ? html`<img loading="lazy" decoding="async" src="${it.tn || it.img}" alt="${it.name}">` : ''}${isClip(it) && html`<span class="tplay">${ic('play')}</span>`}</span><span class="gname">${it.name}</span></div>`;
}

function galClick(e, id) {
  if (e && e.shiftKey) return rangeSel(id);
  if (e && (e.metaKey || e.ctrlKey)) return toggleSel(id);
  S.sel.clear();
  S._anchor = id;
  S.galId = id;
  renderMain();
}

const dateOf = (s) => (s ? String(s).slice(0, 10) : '—');

// The inspector: the chosen row's picture or clip, its name, kind and information list.
function inspector(p, it) {
  if (!it || isBusy(it) || isFail(it) || !(it.img || it.tn || it.video)) return '';
  const clip = isClip(it);
  const m = it.meta || {};
  const q = idArg(it.id);
  const open = 'callOpt(\'openLight\',' + idArg(clip ? 'video' : 'image') + ',' + q + ')';
  const info = [['Item', itemLabel(it, p)]];
  if (clip) {
    info.push(['Model', m.model || it.model || '—'], ['Quality', m.quality || it.res || '—'], ['True size', m.px || '—'], ['Duration', (Number(it.dur || m.dur) || 0) + 's']);
  } else {
    info.push(['Model', m.model || 'Upload'], ['Size', m.px || '—']);
  }
  info.push(['Created', dateOf(m.created)]);
  if (m.by) info.push(['By', m.by]);
  if (it.cost !== null && it.cost !== undefined) info.push(['Cost', baht(it.cost)]);
  const media = clip && it.video
    ? html`<video class="insvid" data-key="${'iv' + it.id}" src="${it.video}" muted loop autoplay playsinline title="Click to pause · double-click to open" onclick="this.paused?this.play():this.pause()" ondblclick="${raw(open)}"></video>`
    : html`<img class="insimg" src="${it.img || it.tn}" alt="${it.name}" title="Double-click to open" ondblclick="${raw(open)}">`;
  return html`<aside class="insp" id="insp" data-key="insp"><div class="grip gripinsp" onmousedown="gripStart(event,'inspw')"></div>${media}<b class="insname">${it.name}</b><span class="inskind">${clip ? 'Video clip' : 'Image'}${m.px ? ' — ' + m.px : ''}</span><div class="tklbl">Information</div><dl class="insinfo">${info.map(([k, v]) => html`<dt>${k}</dt><dd>${v}</dd>`)}</dl><div class="rowend"><button onclick="${raw(open)}">Open</button><button onclick="${raw('callOpt(\'dl\',' + q + ')')}">Export</button></div></aside>`;
}

function viewGallery(p, list) {
  const rows = list.filter(galRowOf);
  const folders = galFolderRows(p);
  const chosen = rows.find((r) => r.id === S.galId) || rows.find((r) => !isBusy(r) && !isFail(r));
  const body = rows.length || folders.length ? html`${folders}${rows.map(galRow)}` : html`<div class="gempty">Nothing to preview here yet.</div>`;
  return html`<div class="gal" data-key="gal"><div class="glist" id="galList">${body}</div>${S.inspOn !== false && inspector(p, chosen)}</div>`;
}

// ---- filter and view bar

function filterBar() {
  const gal = S.wview === 'gal';
  const tw = currentTileW();
  const fill = ((tw - TILE_MIN) / (TILE_MAX - TILE_MIN)) * 100;
  const size = gal
    ? html`<button class="${'fbtn' + (S.inspOn !== false ? ' on' : '')}" title="Inspector" onclick="toggleInsp()">${ic('info')}</button>`
    : html`<div class="tsize" id="tileSize" title="Thumbnail size" onmousedown="tileSizeStart(event)"><i style="${'width:' + fill.toFixed(1) + '%'}"></i></div>`;
  const panel =
    S.afOpen &&
    html`<div class="afpanel" id="afPanel"><div class="tklbl">Marker colour</div><div class="afcols"><button class="${'afall' + (!S.markF ? ' on' : '')}" onclick="setMarkF('')">All</button>${Object.entries(MARKC).map(
      ([k, c]) => html`<button class="${'afdot' + (S.markF === k ? ' on' : '')}" style="${'background:' + c}" title="${'Show only ' + k + '-marked'}" onclick="${raw('setMarkF(' + idArg(k) + ')')}"></button>`,
    )}</div><div class="tklbl">Order</div><button class="afo" onclick="flipOrder()">${S.wallOld ? 'Oldest first — flip' : 'Newest first — flip'}</button></div>`;
  return html`<div class="fbar" data-key="fbar">${size}<button class="${'fbtn' + (!gal ? ' on' : '')}" title="Thumbnails" onclick="setWView('grid')">${ic('grid')}</button><button class="${'fbtn' + (gal ? ' on' : '')}" title="Preview — list with a big view and details" onclick="setWView('gal')">${ic('rows')}</button><button class="${'fbtn fbf' + (S.afOpen ? ' on' : '')}" id="afBtn" onclick="toggleAf()">Filter${S.markF ? ' · 1' : ''}</button>${panel}</div>`;
}

function setWView(mode) {
  S.wview = mode === 'gal' ? 'gal' : 'grid';
  storageSet('localStorage', 'ov_wview', S.wview);
  renderMain();
}

function toggleInsp() {
  S.inspOn = S.inspOn === false;
  storageSet('localStorage', 'ov_insp', S.inspOn ? '1' : '0');
  renderMain();
}

function toggleAf() {
  S.afOpen = !S.afOpen;
  renderMain();
}

// Picking the active colour again clears the filter.
function setMarkF(color) {
  S.markF = color && S.markF !== color ? color : null;
  S.wallLim = WALL_STEP;
  renderMain();
}

function flipOrder() {
  S.wallOld = !S.wallOld;
  renderMain();
}

// ---- tile size and splitters

function currentTileW() {
  const v = parseFloat(storageGet('localStorage', 'ov_tilew'));
  return Number.isFinite(v) ? Math.min(TILE_MAX, Math.max(TILE_MIN, Math.round(v))) : TILE_DEFAULT;
}

// The slider maps the pointer across its track onto 150–430 px while dragging.
function tileWidthAt(x, left, width) {
  const f = width > 0 ? Math.min(1, Math.max(0, (x - left) / width)) : 0;
  return Math.round(TILE_MIN + f * (TILE_MAX - TILE_MIN));
}

function tileSizeStart(e) {
  const track = e.currentTarget;
  if (!track) return;
  e.preventDefault();
  const box = track.getBoundingClientRect();
  let w = currentTileW();
  const set = (x) => {
    w = tileWidthAt(x, box.left, box.width);
    document.documentElement.style.setProperty('--tilew', w + 'px');
    const fill = track.firstElementChild;
    if (fill) fill.style.width = (((w - TILE_MIN) / (TILE_MAX - TILE_MIN)) * 100).toFixed(1) + '%';
  };
  set(e.clientX);
  const move = (m) => set(m.clientX);
  const up = () => {
    document.removeEventListener('mousemove', move);
    document.removeEventListener('mouseup', up);
    storageSet('localStorage', 'ov_tilew', String(w));
  };
  document.addEventListener('mousemove', move);
  document.addEventListener('mouseup', up);
}

// Splitters: key → limits, default and the sign of the pointer's travel.
const GRIPS = {
  railw: { min: 148, max: 320, dflt: 212, dir: 1, axis: 'x' },
  vcolw: { min: 280, max: 560, dflt: 372, dir: -1, axis: 'x' },
  dockw: { min: 300, max: 600, dflt: 430, dir: -1, axis: 'x' },
  comph: { min: 84, max: 380, dflt: 120, dir: -1, axis: 'y' },
  inspw: { min: 280, max: 540, dflt: 334, dir: -1, axis: 'x' },
};

// The stored size of a splitter, else its default.
function gripStored(key) {
  const g = GRIPS[key];
  const v = parseFloat(storageGet('localStorage', 'ov_' + key));
  return Number.isFinite(v) && v > 0 ? v : g.dflt;
}

// The size after the pointer travelled `delta` pixels along the splitter's axis.
function gripValue(key, start, delta) {
  const g = GRIPS[key];
  return Math.round(Math.min(g.max, Math.max(g.min, start + delta * g.dir)));
}

function gripStart(e, key) {
  const g = GRIPS[key];
  if (!g || !e) return;
  e.preventDefault();
  e.stopPropagation();
  const start = gripStored(key);
  const from = g.axis === 'x' ? e.clientX : e.clientY;
  let v = start;
  document.body.classList.add('gripping');
  const move = (m) => {
    v = gripValue(key, start, (g.axis === 'x' ? m.clientX : m.clientY) - from);
    document.documentElement.style.setProperty('--' + key, v + 'px');
  };
  const up = () => {
    document.removeEventListener('mousemove', move);
    document.removeEventListener('mouseup', up);
    document.body.classList.remove('gripping');
    storageSet('localStorage', 'ov_' + key, v + 'px');
  };
  document.addEventListener('mousemove', move);
  document.addEventListener('mouseup', up);
}
