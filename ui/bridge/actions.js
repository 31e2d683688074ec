// Tile actions against the service and the native host: item edits, marks,
// share links, the project thumbnail and still frames as service calls; and,
// with the host, export through the save and folder dialogs and
// download_to, and pictures copied to and pasted from the system clipboard.
// Without the host the interface's own forms (browser downloads, the notes
// that copying needs the app) stay in use.

const localDl = window.dl;
const localDlMany = window.dlMany;
const localCopyImg = window.vCopyImg;

REPLACE.actSend = async function actSend(call) {
  const asset = call.kind === 'asset';
  switch (call.op) {
    case 'patch':
      return asset ? API.updateAsset(call.id, call.body) : API.updateRender(call.id, call.body);
    case 'delete':
      return asset ? API.deleteAsset(call.id) : API.deleteRender(call.id);
    case 'mark':
      return API.setMark(call.id, call.body);
    case 'share':
      return API.shareRender(call.id);
    case 'thumb':
      return API.setProjectThumb(call.id, call.body);
    case 'still':
      return API.stillFrame(call.id, call.body);
    default:
      throw new Error('unknown action ' + call.op);
  }
};

// The service's address of a media address: a synced local copy is mapped
// back to the service's file (the host fetches only from the service).
function serviceAddress(addr) {
  const a = String(addr || '');
  if (!a || a.startsWith(API.base + '/')) return a;
  for (const [path, local] of Object.entries(API.localMap)) {
    if (local === a) return API.base + path + '?t=' + encodeURIComponent(API.token || '');
  }
  return a;
}

// The last two parts of a path ("<folder>/<file>").
const lastTwo = (path) => String(path).split(/[\\/]/).filter(Boolean).slice(-2).join('/');

REPLACE.dl = async function dl(id) {
  if (!hasHost()) return localDl(id);
  const p = P();
  const it = p && findAsset(id, p);
  const src = exportSource(it);
  if (!src) return;
  const name = exportName(p, it);
  let ext;
  try {
    // Only the type is needed: the host downloads the body itself.
    const res = await fetch(src);
    if (!res.ok) throw new Error('download failed (' + res.status + ')');
    ext = extOfType(res.headers.get('content-type'));
    if (res.body && typeof res.body.cancel === 'function') res.body.cancel().catch(() => {});
  } catch (e) {
    return toast('Export failed — ' + errText(e));
  }
  try {
    const path = await window.ovHost.saveDialog({ title: 'Export ' + name + ext, defaultName: name + ext });
    if (!path) return;
    toast('Exporting…');
    await hostCall('download_to', { url: serviceAddress(src), path: String(path) });
    toast('Exported to ' + lastTwo(path));
  } catch (e) {
    toast('Export failed — ' + errText(e));
  }
};

REPLACE.dlMany = async function dlMany(ids) {
  const list = idList(ids);
  if (!list.length) return;
  if (list.length === 1) return window.dl(list[0]);
  if (!hasHost()) return localDlMany(list);
  let folder;
  try {
    folder = await window.ovHost.pickFolder({ title: 'Export ' + list.length + ' items — choose a folder' });
  } catch (e) {
    return toast('Export failed — ' + errText(e));
  }
  if (!folder) return;
  toast('Exporting ' + list.length + ' items…');
  const p = P();
  const jobs = [];
  for (const id of list) {
    const it = p && findAsset(id, p);
    const src = exportSource(it);
    if (!src) continue;
    const clip = !!(renderOf(p, it.id) || (it.meta && it.meta.kind === 'video'));
    jobs.push({ src, file: exportName(p, it) + extOfAddress(src, clip) });
  }
  const names = uniqueNames(jobs.map((j) => j.file));
  const dir = String(folder).replace(/\/+$/, '');
  let done = 0;
  for (const [i, j] of jobs.entries()) {
    try {
      await hostCall('download_to', { url: serviceAddress(j.src), path: dir + '/' + names[i] });
      done += 1;
    } catch (e) {
      /* counted, not reported one by one */
    }
  }
  toast(done === list.length ? done + ' items exported' : done + ' of ' + list.length + ' exported');
};

REPLACE.vCopyImg = async function vCopyImg(id) {
  if (!hasHost()) return localCopyImg(id);
  const it = findAsset(id);
  const src = copySource(it);
  if (!src) return toast('No image to copy');
  try {
    const ok = await hostCall('copy_image', { url: serviceAddress(src) });
    toast(ok === true ? 'Image copied' : 'Could not put the image on the clipboard');
  } catch (e) {
    toast('Could not copy — ' + errText(e));
  }
};

REPLACE.ovCopyImage = function ovCopyImage(id) {
  return window.vCopyImg(id);
};

REPLACE.ovPasteImage = async function ovPasteImage(section) {
  const none = 'No image on the clipboard — copy an image first';
  if (!hasHost()) return toast(none);
  let got;
  try {
    got = await hostCall('read_clipboard_image', {});
  } catch (e) {
    return toast(none);
  }
  if (!Array.isArray(got) || !got[0]) return toast(none);
  return window.ovUploadPasted(section || S.tab, String(got[0]), got[1] ? String(got[1]) : 'image/png');
};
