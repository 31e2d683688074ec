// The quick patch: the same result as the full patch, but markup that did not
// change is compared as text instead of being parsed and walked. Each live
// element remembers the markup it was last made from (_ovSrc); an element
// whose new markup is the same text is left as it is, a changed one is
// entered (plain containers) or parsed and patched on its own (everything
// else). Changes made to the page outside a render drop those memories, and
// markup the scanner does not follow takes the full patch.

// Containers whose children parse the same alone as inside them.
const QUICK_DESCEND = new Set(['div', 'span', 'section', 'header', 'footer', 'main', 'nav', 'aside', 'article', 'ul', 'ol', 'label', 'figure', 'figcaption']);
// Markup holding form fields is patched in full, so field values follow the rules above.
const FIELD_RE = /<(input|textarea|select)[\s>/]/i;

class QuickBail extends Error {}

// A private copy of a slice, so that no memory holds on to a whole page of
// markup. Large parts keep no copy: they are known unchanged through _ovSame,
// and otherwise entered.
const SRC_MAX = 8192;
const ownText = (s) => (s.length < 16 ? s : s.length > SRC_MAX ? undefined : (' ' + s).slice(1));

function parseOne(src, tag) {
  const t = document.createElement('template');
  t.innerHTML = src;
  const c = t.content;
  if (c.childNodes.length !== 1) throw new QuickBail('chunk');
  const el = c.firstChild;
  if (tag && (el.nodeType !== 1 || el.nodeName.toLowerCase() !== tag)) throw new QuickBail('chunk tag');
  return el;
}

function decodeText(raw) {
  if (!/[&\r\0]/.test(raw)) return raw;
  const t = document.createElement('template');
  t.innerHTML = raw;
  return t.content.textContent;
}

function vName(v) {
  return v.t === 1 ? v.tag : v.t === 3 ? '#text' : '#comment';
}
function liveName(n) {
  return n.nodeType === 1 ? n.nodeName.toLowerCase() : n.nodeName;
}

// Records the markup of a live subtree that was just made from `v`, where the
// live children line up with the scanned ones. `b` is the base of v's offsets.
// _ovSame names the scan node whose text the live node matches, so a node the
// next scan kept (moved or not) is known unchanged without comparing text.
function remember(live, v, html, b) {
  if (v.t === 1 && v.kids && QUICK_DESCEND.has(v.tag)) {
    // A container whose children do not line up was parsed differently than
    // its tags say: it keeps no memory and is looked at again next time.
    const kids = live.childNodes;
    if (kids.length !== v.kids.length) return;
    for (let i = 0; i < kids.length; i++) if (liveName(kids[i]) !== vName(v.kids[i])) return;
    const kb = b + (v.ks || 0);
    for (let i = 0; i < kids.length; i++) remember(kids[i], v.kids[i], html, kb);
  }
  live._ovSrc = ownText(html.slice(v.s + b, v.e + b));
  live._ovSame = v.same || v;
}

function quickNode(live, v, html, fields, b) {
  const same = v.same || v;
  // Markup holding form fields is always patched, so field values follow the markup's rules.
  const hasField = () => {
    if (!fields || v.t !== 1) return false;
    if (same.fld === undefined) same.fld = FIELD_RE.test(html.slice(v.s + b, v.e + b));
    return same.fld;
  };
  if (live._ovSame === same && !hasField()) return;
  const src = html.slice(v.s + b, v.e + b);
  if (live._ovSrc === src && !hasField()) {
    live._ovSame = same;
    return;
  }
  live._ovSame = undefined;
  if (v.t !== 1) {
    const text = v.t === 8 ? src.slice(4, -3) : decodeText(src);
    if (live.nodeValue !== text) live.nodeValue = text;
    live._ovSrc = ownText(src);
    live._ovSame = same;
    return;
  }
  if (live.hasAttribute('data-runtime')) return;
  if (v.kids && QUICK_DESCEND.has(v.tag)) {
    // A container: its own attributes from its start tag, then its children.
    live._ovSrc = undefined;
    syncAttributes(live, parseOne(html.slice(v.s + b, v.o + b) + '</' + v.tag + '>', v.tag));
    let keep = null;
    if (live.classList.contains('tile2')) {
      for (const c of live.children) if (c.nodeName === 'VIDEO' && c.classList.contains('tilevid')) keep = keepTileVid;
    }
    quickChildren(live, v, html, keep, fields, b);
    live._ovSrc = ownText(src);
    live._ovSame = same;
    return;
  }
  const parent = live.parentNode;
  const before = live.previousSibling;
  patchNode(live, parseOne(src, v.tag));
  // A video with a new source was replaced: remember on the node now in place.
  const now = before ? before.nextSibling : parent.firstChild;
  if (now) {
    now._ovSrc = ownText(src);
    now._ovSame = same;
  }
}

// Patches the children of `live` against the scanned kids of `owner`, whose
// own offsets have the base `b`.
function quickChildren(live, owner, html, keep, fields, b) {
  const kb = b + (owner.ks || 0);
  // The keyed index is built only when a key is not found under the cursor,
  // from the cursor on (everything before it is matched already).
  let byKey = null;
  const indexKeys = (from) => {
    byKey = new Map();
    for (let c = from; c; c = c.nextSibling) {
      const k = nodeKey(c);
      if (k && !byKey.has(k)) byKey.set(k, c);
    }
  };
  let cursor = live.firstChild;
  for (const v of owner.kids) {
    if (keep) while (cursor && keep(cursor)) cursor = cursor.nextSibling;
    const k = v.t === 1 ? v.key : null;
    let match = null;
    if (k) {
      let m = null;
      if (!byKey && cursor && nodeKey(cursor) === k) m = cursor;
      else {
        if (!byKey) indexKeys(cursor);
        m = byKey.get(k) || null;
      }
      if (m && m.nodeType === 1 && m.nodeName.toLowerCase() === v.tag) {
        match = m;
        if (byKey) byKey.delete(k);
      }
    } else if (cursor && !nodeKey(cursor) && liveName(cursor) === vName(v)) {
      match = cursor;
    }
    if (match) {
      if (match === cursor) cursor = cursor.nextSibling;
      else live.insertBefore(match, cursor);
      quickNode(match, v, html, fields, kb);
    } else {
      const src = html.slice(v.s + kb, v.e + kb);
      const node = v.t === 1 ? parseOne(src, v.tag) : v.t === 3 ? document.createTextNode(decodeText(src)) : parseOne(src);
      live.insertBefore(node, cursor);
      remember(node, v, html, kb);
    }
  }
  while (cursor) {
    const after = cursor.nextSibling;
    if (!(keep && keep(cursor))) live.removeChild(cursor);
    cursor = after;
  }
}

// Changes made to a patched host outside a render: the changed node and its
// ancestors forget their markup, so the next render looks at them again.
function forgetChanged(records, host) {
  for (const r of records) {
    for (let n = r.target; n && n !== host; n = n.parentNode) {
      n._ovSrc = undefined;
      n._ovSame = undefined;
    }
  }
}

function hostWatch(host) {
  if (!host._ovWatch && typeof MutationObserver === 'function') {
    host._ovWatch = new MutationObserver((records) => forgetChanged(records, host));
    host._ovWatch.observe(host, { subtree: true, childList: true, attributes: true, characterData: true });
  }
  return host._ovWatch;
}

// After a render: the render's own changes are not outside changes.
function settleWatch(host) {
  if (host._ovWatch) host._ovWatch.takeRecords();
}

function quickPatch(host, html) {
  const watch = hostWatch(host);
  if (watch) forgetChanged(watch.takeRecords(), host);
  const tree = scanUpdate(host._ovTree, host._ovTreeHTML, html);
  host._ovTree = null;
  host._ovTreeHTML = null;
  if (tree) {
    try {
      quickChildren(host, tree, html, null, FIELD_RE.test(html), 0);
      host._ovTree = tree;
      host._ovTreeHTML = html;
      return;
    } catch (e) {
      if (!(e instanceof QuickBail)) throw e;
    }
  }
  fullPatch(host, html);
  if (!tree || host.childNodes.length !== tree.kids.length) return;
  let i = 0;
  for (let c = host.firstChild; c; c = c.nextSibling, i++) if (liveName(c) !== vName(tree.kids[i])) return;
  i = 0;
  for (let c = host.firstChild; c; c = c.nextSibling, i++) remember(c, tree.kids[i], html, 0);
  host._ovTree = tree;
  host._ovTreeHTML = html;
}
