// Entering the application after a sign-in (and at start with a stored
// token), and the reload of the signed-in user from GET /api/me with the
// version gate. Steps that belong to other areas run through the operations
// those areas install, and do nothing while an area is absent:
//   ovLoadModels     the model registry (GET /api/models)
//   ovLoadProjects   the project list and folders
//   ovLoadLedger     the usage ledger (managers)
//   ovWatchRenders   watch a project's running renders
//   ovSyncSchedule   schedule a library sync of a project
//   seedChat         the general assistant chat ('general')
// Also here: a plain project loader (ovReloadProject) for while the workspace
// area has not installed its own.

// A listed operation of another area is defined (see the interface's operation table).
const has = (name) => !!opFn(name);

// Provider key text as the interface holds it: the masked key when connected.
function keyText(rec) {
  return rec && rec.connected ? String(rec.masked || '') : '';
}

// Maps an answer of GET /api/me into S.
function applyMe(r) {
  const user = (r && r.user) || {};
  const org = (r && r.org) || {};
  const keys = (r && r.keys) || org.keys || {};
  S.me = user.nick || '';
  S.user = S.me;
  S.org = Object.assign(S.org || {}, {
    name: org.name || '',
    plan: org.plan || '',
    id: org.id || null,
    keys: { gemini: keyText(keys.gemini), openai: keyText(keys.openai), seedance: keyText(keys.seedance) },
  });
  S.keyMeta = org.keys || keys;
  const fx = r && r.fx;
  if (fx && typeof fx === 'object') {
    S.fx = Object.assign({}, S.fx, {
      rate: Number(fx.rate) || S.fx.rate,
      date: fx.day || '',
      source: fx.source || '',
      live: !!fx.live,
      checked: clockNow(),
    });
  }
  S.spentTHB = Number(org.spentTHB) || 0;
  S.barTHB = org.barTHB === undefined || org.barTHB === null ? null : Number(org.barTHB) || 0;
  S.markup = org.markup;
  if (org.balanceTHB !== undefined && org.balanceTHB !== null) S.balanceTHB = Number(org.balanceTHB) || 0;
  S.isMasterFlag = !!user.isMaster;
  S.myQuota = Number(user.capTHB) || 0;
  S.myCapMode = user.capMode || 'manual';
  S.myCapUsed = Number(user.capUsedTHB !== undefined && user.capUsedTHB !== null ? user.capUsedTHB : user.spentTHB) || 0;
  S.mySpent = Number(user.spentTHB) || 0;
  S.myRole = user.role === 'manager' ? 'manager' : 'member';
  S.myEmail = user.email || '';
  S.needEmail = !!user.needEmail;
  S.myOrgs = Array.isArray(user.orgs) ? user.orgs : [];
}

// GET /api/me → S. Failures reach the caller.
async function ovReloadMe() {
  const r = await API.me();
  ovCheckMinBuild(r);
  applyMe(r);
  return r;
}
window.ovReloadMe = ovReloadMe;

function showApp(on) {
  const auth = document.getElementById('auth');
  const app = document.getElementById('app');
  const dock = document.getElementById('dock');
  if (auth) auth.hidden = on;
  if (app) app.hidden = !on;
  if (dock) dock.hidden = !on;
  document.body.classList.toggle('signedin', on);
}

async function quietly(fn) {
  try {
    await fn();
  } catch (e) {
    /* this step's failure does not stop the entry */
  }
}

function syncedProjects() {
  const raw = storageGet('localStorage', 'ov_syncdirs');
  try {
    const v = JSON.parse(raw || '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? Object.keys(v) : [];
  } catch (e) {
    return [];
  }
}

// Starts watching a project's running renders. Whichever way the project
// arrives (the service's answer at entry, a reloaded record after a notice),
// the watch gets one shape: { id, renders } with the renders still queued or
// rendering, as the service reported them.
function ovWatchProject(p) {
  if (!p || p.id === undefined || p.id === null) return;
  const running = (Array.isArray(p.renders) ? p.renders : []).filter(
    (r) => r && (r.status === 'rendering' || r.status === 'queued'),
  );
  if (running.length) callOpt('ovWatchRenders', { id: String(p.id), renders: running });
}
window.ovWatchProject = ovWatchProject;

// The ten steps; a failure of the user or project-list load ends it and
// leaves the sign-in screen up.
async function ovEnterApp() {
  if (has('ovLoadModels')) await quietly(() => window.ovLoadModels());
  try {
    await ovReloadMe();
    ovCalcTokens();
    showApp(true);
    callOpt('seedChat', 'general');
    await window.ovLoadProjects();
  } catch (e) {
    showApp(false);
    throw e;
  }
  if (S.myRole === 'manager' && has('ovLoadLedger')) await quietly(() => window.ovLoadLedger());
  renderHeader();
  renderAccBar();
  renderMain();
  callOpt('renderDock');
  if (has('ovWatchRenders')) {
    for (const p of S.projects.slice()) {
      await quietly(async () => ovWatchProject(await API.project(p.id)));
    }
  }
  window.ovEventsOpen();
  if (has('ovSyncSchedule')) {
    for (const id of syncedProjects()) await quietly(() => window.ovSyncSchedule(id));
  }
  if (S.needEmail) window.emailGate();
}
// A page that already has an entry (a test's stand-in) keeps it.
if (typeof window.ovEnterApp !== 'function') window.ovEnterApp = ovEnterApp;

// A project from the service as a plain record (projectRecord): name, kind,
// folder and empty lists; a record already loaded is updated in place. The
// workspace area maps the library fields when it is loaded.
async function plainProjectReload(id) {
  const r = await API.project(id);
  const fresh = projectRecord({ ...r, created: r.created || '' });
  const old = S.projects.find((p) => p.id === fresh.id);
  let rec;
  if (old && !old._summary) {
    rec = Object.assign(old, { name: fresh.name, created: fresh.created, kind: fresh.kind, folderId: fresh.folderId });
  } else {
    rec = fresh;
    if (old) for (const k of ['thumbUrl', 'thumbId']) if (old[k] !== undefined) rec[k] = old[k];
  }
  // The renders as the service lists them, so a watch can find the running ones.
  if (Array.isArray(r.renders)) rec.renders = r.renders;
  else if (!Array.isArray(rec.renders)) rec.renders = [];
  delete rec._summary;
  const i = S.projects.findIndex((p) => p.id === fresh.id);
  if (i >= 0) S.projects[i] = rec;
  else S.projects.unshift(rec);
  return rec;
}
if (!REPLACE.ovReloadProject) REPLACE.ovReloadProject = plainProjectReload;

