// The dashboard against the service: the project-list loader (projects and
// folders asked for together; opened projects kept whole and only retitled,
// the others held as summary projects; the ledger's per-project spend put
// back on), and the server versions of creating, renaming and filing projects
// and of the folder operations. Every failure shows the server's message.

// A project of the list as the dashboard draws it before it is opened: its
// counts as placeholder items and its spend, until the project is loaded.
function summaryProject(row) {
  const p = projectRecord({ ...row, created: row.created || '' });
  const n = Math.max(0, Math.floor(Number(row.assets) || 0));
  const m = Math.max(0, Math.floor(Number(row.renders) || 0));
  p.spend.video = Math.round((Number(row.spendTHB) || 0) * 100);
  p.assets.other = Array.from({ length: n }, () => ({ placeholder: true }));
  p.renders = Array.from({ length: m }, () => ({}));
  p.thumbUrl = row.thumb ? API.media(row.thumb) : null;
  p._summary = true;
  return p;
}

// Loads the project list and the folders at once. A failed folder request
// keeps the held folders; a failed project request fails the whole load and
// leaves both lists as they were.
async function ovLoadProjects() {
  const [projects, folders] = await Promise.allSettled([API.projects(), API.pfList()]);
  if (projects.status === 'rejected') throw projects.reason;
  if (folders.status === 'fulfilled') {
    const list = Array.isArray(folders.value) ? folders.value : [];
    S.pfolders = list.filter((f) => f && f.id).map((f) => ({ id: String(f.id), name: String(f.name || '') }));
  }
  const held = new Map(S.projects.map((p) => [p.id, p]));
  const rows = Array.isArray(projects.value) ? projects.value : [];
  S.projects = rows
    .filter((r) => r && r.id)
    .map((row) => {
      const old = held.get(String(row.id));
      if (old && !old._summary) {
        old.name = String(row.name === null || row.name === undefined ? old.name : row.name);
        old.kind = row.kind === 'game' ? 'game' : 'film';
        old.folderId = row.folderId || null;
        if (row.thumb) old.thumbUrl = API.media(row.thumb);
        return old;
      }
      return summaryProject(row);
    });
  applyCatSpend();
  return S.projects;
}
REPLACE.ovLoadProjects = ovLoadProjects;

REPLACE.createProject = async function createProject() {
  const name = newProjectName();
  if (!name) return;
  let id;
  try {
    const r = await API.newProject({ name, kind: S._npKind === 'game' ? 'game' : 'film' });
    id = r && r.id;
  } catch (e) {
    toast(errText(e));
    return;
  }
  closeModal();
  try {
    await ovLoadProjects();
  } catch (e) {
    toast(errText(e));
  }
  if (id) await openProject(id);
  toast('Project created');
};

// The name changes at once; a refused rename is reported and the list
// reloaded, which puts the server's name back.
// The one rename flow (dashboard card and header): the name shows at once; a
// refusal is reported and the service's name comes back with the list.
REPLACE.renameProjectTo = async function renameProjectTo(id, typed) {
  const name = String(typed || '').trim();
  const p = projById(id);
  closeModal();
  if (!p || !name) {
    renderMain();
    return;
  }
  const before = p.name;
  p.name = name;
  renderHeader();
  renderMain();
  try {
    await API.renameProject(id, { name });
  } catch (e) {
    toast(errText(e));
    p.name = before;
    try {
      await ovLoadProjects();
    } catch (e2) {
      /* the held name stays as it was */
    }
    renderHeader();
    renderMain();
  }
};

async function reloadFolders() {
  try {
    const list = await API.pfList();
    S.pfolders = (Array.isArray(list) ? list : []).filter((f) => f && f.id).map((f) => ({ id: String(f.id), name: String(f.name || '') }));
  } catch (e) {
    /* a failed folder load keeps the held folders */
  }
}

// A folder dialog's action: the service call, then the folders reloaded and
// the dialog closed. A refusal is toasted and leaves the dialog open.
async function folderDialogAction(call) {
  try {
    await call();
  } catch (e) {
    toast(errText(e));
    return false;
  }
  await reloadFolders();
  closeModal();
  renderMain();
  return true;
}

REPLACE.pfCreate = async function pfCreate(name) {
  if (await folderDialogAction(() => API.pfNew({ name }))) toast('Folder created');
};

REPLACE.pfRenameGo = async function pfRenameGo(id, name) {
  await folderDialogAction(() => API.pfRename(id, { name }));
};

REPLACE.pfDelete = async function pfDelete(id) {
  try {
    await API.pfDel(id);
  } catch (e) {
    toast(errText(e));
    return;
  }
  pfForget(id);
};

REPLACE.pfMove = async function pfMove(projectId, folderId) {
  try {
    await API.setProjectFolder(projectId, { folderId: folderId || null });
  } catch (e) {
    toast(errText(e));
    return;
  }
  const p = projById(projectId);
  if (p) p.folderId = folderId || null;
  renderMain();
};
