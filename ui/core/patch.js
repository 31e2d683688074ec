// In-place patching: setHTML compares new markup with the live page and
// applies only the differences, so playing videos, scroll positions, focused
// fields, text selections and drawn canvases survive a render. Keyed children
// (data-aid, data-vid, data-key, id) are matched by key and moved, not rebuilt.
// The full patch parses the markup into a fragment and patches the host's
// children against it; the quick patch (patch-quick.js) reaches the same page
// while parsing only the parts whose markup changed.

const KEY_ATTRS = ['data-aid', 'data-vid', 'data-key', 'id'];

function nodeKey(n) {
  if (n.nodeType !== 1) return null;
  for (const a of KEY_ATTRS) {
    const v = n.getAttribute(a);
    if (v) return v;
  }
  return null;
}

// Wall tiles protect their live player (mounted after render) from removal.
const keepTileVid = (n) => n.nodeType === 1 && n.classList.contains('tilevid');

function patchChildren(live, next, keep) {
  const byKey = new Map();
  for (let c = live.firstChild; c; c = c.nextSibling) {
    const k = nodeKey(c);
    if (k && !byKey.has(k)) byKey.set(k, c);
  }
  let cursor = live.firstChild;
  let nc = next.firstChild;
  while (nc) {
    const following = nc.nextSibling;
    if (keep) while (cursor && keep(cursor)) cursor = cursor.nextSibling;
    const k = nodeKey(nc);
    let match = null;
    if (k) {
      const m = byKey.get(k);
      if (m && m.nodeName === nc.nodeName) {
        match = m;
        byKey.delete(k);
      }
    } else if (cursor && !nodeKey(cursor) && cursor.nodeType === nc.nodeType && cursor.nodeName === nc.nodeName) {
      match = cursor;
    }
    if (match) {
      if (match === cursor) cursor = cursor.nextSibling;
      else live.insertBefore(match, cursor);
      patchNode(match, nc);
    } else {
      // The new markup's fragment is thrown away afterwards, so its node is moved in.
      live.insertBefore(nc, cursor);
    }
    nc = following;
  }
  while (cursor) {
    const after = cursor.nextSibling;
    if (!(keep && keep(cursor))) live.removeChild(cursor);
    cursor = after;
  }
}

function syncAttributes(live, next) {
  const la = live.attributes;
  const na = next.attributes;
  if (la.length === na.length) {
    let same = true;
    for (let i = 0; i < na.length && same; i++) {
      const a = na[i];
      same = live.getAttribute(a.name) === a.value;
    }
    if (same) return;
  }
  for (let i = la.length - 1; i >= 0; i--) {
    const name = la[i].name;
    if (!next.hasAttribute(name)) live.removeAttribute(name);
  }
  for (const a of next.attributes) {
    if (live.getAttribute(a.name) !== a.value) live.setAttribute(a.name, a.value);
  }
}

function patchNode(live, next) {
  live._ovSrc = undefined;
  live._ovSame = undefined;
  const type = live.nodeType;
  if (type === 3 || type === 8) {
    if (live.nodeValue !== next.nodeValue) live.nodeValue = next.nodeValue;
    return;
  }
  if (type !== 1) return;
  const tag = live.nodeName;
  if (tag === 'VIDEO') {
    // A playing clip keeps playing unless its source changed.
    if (live.getAttribute('src') !== next.getAttribute('src')) {
      live.parentNode.replaceChild(next.ownerDocument === document ? next : document.importNode(next, true), live);
    }
    return;
  }
  if (tag === 'CANVAS' || live.hasAttribute('data-runtime')) return;
  syncAttributes(live, next);
  const focused = document.activeElement === live;
  if (tag === 'TEXTAREA') {
    if (!focused && live.value !== next.value) live.value = next.value;
    return;
  }
  if (tag === 'INPUT') {
    if (!focused && next.hasAttribute('value') && live.value !== next.getAttribute('value')) {
      live.value = next.getAttribute('value');
    }
    // A box the user ticked follows the state once the markup says otherwise.
    if ((live.type === 'checkbox' || live.type === 'radio') && live.checked !== next.hasAttribute('checked')) {
      live.checked = next.hasAttribute('checked');
    }
    return;
  }
  if (tag === 'SELECT') {
    patchChildren(live, next);
    if (!focused) {
      let idx = -1;
      const opts = next.querySelectorAll('option');
      for (let i = 0; i < opts.length; i++) {
        if (opts[i].hasAttribute('selected')) {
          idx = i;
          break;
        }
      }
      if (idx >= 0 && live.selectedIndex !== idx) live.selectedIndex = idx;
    }
    return;
  }
  if (live.classList.contains('tile2')) {
    let player = false;
    for (const c of live.children) if (c.nodeName === 'VIDEO' && c.classList.contains('tilevid')) player = true;
    if (player) {
      patchChildren(live, next, keepTileVid);
      return;
    }
  }
  patchChildren(live, next);
}

function fullPatch(host, html) {
  const t = document.createElement('template');
  t.innerHTML = html;
  patchChildren(host, t.content);
}

// Puts markup into a host: patched when enabled, identical markup costs one
// comparison, and a failed patch repaints wholesale (counted in S._morphFail).
function setHTML(host, markup) {
  if (!host) return;
  const html = markup === null || markup === undefined ? '' : String(markup);
  if (!S.snappy) {
    host.innerHTML = html;
    host._ovHTML = undefined;
    host._ovTree = null;
    return;
  }
  if (host._ovHTML === html) return;
  host._ovHTML = html;
  try {
    quickPatch(host, html);
  } catch (e) {
    S._morphFail += 1;
    S._morphErr = String((e && e.message) || e);
    host.innerHTML = html;
    host._ovTree = null;
  }
  settleWatch(host);
}
