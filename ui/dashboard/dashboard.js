// The dashboard: the organisation's projects as cards, grouped into project
// folders by dragging, with the new-project, rename and folder dialogs and the
// project and folder menus. The operations that talk to the service
// (createProject, doRenameById, pfCreate, pfRenameGo, pfDelete, pfMove and the
// list loader ovLoadProjects) are replaced by the bridge; the versions here
// change the in-memory records only (the local preview).

// Ids go into inline handlers only in a checked form; anything else becomes
// an empty id, which names nothing.
function idArg(id) {
  const s = String(id === null || id === undefined ? '' : id);
  return "'" + (/^[A-Za-z0-9_-]{1,64}$/.test(s) ? s : '') + "'";
}

const projById = (id) => S.projects.find((p) => p.id === id);
const folderById = (id) => S.pfolders.find((f) => f.id === id);

// The open folder, reset to the top level when it no longer exists.
function dashFolder() {
  if (S.projFolder && !folderById(S.projFolder)) S.projFolder = null;
  return S.projFolder || null;
}

// The folder a project is filed in, or null when none exists by its folderId.
function projFolderOf(p) {
  return p && p.folderId && folderById(p.folderId) ? p.folderId : null;
}

// The projects shown: inside a folder its own; at the top level every
// project not filed in an existing folder.
function dashProjects(folderId) {
  return folderId ? S.projects.filter((p) => p.folderId === folderId) : S.projects.filter((p) => !projFolderOf(p));
}

function countText(n, one) {
  return n + ' ' + one + (n === 1 ? '' : 's');
}

function assetCount(p) {
  let n = 0;
  for (const k of CATKEYS) n += (p.assets && Array.isArray(p.assets[k]) && p.assets[k].length) || 0;
  return n;
}

const itemPic = (x) => (x && (x.tn || x.img)) || '';

// The cover: the server thumbnail, the chosen asset, the first finished
// render, the first ready asset, else the default cover.
function projCover(p) {
  if (p.thumbUrl) return p.thumbUrl;
  const lists = CATKEYS.map((k) => (p.assets && Array.isArray(p.assets[k]) ? p.assets[k] : []));
  if (p.thumbId) {
    for (const l of lists) {
      const a = l.find((x) => x && x.id === p.thumbId);
      if (a && itemPic(a)) return itemPic(a);
    }
  }
  const r = (p.renders || []).find((x) => x && x.status === 'done' && itemPic(x));
  if (r) return itemPic(r);
  for (const l of lists) {
    const a = l.find((x) => x && !x.pending && !x.placeholder && !x.failed && !x.draft && !x.uploading && itemPic(x));
    if (a) return itemPic(a);
  }
  return defCov();
}

function kindLabel(p, k) {
  if (p.kind === 'game' && GAME_CATS[k] && GAME_CATS[k].label) return GAME_CATS[k].label;
  return FILM_CATS[k].label;
}

function projChips(p) {
  let out = '';
  for (const k of CATKEYS) {
    if (k === 'envs' && p.kind !== 'game') continue;
    const n = (p.assets && Array.isArray(p.assets[k]) && p.assets[k].length) || 0;
    out += '<span class="pchip" title="' + esc(kindLabel(p, k)) + '">' + ic(FILM_CATS[k].icon) + n + '</span>';
  }
  const m = (p.renders || []).length;
  out += '<span class="pchip" title="Video">' + ic('film') + m + '</span>';
  return out;
}

function projCard(p) {
  const a = idArg(p.id);
  const renders = (p.renders || []).length;
  return (
    '<div class="pcard' + (S.projSel === p.id ? ' sel' : '') + '" data-key="p-' + esc(p.id) + '" data-pid="' + esc(p.id) +
    '" draggable="true" title="Double-click to open"' +
    ' onclick="projClick(event,' + a + ')" ondblclick="callOpt(\'openProject\',' + a + ')"' +
    ' oncontextmenu="projMenu(event,' + a + ')" ondragstart="pfDragP(event,' + a + ')" ondragend="pfDragEnd()">' +
    '<div class="pcov"><img src="' + esc(projCover(p)) + '" alt="" draggable="false"></div>' +
    '<div class="pmeta"><div class="pname">' + esc(p.name) +
    (p.kind === 'game' ? '<span class="pkind">Game</span>' : '') + '</div>' +
    '<div class="pline">Created ' + esc(p.created || '') + ' · ' + countText(assetCount(p), 'asset') + ' · ' +
    countText(renders, 'render') + '</div>' +
    '<div class="pchips">' + projChips(p) + '</div></div></div>'
  );
}

function folderCard(f) {
  const a = idArg(f.id);
  const n = S.projects.filter((p) => p.folderId === f.id).length;
  return (
    '<div class="pcard pfold" data-key="f-' + esc(f.id) + '" title="Open folder" onclick="pfOpen(' + a + ')"' +
    ' oncontextmenu="pfMenu(event,' + a + ')" ondragover="pfOver(event)" ondragleave="pfLeave(event)" ondrop="pfDrop(event,' + a + ')">' +
    '<div class="pcov fcov">' + ic('folder', 'fglyph') + '</div>' +
    '<div class="pmeta"><div class="pname">' + esc(f.name) + '</div>' +
    '<div class="pline">' + countText(n, 'project') + ' — drag projects here</div></div></div>'
  );
}

function dashActions(folder) {
  const btn = (label, icon, call, cls) =>
    '<button class="' + (cls || 'ghost') + '" onclick="' + call + '">' + ic(icon) + esc(label) + '</button>';
  let out = '';
  if (folder) out += btn('All projects', 'arrowLeft', 'pfOpen(null)');
  if (managerLens()) {
    out += btn('Usage', 'chart', "callOpt('openUsage')");
    out += btn('Admin', 'shield', "callOpt('openAdmin')");
  }
  if (ownerLens()) out += btn('Platform', 'grid', "callOpt('openPlatform')");
  out += btn('Organisation', 'person', "callOpt('openOrg')");
  if (!folder) out += btn('New folder', 'folder', 'pfAsk()');
  out += btn('New project', 'plus', 'askNewProject()', 'primary');
  return out;
}

function viewDash() {
  const fid = dashFolder();
  const folder = fid ? folderById(fid) : null;
  const sub = folder
    ? 'Project folder — double-click a project to open it'
    : 'Every project and the balance are shared with ' + esc((S.org && S.org.name) || '');
  let cards = '';
  if (!folder) for (const f of S.pfolders) cards += folderCard(f);
  for (const p of dashProjects(fid)) cards += projCard(p);
  cards +=
    '<div class="pcard pnew" data-key="new" title="New project" onclick="askNewProject()">' +
    '<div class="pcov ncov">' + ic('plus', 'fglyph') + '</div>' +
    '<div class="pmeta"><div class="pname">New project</div><div class="pline">Film or video game</div></div></div>';
  return (
    '<div class="wrap dash">' + bigHead(folder ? folder.name : 'Projects', sub, dashActions(folder)) +
    '<div class="pgrid">' + cards + '</div></div>'
  );
}

function pfOpen(id) {
  S.projFolder = id && folderById(id) ? id : null;
  renderMain();
  const m = $('main');
  if (m) m.scrollTop = 0;
}

// A single click highlights the card without a repaint.
function projClick(event, id) {
  S.projSel = id;
  for (const c of document.querySelectorAll('.pcard[data-pid]')) c.classList.toggle('sel', c.getAttribute('data-pid') === id);
}

function pfDragP(event, projectId) {
  S._dragProj = projectId;
  const dt = event && event.dataTransfer;
  if (dt) {
    dt.setData('text/ov-proj', projectId);
    dt.effectAllowed = 'move';
  }
}

function pfDragEnd() {
  S._dragProj = null;
  for (const c of document.querySelectorAll('.pfold.pfover')) c.classList.remove('pfover');
}

// True while the drag carries a project card.
function draggingProject(event) {
  const dt = event && event.dataTransfer;
  const types = dt && dt.types ? Array.from(dt.types) : [];
  return types.includes('text/ov-proj') || (!dt && !!S._dragProj);
}

function pfOver(event) {
  if (!draggingProject(event)) return;
  event.preventDefault();
  if (event.dataTransfer) event.dataTransfer.dropEffect = 'move';
  if (event.currentTarget && event.currentTarget.classList) event.currentTarget.classList.add('pfover');
}

function pfLeave(event) {
  const card = event && event.currentTarget;
  if (!card || !card.classList) return;
  // Moving between the card's own children is not leaving it.
  if (event.relatedTarget && card.contains(event.relatedTarget)) return;
  card.classList.remove('pfover');
}

function pfDrop(event, folderId) {
  if (!draggingProject(event)) return;
  event.preventDefault();
  event.stopPropagation();
  if (event.currentTarget && event.currentTarget.classList) event.currentTarget.classList.remove('pfover');
  const dt = event.dataTransfer;
  const id = (dt && dt.getData('text/ov-proj')) || S._dragProj;
  S._dragProj = null;
  if (id && folderId && projById(id)) return pfMove(id, folderId);
  return undefined;
}

function lastPathPart(path) {
  const parts = String(path || '')
    .split(/[\\/]/)
    .filter(Boolean);
  return parts.length ? parts[parts.length - 1] : String(path || '');
}

function projMenu(event, id) {
  const p = projById(id);
  if (!p) return ctxClose();
  const own = projFolderOf(p);
  const entries = [
    { label: 'Open', icon: 'arrowUR', act: () => callOpt('openProject', id) },
    { label: 'Rename', icon: 'pencil', act: () => renameProjectById(id) },
  ];
  if (S.pfolders.length || own) entries.push({ sep: true });
  for (const f of S.pfolders.filter((x) => x.id !== own).slice(0, 6)) {
    entries.push({ label: 'Move to “' + f.name + '”', icon: 'folder', act: () => pfMove(id, f.id) });
  }
  if (own) entries.push({ label: 'Remove from folder', icon: 'arrowUp', act: () => pfMove(id, null) });
  entries.push({ sep: true });
  const dir = callOpt('ovSyncDirOf', id);
  if (dir) {
    entries.push({ label: 'Sync library now', icon: 'refresh', act: () => callOpt('ovSyncRun', id) });
    entries.push({ label: 'Stop syncing to “' + lastPathPart(dir) + '”', icon: 'x', act: () => callOpt('ovSyncStop', id) });
  } else {
    entries.push({
      label: 'Download library to ' + platformWord('computer') + '…',
      icon: 'arrowDown',
      act: () => callOpt('ovSyncStart', id),
    });
  }
  return ctxOpen(event, entries);
}

function pfMenu(event, id) {
  if (!folderById(id)) return ctxClose();
  return ctxOpen(event, [
    { label: 'Open', icon: 'folder', act: () => pfOpen(id) },
    { label: 'Rename', icon: 'pencil', act: () => pfAskRename(id) },
    { sep: true },
    { label: 'Delete folder', icon: 'trash', danger: true, act: () => pfDelete(id) },
  ]);
}

// Focuses a dialog field and selects its text once the dialog has been drawn.
function selectSoon(id) {
  setTimeout(() => {
    const el = $(id);
    if (!el) return;
    el.focus();
    if (typeof el.select === 'function') el.select();
  }, OV_WAIT.focus);
}

const onEnter = (call) => 'onkeydown="if(event.key===\'Enter\'){event.preventDefault();' + call + '}"';

function renameProjectById(id) {
  const p = projById(id);
  if (!p) return;
  const a = idArg(id);
  modal(
    '<h3>Rename project</h3>' +
      '<p class="s">Currently “' + esc(p.name) + '”.</p>' +
      '<div class="field"><input id="rnProj" class="inp" value="' + esc(p.name) + '" ' + onEnter('doRenameById(' + a + ')') + '></div>' +
      '<div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button>' +
      '<button class="primary" onclick="doRenameById(' + a + ')">Save</button></div>',
  );
  selectSoon('rnProj');
}

// Preview version: renames the record in memory.
function doRenameById(id) {
  const f = $('rnProj');
  const name = f ? f.value.trim() : '';
  const p = projById(id);
  if (p && name) p.name = name;
  closeModal();
  callOpt('renderHeader');
  renderMain();
}

function pfAsk() {
  modal(
    '<h3>New folder</h3>' +
      '<p class="s">Folders organise the dashboard — projects inside stay shared with everyone.</p>' +
      '<div class="field"><label for="pfName">Folder name</label>' +
      '<input id="pfName" class="inp" placeholder="e.g. Client work" ' + onEnter('pfCreateGo()') + '></div>' +
      '<div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button>' +
      '<button class="primary" onclick="pfCreateGo()">Create folder</button></div>',
  );
  focusSoon('pfName');
}

function pfCreateGo() {
  const f = $('pfName');
  const name = f ? f.value.trim() : '';
  if (!name) {
    toast('Give the folder a name');
    return undefined;
  }
  return pfCreate(name);
}

// Preview version: the folder exists in memory only.
function pfCreate(name) {
  S.pfolders.push({ id: uid(), name });
  closeModal();
  renderMain();
  toast('Folder created');
}

function pfAskRename(id) {
  const f = folderById(id);
  if (!f) return;
  const a = idArg(id);
  modal(
    '<h3>Rename folder</h3>' +
      '<div class="field"><label for="pfName">Folder name</label>' +
      '<input id="pfName" class="inp" value="' + esc(f.name) + '" ' + onEnter('pfRenameCommit(' + a + ')') + '></div>' +
      '<div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button>' +
      '<button class="primary" onclick="pfRenameCommit(' + a + ')">Rename</button></div>',
  );
  selectSoon('pfName');
}

function pfRenameCommit(id) {
  const f = $('pfName');
  const name = f ? f.value.trim() : '';
  if (!name) {
    toast('Give the folder a name');
    return undefined;
  }
  return pfRenameGo(id, name);
}

function pfRenameGo(id, name) {
  const f = folderById(id);
  if (f) f.name = name;
  closeModal();
  renderMain();
}

// The folder goes; its projects return to the top level.
function pfForget(id) {
  for (const p of S.projects) if (p.folderId === id) p.folderId = null;
  S.pfolders = S.pfolders.filter((f) => f.id !== id);
  if (S.projFolder === id) S.projFolder = null;
  renderMain();
  toast('Folder removed — its projects are back on the dashboard');
}

function pfDelete(id) {
  pfForget(id);
}

function pfMove(projectId, folderId) {
  const p = projById(projectId);
  if (!p) return;
  p.folderId = folderId || null;
  renderMain();
}

function askNewProject() {
  S._npKind = 'film';
  const kind = (k, title, line) =>
    '<button type="button" class="npk' + (S._npKind === k ? ' on' : '') + '" data-k="' + k + '" onclick="npKind(\'' + k + '\')">' +
    '<b>' + title + '</b><span>' + line + '</span></button>';
  modal(
    '<h3>New project</h3>' +
      '<p class="s">Pick what you\'re making — it shapes the sections you get.</p>' +
      '<div class="npkinds">' +
      kind('film', 'Film', 'Characters, locations, stills, storyboard, stage and video') +
      kind('game', 'Video Game', 'Characters, props, environment assets and concept art') +
      '</div>' +
      '<div class="field"><label for="npName">Project name</label>' +
      '<input id="npName" class="inp" placeholder="Project Name" ' + onEnter('createProject()') + '></div>' +
      '<div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button>' +
      '<button class="primary" onclick="createProject()">Create project</button></div>',
  );
  focusSoon('npName');
}

function npKind(kind) {
  S._npKind = kind === 'game' ? 'game' : 'film';
  for (const b of document.querySelectorAll('#modalHost .npk')) b.classList.toggle('on', b.getAttribute('data-k') === S._npKind);
}

// The name typed into the new-project dialog, or a toast when it is empty.
function newProjectName() {
  const f = $('npName');
  const name = f ? f.value.trim() : '';
  if (!name) toast('Enter a project name');
  return name;
}

// An empty full project record.
function blankProject(id, name, kind) {
  const lists = () => Object.fromEntries([...CATKEYS, 'scenes'].map((k) => [k, []]));
  const zero = () => Object.fromEntries(SPENDKEYS.map((k) => [k, 0]));
  const d = new Date();
  return {
    id,
    name,
    created: d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()),
    kind: kind === 'game' ? 'game' : 'film',
    folderId: null,
    thumbId: null,
    thumbUrl: null,
    entities: lists(),
    egroups: lists(),
    assets: Object.fromEntries(CATKEYS.map((k) => [k, []])),
    renders: [],
    spend: zero(),
    runs: zero(),
    refsBy: {},
    draft: {},
    dname: {},
    refTab: 'characters',
  };
}

// Preview version: the project is made in memory and opened.
function createProject() {
  const name = newProjectName();
  if (!name) return;
  const p = blankProject(uid(), name, S._npKind);
  S.projects.unshift(p);
  closeModal();
  callOpt('openProject', p.id);
  toast('Project created');
}

// Preview version of the list loader: the lists live in memory already.
function ovLoadProjects() {
  return Promise.resolve(S.projects);
}
