// Failed generations (the "Why it failed" dialog, dismissing a failed tile,
// loading a failed run back into the composer) and the two audio switches of
// the video column.

// ---- failures

// A failed item of the open project: a render in 'video', else an image item of the category.
function failedItem(category, id) {
  const p = P();
  if (!p) return null;
  const s = String(id);
  if (category === 'video') return listOf(p.renders).find((r) => r && r.id === s) || null;
  const list = listOf(p.assets && p.assets[CATKEYS.includes(category) ? category : 'other']);
  return list.find((a) => a && a.id === s) || null;
}

// The references an item recorded, each with a picture: found in the library
// by id, else by name, else the picture it recorded.
function failRefs(p, it) {
  const out = [];
  for (const r of listOf(it.refs)) {
    const rid = r && typeof r === 'object' ? r.id || r.assetId : r;
    const name = r && typeof r === 'object' ? r.name : null;
    let a = rid !== undefined && rid !== null ? findAsset(rid, p) : null;
    if ((!a || !(a.tn || a.img)) && name) a = [...allAssets(p), ...listOf(p.renders)].find((x) => x && x.name === name && (x.tn || x.img)) || a;
    const img = (a && (a.tn || a.img)) || (r && typeof r === 'object' && r.img) || null;
    if (img) out.push({ item: a && (a.tn || a.img) ? a : null, img, name: (a && a.name) || name || '' });
  }
  return out;
}

function failPrompt(it) {
  return ovScrub(it.prompt || it.note || '');
}

function failInfo(category, id) {
  const p = P();
  const it = failedItem(category, id);
  if (!p || !it) return;
  const cat = idArg(category);
  const q = idArg(it.id);
  const text = failPrompt(it);
  const refs = failRefs(p, it);
  modal(
    html`<div class="fdlg"><h3>Why it failed</h3><p class="dsub">Nothing was billed — any charge was reversed automatically.</p>${text && html`<div class="fprompt">${text}</div>`}${refs.length ? html`<div class="drefs">${refs.map((r) => html`<img src="${r.img}" alt="" title="${r.name}">`)}</div>` : ''}<div class="ferr">${it.error || 'provider error'}</div>
<div class="dacts"><button class="ghost" onclick="closeModal()">Close</button><button class="ghost" onclick="${raw('dismissFail(' + cat + ',' + q + ')')}">Delete</button><button class="primary" onclick="${raw('recreateFailed(' + cat + ',' + q + ')')}">Recreate</button></div></div>`,
    'faildlg',
  );
}

// Removes a failed tile at once; the service is told without waiting and its
// answer ignored. A local placeholder that never reached the service sends nothing.
function dismissFail(category, id) {
  if (category === 'video') return dismissRender(id);
  const p = P();
  const it = failedItem(category, id);
  if (!p || !it) return undefined;
  const list = p.assets[it.cat];
  list.splice(list.indexOf(it), 1);
  if (modalOpen()) closeModal();
  renderMain();
  if (it.jobId && !it.local) genSend('dropJob', it.jobId).catch(() => null);
  return undefined;
}

function dismissRender(id) {
  const p = P();
  const it = failedItem('video', id);
  if (!p || !it) return;
  p.renders.splice(p.renders.indexOf(it), 1);
  if (modalOpen()) closeModal();
  renderMain();
  if (!it.local) genSend('dropRender', it.id).catch(() => null);
}

// Loads a failed item's prompt and references into its section's composer.
function recreateFailed(category, id) {
  const p = P();
  const it = failedItem(category, id);
  if (!p || !it) return;
  const section = category === 'video' ? 'video' : it.cat;
  draft(section, failPrompt(it));
  const found = failRefs(p, it).filter((r) => r.item);
  if (listOf(it.refs).length) {
    const list = refsOf(section);
    list.splice(0, list.length, ...found.map((r) => refEntry(p, r.item, 'asset')));
  }
  closeModal();
  goEntity(section === 'video' ? 'scenes' : section, it.eid || null);
  toast('Prompt and references loaded — press Generate');
}

// ---- audio switches

function audTitle(kind, on) {
  return AUD_TITLES[kind][on ? 1 : 0];
}

function audFlip(kind, id) {
  if (!S.aud || typeof S.aud !== 'object') S.aud = {};
  const on = S.aud[kind] === false;
  S.aud[kind] = on;
  saveGenPrefs();
  const b = $(id);
  if (b) {
    b.textContent = on ? 'On' : 'Off';
    b.title = audTitle(kind, on);
    b.classList.toggle('on', on);
  }
}

function toggleMusic() {
  audFlip('music', 'pb-music');
}

function toggleSound() {
  audFlip('sound', 'pb-sound');
}
