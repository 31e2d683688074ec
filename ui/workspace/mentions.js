// Mentions in composer prompts: typing "@" and part of a name offers the
// project's linkable elements; picking one writes "@Name " and attaches the
// element's picture. The reference list then follows the text (a mention
// reference goes when its @name goes), element-linked references follow the
// element's locked picture, and the numbered strip above the prompt is
// redrawn in place.

const MENTION_CATS = ['characters', 'locations', 'props', 'stills'];
const MENTION_QUERY_MAX = 32;
const MENTION_HITS = 8;
const MENTION_REFS_MAX = 8;
// What may not directly follow a mentioned name: a letter, digit, underscore or Thai character.
const NAME_GOES_ON = /[\p{L}\p{N}_\u0E00-\u0E7F]/u;

const picOf = (a) => (a ? a.tn || a.img || null : null);

// Characters, locations, props and stills entities (folders excluded) with a
// usable picture, in that order: the locked picture when usable, else the
// first usable one. Each category's images are grouped by entity once.
function linkables(p) {
  if (linkMemo && linkMemo.p === p) return linkMemo.list;
  const out = [];
  if (!p) return out;
  for (const cat of MENTION_CATS) {
    const byEnt = new Map();
    for (const a of listOf(p.assets && p.assets[cat])) {
      if (!a || !a.eid || a.removed || a.draft) continue;
      if (!byEnt.has(a.eid)) byEnt.set(a.eid, []);
      byEnt.get(a.eid).push(a);
    }
    for (const ent of entsOf(p, cat)) {
      const imgs = byEnt.get(ent.id) || [];
      const locked = ent.cover ? imgs.find((a) => a.id === ent.cover) : null;
      const pic = locked && usablePicture(locked) ? locked : imgs.find(usablePicture);
      if (pic) out.push({ cat, ent, pic });
    }
  }
  return out;
}
// The list while one input is handled (the popup and the reference list read it in turn).
let linkMemo = null;

// The "@" before the caret and the query up to the caret, or null.
function mentionCtx(text, caret) {
  const before = String(text || '').slice(0, caret === undefined || caret === null ? String(text || '').length : caret);
  const at = before.lastIndexOf('@');
  if (at < 0) return null;
  if (at > 0 && !/[\s([]/.test(before[at - 1])) return null;
  const q = before.slice(at + 1);
  if (/[\r\n@]/.test(q) || q.length > MENTION_QUERY_MAX) return null;
  return { at, q };
}

// Popup state: { section, hits, idx, ta } while the popup shows.
let atState = null;

function atClose() {
  atState = null;
  const el = $('atPop');
  if (el) el.remove();
}

function drawAtPop() {
  const st = atState;
  if (!st) return;
  let el = $('atPop');
  if (!el) {
    el = document.createElement('div');
    el.id = 'atPop';
    el.className = 'atpop';
    document.body.appendChild(el);
  }
  el.innerHTML = String(
    html`${st.hits.map(
      (h, i) => html`<div class="${'atrow' + (i === st.idx ? ' on' : '')}" onmousedown="${raw('event.preventDefault();atPick(' + i + ')')}"><b>${h.ent.name}</b><span>${CATS[h.cat].one}</span></div>`,
    )}`,
  );
  const r = st.ta.getBoundingClientRect();
  el.style.left = r.left + 10 + 'px';
  el.style.bottom = window.innerHeight - r.top + 8 + 'px';
}

function caretOf(ta) {
  const c = ta.selectionStart;
  return c === null || c === undefined ? String(ta.value).length : c;
}

function atWatch(ta, section) {
  const p = P();
  if (!p || !ta) return;
  linkMemo = { p, list: linkables(p) };
  try {
    atWatchWith(p, ta, section);
  } finally {
    linkMemo = null;
  }
}

function atWatchWith(p, ta, section) {
  const ctx = mentionCtx(ta.value, caretOf(ta));
  const q = ctx ? ctx.q.toLowerCase() : '';
  const hits = ctx ? linkables(p).filter((l) => l.ent.name.toLowerCase().includes(q)).slice(0, MENTION_HITS) : [];
  if (!hits.length) atClose();
  else {
    atState = { section, hits, idx: 0, ta };
    drawAtPop();
  }
  mentionSync(section);
}

// Keys while the popup shows; true when the key was used here.
function atKey(e, section) {
  const st = atState;
  if (!st || st.section !== section) return false;
  const n = st.hits.length;
  if (e.key === 'ArrowDown') st.idx = (st.idx + 1) % n;
  else if (e.key === 'ArrowUp') st.idx = (st.idx - 1 + n) % n;
  else if (e.key === 'Enter' || e.key === 'Tab') {
    e.preventDefault();
    atPick(st.idx);
    return true;
  } else if (e.key === 'Escape') atClose();
  else return false;
  e.preventDefault();
  if (e.stopPropagation) e.stopPropagation();
  if (atState) drawAtPop();
  return true;
}

function atPick(index) {
  const st = atState;
  if (!st) return;
  const ta = st.ta;
  const caret = caretOf(ta);
  const ctx = mentionCtx(ta.value, caret);
  const hit = st.hits[index === undefined ? st.idx : index];
  if (!ctx || !hit) return atClose();
  const ins = '@' + hit.ent.name + ' ';
  ta.value = ta.value.slice(0, ctx.at) + ins + ta.value.slice(caret);
  const pos = ctx.at + ins.length;
  ta.focus();
  ta.setSelectionRange(pos, pos);
  draft(st.section, ta.value);
  atClose();
  thaiWatch(ta, st.section);
  mentionSync(st.section);
}

// A press outside the popup and its text area closes the popup.
document.addEventListener(
  'pointerdown',
  (e) => {
    if (!atState) return;
    const pop = $('atPop');
    const t = e.target;
    if ((pop && pop.contains(t)) || t === atState.ta) return;
    atClose();
  },
  true,
);

// Element-linked references take their element's locked picture; library
// pictures take their current address (fresh media addresses after a reload).
// Answers whether anything changed.
function refElSync(section) {
  const p = P();
  if (!p) return false;
  let changed = false;
  for (const r of refsOf(section)) {
    if (r.elId) {
      const cat = r.elCat || r.cat;
      const e = findEnt(p, cat, r.elId);
      const lk = e && e.cover ? listOf(p.assets[cat]).find((a) => a && a.id === e.cover) : null;
      if (lk && picOf(lk) && !lk.removed && (r.assetId !== lk.id || r.img !== picOf(lk) || r.name !== e.name)) {
        r.assetId = lk.id;
        r.img = picOf(lk);
        r.name = e.name;
        changed = true;
      }
    } else if (r.kind !== 'video') {
      const a = findAsset(r.assetId, p);
      if (a && picOf(a) && picOf(a) !== r.img) {
        r.img = picOf(a);
        changed = true;
      }
    }
  }
  return changed;
}

// Whether "@name" occurs in the text (both lower case) not followed by more of a word.
function mentions(text, name) {
  const needle = '@' + name;
  let i = text.indexOf(needle);
  while (i >= 0) {
    const next = text.slice(i + needle.length, i + needle.length + 2);
    if (!next || !NAME_GOES_ON.test(Array.from(next)[0])) return true;
    i = text.indexOf(needle, i + 1);
  }
  return false;
}

function mentionSync(section) {
  const p = P();
  if (!p) return;
  let changed = refElSync(section);
  const text = promptOf(section);
  const list = refsOf(section);
  if (!text.includes('@') && !list.some((r) => r.src === 'mention')) {
    if (changed) refreshRefStrip(section);
    return;
  }
  const lower = text.toLowerCase();
  const named = linkables(p).filter((l) => mentions(lower, l.ent.name.toLowerCase()));
  const same = (r, l) => r.elId === l.ent.id && (r.elCat || r.cat) === l.cat;
  for (let i = list.length - 1; i >= 0; i -= 1) {
    const r = list[i];
    if (r.src !== 'mention') continue;
    const l = named.find((x) => same(r, x));
    if (!l) {
      list.splice(i, 1);
      changed = true;
    } else if (r.assetId !== l.pic.id) {
      r.assetId = l.pic.id;
      r.img = picOf(l.pic);
      r.name = l.ent.name;
      changed = true;
    }
  }
  for (const l of named) {
    if (list.length >= MENTION_REFS_MAX) break;
    if (list.some((r) => (r.src === 'mention' && same(r, l)) || r.assetId === l.pic.id)) continue;
    list.push({ id: 'ref' + uid(), assetId: l.pic.id, name: l.ent.name, cat: l.cat, img: picOf(l.pic), src: 'mention', elId: l.ent.id, elCat: l.cat });
    changed = true;
  }
  if (changed) {
    refreshRefStrip(section);
    callOpt('updDockRefs');
  }
}
window.ovMentionSync = mentionSync;
window.ovRefElSync = refElSync;

// A video reference's clearance mark: 'checking', 'active' (the reference or its asset cleared) or ''.
function eligShown(r) {
  if (r.elig === 'checking') return 'checking';
  const it = r.elig === 'active' ? null : findAsset(r.assetId);
  return r.elig === 'active' || (it && it.bp === 'active') ? 'active' : '';
}

function refStrip(section) {
  const list = refsOf(section);
  if (!list.length) return '';
  const q = idArg(section);
  return html`<div class="refstrip" id="refStrip">${list.map(
    (r, i) => chipOf(section, q, r, i, section === 'video' ? eligShown(r) : ''),
  )}</div>`;
}

// One chip of the strip; `el` is its clearance mark.
function chipOf(section, q, r, i, el) {
  return html`<div class="${'rchip' + (r.kind === 'video' ? ' clip' : '') + (el === 'checking' ? ' checking' : '')}" data-key="${r.id}" title="${r.name + (r.kind === 'video' ? ' · video' : '') + (el === 'checking' ? ' · checking eligibility' : '')}">${r.img ? html`<img src="${r.img}" alt="">` : html`<i class="rnoimg"></i>`}<span class="rnum">${i + 1}</span>${r.kind === 'video' && html`<span class="rplay">${ic('play')}</span>`}${el === 'checking' && html`<span class="relig checking"></span>`}${el === 'active' && html`<span class="relig active" title="Cleared for Seedance — approved virtual asset">✓</span>`}<button class="rx" title="Remove" onclick="${raw('removeRef(' + q + ',' + idArg(r.id) + ')')}">${ic('x')}</button></div>`;
}

// Rebuilds the strip in place as the prompt row's first element, or removes it when the list is empty.
function refreshRefStrip(section) {
  if (compScope() !== section) return;
  const row = $('pbRow');
  const old = $('refStrip');
  const m = String(refStrip(section));
  if (!m) {
    if (old) old.remove();
  } else {
    const tmp = document.createElement('div');
    tmp.innerHTML = m;
    const el = tmp.firstElementChild;
    if (old) old.replaceWith(el);
    else if (row) row.insertBefore(el, row.firstChild);
  }
  compRefsShown(section);
}
