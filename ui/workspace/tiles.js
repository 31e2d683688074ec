// Wall tiles: one function per kind of tile (image, clip, folder), each
// answering markup. Tiles carry `data-aid` (assets) or `data-vid` (renders)
// so the patcher keeps their nodes, and handlers take only ids.

const dots3 = () => html`<span class="wdots"><i></i><i></i><i></i></span>`;

// The first five marker dots, titled with the marker's nickname.
function markDots(it) {
  return listOf(it.marks)
    .slice(0, 5)
    .map((m) => html`<i class="mdot" style="${'background:' + (MARKC[m.color] || MARK_GREY)}" title="${m.by || ''}"></i>`);
}

// Sections whose reference list the "Ref" chip looks at.
function inRefs(p, id) {
  const list = listOf(p.refsBy && p.refsBy[S.tab === 'trash' ? 'other' : S.tab]);
  return list.some((r) => r === id || (r && r.assetId === id));
}

function tileCls(it, extra) {
  return 'tile2' + (S.sel.has(it.id) ? ' sel' : '') + (extra ? ' ' + extra : '');
}

// The tile's pop-in: paging gives each new tile a delay by its drawing order.
function popAttr(i) {
  const g = wallPop;
  if (!g || i < g.from || i >= g.to) return null;
  return 'animation-delay:' + ((i - g.from) * 0.045).toFixed(3) + 's';
}

// An image tile (also Trash clips drawn as pictures); the first matching state decides.
function imageTile(p, it, i) {
  const pop = popAttr(i);
  const cls = (x) => tileCls(it, [x, pop && 'pop'].filter(Boolean).join(' '));
  if (!it || !it.id || it.placeholder) return html`<div class="tile2 skel" data-key="${'sk' + i}"><div class="pad"></div></div>`;
  const aid = it.id;
  const q = idArg(aid);
  if (it.draft) {
    return html`<div class="${cls('tdraft')}" data-aid="${aid}" style="${pop}" title="Draft — click to load it into the composer" onclick="${raw('callOpt(\'openDraft\',' + q + ')')}"><div class="pad"></div><div class="tbody"><span class="tbadge">✎</span><b class="tname">${it.name}</b><span class="tsub">draft${it.by ? ' · ' + it.by : ''}</span></div></div>`;
  }
  if (it.uploading) {
    return html`<div class="${cls('tbusy')}" data-aid="${aid}" style="${pop}" title="${it.upTitle || 'Importing…'}"><div class="pad"></div><div class="tbody"><span class="${'ring' + (it.upDone ? ' indet' : '')}" style="${'--p:' + (Number(it.prog) || 0)}"></span><span class="tsub">${it.name}</span></div></div>`;
  }
  if (it.pending) {
    return html`<div class="${cls('tbusy')}" data-aid="${aid}" style="${pop}"><div class="pad"></div><div class="tbody">${dots3()}<span class="tsub">${it.qd ? 'waiting in queue' : 'generating'}</span></div></div>`;
  }
  if (it.failed) {
    return html`<div class="${cls('tfail')}" data-aid="${aid}" style="${pop}" title="Generation failed — click to see why" onclick="${raw('callOpt(\'failInfo\',' + idArg(it.cat) + ',' + q + ')')}"><div class="pad"></div><div class="tbody"><span class="tbang">!</span></div></div>`;
  }
  const clip = it.meta && it.meta.kind === 'video';
  const ent = it.eid ? findEnt(p, it.cat, it.eid) : null;
  const locked = ent && ent.cover === it.id;
  const stage = !!(it.meta && it.meta.stage) || (ent && ent.name === 'Stage Blocking');
  const board = ent && ent.name === 'Storyboard' && String(it.note || '').trim() !== '';
  const isNew = S.tab !== 'trash' && ovItemNew(p.id, it, it._render ? 'video' : it.cat);
  const key = it._render ? html` data-vid="${aid}"` : html` data-aid="${aid}"`;
  return html`<div class="${cls(clip || it._render ? 'tclip' : '')}"${key} style="${pop}" draggable="true"
 onclick="${raw('tileClick(event,' + q + ')')}" ondragstart="${raw('callOpt(\'assetDragStart\',event,' + q + ')')}"${raw(clip && it.video ? ' onmouseenter="tileHover(this,true)" onmouseleave="tileHover(this,false)"' : '')} data-src="${clip ? it.video : null}">
<div class="pad"></div><img class="timg" loading="lazy" decoding="async" src="${it.tn || it.img}" alt="${it.name}">
<div class="chips">${locked && html`<span class="chip">${ic(CATS[it.cat] ? CATS[it.cat].icon : 'folder')}${ent.name}</span>`}${inRefs(p, aid) && html`<span class="chip">Ref</span>`}${it.removed && html`<span class="chip red">Removed</span>`}${markDots(it)}</div>
${isNew && html`<i class="newdot" title="New since you last looked"></i>`}<span class="syncb" data-sync="${aid}">${raw(String(callOpt('ovSyncBadge', aid) || ''))}</span>
${stage && html`<span class="ttag" title="Captured on the Stage">${ic('frame')}</span>`}${board && html`<span class="ttag" title="Storyboard — right-click for the wizard">${ic('layers')}</span>`}${(clip || it._render) && html`<span class="tplay">${ic('play')}</span>`}
</div>`;
}

// A clip tile of the video section.
function videoTile(p, r, i) {
  const pop = popAttr(i);
  const cls = (x) => tileCls(r, ['tclip', x, pop && 'pop'].filter(Boolean).join(' '));
  if (!r || !r.id) return html`<div class="tile2 skel" data-key="${'sk' + i}"><div class="pad"></div></div>`;
  const q = idArg(r.id);
  if (r.draft) {
    return html`<div class="${cls('tdraft')}" data-vid="${r.id}" style="${pop}" title="Draft — click to load it into the composer" onclick="${raw('callOpt(\'openDraft\',' + q + ')')}"><div class="pad"></div><div class="tbody"><span class="tbadge">✎</span><b class="tname">${r.name}</b><span class="tsub">draft${r.by ? ' · ' + r.by : ''}</span></div></div>`;
  }
  if (r.status === 'failed') {
    return html`<div class="${cls('tfail')}" data-vid="${r.id}" style="${pop}" title="Render failed — click to see why" onclick="${raw('callOpt(\'failInfo\',\'video\',' + q + ')')}"><div class="pad"></div><div class="tbody"><span class="tbang">!</span></div></div>`;
  }
  if (r.status === 'rendering') {
    return html`<div class="${cls('tbusy')}" data-vid="${r.id}" style="${pop}"><div class="pad"></div><div class="tbody"><span class="spin"></span><span class="tsub">Generating…</span></div></div>`;
  }
  const poster = r.tn || r.img;
  const chip = [r.dur ? r.dur + 's' : '', r.res || ''].filter(Boolean).join(' · ');
  return html`<div class="${cls('')}" data-vid="${r.id}" style="${pop}" draggable="true" onclick="${raw('tileClick(event,' + q + ')')}" ondragstart="${raw('callOpt(\'assetDragStart\',event,' + q + ')')}" onmouseenter="${raw('callOpt(\'vHover\',this,' + q + ',true)')}" onmouseleave="${raw('callOpt(\'vHover\',this,' + q + ',false)')}">
<div class="pad"></div>${poster ? html`<img class="timg" loading="lazy" decoding="async" src="${poster}" alt="${r.name}">` : html`<video class="tilevid" muted preload="metadata" playsinline src="${r.video}"></video>`}
<div class="chips">${chip && html`<span class="chip">${chip}</span>`}${markDots(r)}</div>
${ovItemNew(p.id, r, 'video') && html`<i class="newdot" title="New since you last looked"></i>`}<span class="syncb" data-sync="${r.id}">${raw(String(callOpt('ovSyncBadge', r.id) || ''))}</span><span class="tplay">${ic('play')}</span>
</div>`;
}

// An uploaded clip plays a silent loop while the pointer is over its tile.
function tileHover(tile, on) {
  if (tile) hovPlay(tile, tile.getAttribute('data-src'), on);
}
