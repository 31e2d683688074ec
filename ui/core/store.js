// Browser storage behind one set of helpers, used by the interface and the
// bridge alike. A store that refuses (disabled, full, a private window) reads
// as empty and drops writes: what it would have kept lasts for this run only.
// `store` is 'localStorage' or 'sessionStorage'.

function storageGet(store, key) {
  try {
    return window[store].getItem(key);
  } catch (e) {
    return null;
  }
}

// A null value removes the entry.
function storageSet(store, key, value) {
  try {
    if (value === null) window[store].removeItem(key);
    else window[store].setItem(key, value);
  } catch (e) {
    /* storage refused */
  }
}

// A JSON value kept in local storage; null when missing or malformed.
function storedJson(key) {
  const raw = storageGet('localStorage', key);
  if (!raw) return null;
  try {
    return JSON.parse(raw);
  } catch (e) {
    return null;
  }
}

function storeJson(key, value) {
  storageSet('localStorage', key, JSON.stringify(value));
}
