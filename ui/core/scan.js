// A scanner for the markup the views produce: it finds the source range of
// every element (start tag, content, end, key) without building nodes, so a
// render can compare unchanged parts of the page as text and parse only what
// changed. It follows balanced, explicitly closed markup; anything else (a
// stray "<", a missing end tag, a doctype) answers null and the caller parses
// in full. scanUpdate rescans only the part of a page that changed since the
// last scan.
//
// Nodes: elements {t: 1, tag, key, s, o, c, e, kids, ks}, text and comments
// {t: 3 | 8, s, e}. s..o is the start tag, o..c the content, s..e the whole
// element. Offsets of a node's kids are relative: a kid's place in the markup
// is its stored offset plus the base of its parent's kids, which is the
// parent's own base plus the parent's `ks`. The root is {t: 0, kids, ks: 0}.

const SCAN_VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr', 'param', 'keygen']);
const SCAN_RAW = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes', 'noscript', 'plaintext']);
// One token: a comment, or a start or end tag with its attributes (quoted values may hold ">").
const SCAN_TOKEN = /<!--[\s\S]*?-->|<(\/?)([A-Za-z][^\s\/>]*)((?:[^>"']+|"[^"]*"|'[^']*')*)>/g;
const SCAN_KEYS = /(?:^|\s)(data-aid|data-vid|data-key|id)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+))/gi;
const KEY_RANK = { 'data-aid': 0, 'data-vid': 1, 'data-key': 2, id: 3 };

// The key of a start tag's attribute text: the first non-empty of data-aid,
// data-vid, data-key, id. Answers undefined for a key with entities.
function scanKey(attrs) {
  // Every key attribute name contains "id" except data-key.
  if (attrs.indexOf('id') < 0 && attrs.indexOf('data-key') < 0) return null;
  let best = null;
  let rank = 9;
  SCAN_KEYS.lastIndex = 0;
  let m;
  while ((m = SCAN_KEYS.exec(attrs))) {
    const name = m[1].toLowerCase();
    const value = m[2] !== undefined ? m[2] : m[3] !== undefined ? m[3] : m[4];
    if (!value || KEY_RANK[name] >= rank) continue;
    if (value.indexOf('&') >= 0) return undefined;
    best = value;
    rank = KEY_RANK[name];
  }
  return best;
}

// Scans html[from, to) into a list of top-level nodes with offsets relative
// to `from`; null when the part is not balanced markup.
function scanRange(html, from, to, foreignTop) {
  const root = { tag: '', kids: [], foreign: !!foreignTop };
  const stack = [root];
  let top = root;
  let i = from;
  SCAN_TOKEN.lastIndex = from;
  let m;
  while ((m = SCAN_TOKEN.exec(html)) && m.index < to) {
    const lt = m.index;
    const end = SCAN_TOKEN.lastIndex;
    if (end > to) return null;
    if (lt > i) {
      if (html.indexOf('<', i) < lt) return null;
      top.kids.push({ t: 3, s: i - from, e: lt - from });
    }
    i = end;
    if (m[2] === undefined) {
      top.kids.push({ t: 8, s: lt - from, e: end - from });
      continue;
    }
    const tag = m[2].toLowerCase();
    const attrs = m[3];
    if (m[1]) {
      if (top === root || top.tag !== tag || attrs.trim()) return null;
      top.c = lt - from;
      top.e = end - from;
      stack.pop();
      top = stack[stack.length - 1];
      continue;
    }
    const key = scanKey(attrs);
    if (key === undefined) return null;
    const selfClose = attrs.charCodeAt(attrs.length - 1) === 47;
    const el = { t: 1, tag, key, s: lt - from, o: end - from, c: end - from, e: end - from, kids: null, ks: 0, foreign: top.foreign || tag === 'svg' || tag === 'math' };
    top.kids.push(el);
    if (top.foreign ? selfClose : SCAN_VOID.has(tag)) continue;
    if (!top.foreign && SCAN_RAW.has(tag)) {
      const close = html.indexOf('</' + tag, end);
      const gt = close < 0 ? -1 : html.indexOf('>', close);
      if (gt < 0 || gt >= to) return null;
      el.c = close - from;
      el.e = gt + 1 - from;
      i = gt + 1;
      SCAN_TOKEN.lastIndex = i;
      continue;
    }
    el.kids = [];
    stack.push(el);
    top = el;
  }
  if (i < to) {
    if (html.indexOf('<', i) < to && html.indexOf('<', i) >= 0) return null;
    top.kids.push({ t: 3, s: i - from, e: to - from });
  }
  return stack.length === 1 ? root.kids : null;
}

function scanMarkup(html) {
  const kids = scanRange(html, 0, html.length, false);
  return kids ? { t: 0, kids, ks: 0, o: 0, c: html.length, e: html.length } : null;
}

// Length of the common start of a and b (binary search on native compares).
function commonPrefix(a, b) {
  let lo = 0;
  let hi = Math.min(a.length, b.length);
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (a.substring(lo, mid) === b.substring(lo, mid)) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// Length of the common end of a and b, at most `max`.
function commonSuffix(a, b, max) {
  let lo = 0;
  let hi = max;
  const la = a.length;
  const lb = b.length;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (a.substring(la - mid, la - lo) === b.substring(lb - mid, lb - lo)) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// A kid moved by `d` in the markup: its own offsets and, through ks, its kids'.
// `same` names the scan its markup text is unchanged from.
function shifted(k, d) {
  const c = Object.assign({}, k);
  c.same = k.same || k;
  c.s += d;
  c.e += d;
  if (k.t === 1) {
    c.o += d;
    c.c += d;
    c.ks = (k.ks || 0) + d;
  }
  return c;
}

// The scan of `html`, made from the scan `prev` of `old` by rescanning only the
// kids around the change. Answers null when the markup is not balanced.
function scanUpdate(prev, old, html) {
  if (!prev || typeof old !== 'string') return scanMarkup(html);
  const p = commonPrefix(old, html);
  const q = commonSuffix(old, html, Math.min(old.length, html.length) - p);
  const oldEnd = old.length - q;
  const delta = html.length - old.length;
  // Walk down to the deepest element whose content holds the whole change.
  const path = [];
  let node = prev;
  let base = 0;
  for (;;) {
    const kb = base + (node.ks || 0);
    let next = -1;
    const kids = node.kids;
    for (let i = 0; i < kids.length; i++) {
      const k = kids[i];
      if (k.s + kb > p) break;
      if (k.t === 1 && k.kids && k.o + kb <= p && oldEnd <= k.c + kb) {
        next = i;
        break;
      }
    }
    if (next < 0) break;
    path.push({ node, base, index: next });
    base = kb;
    node = kids[next];
  }
  // In that element, rescan the kids the change touches (and text beside them).
  const kb = base + (node.ks || 0);
  const kids = node.kids;
  let first = 0;
  while (first < kids.length && kids[first].e + kb < p) first++;
  if (first > 0 && kids[first - 1].t === 3) first--;
  if (first < kids.length && kids[first].t === 3 && first > 0 && kids[first - 1].t === 3) first--;
  let last = kids.length;
  while (last > first && kids[last - 1].s + kb > oldEnd) last--;
  if (last < kids.length && kids[last].t === 3) last++;
  const segStart = first < kids.length ? Math.min(kids[first].s + kb, p) : Math.min(node.c + kb, p);
  const segEndOld = last > first ? Math.max(kids[last - 1].e + kb, oldEnd) : Math.max(segStart, oldEnd);
  const fresh = scanRange(html, segStart, segEndOld + delta, node.foreign);
  if (!fresh) return null;
  for (const k of fresh) {
    const d = segStart - kb;
    k.s += d;
    k.e += d;
    if (k.t === 1) {
      k.o += d;
      k.c += d;
      k.ks += d;
    }
  }
  // Rebuilt nodes are new text: they drop any `same` a shifted copy carried.
  const rebuilt = Object.assign({}, node, {
    same: undefined,
    c: node.c + delta,
    e: node.e + delta,
    kids: kids.slice(0, first).concat(fresh, kids.slice(last).map((k) => (delta ? shifted(k, delta) : k))),
  });
  // Each element above gets the rebuilt child; kids after it move by delta.
  let child = rebuilt;
  for (let j = path.length - 1; j >= 0; j--) {
    const { node: up, index } = path[j];
    const list = up.kids.slice(0, index);
    list.push(child);
    for (let i = index + 1; i < up.kids.length; i++) list.push(delta ? shifted(up.kids[i], delta) : up.kids[i]);
    child = Object.assign({}, up, { same: undefined, c: up.c + delta, e: up.e + delta, kids: list });
  }
  return child;
}
