// Where the user is: the navigation operations that change the fields of S
// (pid, the page flags, tab, eid, lastImg, appMode) and repaint. There is no
// address bar and no history. Loaders of other areas are called when present:
// the project list (ovLoadProjects), one project (ovReloadProject), the ledger
// (ovLoadLedger), the organisation (ovLoadOrg) and the platform (ovLoadPlatform).

// Section → assistant tab.
const CHATFOR = {
  characters: 'characters',
  locations: 'locations',
  props: 'props',
  stills: 'stills',
  other: 'general',
  video: 'video',
  usage: 'general',
};
const chatFor = (key) => CHATFOR[key] || 'general';
const PAGES = ['gen', 'sb', 'style', 'stage'];

// While a brush edit is open, navigation waits.
function editGuard() {
  if (!S.editId) return false;
  toast('Finish or cancel the edit first');
  return true;
}

function clearPageFlags() {
  S.showUsage = false;
  S.showAdmin = false;
  S.showOrg = false;
  S.showPlatform = false;
}

// The page scrolls inside `main`; the document itself is reset too.
function toTop() {
  const m = $('main');
  if (m) m.scrollTop = 0;
  if (document.scrollingElement) document.scrollingElement.scrollTop = 0;
}

const errMsg = (e) => String((e && e.message) || e);

// The assistant follows the section; on the stills page after the stage
// wizard it keeps its 'stage' tab and only redraws its context line.
function asstFollow() {
  if (S.chatTab === 'stage' && S.tab === 'stills') {
    callOpt('renderDockSub');
    return;
  }
  const next = chatFor(S.tab);
  if (next === S.chatTab) return;
  S.chatTab = next;
  callOpt('seedChat', next);
  const dock = $('dock');
  if (S.dockOpen && dock && dock.dataset.live) callOpt('renderDock');
}

// Reloads one project from its loader; without one the record held is used.
async function loadProjectRecord(id) {
  const fn = opFn('ovReloadProject');
  if (fn) return fn(id);
  const held = S.projects.find((p) => p.id === id);
  if (!held) throw new Error('No such project');
  return held;
}

async function goDash() {
  S.pid = null;
  clearPageFlags();
  try {
    await ovLoadProjects();
  } catch (e) {
    toast(errMsg(e));
  }
  renderHeader();
  renderMain();
  toTop();
}

// The project being loaded: until its spot is known, the header does not
// let the workspace tab follow the page (it would keep a stale section).
let projOpening = null;
// The project the assistant conversations (S.chats) belong to: they are
// dropped whenever another project opens, also after the dashboard or an
// organisation page cleared S.pid in between.
let chatsOf = null;

async function openProject(id) {
  if (editGuard()) return;
  id = String(id);
  if (chatsOf !== null && chatsOf !== id) S.chats = {};
  chatsOf = id;
  S.pid = id;
  clearPageFlags();
  projOpening = id;
  let p;
  try {
    p = await loadProjectRecord(id);
  } catch (e) {
    if (projOpening === id) projOpening = null;
    if (S.pid === id) S.pid = null;
    renderHeader();
    renderMain();
    toast(errMsg(e));
    return;
  }
  if (projOpening === id) projOpening = null;
  if (S.pid !== id) return;
  p = p || P() || {};
  // The remembered spot: the active tab when it points here, else the first such tab.
  wtLoad();
  let t = S.wtabs[S.wti] && S.wtabs[S.wti].pid === id ? S.wtabs[S.wti] : null;
  if (!t) {
    const j = S.wtabs.findIndex((x) => x.pid === id);
    if (j >= 0) {
      S.wti = j;
      t = S.wtabs[j];
    }
  }
  let tab = t ? t.tab || 'other' : 'other';
  let eid = t ? t.eid || null : null;
  if (p.kind === 'game') {
    if (tab === 'video') {
      tab = 'other';
      eid = null;
    }
    if (S.appMode === 'sb' || S.appMode === 'stage') setAppModeNow('gen');
  }
  S.tab = tab;
  S.eid = eid;
  S.wallLim = 30;
  if (CATKEYS.includes(tab)) S.lastImg = tab;
  asstFollow();
  renderHeader();
  renderMain();
  toTop();
  callOpt('warmClips', true);
}

async function openUsage() {
  if (!isManager()) {
    toast('Organisation-wide usage is for managers');
    return;
  }
  S.pid = null;
  clearPageFlags();
  S.showUsage = true;
  try {
    await callOpt('ovLoadLedger');
  } catch (e) {
    toast(errMsg(e));
  }
  renderHeader();
  renderMain();
  toTop();
}

function openAdmin() {
  return openUsage();
}

async function openOrg() {
  S.pid = null;
  clearPageFlags();
  S.showOrg = true;
  renderHeader();
  renderMain();
  toTop();
  try {
    await callOpt('ovLoadOrg');
  } catch (e) {
    toast(errMsg(e));
  }
  if (S.showOrg) {
    renderHeader();
    renderMain();
  }
}

// The console's data arrives first; only then do the flags change.
async function openPlatform() {
  if (!isMaster()) {
    toast('Platform console is for the platform owner');
    return;
  }
  try {
    await callOpt('ovLoadPlatform');
  } catch (e) {
    toast(errMsg(e));
    return;
  }
  S.pid = null;
  clearPageFlags();
  S.showPlatform = true;
  renderHeader();
  renderMain();
  toTop();
}

function goSection(key) {
  if (editGuard()) return;
  if (CATKEYS.includes(key)) S.lastImg = key;
  S.tab = key;
  S.eid = null;
  S.refOpen = false;
  S.afOpen = false;
  S.foldSel = null;
  S.grpId = null;
  S.wallLim = 30;
  asstFollow();
  renderHeader();
  renderMain();
  toTop();
}

// Sets the page without checks or repaint (the body class and the page bar follow).
function setAppModeNow(mode) {
  S.appMode = mode;
  document.body.classList.toggle('stagemode', mode !== 'gen');
  for (const b of document.querySelectorAll('#pagebar [data-pg]')) {
    b.classList.toggle('on', b.getAttribute('data-pg') === mode);
  }
}

function setAppMode(mode) {
  if (!PAGES.includes(mode)) return;
  if (editGuard()) return;
  const p = P();
  if (p && p.kind === 'game' && (mode === 'sb' || mode === 'stage')) return;
  if ((S.appMode || 'gen') === mode) return;
  setAppModeNow(mode);
  if (mode === 'style') callOpt('syLoad');
  renderHeader();
  renderMain();
}
