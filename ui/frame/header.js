// The header strip `top` in its five variants (dashboard and account pages,
// and a project's Generation, Storyboard, Style and Stage pages), the
// bread-crumbs, the header's project actions (rename, Refresh), the library
// sync dialog and the about box. Controls that belong to later areas call
// their operations through callOpt (core/ops.js), so pressing them is always
// safe while those areas are pending.

const CRUMB_PAGE = () => (S.showPlatform ? 'Platform' : S.showOrg ? 'Organisation' : S.showUsage ? 'Usage & cost' : '');

function crumbsMarkup() {
  const link = html`<a class="crumb" onclick="goDash()">Projects</a><span class="csep">/</span>`;
  const page = CRUMB_PAGE();
  if (page) return html`${link}<span class="ccur">${page}</span>`;
  const p = S.pid ? P() : null;
  if (p) return html`${link}<span class="ccur">${p.name}</span>`;
  return html`<span class="ccur">Projects</span>`;
}

function renderCrumbs() {
  const el = $('crumbs');
  if (el) el.innerHTML = String(crumbsMarkup());
}

// One header button: label, optional icon, on-state, tooltip, handler and id.
// The handler is code written here with literal arguments only.
function hbtn(label, o) {
  const opt = o || {};
  const cls = 'hb' + (opt.on ? ' on' : '') + (opt.cls ? ' ' + opt.cls : '');
  return html`<button class="${cls}"${opt.id ? html` id="${opt.id}"` : ''}${opt.title ? html` title="${opt.title}"` : ''} onclick="${opt.act}">${opt.icon ? ic(opt.icon) : ''}<span>${label}</span></button>`;
}

const backBtn = () => hbtn('Projects', { icon: 'arrowLeft', title: 'All projects', act: 'goDash()', cls: 'hback' });
const hTitle = (text) => html`<h2 class="htitle">${text}</h2>`;
const HSP = html`<span class="hsp"></span>`;

// The drawer and the composer toggle through their own areas when present.
function hdrToggle(what) {
  if (what === 'dock') {
    const own = opFn('toggleDock');
    if (own) return own();
    S.dockOpen = !S.dockOpen;
  } else if (what === 'comp') {
    const own = opFn('toggleComp');
    if (own) return own();
    S.compOpen = S.compOpen === false;
  }
  renderHeader();
  renderMain();
  return undefined;
}

function headerSb(p) {
  const cur = (S._sb && S._sb.tab) || 'ov';
  const tabs = [
    ['ov', 'Overview', 'The whole board — cast, locations, overview, export'],
    ['fr', 'Frame', 'The selected frame'],
    ['wiz', 'Wizard', 'The video-generation guide'],
  ];
  const segs = tabs.map(([k, l, t]) => hbtn(l, { on: cur === k, title: t, act: "callOpt('sbSetTab','" + k + "')" }));
  return html`<div class="hgrp">${backBtn()}${hTitle(p.name + ' · Storyboard')}</div>${HSP}<div class="hseg">${segs}</div>${hbtn(
    'Refresh',
    { id: 'sbSyncBtn', icon: 'refresh', title: "Refresh — pull in your team's changes", act: "callOpt('sbRefresh')" },
  )}`;
}

function headerStage(p) {
  const st = S._stage || {};
  const ui = Object.assign({ showTl: true, showSide: true, showCaps: true }, callOpt('stUI') || {});
  const top = st.mode === 'top';
  const video = st.out === 'video';
  return html`${[
    html`<div class="hgrp">${backBtn()}${hTitle(p.name + ' · Stage')}</div>${HSP}<div class="hseg">`,
    hbtn('Diagram', { on: top, title: 'Diagram — place figures, blocks and walls from above', act: "callOpt('stMode','top')" }),
    hbtn('Framing', { on: !top, title: 'Framing — fly the camera and capture shots', act: "callOpt('stMode','fly')" }),
    html`</div>`,
    hbtn('Wizard', { on: !!st.wizOpen, icon: 'wand', title: 'Blocking Wizard — describe a scene and it stages it', act: "callOpt('stWizTgl')" }),
    html`<div class="hseg">`,
    hbtn('Stills', { on: !video, title: 'Stills — capture frames into Stage Blocking', act: "callOpt('stSetOut','stills')" }),
    hbtn('Video', { on: video, title: 'Video — record the timeline as a take for Video generation', act: "callOpt('stSetOut','video')" }),
    html`</div><div class="hseg">`,
    hbtn('Timeline', { on: !!ui.showTl, title: 'Show or hide the timeline', act: "callOpt('stPaneTgl','showTl')" }),
    hbtn('Inspector', { on: !!ui.showSide, title: 'Show or hide the inspector', act: "callOpt('stPaneTgl','showSide')" }),
    hbtn('Captures', { on: !!ui.showCaps, title: 'Show or hide the captures panel', act: "callOpt('stPaneTgl','showCaps')" }),
    html`</div>`,
  ]}`;
}

function headerGen(p) {
  if (projOpening !== S.pid) wtFollow();
  const synced = !!callOpt('ovSyncDirOf', p.id);
  return html`${[
    html`<div class="hgrp">${backBtn()}${wtBar()}<h2 class="htitle hname" title="Rename project" onclick="askRename()">${p.name}</h2></div>${HSP}<div class="hseg">`,
    hbtn('Library', { icon: 'folder', on: S.tab === 'other' && !S.eid, title: 'Asset library', act: "goSection('other')" }),
    hbtn('Usage', { icon: 'chart', on: S.tab === 'usage', title: "This project's usage & cost", act: "goSection('usage')" }),
    hbtn('Rename', { icon: 'pencil', act: 'askRename()' }),
    html`</div><div class="hseg">`,
    hbtn('Prompter', { id: 'compBtn', icon: 'layers', on: S.compOpen !== false, title: 'Prompter — the generation panel', act: "hdrToggle('comp')" }),
    hbtn('Assistant', { id: 'asstBtn', icon: 'sparkle', on: !!S.dockOpen, title: 'Prompt Assistant', act: "hdrToggle('dock')" }),
    html`</div>`,
    hbtn('Refresh', { id: 'syncBtn', icon: 'refresh', title: "Refresh — pull in your team's changes", act: 'syncProject()' }),
    synced &&
      hbtn('Synced', { icon: 'cloud', on: true, title: 'This project syncs to ' + platformWord('yourComputer') + ' — sync now or unlink', act: 'ovSyncAsk()' }),
  ]}`;
}

function renderHeader() {
  const top = $('top');
  if (!top) return;
  const p = S.pid ? P() : null;
  let variant;
  let h;
  if (!p || onAccountPage()) {
    variant = 'hdash';
    h = html`<nav id="crumbs" class="crumbs">${crumbsMarkup()}</nav>${HSP}${accBlock()}`;
  } else if (S.appMode === 'style') {
    variant = 'hstyle';
    h = html`<div class="hgrp">${backBtn()}${hTitle(p.name + ' · Style')}</div>${HSP}<span class="hblank"></span>`;
  } else if (S.appMode === 'sb') {
    variant = 'hsb';
    h = headerSb(p);
  } else if (S.appMode === 'stage') {
    variant = 'hstage';
    h = headerStage(p);
  } else {
    variant = 'hgen';
    h = headerGen(p);
  }
  top.className = variant;
  top.innerHTML = String(h);
}

// The header's Refresh: the signed-in user, then the open project (or the list).
async function syncProject() {
  const spin = (on) => {
    const b = $('syncBtn');
    if (!b) return;
    b.classList.toggle('spinning', on);
    b.disabled = on;
  };
  spin(true);
  try {
    const reloadMe = opFn('ovReloadMe');
    if (reloadMe) {
      await reloadMe();
      ovCalcTokens();
    }
    if (S.pid) await loadProjectRecord(S.pid);
    else await ovLoadProjects();
    renderHeader();
    renderMain();
    toast('Up to date');
  } catch (e) {
    toast(errMsg(e));
  } finally {
    spin(false);
  }
}

function askRename() {
  const p = P();
  if (!p) return;
  modal(
    html`<h3>Rename project</h3><p class="s">Currently “${p.name}”.</p><div class="field"><input id="rnName" class="inp" value="${p.name}"></div><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="doRename()">Save</button></div>`,
  );
  const f = $('rnName');
  if (f) {
    f.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') window.doRename();
    });
  }
  focusSoon('rnName');
}

// The header's Save: the one rename flow (renameProjectTo, dashboard.js).
function doRename() {
  const f = $('rnName');
  return renameProjectTo(S.pid, (f && f.value) || '');
}

// The library-sync dialog of a synced project.
function ovSyncAsk() {
  const p = P();
  if (!p) return;
  const dir = String(callOpt('ovSyncDirOf', p.id) || '');
  const last = dir.replace(/[\\/]+$/, '').split(/[\\/]/).pop() || dir;
  modal(
    html`<h3>Library sync</h3><p class="s">“${p.name}” syncs to ${last} on ${platformWord('computer')}. Unlink to stop the background downloads and drive checks — the project loads like normal again, and everything already on the drive stays.</p><div class="rowend"><button class="danger" onclick="ovSyncAskGo('unlink')">Unlink sync</button><button onclick="ovSyncAskGo('now')">Sync now</button><button class="primary" onclick="closeModal()">Close</button></div>`,
  );
}

function ovSyncAskGo(what) {
  const id = S.pid;
  closeModal();
  if (!id) return;
  if (what === 'unlink') {
    callOpt('ovSyncStop', id);
    renderHeader();
  } else {
    callOpt('ovSyncRun', id);
  }
}

function aboutModal() {
  modal(
    html`<h3>Orvane <span class="aboutalpha">ALPHA</span></h3><p class="s">AI film pre-production for teams — stills by Seedream 5 and Nano Banana 2, motion by Seedance 2.5, one shared library per organisation. Priced in baht at real provider rates.</p><p class="faint"></p><div class="rowend"><button class="primary" onclick="closeModal()">Close</button></div>`,
  );
}
