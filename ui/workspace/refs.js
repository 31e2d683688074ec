// Reference lists of the composer scopes (each image section, "video" and
// "edit"), the reference panel above the composer, dragging tiles and files
// onto the composer or the wall, the file picker, and importing files:
// vetting, shrinking large pictures, clip length and poster, the upload with
// its placeholder tile and pill, and the watch over a clip upload whose reply
// did not come in time.

const MB = 1048576;
const UPLOAD_RULES = {
  pictures: { 'image/jpeg': ['jpg', 'jpeg'], 'image/png': ['png'], 'image/webp': ['webp'] },
  clips: { 'video/mp4': ['mp4', 'm4v'], 'video/quicktime': ['mov', 'qt'], 'video/webm': ['webm'] },
  shrinkBytes: 15 * MB,
  shrinkSide: 4096,
  shrinkTo: 2560,
  pictureMax: 80 * MB,
  clipMax: 100 * MB,
  clipLength: 30.5,
  clipsPerScope: 2,
};
const REF_ACCEPT = [...Object.keys(UPLOAD_RULES.pictures), ...Object.keys(UPLOAD_RULES.clips), '.jpg', '.jpeg', '.png', '.webp', '.mp4', '.mov', '.webm'].join(',');
// "Recent" shows this many of the newest items.
const REF_RECENT = 17;
// A clip upload whose reply did not come in time is looked for this many times.
const CLIP_WATCH_CHECKS = 60;
const ELEMENT_CATS = ['characters', 'locations', 'props', 'stills'];

// The scope the composer serves now.
function curScope() {
  if (S.editId) return 'edit';
  return S.tab === 'video' ? 'video' : S.tab;
}

const isClipItem = (it) => !!(it && (it.status || (it.meta && it.meta.kind === 'video') || (it.dur !== undefined && it.dur !== null) || (it.meta && it.meta.dur)));
const clipLength = (it) => {
  const d = it && (it.dur !== undefined && it.dur !== null ? it.dur : it.meta && it.meta.dur);
  return Number.isFinite(Number(d)) && Number(d) > 0 ? Number(d) : null;
};
const isRenderOf = (p, it) => listOf(p && p.renders).includes(it);

// A reference entry for a library item.
function refEntry(p, it, src) {
  const clip = isClipItem(it);
  const e = { id: 'ref' + uid(), assetId: it.id, name: it.name || itemLabel(it, p), cat: isRenderOf(p, it) ? 'video' : it.cat || 'other', img: it.tn || it.img || null, src };
  if (clip) {
    e.kind = 'video';
    const d = clipLength(it);
    if (d) e.dur = d;
  }
  return e;
}

// The scope's list, created empty on first use. Older records may hold bare
// asset ids: they become entries of the items still present.
function refsOf(scope, proj) {
  const p = proj || P();
  if (!p || !scope) return [];
  if (!p.refsBy || typeof p.refsBy !== 'object') p.refsBy = {};
  let list = p.refsBy[scope];
  if (!Array.isArray(list)) list = p.refsBy[scope] = [];
  if (list.some((r) => !r || typeof r !== 'object')) {
    const fixed = list
      .map((r) => {
        if (r && typeof r === 'object') return r;
        const it = findAsset(r, p);
        return it ? refEntry(p, it, 'asset') : null;
      })
      .filter(Boolean);
    list.splice(0, list.length, ...fixed);
  }
  return list;
}

function isRef(scope, assetId) {
  return refsOf(scope).some((r) => r.assetId === String(assetId));
}

// Redraws what shows references: the composer with its strip, the panel and the tiles' chips.
function refsChanged() {
  renderMain();
}

function toggleAssetRef(scope, assetId) {
  const p = P();
  const it = findAsset(assetId, p);
  if (!p || !it || !scope) return;
  const list = refsOf(scope);
  const i = list.findIndex((r) => r.assetId === it.id);
  if (i >= 0) list.splice(i, 1);
  else {
    list.push(refEntry(p, it, 'asset'));
    if (scope === 'video') callOpt('eligKick', scope, it.id);
  }
  refsChanged();
}

function removeRef(scope, entryId) {
  const list = refsOf(scope);
  const i = list.findIndex((r) => r.id === entryId);
  if (i < 0) return;
  list.splice(i, 1);
  refsChanged();
}

function clearRefs(scope) {
  const list = refsOf(scope);
  if (!list.length) return;
  list.splice(0, list.length);
  refsChanged();
}

// ---- the panel

// Whether the panel's next draw plays its pop-in.
let refPopNext = false;

function toggleRefPanel(scope) {
  if (S.refOpen) {
    S.refOpen = false;
  } else {
    S.refOpen = scope || curScope();
    refPopNext = true;
  }
  placeRefPanel();
  const plus = $('pb-plus');
  if (plus) plus.classList.toggle('on', !!S.refOpen);
}

function redrawRefPanel() {
  placeRefPanel();
}
function setRTop(t) {
  S.refTop = ['refs', 'elements', 'gen'].includes(t) ? t : 'refs';
  redrawRefPanel();
}
function setRSub(s) {
  S.refSub = ['recent', 'all', 'images', 'videos'].includes(s) ? s : 'recent';
  redrawRefPanel();
}
function setRElem(c) {
  S.refElem = S.refElem === c || !ELEMENT_CATS.includes(c) ? '' : c;
  redrawRefPanel();
}
function toggleSort() {
  S.refDesc = !S.refDesc;
  redrawRefPanel();
}

const liveItem = (a) => a && a.img && !a.pending && !a.failed && !a.removed && !a.draft && !a.uploading;

// The element's picture for the panel: its locked image when usable, else its first usable image (clips count).
function elementShown(p, cat, id) {
  const e = findEnt(p, cat, id);
  if (!e) return null;
  const imgs = entImages(p, cat, id).filter(liveItem);
  const locked = e.cover ? imgs.find((a) => a.id === e.cover) : null;
  return locked || imgs[0] || null;
}

// The panel's items for the current tabs, newest first unless the order is flipped.
function refItems() {
  const p = P();
  if (!p) return [];
  if (S.refTop === 'elements') {
    const cats = S.refElem ? [S.refElem] : ELEMENT_CATS;
    const out = [];
    for (const c of cats) {
      for (const e of entsOf(p, c)) {
        const pic = elementShown(p, c, e.id);
        if (pic) out.push({ item: pic, name: e.name, el: { cat: c, id: e.id } });
      }
    }
    if (!S.refElem || S.refElem === 'stills') for (const a of listOf(p.assets.stills)) if (liveItem(a)) out.push({ item: a, name: a.name || itemLabel(a, p) });
    return S.refDesc ? out.slice().reverse() : out;
  }
  const pics = allAssets(p).filter(liveItem);
  const clips = listOf(p.renders).filter((r) => r && r.status === 'done' && !r.removed && !r.draft);
  let list = byCreatedDesc([...clips, ...pics]);
  if (S.refTop === 'gen') list = list.filter((it) => it.status || it.gen);
  if (S.refSub === 'images') list = list.filter((it) => !isClipItem(it));
  if (S.refSub === 'videos') list = list.filter(isClipItem);
  if (S.refSub === 'recent') list = list.slice(0, REF_RECENT);
  if (S.refDesc) list = list.slice().reverse();
  return list.map((it) => ({ item: it, name: it.name || itemLabel(it, p) }));
}

function refCell(p, scope, row) {
  const it = row.item;
  const on = isRef(scope, it.id);
  const clip = isClipItem(it);
  const ent = it.eid ? findEnt(p, it.cat, it.eid) : null;
  const locked = !!(ent && ent.cover === it.id);
  const pic = it.tn || it.img;
  const src = clip ? it.video || null : null;
  const hover = clip && src ? raw(' onmouseenter="tileHover(this,true)" onmouseleave="tileHover(this,false)"') : '';
  return html`<div class="${'rcell' + (on ? ' on' : '')}" title="${row.name + (locked ? ' · Locked image' : '')}" data-src="${src}"${hover}
 onclick="${raw('toggleAssetRef(' + idArg(scope) + ',' + idArg(it.id) + ')')}"><div class="rpic">${pic ? html`<img src="${pic}" alt="" loading="lazy">` : src ? html`<video muted preload="metadata" src="${src}"></video>` : ''}${clip && html`<span class="rplay">${ic('play')}</span>`}${on && html`<span class="rtick">${ic('check')}</span>`}</div><span class="rcap">${row.name}</span></div>`;
}

function refPanel(scope) {
  const p = P();
  if (!p) return '';
  const tab = (key, label) => html`<button class="${'rtab' + (S.refTop === key ? ' on' : '')}" onclick="${raw('setRTop(' + idArg(key) + ')')}">${label}</button>`;
  let sub;
  if (S.refTop === 'elements') {
    sub = ELEMENT_CATS.map((c) => html`<button class="${'rsub' + (S.refElem === c ? ' on' : '')}" onclick="${raw('setRElem(' + idArg(c) + ')')}">${ic(CATS[c].icon)}${CATS[c].label}</button>`);
  } else {
    sub = [
      ['recent', 'Recent'],
      ['all', 'All'],
      ['images', 'Images'],
      ['videos', 'Videos'],
    ].map(([k, l]) => html`<button class="${'rsub' + (S.refSub === k ? ' on' : '')}" onclick="${raw('setRSub(' + idArg(k) + ')')}">${l}</button>`);
  }
  const rows = refItems();
  const imp = S.refTop === 'refs' ? html`<div class="rcell rimport" title="Import media" onclick="${raw('pickFiles(' + idArg(scope) + ')')}"><div class="rpic">${ic('cloud')}</div><span class="rcap">Import media</span></div>` : '';
  const grid = rows.length || imp ? html`${imp}${rows.map((r) => refCell(p, scope, r))}` : '';
  const empty = rows.length ? '' : html`<div class="rempty">Nothing here yet. Generate something, or upload your own media.</div>`;
  return html`<div class="${'refpanel' + (refPopNext ? ' pop' : '')}" id="refPanel">
<div class="rtop">${tab('refs', 'Assets')}${tab('elements', 'Elements')}${tab('gen', 'Generations')}<button class="rclose" title="Close" onclick="toggleRefPanel()">${ic('x')}</button></div>
<div class="rsubs">${sub}<button class="rsort" onclick="toggleSort()">${ic('sort')}${S.refDesc ? 'Oldest first' : 'Newest first'}</button></div>
<div class="rgrid">${grid}</div>${empty}</div>`;
}

// Draws the panel into its host when open and puts it in place: 30 px above
// the prompt bar, or at the top right beside the video column.
function placeRefPanel() {
  const host = $('refHost');
  if (!host) return;
  const p = P();
  if (!S.refOpen || !p || S.tab === 'trash') {
    host.innerHTML = '';
    return;
  }
  const keep = host.querySelector('.rgrid');
  const top = keep ? keep.scrollTop : 0;
  host.innerHTML = String(refPanel(S.refOpen));
  refPopNext = false;
  const panel = host.firstElementChild;
  const grid = host.querySelector('.rgrid');
  if (grid) grid.scrollTop = top;
  if (!panel) return;
  const col = $('vcolHost');
  const bar = $('pbBar');
  if (S.refOpen === 'video' && col) {
    const r = col.getBoundingClientRect();
    panel.style.top = Math.max(8, r.top + 8) + 'px';
    panel.style.right = Math.max(8, window.innerWidth - r.left + 8) + 'px';
  } else if (bar) {
    const r = bar.getBoundingClientRect();
    panel.style.bottom = Math.max(8, window.innerHeight - r.top + 30) + 'px';
    panel.style.left = r.left + 'px';
  }
}

// ---- dragging onto the composer and the wall

const dragTypes = (ev) => [...((ev && ev.dataTransfer && ev.dataTransfer.types) || [])];
const carriesTile = (ev) => dragTypes(ev).includes('text/ov-asset');
const carriesFiles = (ev) => dragTypes(ev).includes('Files');

function refDragOver(ev) {
  if (!carriesTile(ev) && !carriesFiles(ev)) return;
  ev.preventDefault();
  if (ev.dataTransfer) ev.dataTransfer.dropEffect = 'copy';
  if (ev.currentTarget && ev.currentTarget.classList) ev.currentTarget.classList.add('refover');
}

function refDragOut(ev) {
  if (ev && ev.currentTarget && ev.currentTarget.classList) ev.currentTarget.classList.remove('refover');
}

// Tiles carry their ids under text/ov-asset (several separated by new lines);
// a folder tile adds text/ov-ent "<category>:<id>".
function dropAssetRef(ev, scope) {
  ev.preventDefault();
  ev.stopPropagation();
  refDragOut(ev);
  const dt = ev.dataTransfer;
  const sc = scope || curScope();
  if (dt && dt.files && dt.files.length) return addFileRefs(dt.files, sc);
  const p = P();
  if (!p || !dt) return;
  const ids = String(dt.getData('text/ov-asset') || '')
    .split(/[\s,]+/)
    .filter(Boolean);
  const entTx = String(dt.getData('text/ov-ent') || '');
  const list = refsOf(sc);
  let added = 0;
  if (entTx && ids.length) {
    const cat = entTx.split(':')[0];
    const id = entTx.split(':').slice(1).join(':');
    const e = findEnt(p, cat, id);
    const pic = e && e.cover ? findAsset(e.cover, p) : null;
    if (e && pic && pic.img && !list.some((r) => r.elId === e.id || r.assetId === pic.id)) {
      list.push({ ...refEntry(p, pic, 'asset'), name: e.name, elId: e.id, elCat: cat });
      added += 1;
      if (sc === 'video') callOpt('eligKick', sc, pic.id);
    }
  } else {
    for (const id of ids) {
      const it = findAsset(id, p);
      if (!it || !(it.img || it.tn) || list.some((r) => r.assetId === it.id)) continue;
      list.push(refEntry(p, it, 'asset'));
      added += 1;
      if (sc === 'video') callOpt('eligKick', sc, it.id);
    }
  }
  if (!added) return;
  toast(added === 1 ? 'Reference added' : added + ' references added');
  refsChanged();
}

function dropRefs(ev, scope) {
  ev.preventDefault();
  ev.stopPropagation();
  if (S.tab === 'trash') return;
  const dt = ev.dataTransfer;
  const files = dt && dt.files;
  if (!files || !files.length) {
    if (carriesTile(ev)) return;
    toast('Drop image or video files to use as references');
    return;
  }
  addFileRefs(files, scope || curScope());
}

// One hidden file field stays in the document, so its change is never lost.
function pickFiles(scope) {
  let inp = $('ovPick');
  if (!inp) {
    inp = document.createElement('input');
    inp.type = 'file';
    inp.id = 'ovPick';
    inp.multiple = true;
    inp.accept = REF_ACCEPT;
    inp.style.display = 'none';
    inp.addEventListener('change', () => {
      const files = [...(inp.files || [])];
      const sc = inp.dataset.scope;
      inp.value = '';
      if (files.length) addFileRefs(files, sc);
    });
    document.body.appendChild(inp);
  }
  let sc = scope || curScope();
  if (sc === 'usage' || S.showUsage) sc = 'stills';
  inp.dataset.scope = sc;
  inp.click();
}

// ---- importing files

const extOf = (name) => {
  const m = /\.([A-Za-z0-9]+)$/.exec(String(name || ''));
  return m ? m[1].toLowerCase() : '';
};
const baseName = (name) => String(name || '').replace(/\.[A-Za-z0-9]+$/, '') || String(name || '');

// "image" or "video" with the media type, from the file's type or, when the system gave none, its extension.
function fileKind(file) {
  const type = String((file && file.type) || '').toLowerCase();
  const ext = extOf(file && file.name);
  for (const [group, kind] of [
    ['pictures', 'image'],
    ['clips', 'video'],
  ]) {
    const table = UPLOAD_RULES[group];
    if (type && table[type]) return { kind, type };
    if (!type) for (const [t, exts] of Object.entries(table)) if (exts.includes(ext)) return { kind, type: t };
  }
  return null;
}

// The first rule a file fails gives its sentence; a clip's count is checked
// before its length, so an unreadable length never slips past the count.
async function vetUpload(file, scope) {
  const name = String((file && file.name) || 'file');
  const k = fileKind(file);
  if (!k) return { ok: false, msg: name + ' — only JPEG, PNG or WebP images and MP4, MOV or WebM video' };
  const size = Number(file.size) || 0;
  if (k.kind === 'image') {
    if (size > UPLOAD_RULES.pictureMax) return { ok: false, msg: name + ' — image is ' + Math.round(size / MB) + ' MB; keep images under 80 MB' };
    return { ok: true, kind: 'image', type: k.type };
  }
  if (size > UPLOAD_RULES.clipMax) return { ok: false, msg: name + ' — video is ' + Math.round(size / MB) + ' MB, the limit is 100 MB' };
  if (refsOf(scope).filter((r) => r.kind === 'video').length >= UPLOAD_RULES.clipsPerScope) {
    return { ok: false, msg: name + ' — up to ' + UPLOAD_RULES.clipsPerScope + ' video references per shot' };
  }
  const d = Number(await videoMeta(file));
  if (Number.isFinite(d) && d > UPLOAD_RULES.clipLength) return { ok: false, msg: name + ' — ' + d.toFixed(1) + ' s is too long, reference video is capped at 30 s' };
  return { ok: true, kind: 'video', type: k.type, dur: Number.isFinite(d) && d > 0 ? d : 0 };
}

// The data of a blob as plain Base64.
function blobBase64(blob) {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => {
      const s = String(r.result || '');
      resolve(s.slice(s.indexOf(',') + 1));
    };
    r.onerror = () => reject(r.error || new Error('the file could not be read'));
    r.readAsDataURL(blob);
  });
}

// A picture that cannot be decoded answers null.
function decodePicture(blob) {
  return new Promise((resolve) => {
    const url = URL.createObjectURL(blob);
    const img = new Image();
    img.onload = () => resolve({ img, w: img.naturalWidth, h: img.naturalHeight, done: () => URL.revokeObjectURL(url) });
    img.onerror = () => {
      URL.revokeObjectURL(url);
      resolve(null);
    };
    img.src = url;
  });
}

// A large picture scaled to at most 2560 px: JPEG at 0.9, or PNG for PNG and
// WebP sources when the PNG still fits 15 MB (so transparency survives).
// Answers { shrunk: false } when it is left as it is or anything fails.
async function ovShrinkImage(blob) {
  try {
    const pic = await decodePicture(blob);
    if (!pic || !pic.w || !pic.h) return { shrunk: false };
    try {
      const side = Math.max(pic.w, pic.h);
      if ((Number(blob.size) || 0) <= UPLOAD_RULES.shrinkBytes && side <= UPLOAD_RULES.shrinkSide) return { shrunk: false, w: pic.w, h: pic.h };
      const f = Math.min(1, UPLOAD_RULES.shrinkTo / side);
      const w = Math.max(1, Math.round(pic.w * f));
      const h = Math.max(1, Math.round(pic.h * f));
      const cv = document.createElement('canvas');
      cv.width = w;
      cv.height = h;
      cv.getContext('2d').drawImage(pic.img, 0, 0, w, h);
      const type = String(blob.type || '').toLowerCase();
      if (type === 'image/png' || type === 'image/webp') {
        const png = cv.toDataURL('image/png');
        const data = png.slice(png.indexOf(',') + 1);
        if (data.length * 0.75 <= UPLOAD_RULES.shrinkBytes) return { shrunk: true, type: 'image/png', base64: data, w, h };
      }
      const jpg = cv.toDataURL('image/jpeg', 0.9);
      return { shrunk: true, type: 'image/jpeg', base64: jpg.slice(jpg.indexOf(',') + 1), w, h };
    } finally {
      pic.done();
    }
  } catch (e) {
    return { shrunk: false };
  }
}

// A clip's length in seconds; not a number when the page cannot read it.
function videoMeta(file) {
  return new Promise((resolve) => {
    let url;
    try {
      url = URL.createObjectURL(file);
    } catch (e) {
      return resolve(NaN);
    }
    const v = document.createElement('video');
    let done = false;
    const end = (d) => {
      if (done) return;
      done = true;
      // Without a source and a load the element stops reading the file.
      v.removeAttribute('src');
      v.load();
      URL.revokeObjectURL(url);
      resolve(d);
    };
    v.muted = true;
    v.preload = 'metadata';
    v.onloadedmetadata = () => end(Number.isFinite(v.duration) ? v.duration : NaN);
    v.onerror = () => end(NaN);
    setTimeout(() => end(NaN), OV_WAIT.mediaProbe);
    v.src = url;
  });
}

// A JPEG still of a clip (plain Base64), or null.
function videoPoster(file) {
  return new Promise((resolve) => {
    let url;
    try {
      url = URL.createObjectURL(file);
    } catch (e) {
      return resolve(null);
    }
    const v = document.createElement('video');
    let done = false;
    let late = null;
    const end = (data) => {
      if (done) return;
      done = true;
      clearTimeout(late);
      // Without a source and a load the element stops reading the file.
      v.removeAttribute('src');
      v.load();
      URL.revokeObjectURL(url);
      resolve(data);
    };
    const grab = () => {
      try {
        const vw = v.videoWidth || 640;
        const vh = v.videoHeight || 360;
        const w = Math.min(640, vw);
        const h = Math.max(1, Math.round((w * vh) / vw));
        const cv = document.createElement('canvas');
        cv.width = w;
        cv.height = h;
        cv.getContext('2d').drawImage(v, 0, 0, w, h);
        const d = cv.toDataURL('image/jpeg', 0.72);
        end(d.slice(d.indexOf(',') + 1));
      } catch (e) {
        end(null);
      }
    };
    v.muted = true;
    v.playsInline = true;
    v.preload = 'auto';
    v.onloadedmetadata = () => {
      const len = Number.isFinite(v.duration) && v.duration > 0 ? v.duration : 2;
      v.currentTime = Math.min(1.2, 0.18 * len) + 0.01;
      late = setTimeout(() => (v.readyState >= 2 ? grab() : end(null)), OV_WAIT.posterSeek);
    };
    v.onseeked = grab;
    v.onerror = () => end(null);
    v.src = url;
  });
}

// The upload itself: the local form files the data in the held record; the bridge sends it to the service.
function refUpload(projectId, body, progress) {
  const p = P();
  if (!p || p.id !== projectId) return Promise.reject(new Error('The project is not open'));
  if (typeof progress === 'function') progress(1);
  const id = 'local' + uid();
  const url = 'data:' + (body.posterBase64 ? 'image/jpeg' : body.mime) + ';base64,' + (body.posterBase64 || body.base64);
  const clip = String(body.mime || '').startsWith('video/');
  const cat = CATKEYS.includes(body.category) ? body.category : 'other';
  p.assets[cat].unshift({ id, cat, eid: body.entityId || null, name: body.name, note: '', refs: [], marks: [], img: url, tn: url, video: clip ? 'data:' + body.mime + ';base64,' + body.base64 : null, meta: { kind: clip ? 'video' : 'image', dur: body.duration || undefined, created: new Date().toISOString() } });
  return Promise.resolve({ id, url });
}

// The upload pill of the bridge, when loaded.
function upPill(label, fraction) {
  const pill = window.ovUpPill;
  if (!pill) return;
  if (label === null) pill.hide();
  else pill.show(label, fraction);
}

// The placeholder tile follows the upload in place: title, ring, and an
// indeterminate ring once everything is sent.
function upPlaceholder(ph, fraction, clip) {
  const all = fraction >= 1;
  ph.prog = Math.round(Math.max(0, Math.min(1, fraction)) * 100);
  ph.upTitle = all ? (clip ? 'Compressing…' : 'Processing…') : 'Importing ' + ph.prog + '%';
  ph.upDone = all;
  for (const el of document.querySelectorAll('#wall [data-aid]')) {
    if (el.getAttribute('data-aid') !== ph.id) continue;
    el.title = ph.upTitle;
    const ring = el.querySelector('.ring');
    if (ring) {
      ring.style.setProperty('--p', String(ph.prog));
      ring.classList.toggle('indet', all);
    }
  }
}

// Removes the placeholder from the held record of its project (reloads carry it over).
function dropPlaceholder(pid, ph) {
  const p = S.projects.find((x) => x.id === pid);
  if (!p || !p.assets) return;
  for (const k of CATKEYS) {
    const i = listOf(p.assets[k]).indexOf(ph);
    if (i >= 0) p.assets[k].splice(i, 1);
  }
}

const namedIds = (p, name) => new Set(allAssets(p).filter((a) => a && a.name === name && !a.uploading).map((a) => a.id));

// A clip whose upload reply did not come in time: the project is looked at
// every few seconds, and only an asset of that name that was not there
// before the upload counts as the clip.
function watchClipUpload(pid, name, ph, before) {
  let checks = 0;
  const tick = async () => {
    checks += 1;
    let found = false;
    try {
      const rec = (await callOpt('ovReloadProject', pid)) || S.projects.find((x) => x.id === pid);
      found = !!rec && [...namedIds(rec, name)].some((id) => !before.has(id));
    } catch (e) {
      found = false;
    }
    if (found || checks >= CLIP_WATCH_CHECKS) {
      dropPlaceholder(pid, ph);
      toast(found ? name + ' is ready' : name + ' — import did not complete, try again');
      if (S.pid === pid) renderMain();
      return;
    }
    setTimeout(tick, OV_WAIT.clipWatch);
  };
  setTimeout(tick, OV_WAIT.clipWatch);
}

function errText2(e) {
  return String((e && e.message) || e || 'upload failed');
}

// Imports files one by one into the scope's list: each is vetted (a refusal
// is one toast and the next file follows), shown as a placeholder tile in the
// target category, prepared, uploaded with progress, and attached.
async function addFileRefs(files, scope) {
  const list = [...(files || [])];
  const p = P();
  if (!p || !list.length) return 0;
  const pid = p.id;
  const held = () => S.projects.find((x) => x.id === pid) || p;
  const sc = scope === 'usage' || S.showUsage ? 'stills' : scope || curScope();
  if (sc === 'trash' || S.tab === 'trash') return 0;
  const cat = CATKEYS.includes(S.tab) && S.tab === sc ? sc : 'other';
  const eid = S.tab === cat && S.eid ? S.eid : null;
  let attached = 0;
  for (const [k, f] of list.entries()) {
    const v = await vetUpload(f, sc);
    if (!v.ok) {
      toast(v.msg);
      continue;
    }
    const clip = v.kind === 'video';
    const label = (list.length > 1 ? k + 1 + '/' + list.length + ' — ' : '') + f.name;
    const name = baseName(f.name);
    const ph = { id: 'up:' + uid(), cat, eid, uploading: true, prog: 0, name: f.name, upTitle: 'Importing 0%', meta: {} };
    held().assets[cat].unshift(ph);
    if (S.pid === pid) renderMain();
    upPill('Preparing ' + label, 0);
    const before = namedIds(held(), name);
    try {
      const body = { name, category: cat, mime: v.type };
      if (eid) body.entityId = eid;
      if (clip) {
        body.base64 = await blobBase64(f);
        body.duration = v.dur;
        const poster = await videoPoster(f);
        if (poster) body.posterBase64 = poster;
      } else {
        const s = await ovShrinkImage(f);
        if (s && s.shrunk) {
          body.base64 = s.base64;
          body.mime = s.type;
          toast(f.name + ' — scaled down before upload');
        } else body.base64 = await blobBase64(f);
      }
      upPill('Uploading ' + label, 0);
      const r = await refUpload(pid, body, (fr) => {
        upPill('Uploading ' + label, fr);
        upPlaceholder(ph, fr, clip);
      });
      dropPlaceholder(pid, ph);
      const e = { id: 'ref' + uid(), assetId: String(r.id), name, cat: 'other', img: r.url || null, src: 'upload' };
      if (clip) {
        e.kind = 'video';
        if (v.dur) e.dur = v.dur;
      }
      refsOf(sc, held()).push(e);
      attached += 1;
    } catch (e) {
      if (clip && e && e.timeout) {
        upPlaceholder(ph, 1, false);
        watchClipUpload(pid, name, ph, before);
      } else {
        dropPlaceholder(pid, ph);
        toast(errText2(e));
      }
    }
    if (S.pid === pid) renderMain();
  }
  upPill(null);
  if (attached) {
    try {
      await callOpt('ovReloadProject', pid);
    } catch (e) {
      /* the references are attached; the wall catches up at the next reload */
    }
    toast(attached + ' reference' + (attached === 1 ? '' : 's') + ' imported');
  }
  if (S.pid === pid) renderMain();
  return attached;
}
