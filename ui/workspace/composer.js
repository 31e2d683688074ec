// The composer: the prompt bar of the stills sections and brush edit, and
// the prompt column of the video section. It holds the section's prompt and
// reference strip, the model and output settings (retuned in place, never by
// redrawing the wall), translation of Thai prompts, drafts and clearing.
// Generation itself is called by name: genGo, editGo and doVideo.

const IMG_RATIOS = ['16:9', '2.39:1', '4:3', '1:1', '4:5', '9:16'];
const COST_TITLE = 'Video bills by what the render actually consumes — the charge trues up to the provider’s real cost when the clip finishes';
const PH_BAR = 'Describe what you’d like to change or customize…';
const PH_EDIT = 'Describe what should appear in the painted area — @ mentions and references work here too…';
const PH_VIDEO = 'Describe the video you want to create…';

const hasThai = (s) => /[\u0E00-\u0E7F]/.test(String(s || ''));

// The scope the composer serves: "edit" in brush edit, "video", else the section.
function compScope() {
  return curScope();
}

function promptOf(section) {
  const p = P();
  return String((p && p.draft && typeof p.draft === 'object' && p.draft[section]) || '');
}

// Stores the section's prompt for the rest of the run.
function draft(section, text) {
  const p = P();
  if (!p) return;
  if (!p.draft || typeof p.draft !== 'object') p.draft = {};
  p.draft[section] = String(text === undefined || text === null ? '' : text);
}

// The open entity of a section, or null.
function compEntity(p, section) {
  if (!S.eid || S.tab !== section) return null;
  return findEnt(p, section, S.eid);
}

// The image quality the estimate, the request and a draft all use.
function curQuality() {
  const q = icap(S.imodel).q;
  return q.includes(S.iq) ? S.iq : q.includes('1K') ? '1K' : q[0];
}

function opts(values, current, label) {
  return values.map((v) => html`<option value="${v}"${v === current ? raw(' selected') : ''}>${label ? label(v) : v}</option>`);
}

const stepper = () =>
  html`<span class="pbstep"><button title="Fewer" onclick="bumpN(-1)">${ic('minus')}</button><b id="pb-n">${S.n}</b><button title="More" onclick="bumpN(1)">${ic('plus')}</button></span>`;

function plusBtn(scope) {
  const n = refsOf(scope).length;
  return html`<button class="${'pbplus' + (S.refOpen ? ' on' : '')}" id="pb-plus" title="Add references" onclick="${raw('toggleRefPanel(' + idArg(scope) + ')')}">${ic('plus')}<span id="pb-refn">${n || ''}</span></button>`;
}

const dropAttrs = (scope) => raw(' ondragover="refDragOver(event)" ondragleave="refDragOut(event)" ondrop="dropAssetRef(event,' + idArg(scope) + ')"');

function promptArea(scope, rows, ph) {
  return html`<textarea id="pb-prompt" rows="${rows}" placeholder="${ph}" spellcheck="false" oninput="pbInput(this)" onkeydown="pbKey(event)">${promptOf(scope)}</textarea>`;
}

// The prompt bar of the stills sections and brush edit.
function promptBar(section) {
  const p = P();
  const edit = section === 'edit';
  const scope = section;
  let path;
  if (edit) {
    const it = findAsset(S.editId, p);
    path = 'Edit / ' + (it ? it.name || itemLabel(it, p) : 'Image');
  } else {
    const e = compEntity(p, section);
    path = (SECLBL[section] || 'Assets') + (e ? ' / ' + e.name : '');
  }
  const busy = !edit && listOf(p.assets && p.assets[section]).some((a) => a && a.pending);
  const models = Object.keys(imgCaps());
  return html`<div class="pbar" id="pbBar"${dropAttrs(scope)}>
<div class="pbgrip" title="Drag to resize" onmousedown="gripStart(event,'comph')"></div>
<div class="pbpath">${path}</div>
<div class="pbrow" id="pbRow">${refStrip(scope)}${promptArea(scope, 2, edit ? PH_EDIT : PH_BAR)}${section === 'stills' && html`<span class="rigslot" id="rigSlot"></span>`}</div>
<div class="pbctl">${plusBtn(scope)}<select id="pb-model" onchange="setIModel(this.value)">${opts(models, S.imodel)}</select><button class="pbth" id="pb-th" onclick="${raw('doTranslate(' + idArg(section) + ')')}"${hasThai(promptOf(scope)) ? '' : raw(' hidden')}>Translate</button>${!edit && html`<select id="pb-ar" onchange="setIAr(this.value)">${opts(IMG_RATIOS, S.iar)}</select>`}<select id="pb-q" onchange="setIQ(this.value)">${opts(icap(S.imodel).q, curQuality())}</select>${!edit && stepper()}
<span class="pbsp"></span><button class="ghost" title="Ask the Assistant to help with this prompt" onclick="${raw('callOpt(\'sendAssist\',' + idArg(section) + ')')}">Assistant</button>${!edit && html`<button class="ghost" title="Save as a draft — no generation, no cost" onclick="${raw('saveDraft(' + idArg(section) + ')')}">Draft</button>`}<button class="ghost" title="Clear the prompt" onclick="${raw('clearPrompt(' + idArg(section) + ')')}">Clear</button><span class="pbcost" id="pb-cost">—</span><button class="${'pbgo' + (busy ? ' busy' : '')}" id="pb-go" title="Generate" onclick="${raw('compGo(' + idArg(section) + ')')}">${ic('chevron', 'up')}</button></div>
</div>`;
}

// The attached clip with a known length that the video duration follows, or null.
function durClip() {
  const r = refsOf('video').find((x) => x.kind === 'video' && Number(x.dur) > 0);
  return r ? Number(r.dur) : null;
}

// The duration the slider shows: { value, label, clip }.
function durShown() {
  const c = vcap(S.vmodel).dur;
  const len = durClip();
  if (len === null) return { value: S.vdur, label: S.vdur + 's', clip: false, min: c.min, max: c.max, step: c.step };
  const shown = Math.min(30, Math.round(len));
  return { value: shown, label: shown + 's · clip', clip: true, min: c.min, max: c.max, step: c.step };
}

// The duration held before a clip took it over, put back when the clip goes.
let vdurOwn = null;

// Brings S.vdur and the slider in step with the attached clip, in place.
function followClipDur() {
  const len = durClip();
  const c = vcap(S.vmodel).dur;
  if (len !== null) {
    if (vdurOwn === null) vdurOwn = S.vdur;
    S.vdur = Math.min(c.max, Math.max(c.min, Math.round(len)));
  } else if (vdurOwn !== null) {
    S.vdur = vdurOwn;
    vdurOwn = null;
  }
  const d = durShown();
  const sl = $('pb-dur');
  if (sl) {
    sl.min = String(Math.min(d.min, d.value));
    sl.max = String(Math.max(d.max, d.value));
    sl.step = String(d.step);
    sl.value = String(d.value);
    sl.disabled = d.clip;
    sl.title = d.clip ? 'Duration follows the attached clip' : '';
    const row = sl.closest('.vrow');
    if (row) row.classList.toggle('dim', d.clip);
  }
  const lbl = $('pb-durLbl');
  if (lbl) lbl.textContent = d.label;
}

function vrow(label, body) {
  return html`<div class="vrow"><span class="vlbl">${label}</span><div class="vval">${body}</div></div>`;
}

// The prompt column of the video section.
function promptColumn() {
  const p = P();
  const scene = S.tab === 'video' && S.eid ? findEnt(p, 'video', S.eid) : null;
  const models = Object.keys(vidCaps());
  const cap = vcap(S.vmodel);
  const d = durShown();
  const busy = listOf(p.renders).some((r) => r && r.status === 'rendering');
  const model = models.length > 1 ? html`<select id="pb-model" onchange="setVModel(this.value)">${opts(models, S.vmodel)}</select>` : html`<b>${S.vmodel}</b>`;
  const dur = html`<input type="range" id="pb-dur" min="${Math.min(d.min, d.value)}" max="${Math.max(d.max, d.value)}" step="${d.step}" value="${d.value}" oninput="setVDur(this.value)"${d.clip ? raw(' disabled') : ''} title="${d.clip ? 'Duration follows the attached clip' : ''}"><span id="pb-durLbl">${d.label}</span>`;
  const tog = (id, on, op) => html`<button class="${'vtog' + (on ? ' on' : '')}" id="${id}" title="${audTitle(op === 'toggleMusic' ? 'music' : 'sound', on)}" onclick="${raw('callOpt(\'' + op + '\')')}">${on ? 'On' : 'Off'}</button>`;
  return html`<div class="vcol" id="pbCol"${dropAttrs('video')}>
<div class="vchead"><b>Video</b>${scene && html`<span> / ${scene.name}</span>`}</div>
<div class="pbrow vrefs" id="pbRow">${refStrip('video')}${plusBtn('video')}</div>
${promptArea('video', 6, PH_VIDEO)}
<div class="vasst"><button class="ghost" title="Ask the Assistant to help with this prompt" onclick="callOpt('sendAssist','video')">Assistant</button></div>
${vrow('Model', model)}
<div class="${'vrow' + (d.clip ? ' dim' : '')}"><span class="vlbl">Duration</span><div class="vval">${dur}</div></div>
${vrow('Aspect', html`<select id="pb-ar" onchange="setVAspect(this.value)">${opts(VID_RATIOS, S.vaspect)}</select>`)}
${vrow('Resolution', html`<select id="pb-res" onchange="setVRes(this.value)">${opts(cap.res, S.vres, resLabel)}</select>`)}
${vrow('Music', tog('pb-music', !(S.aud && S.aud.music === false), 'toggleMusic'))}
${vrow('Sound', tog('pb-sound', !(S.aud && S.aud.sound === false), 'toggleSound'))}
${vrow('Clips', stepper())}
<div class="vcost" title="${COST_TITLE}"><span>Est. Cost</span><b class="pbcost" id="pb-cost">—</b></div>
<button class="pbth" id="pb-th" onclick="doTranslate('video')"${hasThai(promptOf('video')) ? '' : raw(' hidden')}>Translate to English</button>
<button class="${'primary vgo' + (busy ? ' busy' : '')}" id="pb-go" onclick="compGo('video')">Generate</button>
<div class="vlinks"><a onclick="saveDraft('video')">Save as draft</a><a onclick="clearPrompt('video')">Clear</a></div>
</div>`;
}

// The text of the last drawn composer, so an unchanged one is left alone.
let compDrawn = '';

// Draws the composer into its host after a render: the bar below the wall,
// or the column at the right in Video. Nothing shows in the Trash, outside
// the generation page or while the composer is hidden.
function drawComp() {
  const p = P();
  const barHost = $('compHost');
  const colHost = $('vcolBody');
  const scope = compScope();
  const vid = scope === 'video';
  const host = vid ? colHost : barHost;
  const other = vid ? barHost : colHost;
  if (other && other.innerHTML) other.innerHTML = '';
  // Only the workspace page has the hosts (and has filled in the record's lists).
  const shown = !!(host && p && S.compOpen !== false && S.tab !== 'trash' && (!S.appMode || S.appMode === 'gen'));
  document.body.classList.toggle('nocomp', !shown);
  if (!host) return;
  if (shown) refElSync(scope);
  const markup = shown ? String(vid ? promptColumn() : promptBar(scope)) : '';
  if (markup === compDrawn && host.innerHTML) return;
  const ta = $('pb-prompt');
  const focused = ta && document.activeElement === ta;
  const sel = focused ? [ta.selectionStart, ta.selectionEnd] : null;
  host.innerHTML = markup;
  compDrawn = markup;
  if (vid) followClipDur();
  const nta = $('pb-prompt');
  if (focused && nta) {
    nta.focus();
    nta.setSelectionRange(sel[0], sel[1]);
  }
}

// After the reference list changed in place: the "+" count, the clip-driven
// duration and the estimate (attached references change the video rate).
function compRefsShown(scope) {
  const n = $('pb-refn');
  if (n) n.textContent = String(refsOf(scope).length || '');
  if (scope === 'video') followClipDur();
  callOpt('updCost');
}

function toggleComp() {
  S.compOpen = S.compOpen === false;
  renderHeader();
  drawComp();
  placeRefPanel();
}

// ---- typing and keys

function pbInput(ta) {
  const scope = compScope();
  draft(scope, ta.value);
  thaiWatch(ta, scope);
  atWatch(ta, scope);
}

function pbKey(e) {
  const scope = compScope();
  if (atKey(e, scope)) return;
  if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
    e.preventDefault();
    compGo(scope);
  }
}

// The generate action of the scope (generation owns these operations).
function compGo(scope) {
  if (scope === 'edit') callOpt('editGo');
  else if (scope === 'video') callOpt('doVideo');
  else callOpt('genGo', scope);
}

// ---- settings, retuned in place

function setIQ(q) {
  S.iq = q;
  saveGenPrefs();
  callOpt('updCost');
}
function setIAr(r) {
  if (IMG_RATIOS.includes(r)) S.iar = r;
  saveGenPrefs();
}
function setVDur(v) {
  if (durClip() !== null) return followClipDur();
  const n = Number(v);
  if (!Number.isFinite(n)) return undefined;
  S.vdur = n;
  const lbl = $('pb-durLbl');
  if (lbl) lbl.textContent = n + 's';
  saveGenPrefs();
  callOpt('updCost');
  return undefined;
}
function setVRes(r) {
  S.vres = r;
  saveGenPrefs();
  callOpt('updCost');
}
function setVAspect(r) {
  if (VID_RATIOS.includes(r)) S.vaspect = r;
  saveGenPrefs();
  updVidPx();
}
function bumpN(d) {
  S.n = Math.min(4, Math.max(1, (Number(S.n) || 1) + (Number(d) || 0)));
  const el = $('pb-n');
  if (el) el.textContent = String(S.n);
  saveGenPrefs();
  callOpt('updCost');
}

// ---- translation

function thaiWatch(ta, section) {
  const b = $('pb-th');
  if (b && compScope() === section) b.hidden = !hasThai(ta ? ta.value : promptOf(section));
}

// The local form has no translator: the bridge sends the text to the service.
function translateText() {
  return Promise.reject(new Error('Translation needs the connection to the server'));
}

async function doTranslate(section) {
  const text = promptOf(section);
  if (!text.trim() || !hasThai(text)) return;
  const ta = $('pb-prompt');
  const ph = ta ? ta.placeholder : '';
  let dots = null;
  if (ta) {
    ta.value = '';
    ta.disabled = true;
    ta.placeholder = '';
    dots = document.createElement('span');
    dots.className = 'thdots';
    dots.innerHTML = String(dots3());
    dots.style.left = ta.offsetLeft + 16 + 'px';
    dots.style.top = ta.offsetTop + 14 + 'px';
    if (ta.parentElement) ta.parentElement.appendChild(dots);
  }
  let out = text;
  try {
    const r = await translateText(text);
    const got = r && typeof r.text === 'string' ? r.text : '';
    if (got.trim()) {
      out = got;
      toast('Translated from Thai');
    } else {
      toast('Nothing was translated — your prompt is unchanged');
    }
  } catch (e) {
    toast(String((e && e.message) || e));
  } finally {
    draft(section, out);
    if (dots) dots.remove();
    const now = $('pb-prompt');
    if (now) {
      now.disabled = false;
      now.placeholder = ph || now.placeholder;
      now.value = out;
      thaiWatch(now, section);
    }
  }
}

// ---- drafts

// The local form files the draft in the held record; the bridge posts it and reloads.
function draftSend(pid, body) {
  const p = S.projects.find((x) => x.id === pid);
  if (!p) return Promise.reject(new Error('The project is not open'));
  const e = body.entityId ? findEnt(p, body.category, body.entityId) : null;
  const d = mapDraft({ id: 'local' + uid(), category: body.category, eid: body.entityId || null, name: e ? e.name : body.prompt.slice(0, 40), prompt: body.prompt, refs: body.refIds, by: S.me || S.user || '', model: body.model, quality: body.quality, aspect: body.aspect });
  if (d.cat === 'video') p.renders.unshift(d);
  else p.assets[d.cat].unshift(d);
  return Promise.resolve({ id: d.draftId });
}

// The local form only forgets; the bridge deletes on the service without waiting.
function draftDrop() {}

async function saveDraft(section) {
  const p = P();
  if (!p) return;
  const text = promptOf(section).trim();
  if (!text) return toast('Write a prompt first');
  const vid = section === 'video';
  const e = vid ? (S.eid && S.tab === 'video' ? findEnt(p, 'video', S.eid) : null) : compEntity(p, section);
  const body = {
    category: section,
    prompt: text,
    model: vid ? S.vmodel : S.imodel,
    quality: vid ? S.vres || '1080p' : curQuality(),
    aspect: (vid ? S.vaspect : S.iar) || '16:9',
    refIds: refsOf(section).map((r) => r.assetId),
  };
  if (e) body.entityId = e.id;
  try {
    await draftSend(p.id, body);
  } catch (err) {
    return toast(String((err && err.message) || err));
  }
  renderMain();
  toast('Draft saved — the whole team can see it in the library');
  return undefined;
}

// A draft item by its wall id ("draft:<id>"); the category argument may come first.
function draftItem(a, b) {
  const p = P();
  const id = String(b === undefined ? a : b);
  if (!p) return null;
  const all = [...allAssets(p), ...listOf(p.renders)];
  return all.find((x) => x && x.draft && (x.id === id || x.draftId === id)) || null;
}

function draftRefs(p, d) {
  return listOf(d.refs)
    .map((r) => findAsset(r && typeof r === 'object' ? r.id : r, p))
    .filter((a) => a && (a.tn || a.img) && !a.removed);
}

function openDraft(a, b) {
  const p = P();
  const d = draftItem(a, b);
  if (!p || !d) return;
  const q = idArg(d.id);
  const thumbs = draftRefs(p, d);
  modal(
    html`<div class="ddlg"><h3>${d.name || 'Draft'}</h3><p class="dsub">Draft${d.by ? ' by ' + d.by : ''} — nothing has been generated yet, and saving it cost nothing.</p>${thumbs.length ? html`<div class="drefs">${thumbs.map((t) => html`<img src="${t.tn || t.img}" alt="" title="${t.name}">`)}</div>` : ''}<div class="dprompt">${d.note}</div>
<div class="dacts"><button class="ghost" onclick="closeModal()">Close</button><button class="ghost" onclick="${raw('delDraft(' + q + ')')}">Delete</button><button class="primary" onclick="${raw('loadDraft(' + q + ')')}">Recreate Draft</button></div></div>`,
    'draftdlg',
  );
}

function loadDraft(a, b) {
  const p = P();
  const d = draftItem(a, b);
  if (!p || !d) return;
  const section = d.cat === 'video' ? 'video' : d.cat;
  draft(section, d.note);
  const list = refsOf(section);
  list.splice(0, list.length, ...draftRefs(p, d).map((it) => refEntry(p, it, 'asset')));
  closeModal();
  if (S.tab !== section) goSection(section);
  else renderMain();
  toast('Draft loaded — edit or press Generate');
}

function delDraft(a, b) {
  const p = P();
  const d = draftItem(a, b);
  if (!p || !d) return;
  for (const list of [...CATKEYS.map((k) => p.assets[k]), p.renders]) {
    const i = listOf(list).indexOf(d);
    if (i >= 0) list.splice(i, 1);
  }
  closeModal();
  try {
    const r = draftDrop(d.draftId);
    if (r && r.catch) r.catch(() => {});
  } catch (e) {
    /* a failed delete is not shown */
  }
  renderMain();
  toast('Draft deleted');
}

function clearPrompt(section) {
  draft(section, '');
  const list = refsOf(section);
  const had = list.length > 0;
  list.splice(0, list.length);
  atClose();
  if (had) {
    renderMain();
    callOpt('updDockRefs');
  }
  const ta = $('pb-prompt');
  if (ta) {
    ta.value = '';
    ta.style.height = '';
    thaiWatch(ta, section);
    ta.focus();
  }
}
