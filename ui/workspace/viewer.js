// The item viewer: a page-covering layer in the dialog host with the picture
// or the playing clip on the left (tools underneath) and the information
// panel on the right (author, Info and Comments tabs, action rows). Arrow
// keys step through what the wall shows. Clips play in the pooled player of
// the wall (players.js), moved into the stage and given back on closing.

// A prompt longer than this is clipped with "See all".
const PROMPT_CLIP = 170;
// Pictures kept loading ahead of stepping, so a step never flashes.
let vPreloaded = [];
let vFrame = 0;

const viewItem = () => (S.view ? findAsset(S.view.id) : null);

function viewKind(p, it) {
  return isRenderId(p, it.id) ? 'video' : it.cat || 'other';
}

// A clip the viewer can play now.
function viewPlayable(p, it) {
  return isClipLike(p, it) && !!it.video && (!it.status || it.status === 'done') && !it.draft;
}

const isUpload = (p, it) => !isRenderId(p, it.id) && !it.gen;
const promptText = (p, it) => String((isRenderId(p, it.id) ? it.prompt : it.note) || '');
function shownPrompt(text) {
  const s = callOpt('ovScrub', text);
  return typeof s === 'string' ? s : String(text || '').trim();
}

// "m:ss" of a number of seconds.
function mss(sec) {
  const s = Number.isFinite(sec) && sec > 0 ? Math.floor(sec) : 0;
  return Math.floor(s / 60) + ':' + pad2(s % 60);
}

function openLight(kind, id) {
  const p = P();
  const it = p ? findAsset(id, p) : null;
  if (!it) return;
  if (S.view && S.view.id !== it.id) leavePlayer();
  ctxClose();
  S.view = { kind: viewKind(p, it), id: it.id, tab: 'info', full: false, playing: false, t: 0, userMuted: false, autoDone: false, fill: false };
  document.body.classList.add('viewing');
  renderViewer();
  const list = navList(p, it);
  const i = list.findIndex((x) => x.id === it.id);
  if (i >= 0 && list.length > 1) preloadAround(list, i);
}

// ---- layout

function stageMarkup(p, it) {
  const poster = it.img || it.tn;
  if (!isClipLike(p, it)) return html`<img class="vimg" src="${it.img || it.tn}" alt="${it.name}">`;
  if (viewPlayable(p, it)) return html`<div class="vslot" id="vSlot"></div><span class="spin vspin" id="vSpin"></span>`;
  return html`${poster ? html`<img class="vimg vdim" src="${poster}" alt="${it.name}">` : ''}<div class="vprep"><span class="spin"></span><span>Preparing playback…</span></div>`;
}

const vBtn = (label, js, title, cls) => html`<button class="${cls || null}" title="${title || null}" onclick="${raw(js)}">${label}</button>`;

function clipTools(p, it) {
  const q = idArg(it.id);
  const render = isRenderId(p, it.id);
  const ready = !render || it.status === 'done';
  return html`<div class="vtools"><div class="vtrow">${render && vBtn('Extend', "callOpt('extendClip')")}${vBtn('Still Capture', 'callOpt(\'vStillCap\',' + q + ')', "Save the exact frame you're on into Stills")}${vBtn('Export', 'callOpt(\'dl\',' + q + ')')}</div>
<div class="vscrub" id="vScrub" onpointerdown="vScrubStart(event)" onclick="vSeek(event)"><i id="vFill"></i><b id="vHead"></b></div>
<div class="vtrow vctl"><button id="vPlayBtn" title="Play / pause" onclick="vPlay()">${ic('play')}</button><button id="vMuteBtn" title="Sound on/off" onclick="vMute()">${ic('volume')}</button><span class="vtime" id="vTime">0:00 / 0:00</span><span class="${'vstat' + (ready ? ' ok' : '')}">${ready ? '● Ready' : '◌ Generating'}</span><span class="vgap"></span><button id="vFsBtn" title="Fullscreen" onclick="vFullScreen()">${ic('expand')}</button></div></div>`;
}

// "Set Image as Element": filed under an entity outside Assets that is not
// "Stage Blocking", and not a stage capture.
function elementOffered(p, it) {
  if (!it.eid || it.cat === 'other' || (it.meta && it.meta.stage)) return false;
  const e = findEnt(p, it.cat, it.eid);
  return !!(e && e.name !== 'Stage Blocking');
}

function imageTools(p, it) {
  const q = idArg(it.id);
  const kq = idArg(it.cat);
  return html`<div class="vtools"><div class="vtrow">${vBtn('Edit', 'callOpt(\'editOpen\',' + q + ')', 'Brush over part of the image and regenerate just that area')}${vBtn('Mark', 'callOpt(\'openMark\',event,' + kq + ',' + q + ')')}${vBtn('Copy image', 'callOpt(\'vCopyImg\',' + q + ')', 'Copy this image to the clipboard')}${elementOffered(p, it) && vBtn('Set Image as Element', 'callOpt(\'setCover\',' + kq + ',' + idArg(it.eid) + ',' + q + ')')}${vBtn('Rename', 'callOpt(\'renameAsset\',' + kq + ',' + q + ')')}</div></div>`;
}

function detailRows(p, it) {
  const m = it.meta || {};
  const created = m.created ? String(m.created).slice(0, 10) : '—';
  const rows = [];
  const cost = it.cost !== null && it.cost !== undefined ? baht(it.cost) : null;
  if (isUpload(p, it)) {
    const clip = isClipLike(p, it);
    rows.push(['Item', it.name], ['Type', clip ? 'Uploaded video' : 'Uploaded image']);
    if (clip) {
      const d = Number(m.dur);
      rows.push(['Duration', Number.isFinite(d) && d > 0 ? d.toFixed(1) + ' s' : '—']);
    }
    if (m.px || m.size) rows.push(['Size', m.px || m.size]);
    rows.push(['Uploaded', created]);
    if (m.by) rows.push(['By', m.by]);
    return rows;
  }
  if (isClipLike(p, it)) {
    rows.push(['Item', itemLabel(it, p)], ['Model', m.model || it.model || 'Seedance 2.5'], ['Selected', m.quality || it.res || '1080p'], ['True size', m.px || 'measuring…']);
    rows.push(['Duration', (Number(it.dur !== null && it.dur !== undefined ? it.dur : m.dur) || 0) + 's'], ['Created', created]);
  } else {
    rows.push(['Item', itemLabel(it, p)], ['Model', m.model || 'Nano Banana 2'], ['Aspect', m.ar || m.aspect || '16:9'], ['Quality', m.quality || '2K'], ['Size', m.px || '2048x1152'], ['Created', created]);
  }
  if (cost) rows.push(['Cost', cost]);
  return rows;
}

// The recorded references: those still in the project open in the viewer.
function refThumbs(p, it) {
  return listOf(it.refs)
    .map((r, i) => {
      const id = r && typeof r === 'object' ? r.id || r.assetId : r;
      const found = id ? findAsset(id, p) : null;
      const img = (found && (found.tn || found.img)) || (r && typeof r === 'object' && r.img) || null;
      if (!img) return '';
      const name = (found && found.name) || (r && r.name) || 'Reference';
      return html`<img class="${'vref' + (i === 0 ? ' first' : '')}" src="${img}" alt="${name}" title="${found ? name + ' — open' : name}" onclick="${raw('callOpt(\'vGoRef\',' + idArg(String(id || '')) + ')')}">`;
    })
    .filter(Boolean);
}

function infoTab(p, it) {
  const out = [];
  if (!isUpload(p, it)) {
    const text = shownPrompt(promptText(p, it));
    const long = text.length > PROMPT_CLIP;
    out.push(html`<div class="vsec"><div class="vsh"><b>Prompt</b>${text && html`<button class="vlink" onclick="vCopyPrompt()">Copy</button>`}</div><div class="vrefs">${refThumbs(p, it)}</div>${text ? html`<p class="${'vprompt' + (long && !S.view.full ? ' clip' : '')}">${text}</p>${long && html`<button class="vlink" onclick="vFull()">${S.view.full ? 'Show less' : 'See all'}</button>`}` : html`<p class="vnone">No prompt recorded.</p>`}</div>`);
  }
  const marks = listOf(it.marks);
  if (marks.length) out.push(html`<div class="vsec"><b class="vsh">Markers</b>${marks.map((m) => html`<div class="vmark"><i class="mdot" style="${'background:' + (MARKC[m.color] || MARK_GREY)}"></i>${m.by || ''}</div>`)}</div>`);
  out.push(html`<div class="vsec"><b class="vsh">Details</b><dl class="vdl">${detailRows(p, it).map(([k, v]) => html`<dt>${k}</dt><dd>${v}</dd>`)}</dl></div>`);
  const kind = viewKind(p, it);
  const ent = it.eid ? findEnt(p, kind === 'video' ? 'video' : it.cat, it.eid) : null;
  const sec = kind === 'video' ? 'video' : it.cat;
  out.push(html`<div class="vsec"><b class="vsh">Filed in</b><div class="vchips"><span class="chip">${p.name}</span><span class="chip">${ic(SECICON[sec] || 'folder')}${SECLBL[sec] || sec}</span>${ent && html`<span class="chip">${ent.name + (ent.cover === it.id ? ' · Locked image' : '')}</span>`}</div></div>`);
  return out;
}

function commentsTab(it) {
  const list = listOf(it._comments);
  return html`<div class="vsec vcmts">${list.length ? list.map((c) => html`<div class="vcmt"><span class="vcwho">${c.who} · ${c.when}</span><p>${c.text}</p></div>`) : html`<p class="vnone">No comments yet.</p>`}</div><div class="vpost"><textarea id="vCmt" class="inp" rows="2" placeholder="Leave a note for the team…"></textarea><button class="primary" onclick="addComment()">Post</button></div>`;
}

function actionRows(p, it) {
  const q = idArg(it.id);
  const kind = viewKind(p, it);
  const kq = idArg(kind);
  const clip = isClipLike(p, it);
  const row1 = it.removed
    ? [vBtn('Restore', 'callOpt(\'restoreAsset\',' + kq + ',' + q + ')')]
    : [!isUpload(p, it) && vBtn('Recreate', 'callOpt(\'recreateItem\',' + kq + ',' + q + ')'), vBtn('Reference', 'callOpt(\'refFromViewer\',' + q + ',' + idArg(S.tab) + ')')];
  const row2 = [vBtn('Export', 'callOpt(\'dl\',' + q + ')', 'Save a copy outside Orvane'), vBtn('Mark', 'callOpt(\'openMark\',event,' + kq + ',' + q + ')'), clip && vBtn('Share', 'callOpt(\'shareLink\',' + q + ')')];
  const off = clip ? raw(' disabled') : '';
  const row3 = html`<button onclick="${raw('callOpt(\'setProjectThumb\',' + q + ')')}"${off}>Thumbnail</button><button onclick="${raw('callOpt(\'renameAsset\',' + idArg(it.cat || 'video') + ',' + q + ')')}"${off}>Rename</button><button class="danger" onclick="${raw('vDelete(' + q + ')')}">Delete</button>`;
  return html`<div class="vacts"><div class="vrow">${row1}</div><div class="vrow">${row2}</div><div class="vrow">${row3}</div></div>`;
}

function author(it) {
  return (it.meta && it.meta.by) || it.by || S.me || S.user || '';
}

// A redraw of the open viewer does not replay the layer's fade-in.
function viewerMarkup(p, it, again) {
  const v = S.view;
  const clip = isClipLike(p, it);
  return html`<div class="${'mask vmask' + (v.fill ? ' vfill' : '') + (again ? ' still' : '')}" id="viewer"><div class="vwrap"><div class="vleft"><div class="vstage" id="vStage">${stageMarkup(p, it)}</div>${clip ? clipTools(p, it) : imageTools(p, it)}</div>
<aside class="vpanel"><div class="vphead"><div class="vauthor"><span>Author</span><b>${author(it)}</b></div><button class="vx" title="Close" onclick="closeViewer()">${ic('x')}</button></div>
<div class="vtabs"><button class="${v.tab === 'info' ? 'on' : null}" onclick="vTab('info')">Info</button><button class="${v.tab === 'comments' ? 'on' : null}" onclick="vTab('comments')">Comments</button></div>
<div class="vbody">${v.tab === 'comments' ? commentsTab(it) : infoTab(p, it)}</div>${actionRows(p, it)}</aside></div></div>`;
}

function renderViewer() {
  if (!S.view) return;
  const host = $('modalHost');
  const p = P();
  const it = viewItem();
  if (!host || !p || !it) {
    closeViewer();
    return;
  }
  const player = viewPlayable(p, it) ? clipEl(it.id, it.video, it.tn || it.img) : null;
  // The player leaves the old markup and enters the new in one task, so it keeps playing.
  if (player && host.contains(player)) clipPark().appendChild(player);
  const again = !!(host.firstElementChild && host.firstElementChild.id === 'viewer');
  host.innerHTML = String(viewerMarkup(p, it, again));
  if (player) mountViewerPlayer(player);
  else stopLoop();
}

// ---- playing

function vSpin(on) {
  const s = $('vSpin');
  if (s) s.hidden = !on;
}

function mountViewerPlayer(v) {
  const slot = $('vSlot');
  if (!slot) return;
  const moved = v.id !== 'vEl';
  pauseOtherClips(S.view.id);
  v.id = 'vEl';
  v.className = 'vvid';
  v.controls = false;
  v.loop = false;
  v.style.aspectRatio = v.videoWidth && v.videoHeight ? v.videoWidth + ' / ' + v.videoHeight : '16 / 9';
  const tile = v.parentNode && v.parentNode.closest ? v.parentNode.closest('.tile2') : null;
  if (tile) tile.classList.remove('vwait');
  slot.appendChild(v);
  if (moved && v.currentTime > 0) {
    try {
      v.currentTime = 0;
    } catch (e) {
      /* no metadata yet: it starts at the beginning anyway */
    }
  }
  v.muted = !!S.view.userMuted;
  v.volume = 1;
  v.playbackRate = 1;
  v.onloadedmetadata = () => {
    if (v.videoWidth && v.videoHeight) v.style.aspectRatio = v.videoWidth + ' / ' + v.videoHeight;
  };
  v.onwaiting = () => vSpin(true);
  v.onstalled = () => vSpin(true);
  v.oncanplay = () => vSpin(false);
  v.onplaying = () => vSpin(false);
  vSpin(v.readyState < 3 && v.paused);
  if (v.readyState >= 3 || !v.paused) vSpin(false);
  startLoop();
  if (!S.view.autoDone) {
    S.view.autoDone = true;
    autoStart(v);
  }
}

const reasonOf = (e) => String((e && (e.name || e.message)) || e || 'unknown');

// Once per viewing: with sound; refused, muted (sound back unless the user
// muted it, kept muted where the engine would stop the clip for it).
function autoStart(v) {
  const id = S.view.id;
  const still = () => S.view && S.view.id === id && v.id === 'vEl';
  const pr = v.play();
  if (!pr || !pr.catch) return;
  pr.catch((e) => {
    if (!still()) return;
    callOpt('logSrv', 'autoplay refused (' + reasonOf(e) + ') — retrying muted');
    v.muted = true;
    const again = v.play();
    if (!again || !again.then) return;
    again.then(
      () => {
        if (!still() || S.view.userMuted) return;
        v.muted = false;
        // An engine that pauses a clip unmuted without a gesture keeps it playing muted instead.
        setTimeout(() => {
          if (still() && v.paused && !v.ended) {
            v.muted = true;
            const r = v.play();
            if (r && r.catch) r.catch(() => {});
          }
        }, 0);
      },
      (e2) => {
        if (still()) callOpt('logSrv', 'muted autoplay refused too (' + reasonOf(e2) + ')');
      },
    );
  });
}

function vPlayer() {
  const v = $('vEl');
  return v && v.tagName === 'VIDEO' ? v : null;
}

function vPlay() {
  const v = vPlayer();
  if (!v || !S.view) return;
  if (v.paused || v.ended) {
    if (!S.view.userMuted) v.muted = false;
    const pr = v.play();
    if (pr && pr.catch) pr.catch(() => {});
  } else v.pause();
}

function vMute() {
  const v = vPlayer();
  if (!S.view) return;
  S.view.userMuted = !S.view.userMuted;
  if (v) v.muted = S.view.userMuted;
  drawControls();
}

function seekAt(bar, clientX) {
  const v = vPlayer();
  if (!v || !bar) return;
  const r = bar.getBoundingClientRect();
  const f = r.width > 0 ? Math.min(1, Math.max(0, (clientX - r.left) / r.width)) : 0;
  const d = Number(v.duration);
  if (Number.isFinite(d) && d > 0) {
    v.currentTime = f * d;
    if (S.view) S.view.t = v.currentTime;
  }
  drawControls();
}

function vScrubStart(e) {
  const bar = e && e.currentTarget;
  if (!bar) return;
  e.preventDefault();
  if (bar.setPointerCapture && e.pointerId !== undefined) {
    try {
      bar.setPointerCapture(e.pointerId);
    } catch (err) {
      /* capture is a convenience only */
    }
  }
  seekAt(bar, e.clientX);
  bar.onpointermove = (m) => seekAt(bar, m.clientX);
  bar.onpointerup = bar.onpointercancel = () => {
    bar.onpointermove = null;
    bar.onpointerup = bar.onpointercancel = null;
  };
}

function vSeek(e) {
  if (e && e.currentTarget) seekAt(e.currentTarget, e.clientX);
}

// Progress, playhead, time text and buttons follow the player.
function drawControls() {
  const v = vPlayer();
  if (!v || !S.view) return;
  const d = Number(v.duration);
  const t = Number(v.currentTime) || 0;
  const f = Number.isFinite(d) && d > 0 ? Math.min(1, t / d) : 0;
  S.view.t = t;
  S.view.playing = !v.paused && !v.ended;
  const fill = $('vFill');
  const head = $('vHead');
  if (fill) fill.style.width = (f * 100).toFixed(2) + '%';
  if (head) head.style.left = (f * 100).toFixed(2) + '%';
  const time = $('vTime');
  const text = mss(t) + ' / ' + mss(d);
  if (time && time.textContent !== text) time.textContent = text;
  const play = $('vPlayBtn');
  if (play && play.dataset.on !== String(S.view.playing)) {
    play.dataset.on = String(S.view.playing);
    play.innerHTML = String(ic(S.view.playing ? 'pause' : 'play'));
  }
  const mute = $('vMuteBtn');
  if (mute) mute.classList.toggle('muted', !!v.muted);
}

function startLoop() {
  stopLoop();
  const step = () => {
    vFrame = 0;
    if (!S.view || !vPlayer()) return;
    drawControls();
    vFrame = requestAnimationFrame(step);
  };
  vFrame = requestAnimationFrame(step);
}

function stopLoop() {
  if (vFrame) cancelAnimationFrame(vFrame);
  vFrame = 0;
}

// ---- full screen

function setFill(on) {
  if (!S.view) return;
  S.view.fill = !!on;
  const m = $('viewer');
  if (m) m.classList.toggle('vfill', S.view.fill);
}

// Native full screen of the stage; refused or missing, the viewer fills the window.
function vFullScreen() {
  if (!S.view) return;
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
    return;
  }
  if (S.view.fill) {
    setFill(false);
    return;
  }
  const stage = $('vStage');
  if (stage && typeof stage.requestFullscreen === 'function' && document.fullscreenEnabled !== false) {
    let pr;
    try {
      pr = stage.requestFullscreen();
    } catch (e) {
      setFill(true);
      return;
    }
    if (pr && pr.catch) pr.catch(() => setFill(true));
    return;
  }
  setFill(true);
}

// Escape leaves the window-filling mode before anything else sees it.
window.addEventListener(
  'keydown',
  (e) => {
    if (e.key !== 'Escape' || e.defaultPrevented || !S.view || !S.view.fill) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    setFill(false);
  },
  true,
);

// ---- closing and stepping

// Gives the player back to the pool (and its tile) and stops the frame loop.
function leavePlayer() {
  stopLoop();
  const v = vPlayer();
  if (v) {
    v.onloadedmetadata = v.onwaiting = v.onstalled = v.oncanplay = v.onplaying = null;
    if (S.view) S.view.t = Number(v.currentTime) || 0;
  }
  if (S.view) stashClip(S.view.id);
}

function closeViewer() {
  if (!S.view) return;
  setFill(false);
  if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(() => {});
  leavePlayer();
  S.view = null;
  document.body.classList.remove('viewing');
  const host = $('modalHost');
  if (host) host.innerHTML = '';
  S.pickerOpen = false;
}

function vDelete(id) {
  const p = P();
  const it = p && findAsset(id, p);
  if (!it) return;
  closeViewer();
  if (isRenderId(p, it.id)) callOpt('delRender', it.id);
  else callOpt('delAsset', it.cat, it.id);
}

const steppable = (it) => it && !it.pending && !it.failed && !it.draft && !it.removed && !it.uploading && !it.placeholder && (!it.status || it.status === 'done');

// The items stepping goes through for the viewed item.
function navList(p, it) {
  const place = { tab: S.tab, eid: S.eid, markF: S.markF, wallOld: S.wallOld };
  const clip = isRenderId(p, it.id);
  let list = S.tab === 'trash' ? [] : wallItems(p, place).filter(steppable);
  if (clip) list = S.tab === 'video' ? list : [];
  if (list.some((x) => x.id === it.id)) return list;
  if (clip) return listOf(p.renders).filter((r) => r && r.status === 'done' && !r.draft);
  return listOf(p.assets[it.cat]).filter((a) => a && a.id && !a.pending && !a.failed && !a.draft && !a.uploading);
}

function preloadAround(list, i) {
  vPreloaded = [2, 1, -1]
    .map((d) => list[(i + d + list.length) % list.length])
    .filter((x) => x && (x.img || x.tn))
    .map((x) => {
      const im = new Image();
      im.decoding = 'async';
      im.src = x.img || x.tn;
      return im;
    });
}

function vNav(step) {
  const p = P();
  const it = viewItem();
  if (!p || !it) return;
  const list = navList(p, it);
  const i = list.findIndex((x) => x.id === it.id);
  if (list.length < 2 || i < 0) return;
  const j = (i + (step < 0 ? -1 : 1) + list.length) % list.length;
  const next = list[j];
  const tab = S.view.tab;
  leavePlayer();
  S.view = { kind: viewKind(p, next), id: next.id, tab, full: false, playing: false, t: 0, userMuted: S.view.userMuted, autoDone: false, fill: S.view.fill };
  renderViewer();
  preloadAround(list, j);
}

// ---- panel

function vTab(tab) {
  if (!S.view) return;
  S.view.tab = tab === 'comments' ? 'comments' : 'info';
  renderViewer();
}

function vFull() {
  if (!S.view) return;
  S.view.full = !S.view.full;
  renderViewer();
}

function vCopyPrompt() {
  const p = P();
  const it = viewItem();
  if (!p || !it) return;
  const text = shownPrompt(promptText(p, it));
  if (callOpt('copyText', text) === undefined && navigator.clipboard) navigator.clipboard.writeText(text).catch(() => {});
}

// Comments stay on the held copy of the item only: the next project load drops them.
function addComment() {
  const it = viewItem();
  const f = $('vCmt');
  const text = f ? String(f.value || '').trim() : '';
  if (!it || !text) return;
  if (!Array.isArray(it._comments)) it._comments = [];
  it._comments.push({ who: S.me || 'you', when: stamp(new Date()), text });
  renderViewer();
}
