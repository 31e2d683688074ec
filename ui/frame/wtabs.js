// Workspace tabs: up to WT_MAX remembered working spots {pid, tab, eid, dot}
// in S.wtabs with the active index S.wti, kept in local storage "ov_wtabs".
// A restart restores only the active tab: the place the user was.

const WT_MAX = 4;
const WT_KEY = 'ov_wtabs';
let wtLoaded = false;

function wtSave() {
  storeJson(WT_KEY, { tabs: S.wtabs, wti: S.wti });
}

// Loads once, on first need: the stored active tab becomes the single tab.
function wtLoad() {
  if (wtLoaded) return;
  wtLoaded = true;
  const stored = storedJson(WT_KEY);
  const tabs = stored && Array.isArray(stored.tabs) ? stored.tabs : [];
  if (!tabs.length) return;
  const i = Math.max(0, Math.min(tabs.length - 1, Number(stored.wti) || 0));
  const t = tabs[i];
  if (!t || typeof t !== 'object' || !t.pid) return;
  S.wtabs = [{ pid: String(t.pid), tab: t.tab || 'other', eid: t.eid || null, dot: t.dot ? 1 : 0 }];
  S.wti = 0;
}

function wtSpot() {
  return { pid: S.pid, tab: S.tab, eid: S.eid || null, dot: 0 };
}

// The active tab follows the current spot (its dot goes with it).
function wtFollow() {
  wtLoad();
  if (!S.pid) return;
  if (!S.wtabs.length) {
    S.wtabs = [wtSpot()];
    S.wti = 0;
  } else {
    if (S.wti < 0 || S.wti >= S.wtabs.length) S.wti = 0;
    S.wtabs[S.wti] = wtSpot();
  }
  wtSave();
}

// The label of a tab: its entity's name, else the section label, else the project name.
function wtLabel(t, p) {
  if (t.eid && p && p.entities) {
    for (const k of [...ENT, 'scenes']) {
      const list = p.entities[k];
      const e = Array.isArray(list) ? list.find((x) => x && x.id === t.eid) : null;
      if (e && e.name) return e.name;
    }
  }
  return SECLBL[t.tab] || (p && p.name) || '';
}

// The tab bar of the generation header.
function wtBar() {
  wtLoad();
  const many = S.wtabs.length > 1;
  const tabs = S.wtabs.map((t, i) => {
    const p = S.projects.find((x) => x.id === t.pid);
    if (!p) return '';
    const label = wtLabel(t, p);
    const dot = t.dot ? html`<i class="wtdot" title="A render finished here"></i>` : '';
    const close = many && html`<b class="wtx" title="Close tab" onclick="event.stopPropagation();wtClose(${i})">×</b>`;
    return html`<span class="wtab${i === S.wti ? ' on' : ''}" data-key="wt${i}" title="${p.name + ' · ' + label + ' — right-click closes'}" onclick="wtGo(${i})" oncontextmenu="event.preventDefault();wtClose(${i})">${dot}<span class="wtlbl">${label}</span>${close}</span>`;
  });
  const add =
    S.wtabs.length < WT_MAX &&
    html`<button class="wtadd" title="New tab — keeps this spot open so you can flip back to it" onclick="wtAdd()">${ic('plus')}</button>`;
  return html`<div class="wtabs">${tabs}${add}</div>`;
}

function wtAdd() {
  wtLoad();
  if (S.wtabs.length >= WT_MAX) return;
  if (S.pid) {
    if (S.wtabs.length) S.wtabs[S.wti] = wtSpot();
    S.wtabs.push(wtSpot());
  } else {
    S.wtabs.push({ pid: null, tab: S.tab, eid: null, dot: 0 });
  }
  S.wti = S.wtabs.length - 1;
  wtSave();
  renderHeader();
}

function wtClose(i) {
  wtLoad();
  if (S.wtabs.length < 2 || i < 0 || i >= S.wtabs.length) return;
  S.wtabs.splice(i, 1);
  if (i < S.wti) S.wti -= 1;
  if (S.wti >= S.wtabs.length) S.wti = S.wtabs.length - 1;
  wtSave();
  renderHeader();
}

async function wtGo(i) {
  wtLoad();
  if (i === S.wti || i < 0 || i >= S.wtabs.length) return;
  if (editGuard()) return;
  if (S.pid) S.wtabs[S.wti] = wtSpot();
  S.wti = i;
  wtSave();
  const t = S.wtabs[i];
  if (!t.pid) {
    renderHeader();
    return;
  }
  if (t.pid !== S.pid) {
    await openProject(t.pid);
    if (S.pid !== t.pid) return;
  }
  if (S.appMode !== 'gen') setAppModeNow('gen');
  if (CATKEYS.includes(t.tab)) S.lastImg = t.tab;
  S.tab = t.tab || 'other';
  S.eid = t.eid || null;
  S.grpId = null;
  S.foldSel = null;
  S.refOpen = false;
  S.wallLim = 30;
  asstFollow();
  renderHeader();
  renderMain();
  toTop();
}

// A render or image pack finished in a project: every tab there gets a dot,
// except the active one while that project shows.
function wtNotify(projectId) {
  wtLoad();
  let changed = false;
  S.wtabs.forEach((t, i) => {
    if (t.pid !== projectId) return;
    if (i === S.wti && S.pid === projectId) return;
    if (!t.dot) {
      t.dot = 1;
      changed = true;
    }
  });
  if (!changed) return;
  wtSave();
  if (S.pid) renderHeader();
}
