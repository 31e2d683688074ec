// The dashboard: the organisation's projects as cards, grouped into project
// folders by dragging, with the new-project, rename and folder dialogs and the
// project and folder menus. The operations that talk to the service
// (createProject, renameProjectTo, pfCreate, pfRenameGo, pfDelete, pfMove and the
// list loader ovLoadProjects) are replaced by the bridge; the versions here
// change the in-memory records only (the local preview).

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
  const out = [];
  for (const k of CATKEYS) {
    if (k === 'envs' && p.kind !== 'game') continue;
    const n = (p.assets && Array.isArray(p.assets[k]) && p.assets[k].length) || 0;
    out.push(html`<span class="pchip" title="${kindLabel(p, k)}">${ic(FILM_CATS[k].icon)}${n}</span>`);
  }
  const m = (p.renders || []).length;
  out.push(html`<span class="pchip" title="Video">${ic('film')}${m}</span>`);
  return html`${out}`;
}

function projCard(p) {
  const a = idArg(p.id);
  const renders = (p.renders || []).length;
  const game = p.kind === 'game' && html`<span class="pkind">Game</span>`;
  return html`<div class="pcard${S.projSel === p.id ? ' sel' : ''}" data-key="p-${p.id}" data-pid="${p.id}" draggable="true" title="Double-click to open" onclick="projClick(event,${a})" ondblclick="openProject(${a})" oncontextmenu="projMenu(event,${a})" ondragstart="pfDragP(event,${a})" ondragend="pfDragEnd()"><div class="pcov"><img src="${projCover(
    p,
  )}" alt="" draggable="false"></div><div class="pmeta"><div class="pname">${p.name}${game}</div><div class="pline">Created ${p.created || ''} · ${countText(
    assetCount(p),
    'asset',
  )} · ${countText(renders, 'render')}</div><div class="pchips">${projChips(p)}</div></div></div>`;
}

function folderCard(f) {
  const a = idArg(f.id);
  const n = S.projects.filter((p) => p.folderId === f.id).length;
  return html`<div class="pcard pfold" data-key="f-${f.id}" title="Open folder" onclick="pfOpen(${a})" oncontextmenu="pfMenu(event,${a})" ondragover="pfOver(event)" ondragleave="pfLeave(event)" ondrop="pfDrop(event,${a})"><div class="pcov fcov">${ic(
    'folder',
    'fglyph',
  )}</div><div class="pmeta"><div class="pname">${f.name}</div><div class="pline">${countText(n, 'project')} — drag projects here</div></div></div>`;
}

function dashActions(folder) {
  const btn = (label, icon, call, cls) => html`<button class="${cls || 'ghost'}" onclick="${call}">${ic(icon)}${label}</button>`;
  const out = [];
  if (folder) out.push(btn('All projects', 'arrowLeft', 'pfOpen(null)'));
  if (isManager()) {
    out.push(btn('Usage', 'chart', 'openUsage()'));
    out.push(btn('Admin', 'shield', 'openAdmin()'));
  }
  if (isMaster()) out.push(btn('Platform', 'grid', 'openPlatform()'));
  out.push(btn('Organisation', 'person', 'openOrg()'));
  if (!folder) out.push(btn('New folder', 'folder', 'pfAsk()'));
  out.push(btn('New project', 'plus', 'askNewProject()', 'primary'));
  return html`${out}`;
}

function viewDash() {
  const fid = dashFolder();
  const folder = fid ? folderById(fid) : null;
  const sub = folder
    ? 'Project folder — double-click a project to open it'
    : 'Every project and the balance are shared with ' + ((S.org && S.org.name) || '');
  const cards = [];
  if (!folder) for (const f of S.pfolders) cards.push(folderCard(f));
  for (const p of dashProjects(fid)) cards.push(projCard(p));
  cards.push(
    html`<div class="pcard pnew" data-key="new" title="New project" onclick="askNewProject()"><div class="pcov ncov">${ic(
      'plus',
      'fglyph',
    )}</div><div class="pmeta"><div class="pname">New project</div><div class="pline">Film or video game</div></div></div>`,
  );
  return html`<div class="wrap dash">${bigHead(folder ? folder.name : 'Projects', sub, dashActions(folder))}<div class="pgrid">${cards}</div></div>`;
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
    { label: 'Open', icon: 'arrowUR', act: () => openProject(id) },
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

const onEnter = (call) => html`onkeydown="if(event.key==='Enter'){event.preventDefault();${call}}"`;

function renameProjectById(id) {
  const p = projById(id);
  if (!p) return;
  const a = idArg(id);
  modal(
    html`<h3>Rename project</h3><p class="s">Currently “${p.name}”.</p><div class="field"><input id="rnProj" class="inp" value="${p.name}" ${onEnter(
      'doRenameById(' + a + ')',
    )}></div><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="doRenameById(${a})">Save</button></div>`,
  );
  selectSoon('rnProj');
}

// Preview version: renames the record in memory.
// The card dialog's Save: the one rename flow, as the header's rename.
function doRenameById(id) {
  const f = $('rnProj');
  return renameProjectTo(id, (f && f.value) || '');
}

// Renaming a project, from its card or from the header: the trimmed name
// shows at once and the dialog closes; an empty name changes nothing. This
// preview version renames in memory; the bridge's asks the service and, on a
// refusal, reports it and puts the service's name back.
function renameProjectTo(id, typed) {
  const p = projById(id);
  const name = String(typed || '').trim();
  if (p && name) p.name = name;
  closeModal();
  renderHeader();
  renderMain();
}

function pfAsk() {
  modal(
    html`<h3>New folder</h3><p class="s">Folders organise the dashboard — projects inside stay shared with everyone.</p><div class="field"><label for="pfName">Folder name</label><input id="pfName" class="inp" placeholder="e.g. Client work" ${onEnter(
      'pfCreateGo()',
    )}></div><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="pfCreateGo()">Create folder</button></div>`,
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
    html`<h3>Rename folder</h3><div class="field"><label for="pfName">Folder name</label><input id="pfName" class="inp" value="${f.name}" ${onEnter(
      'pfRenameCommit(' + a + ')',
    )}></div><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="pfRenameCommit(${a})">Rename</button></div>`,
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
    html`<button type="button" class="npk${S._npKind === k ? ' on' : ''}" data-k="${k}" onclick="npKind('${k}')"><b>${title}</b><span>${line}</span></button>`;
  modal(
    html`<h3>New project</h3><p class="s">Pick what you're making — it shapes the sections you get.</p><div class="npkinds">${kind(
      'film',
      'Film',
      'Characters, locations, stills, storyboard, stage and video',
    )}${kind('game', 'Video Game', 'Characters, props, environment assets and concept art')}</div><div class="field"><label for="npName">Project name</label><input id="npName" class="inp" placeholder="Project Name" ${onEnter(
      'createProject()',
    )}></div><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="createProject()">Create project</button></div>`,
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

// Preview version: the project is made in memory and opened.
function createProject() {
  const name = newProjectName();
  if (!name) return;
  const p = projectRecord({ id: uid(), name, kind: S._npKind });
  S.projects.unshift(p);
  closeModal();
  openProject(p.id);
  toast('Project created');
}

// Preview version of the list loader: the lists live in memory already.
function ovLoadProjects() {
  return Promise.resolve(S.projects);
}
