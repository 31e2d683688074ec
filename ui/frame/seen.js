// "New since you last looked": the seen map in local storage "ov_seen".
// `_0` holds the moment the interface first ran on this computer; every other
// entry, keyed "<project>|<section>|<entity or empty>", the moment that place
// was last shown. An item is new when it was created after its place's stamp.

const SEEN_KEY = 'ov_seen';
// The sections whose places are stamped when shown (never usage or trash).
const SEEN_SECTIONS = ['characters', 'locations', 'props', 'envs', 'stills', 'other', 'video'];

let seenLoaded = false;

function seenSave() {
  storeJson(SEEN_KEY, S._seen);
}

// The map, read once; an unreadable or malformed store starts afresh at now.
function seenMap() {
  if (seenLoaded && S._seen && typeof S._seen._0 === 'number') return S._seen;
  seenLoaded = true;
  let m = storedJson(SEEN_KEY);
  if (!m || typeof m !== 'object' || Array.isArray(m) || typeof m._0 !== 'number') {
    m = { _0: Date.now() };
    S._seen = m;
    seenSave();
  } else {
    S._seen = m;
  }
  return S._seen;
}

function seenPlace(projectId, section, entityId) {
  return projectId + '|' + section + '|' + (entityId || '');
}

// The moment a place was last shown, else the first run.
function seenStamp(projectId, section, entityId) {
  const m = seenMap();
  const v = m[seenPlace(projectId, section, entityId)];
  return typeof v === 'number' ? v : m._0;
}

// An item of a section ('video' for renders) that arrived after its place was last shown.
function ovItemNew(projectId, item, section) {
  if (!item || typeof item !== 'object') return false;
  if (item.pending || item.failed || item.draft || item.draftId || item.removed || item.placeholder || item.uploading) {
    return false;
  }
  const isRender = section === 'video';
  if (isRender && item.status !== undefined && item.status !== null && item.status !== 'done') return false;
  const created = Date.parse(item.meta && item.meta.created);
  if (Number.isNaN(created)) return false;
  const stamp = isRender ? seenStamp(projectId, 'video', '') : seenStamp(projectId, section, item.eid || '');
  return created > stamp;
}

function seenItems(section) {
  const p = P();
  if (!p) return [];
  if (section === 'video') return Array.isArray(p.renders) ? p.renders : [];
  const list = p.assets && p.assets[section];
  return Array.isArray(list) ? list : [];
}

function ovCatNew(section) {
  const p = P();
  if (!p) return false;
  return seenItems(section).some((it) => ovItemNew(p.id, it, section));
}

function ovEntNew(section, entityId) {
  const p = P();
  if (!p || !entityId) return false;
  return seenItems(section).some((it) => it && it.eid === entityId && ovItemNew(p.id, it, section));
}

// Stamps the place being shown (called after every render of a project page).
function ovMarkSeen() {
  const p = P();
  if (!p || !SEEN_SECTIONS.includes(S.tab)) return;
  const m = seenMap();
  m[seenPlace(p.id, S.tab, S.tab === 'video' ? '' : S.eid || '')] = Date.now();
  seenSave();
}
