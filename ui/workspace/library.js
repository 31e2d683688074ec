// The project's library as the workspace holds it: the mapping of the
// service's project answer into the project record, the lookups every area
// shares (findAsset, allAssets, itemLabel, an entity's images, a folder's
// members, the picture that stands for an entity), and the wall's item list
// for the current place.

// Marker colours by key; an unknown key draws grey.
const MARKC = { red: '#e0655a', amber: '#e0a83f', green: '#7fb56d', blue: '#5f8dd8', purple: '#8b7bff' };
const MARK_GREY = '#888';
// The entity lists of a project record, one per category key.
const ENTKEYS = [...CATKEYS, 'scenes'];
// Assets folders made and shown by their own rail rows.
const SYS_FOLDERS = ['Stage Blocking', 'Style', 'Storyboard', 'Generated Frames'];

const listOf = (v) => (Array.isArray(v) ? v : []);
const textOf = (v, dflt) => (v === null || v === undefined ? dflt : String(v));
// Baht from the service as integer satang; absent stays null.
const satang = (baht) => (baht === null || baht === undefined || baht === '' || !Number.isFinite(Number(baht)) ? null : Math.round(Number(baht) * 100));
const isWebAddress = (s) => /^(https?:|data:|blob:)/i.test(String(s || ''));

// One library asset from the service's record; `media` turns a media path into an address.
function mapAsset(a, media) {
  const meta = a.meta && typeof a.meta === 'object' ? { ...a.meta } : {};
  const clip = meta.kind === 'video';
  return {
    id: String(a.id),
    cat: CATKEYS.includes(a.cat) ? a.cat : 'other',
    eid: a.eid ? String(a.eid) : null,
    name: textOf(a.name, ''),
    note: textOf(a.note, ''),
    refs: listOf(a.refs),
    marks: listOf(a.marks).filter((m) => m && typeof m === 'object'),
    removed: !!a.removed,
    img: media(a.url),
    tn: media(a.thumb),
    video: clip ? media(a.preview || a.file) : null,
    orig: clip ? media(a.file) : null,
    cost: satang(a.cost),
    bp: a.bp || null,
    fav: !!a.fav,
    gen: !!meta.model,
    meta,
  };
}

// One render; the service's "queued" is held as "rendering".
function mapRender(r, media) {
  const status = r.status === 'queued' ? 'rendering' : ['rendering', 'done', 'failed'].includes(r.status) ? r.status : 'done';
  const refs = listOf(r.refs).map((x) => (x && typeof x === 'object' && x.img && !isWebAddress(x.img) ? { ...x, img: media(x.img) } : x));
  return {
    id: String(r.id),
    name: textOf(r.name, ''),
    prompt: textOf(r.prompt, ''),
    dur: r.dur === null || r.dur === undefined ? null : Number(r.dur),
    res: textOf(r.res, ''),
    model: textOf(r.model, ''),
    eid: r.eid ? String(r.eid) : null,
    removed: !!r.removed,
    status,
    prog: Number(r.prog) || 0,
    img: media(r.url),
    tn: media(r.thumb),
    video: media(r.preview || r.video),
    orig: media(r.video),
    error: r.error || null,
    marks: listOf(r.marks).filter((m) => m && typeof m === 'object'),
    refs,
    cost: satang(r.costTHB),
    meta: { kind: 'video', model: textOf(r.model, ''), quality: textOf(r.res, ''), created: r.created || '', px: r.px || '', by: r.by || '' },
  };
}

function mapDraft(d) {
  const cat = d.category === 'video' ? 'video' : CATKEYS.includes(d.category) ? d.category : 'other';
  return {
    id: 'draft:' + d.id,
    draftId: String(d.id),
    draft: true,
    cat,
    eid: d.eid ? String(d.eid) : null,
    name: textOf(d.name, ''),
    note: textOf(d.prompt, ''),
    refs: listOf(d.refs),
    by: d.by || '',
    meta: { model: d.model || '', quality: d.quality || '', ar: d.aspect || '' },
  };
}

// The job items of one image job: placeholders while it runs or waits, else one failed item.
function jobItems(j) {
  const cat = CATKEYS.includes(j.category) ? j.category : 'other';
  const eid = j.eid ? String(j.eid) : null;
  if (j.status === 'running' || j.status === 'queued') {
    const n = Math.max(0, Math.min(64, Math.floor(Number(j.count) || 0)));
    return Array.from({ length: n }, (_, i) => ({ id: 'job:' + j.id + ':' + i, cat, eid, pending: true, qd: j.status === 'queued', name: '…', jobId: String(j.id) }));
  }
  return [{ id: 'jobfail:' + j.id, cat, eid, failed: true, error: j.error || 'provider error', jobId: String(j.id), name: 'failed' }];
}

// The project record from the service's answer. Client-only fields come
// from the previously held copy of the same project.
function mapProject(raw, old, media) {
  const r = raw || {};
  const p = projectRecord({ ...r, created: r.created || '' });
  for (const [i, e] of listOf(r.entities).entries()) {
    if (!e || e.id === undefined || e.id === null) continue;
    const cat = ENTKEYS.includes(e.category) ? e.category : 'other';
    const rec = { id: String(e.id), name: textOf(e.name, ''), cover: e.cover ? String(e.cover) : null, parent: e.parent ? String(e.parent) : null, ord: i };
    (e.group ? p.egroups : p.entities)[cat].push(rec);
  }
  const drafts = listOf(r.drafts).filter((d) => d && d.id).map(mapDraft);
  for (const k of CATKEYS) p.assets[k] = drafts.filter((d) => d.cat === k);
  for (const a of listOf(r.assets)) if (a && a.id) p.assets[CATKEYS.includes(a.cat) ? a.cat : 'other'].push(mapAsset(a, media));
  for (const j of listOf(r.jobs)) if (j && j.id) for (const it of jobItems(j)) p.assets[it.cat].push(it);
  p.renders = [...drafts.filter((d) => d.cat === 'video'), ...listOf(r.renders).filter((x) => x && x.id).map((x) => mapRender(x, media))];
  p.jobs = listOf(r.jobs).filter((j) => j && j.id && (j.status === 'running' || j.status === 'queued')).map((j) => String(j.id));
  if (old) for (const k of ['refsBy', 'draft', 'dname', 'thumbUrl', 'thumbId']) if (old[k] !== undefined && old[k] !== null) p[k] = old[k];
  // Upload placeholders live until their import ends, across reloads.
  if (old && old.assets) for (const k of CATKEYS) p.assets[k].unshift(...listOf(old.assets[k]).filter((a) => a && a.uploading));
  return p;
}

// Puts a loaded record in place of the held copy (or in front of the list).
function putProject(rec) {
  const i = S.projects.findIndex((p) => p.id === rec.id);
  if (i >= 0) S.projects[i] = rec;
  else S.projects.unshift(rec);
  return rec;
}

// Every library asset of every image category, in category order.
function allAssets(p) {
  const pr = p || P();
  if (!pr) return [];
  return CATKEYS.flatMap((k) => listOf(pr.assets && pr.assets[k]));
}

// The library asset with this id in any image category, else the render.
function findAsset(id, p) {
  const pr = p || P();
  if (!pr || id === null || id === undefined) return null;
  const s = String(id);
  return allAssets(pr).find((a) => a && a.id === s) || listOf(pr.renders).find((r) => r && r.id === s) || null;
}

// "Image #n" / "Video #n": counted from the oldest usable item of its kind.
function itemLabel(it, p) {
  const pr = p || P();
  if (!it || !pr) return 'Image';
  const renders = listOf(pr.renders);
  const dur = it.dur !== undefined && it.dur !== null ? it.dur : it.meta && it.meta.dur;
  if ((dur !== undefined && dur !== null) || renders.some((r) => r.id === it.id)) {
    const done = renders.filter((r) => r.status === 'done' && !r.draft && !r.removed);
    const i = done.findIndex((r) => r.id === it.id);
    return i < 0 ? 'Video' : 'Video #' + (done.length - i);
  }
  const list = listOf(pr.assets && pr.assets[it.cat]).filter((a) => a.img && !a.draft && !a.pending && !a.failed && !a.removed);
  const i = list.findIndex((a) => a.id === it.id);
  return i < 0 ? 'Image' : 'Image #' + (list.length - i);
}

// The entity lists of a category ('video' addresses scenes).
const entCat = (cat) => (cat === 'video' ? 'scenes' : cat);
function entsOf(p, cat) {
  return listOf(p && p.entities && p.entities[entCat(cat)]);
}
function groupsOf(p, cat) {
  return listOf(p && p.egroups && p.egroups[entCat(cat)]);
}
function findEnt(p, cat, id) {
  const s = String(id);
  return entsOf(p, cat).find((e) => e.id === s) || groupsOf(p, cat).find((e) => e.id === s) || null;
}
// An Assets folder by its name (the system folders).
function sysFolder(p, name) {
  return entsOf(p, 'other').find((e) => e.name === name) || null;
}

// The entity's images: its category's assets filed under it, not removed.
function entImages(p, cat, id) {
  return listOf(p && p.assets && p.assets[cat]).filter((a) => a && a.eid === id && !a.removed && !a.draft);
}
// A folder's members, newest first.
function folderMembers(p, cat, folderId) {
  return entsOf(p, cat)
    .filter((e) => e.parent === folderId)
    .sort((a, b) => b.ord - a.ord);
}
// Usable as a picture: has one, and is not pending, failed, removed or a clip.
function usablePicture(a) {
  return !!(a && a.img && !a.pending && !a.failed && !a.removed && !a.draft && !(a.meta && a.meta.kind === 'video'));
}
// The picture that stands for an entity: its locked image when usable, else its first usable image.
function entLinkPicture(p, cat, id) {
  const e = findEnt(p, cat, id);
  if (!e) return null;
  const imgs = entImages(p, cat, id);
  const locked = e.cover ? listOf(p.assets[cat]).find((a) => a.id === e.cover) : null;
  if (locked && locked.eid === id && usablePicture(locked)) return locked;
  return imgs.find(usablePicture) || null;
}

const createdOf = (it) => String((it && it.meta && it.meta.created) || '');
// Newest first by creation text; items without a time go last (stable).
function byCreatedDesc(list) {
  return list
    .map((it, i) => [it, i])
    .sort((x, y) => {
      const a = createdOf(x[0]);
      const b = createdOf(y[0]);
      if (!a || !b) return a ? -1 : b ? 1 : x[1] - y[1];
      return a < b ? 1 : a > b ? -1 : x[1] - y[1];
    })
    .map((x) => x[0]);
}

// The items the wall shows for a place: { tab, eid, markF, wallOld }.
function wallItems(p, place) {
  if (!p) return [];
  const tab = place.tab;
  const eid = place.eid || null;
  let list;
  if (tab === 'trash') {
    const gone = allAssets(p).filter((a) => a && a.removed);
    const clips = listOf(p.renders)
      .filter((r) => r && r.removed && !r.draft && r.img)
      .map((r) => ({ ...r, cat: 'video', _render: true }));
    list = byCreatedDesc([...gone, ...clips]);
  } else if (tab === 'other') {
    const here = listOf(p.assets.other).filter((a) => a && !a.removed && (eid ? a.eid === eid : !a.eid));
    list = [...here.filter((a) => a.uploading), ...byCreatedDesc(here.filter((a) => !a.uploading))];
  } else if (tab === 'video') {
    const here = listOf(p.renders).filter((r) => r && !r.removed && (eid ? r.eid === eid : !r.eid));
    list = [...here.filter((r) => r.draft), ...here.filter((r) => !r.draft)];
  } else if (CATKEYS.includes(tab)) {
    const all = listOf(p.assets[tab]).filter((a) => a && !a.removed);
    const here = tab === 'envs' ? all : all.filter((a) => (eid ? a.eid === eid : !a.eid));
    const late = (a) => a.pending || a.failed;
    list = [...here.filter((a) => a.uploading), ...here.filter((a) => a.draft), ...here.filter((a) => !a.draft && !a.uploading && !late(a)), ...here.filter((a) => !a.uploading && late(a))];
  } else {
    list = [];
  }
  if (place.markF) list = list.filter((it) => listOf(it.marks).some((m) => m && m.color === place.markF));
  if (place.wallOld) list = list.slice().reverse();
  return list;
}

// The wall's items for the current place.
function curItems() {
  return wallItems(P(), { tab: S.tab, eid: S.eid, markF: S.markF, wallOld: S.wallOld });
}
