// Brush edit: the wall gives way to a paint stage showing one picture; the
// person paints over what should change and describes it in the prompt bar
// (its edit form). The service gets the picture with the painted layer laid
// over it and files the result next to the original. The mask lives only in
// memory. `editSend` posts the edit: here it files a local copy; the bridge
// replaces it with the service call.

const ED_INK = '#ff3bbe';
const ED_SEND_ALPHA = 0.55; // the painted layer's opacity in the picture sent
const ED_MAX_SIDE = 2560; // the sent picture's longer side at most
const ED_JPEG_QUALITY = 0.92;
const ED_BRUSH = { min: 10, max: 160, dflt: 46 };
const ED_SIZE_UNKNOWN = { w: 1024, h: 576 };
const ED_INK_PROBE = 64; // the ink test's copy is this many pixels a side
const ED_INK_ALPHA = 8; // an alpha above this is ink

// The open edit, or null: { id, img, url, W, H, mask, brush, mode, busy, prevChat, draw, last, cv, rect }.
let ED = null;

// A picture element loaded from `src`; `cors` asks for anonymous cross-origin access.
function edImage(src, cors) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    if (cors) img.crossOrigin = 'anonymous';
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('Could not load the image'));
    img.src = src;
  });
}

// The picture from a local object URL (readable back from a canvas whatever
// the media's origin), else loaded with anonymous cross-origin access; null
// when neither works.
async function edLoadPicture(src) {
  let url = null;
  try {
    const r = await fetch(src);
    if (!r.ok) throw new Error(String(r.status));
    url = URL.createObjectURL(await r.blob());
    return { img: await edImage(url, false), url };
  } catch {
    if (url) URL.revokeObjectURL(url);
  }
  try {
    return { img: await edImage(src, true), url: null };
  } catch {
    return null;
  }
}

async function editOpen(id) {
  const p = P();
  const it = findAsset(id, p);
  if (!p || !it || !it.img || isClipItem(it) || isRenderOf(p, it)) {
    toast('Open an image to edit it');
    return false;
  }
  const got = await edLoadPicture(it.img);
  if (!got) {
    toast('Could not load the image');
    return false;
  }
  callOpt('closeViewer');
  const W = got.img.naturalWidth || ED_SIZE_UNKNOWN.w;
  const H = got.img.naturalHeight || ED_SIZE_UNKNOWN.h;
  const mask = document.createElement('canvas');
  mask.width = W;
  mask.height = H;
  if (ED && ED.url) URL.revokeObjectURL(ED.url);
  ED = { id: it.id, img: got.img, url: got.url, W, H, mask, brush: ED_BRUSH.dflt, mode: 'brush', busy: false, prevChat: S.chatTab, draw: false, last: null, cv: null, rect: null };
  S.editId = it.id;
  S.compOpen = true;
  S.refOpen = false;
  callOpt('setChatTab', 'edit');
  renderMain();
  setTimeout(() => {
    const ta = $('pb-prompt');
    if (ta && S.editId === it.id) ta.focus();
  }, OV_WAIT.editFocus);
  return true;
}

// The workspace while editing: the rail, the tool head, the paint stage and
// the composer's host (the prompt bar in its edit form); '' when there is
// nothing to edit.
function editView(p) {
  const it = ED && findAsset(S.editId, p);
  if (!it) return '';
  const tool = (mode, label) => html`<button class="${'edtool' + (ED.mode === mode ? ' on' : '')}" data-tool="${mode}" onclick="${raw('editTool(' + idArg(mode) + ')')}">${label}</button>`;
  return html`<div class="ws wsedit" data-key="ws">
${viewRail(p)}
<div class="wscol" id="wsCol"><div class="edhead"><b>Edit image</b><span class="edhint">${(it.name || itemLabel(it, p)) + ' — brush what should change, then prompt below'}</span><span class="edtools">${tool('brush', 'Brush')}${tool('erase', 'Erase')}<label class="edsize">Size <input type="range" id="edSize" min="${ED_BRUSH.min}" max="${ED_BRUSH.max}" value="${ED.brush}" oninput="edSetBrush(this.value)"></label><button class="ghost" onclick="editClear()">Clear</button><button class="ghost" title="Back to the image" onclick="editCancel()">Cancel</button></span></div>
<div class="edstage" id="edStage"><div class="edbox" id="edBox" data-runtime="1"></div></div>
<div class="comphost" id="compHost" data-runtime="1"></div></div>
<div class="refhost" id="refHost" data-runtime="1"></div>
</div>`;
}

// After every draw: a fresh picture and paint canvas in the stage, the paint
// canvas holding a copy of the mask, so strokes survive redraws. When the
// edited picture is gone from the project (a reload), edit mode ends.
function edMount() {
  if (!S.editId) return;
  const it = findAsset(S.editId);
  if (!ED || !it || it.removed) {
    setTimeout(() => {
      if (S.editId && (!ED || !findAsset(S.editId) || findAsset(S.editId).removed)) {
        editCleanup();
        renderMain();
      }
    }, 0);
    return;
  }
  const box = $('edBox');
  if (!box) return;
  const cv = document.createElement('canvas');
  cv.id = 'edCv';
  cv.className = 'edcv';
  cv.width = ED.W;
  cv.height = ED.H;
  cv.getContext('2d').drawImage(ED.mask, 0, 0);
  cv.addEventListener('pointerdown', edDown);
  cv.addEventListener('pointermove', edMove);
  cv.addEventListener('pointerleave', () => edCursor(null));
  const pic = ED.img.cloneNode();
  pic.className = 'edpic';
  pic.alt = '';
  const cur = document.createElement('div');
  cur.className = 'edcur';
  cur.id = 'edCur';
  box.replaceChildren(pic, cv, cur);
  ED.cv = cv;
  edFit();
  requestAnimationFrame(edFit);
}

// The stage fills the room between the tool head and the prompt bar; the
// picture box is scaled to fit it (small pictures are enlarged too).
function edFit() {
  const stage = $('edStage');
  const box = $('edBox');
  if (!ED || !stage || !box) return;
  const bar = $('pbBar');
  const below = bar ? bar.offsetHeight + 18 : 130;
  // The window's bottom, or the workspace column's when something sits below it.
  const col = $('wsCol');
  const bottom = Math.min(window.innerHeight, col ? col.getBoundingClientRect().bottom : window.innerHeight);
  const h = Math.max(240, bottom - stage.getBoundingClientRect().top - below - 14);
  stage.style.height = h + 'px';
  const aw = Math.max(120, stage.clientWidth - 24);
  const s = Math.min(aw / ED.W, h / ED.H);
  box.style.width = Math.max(80, Math.round(ED.W * s)) + 'px';
  box.style.height = Math.max(60, Math.round(ED.H * s)) + 'px';
}
window.addEventListener('resize', () => {
  if (S.editId) edFit();
});

function editTool(mode) {
  if (!ED || (mode !== 'brush' && mode !== 'erase')) return;
  ED.mode = mode;
  for (const b of document.querySelectorAll('.edtools [data-tool]')) b.classList.toggle('on', b.getAttribute('data-tool') === mode);
}

function edSetBrush(v) {
  if (!ED) return;
  const n = Math.round(Number(v));
  if (Number.isFinite(n)) ED.brush = Math.min(ED_BRUSH.max, Math.max(ED_BRUSH.min, n));
}

function editClear() {
  if (!ED) return;
  ED.mask.getContext('2d').clearRect(0, 0, ED.W, ED.H);
  if (ED.cv) ED.cv.getContext('2d').clearRect(0, 0, ED.W, ED.H);
}

// A screen point in picture pixels, against the canvas as laid out when the stroke began.
function edPoint(e) {
  const r = ED.rect || ED.cv.getBoundingClientRect();
  return { x: (e.clientX - r.left) * (ED.W / r.width), y: (e.clientY - r.top) * (ED.H / r.height) };
}

// One segment on the visible canvas and the mask: ink in brush mode, cleared
// pixels in erase mode. The end is nudged by 0.01 px so a click leaves a dot.
function edStroke(a, b) {
  const shown = (ED.rect && ED.rect.width) || ED.cv.getBoundingClientRect().width || ED.W;
  const width = Math.max(2, (ED.brush * ED.W) / shown);
  for (const c of [ED.cv, ED.mask]) {
    const ctx = c.getContext('2d');
    ctx.save();
    ctx.globalCompositeOperation = ED.mode === 'erase' ? 'destination-out' : 'source-over';
    ctx.strokeStyle = ED_INK;
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.lineWidth = width;
    ctx.beginPath();
    ctx.moveTo(a.x, a.y);
    ctx.lineTo(b.x + 0.01, b.y + 0.01);
    ctx.stroke();
    ctx.restore();
  }
}

function edDown(e) {
  if (!ED || !ED.cv || ED.busy || (e.button !== undefined && e.button !== 0)) return;
  e.preventDefault();
  ED.rect = ED.cv.getBoundingClientRect();
  ED.draw = true;
  ED.last = edPoint(e);
  edStroke(ED.last, ED.last);
  edCursor(e);
}

function edMove(e) {
  if (!ED || !ED.cv) return;
  edCursor(e);
  if (!ED.draw) return;
  const pt = edPoint(e);
  edStroke(ED.last, pt);
  ED.last = pt;
}

function edUp() {
  if (!ED) return;
  ED.draw = false;
  ED.last = null;
  ED.rect = null;
}
window.addEventListener('pointerup', edUp);
window.addEventListener('pointercancel', edUp);

// The round cursor of the brush's screen size, centred on the pointer; hidden without one.
function edCursor(e) {
  const cur = $('edCur');
  const box = $('edBox');
  if (!cur || !box || !ED) return;
  if (!e) {
    cur.style.display = 'none';
    return;
  }
  const r = box.getBoundingClientRect();
  cur.style.display = 'block';
  cur.style.width = cur.style.height = ED.brush + 'px';
  cur.style.left = e.clientX - r.left - ED.brush / 2 + 'px';
  cur.style.top = e.clientY - r.top - ED.brush / 2 + 'px';
}

// Whether anything is painted, judged on a small copy of the mask.
function edHasInk() {
  if (!ED) return false;
  const c = document.createElement('canvas');
  c.width = c.height = ED_INK_PROBE;
  const ctx = c.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(ED.mask, 0, 0, ED_INK_PROBE, ED_INK_PROBE);
  const d = ctx.getImageData(0, 0, ED_INK_PROBE, ED_INK_PROBE).data;
  for (let i = 3; i < d.length; i += 4) if (d[i] > ED_INK_ALPHA) return true;
  return false;
}

// The picture sent: scaled to at most 2560 px on its longer side, the
// painted layer over it at 55 %, JPEG, Base64 without the data-URL head.
function edComposite() {
  const s = Math.min(1, ED_MAX_SIDE / Math.max(ED.W, ED.H));
  const w = Math.max(1, Math.round(ED.W * s));
  const h = Math.max(1, Math.round(ED.H * s));
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  const ctx = c.getContext('2d');
  ctx.drawImage(ED.img, 0, 0, w, h);
  ctx.globalAlpha = ED_SEND_ALPHA;
  ctx.drawImage(ED.mask, 0, 0, w, h);
  const url = c.toDataURL('image/jpeg', ED_JPEG_QUALITY);
  return { base64: url.slice(url.indexOf(',') + 1), w, h };
}

// The local form of sending an edit: a copy of the picture filed next to it.
function editSend(pid, body) {
  const p = P();
  const it = findAsset(body.assetId, p);
  if (!p || !it || !CATKEYS.includes(it.cat)) return Promise.reject(new Error('Open an image to edit it'));
  const copy = { ...it, id: 'a' + uid(), name: (it.name || 'Image') + ' · edit', note: body.prompt, refs: body.refIds.slice(), marks: [], meta: { ...(it.meta || {}), model: body.model, quality: body.quality, created: new Date().toISOString() } };
  p.assets[it.cat].unshift(copy);
  return Promise.resolve({ costTHB: 0 });
}

async function editGo() {
  if (!ED || ED.busy) return;
  if (!edHasInk()) {
    toast('Brush the area you want changed first');
    return;
  }
  callOpt('ovMentionSync', 'edit');
  const prompt = promptOf('edit').trim();
  if (prompt.length < 3) {
    toast('Describe what should appear there');
    const ta = $('pb-prompt');
    if (ta) ta.focus();
    return;
  }
  const ed = ED;
  const pid = S.pid;
  const it = findAsset(ed.id);
  ed.busy = true;
  const go = $('pb-go');
  if (go) go.disabled = true;
  const failed = (e) => {
    toast(errMsg(e));
    ed.busy = false;
    const b = $('pb-go');
    if (b) b.disabled = false;
  };
  let shot;
  try {
    shot = edComposite();
  } catch (e) {
    failed(e);
    return;
  }
  const refIds = refsOf('edit')
    .map((r) => r.assetId)
    .filter((id) => id && id !== ed.id)
    .slice(0, 3);
  let r;
  try {
    r = await editSend(pid, { assetId: ed.id, prompt, markedBase64: shot.base64, model: S.imodel, quality: curQuality(), refIds });
  } catch (e) {
    failed(e);
    return;
  }
  r = r && typeof r === 'object' ? r : {};
  if (r.spentTHB !== undefined && r.spentTHB !== null) S.spentTHB = Number(r.spentTHB) || 0;
  renderTokens();
  draft('edit', '');
  if (ED === ed) editCleanup();
  const cat = it && it.cat;
  goSection(CATKEYS.includes(cat) ? cat : 'stills');
  await Promise.resolve(callOpt('ovReloadProject', pid)).catch(() => null);
  renderMain();
  toast('Edit running — the result lands next to the original · ' + baht(satang(r.costTHB) || 0));
}

// Leaves edit mode: the object URL released, the assistant back on the tab it had.
function editCleanup() {
  const ed = ED;
  if (ed && ed.url) URL.revokeObjectURL(ed.url);
  if (S.chatTab === 'edit') {
    const prev = ed && ed.prevChat;
    const known = prev && prev !== 'edit' && (Object.values(CHATFOR).includes(prev) || (S.chats && S.chats[prev]));
    callOpt('setChatTab', known ? prev : 'stills');
  }
  S.editId = null;
  ED = null;
  callOpt('renderDock');
}

// "Cancel": back to the viewer on the picture (not while sending).
function editCancel() {
  if (!S.editId || (ED && ED.busy)) return;
  const id = S.editId;
  editCleanup();
  renderMain();
  callOpt('openLight', 'image', id);
}
