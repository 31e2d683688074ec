// The quick patch (unchanged markup compared as text, only changed parts
// parsed) must always end with the page the full parse gives. A seeded series
// of random pages and edits checks that, along with outside changes and
// markup the scanner does not follow.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp } from './harness.mjs';

let app;
let w;
let d;
before(async () => {
  app = await loadApp({ bridge: false, host: null });
  w = app.window;
  d = w.document;
});
after(() => app.close());

// A page's nodes written out with attributes in name order (patching keeps
// the order attributes first appeared in, which the page does not depend on).
function canon(parent) {
  let out = '';
  for (const n of parent.childNodes) {
    if (n.nodeType === 3) out += 'T(' + n.nodeValue + ')';
    else if (n.nodeType === 8) out += 'C(' + n.nodeValue + ')';
    else {
      const attrs = [...n.attributes].map((a) => a.name + '=' + a.value).sort().join(' ');
      // a text area's shown text is its value (its children are never patched)
      const inner = n.nodeName === 'TEXTAREA' ? 'V(' + n.value + ')' : canon(n);
      out += '<' + n.nodeName + ' ' + attrs + '>' + inner + '</>';
    }
  }
  return out;
}
const live = (host) => canon(host);
// What a fresh parse of the markup gives.
const parsed = (html) => {
  const t = d.createElement('template');
  t.innerHTML = html;
  return canon(t.content);
};

function rng(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 4294967296;
  };
}

// A random page as a tree, and its markup.
function makeTree(r, depth) {
  const n = 1 + Math.floor(r() * (depth > 2 ? 3 : 6));
  const kids = [];
  for (let i = 0; i < n; i++) kids.push(makeNode(r, depth));
  return kids;
}
const WORDS = ['a', 'Tom & Jerry', '<b>x</b>', '"q"', "it's", '  ', 'ฉาก', '1 > 0'];
function makeNode(r, depth) {
  const x = r();
  if (x < 0.25 || depth > 4) return { text: WORDS[Math.floor(r() * WORDS.length)] };
  if (x < 0.3) return { comment: 'c' + Math.floor(r() * 9) };
  const tags = ['div', 'span', 'section', 'ul', 'label', 'p', 'b', 'svg', 'input', 'textarea', 'select', 'button', 'img'];
  const tag = tags[Math.floor(r() * tags.length)];
  const node = { tag, attrs: {} };
  if (r() < 0.4) node.attrs['data-key'] = 'k' + Math.floor(r() * 8);
  if (r() < 0.3) node.attrs.class = ['x', 'y tile2', 'z'][Math.floor(r() * 3)];
  if (r() < 0.2) node.attrs.title = WORDS[Math.floor(r() * WORDS.length)];
  if (tag === 'input' || tag === 'img') return node;
  if (tag === 'textarea') return { ...node, raw: WORDS[Math.floor(r() * WORDS.length)] };
  if (tag === 'select') return { ...node, options: ['o1', 'o2', 'o3'].slice(0, 1 + Math.floor(r() * 3)), sel: Math.floor(r() * 3) };
  if (tag === 'svg') return { ...node, svg: true };
  return { ...node, kids: makeTree(r, depth + 1) };
}
const escAttr = (v) => v.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const escText = (v) => v.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
function html(list) {
  return list
    .map((n) => {
      if (n.text !== undefined) return escText(n.text);
      if (n.comment) return '<!--' + n.comment + '-->';
      const a = Object.entries(n.attrs).map(([k, v]) => ` ${k}="${escAttr(v)}"`).join('');
      if (n.tag === 'input') return `<input${a} value="v">`;
      if (n.tag === 'img') return `<img${a} alt="i">`;
      if (n.tag === 'textarea') return `<textarea${a}>${escText(n.raw)}</textarea>`;
      if (n.tag === 'select') return `<select${a}>` + n.options.map((o, i) => `<option${i === n.sel ? ' selected' : ''}>${o}</option>`).join('') + '</select>';
      if (n.svg) return `<svg${a} viewBox="0 0 16 16"><path d="M1 1l4 4"/><circle cx="8" cy="8" r="2"/></svg>`;
      return `<${n.tag}${a}>${html(n.kids)}</${n.tag}>`;
    })
    .join('');
}
// A random edit somewhere in the tree (in place).
function edit(list, r) {
  if (!list.length || r() < 0.15) {
    list.splice(Math.floor(r() * (list.length + 1)), 0, makeNode(r, 3));
    return;
  }
  const i = Math.floor(r() * list.length);
  const n = list[i];
  const x = r();
  if (n.kids && x < 0.55) return edit(n.kids, r);
  if (x < 0.65) list.splice(i, 1);
  else if (x < 0.75) list.push(list.splice(i, 1)[0]);
  else if (n.text !== undefined) n.text = WORDS[Math.floor(r() * WORDS.length)];
  else if (n.attrs && x < 0.85) n.attrs.title = 'T' + Math.floor(r() * 5);
  else if (n.sel !== undefined) n.sel = (n.sel + 1) % 3;
  else list[i] = makeNode(r, 3);
}

test('random pages and edits always end as the full parse would', () => {
  const host = d.createElement('div');
  d.body.appendChild(host);
  const fails = w.eval('S._morphFail');
  for (let seed = 1; seed <= 100; seed++) {
    const r = rng(seed * 7919);
    const tree = makeTree(r, 0);
    host.innerHTML = '';
    host._ovHTML = undefined;
    host._ovTree = null;
    for (let step = 0; step < 25; step++) {
      const markup = html(tree);
      w.setHTML(host, markup);
      assert.equal(live(host), parsed(markup), `seed ${seed} step ${step}`);
      edit(tree, r);
    }
  }
  assert.equal(w.eval('S._morphFail'), fails);
});

test('a large keyed list: one edit, a reorder and an append keep every other node', () => {
  const host = d.createElement('div');
  d.body.appendChild(host);
  const tile = (i, label) => `<div class="tile2" data-aid="a${i}"><div class="pad"></div><span class="n">${label || 'Tile ' + i}</span></div>`;
  const wall = (ids, changed) => '<div class="wall">' + ids.map((i) => tile(i, i === changed ? 'Renamed &amp; done' : null)).join('') + '</div>';
  const ids = Array.from({ length: 400 }, (_, i) => i);
  w.setHTML(host, wall(ids));
  const nodes = [...host.querySelectorAll('.tile2')];
  w.setHTML(host, wall(ids, 200));
  assert.equal(host.querySelector('[data-aid="a200"] .n').textContent, 'Renamed & done');
  assert.deepEqual([...host.querySelectorAll('.tile2')], nodes);
  const rev = ids.slice().reverse();
  w.setHTML(host, wall(rev));
  assert.equal(live(host), parsed(wall(rev)));
  assert.equal(host.querySelector('[data-aid="a7"]'), nodes[7]);
  w.setHTML(host, wall(rev.concat([400, 401])));
  assert.equal(live(host), parsed(wall(rev.concat([400, 401]))));
  assert.equal(host.querySelector('[data-aid="a7"]'), nodes[7]);
});

test('changes made outside a render are corrected when that part renders again', () => {
  const host = d.createElement('div');
  d.body.appendChild(host);
  const page = (x) => `<div class="a"><span id="s1">one</span><span id="s2">${x}</span></div>`;
  w.setHTML(host, page('two'));
  d.getElementById('s1').textContent = 'changed outside';
  d.getElementById('s1').classList.add('flash');
  w.setHTML(host, page('three'));
  assert.equal(live(host), parsed(page('three')));
});

test('markup the scanner does not follow takes the full patch and still matches', () => {
  const host = d.createElement('div');
  d.body.appendChild(host);
  const cases = ['<p>a<div>b</div></p>', '<table><tr><td>x</td></tr></table>', '<div>1 < 2</div>', '<ul><li>a<li>b</ul>', '<div id="a&amp;b">k</div>'];
  for (const m of cases) {
    w.setHTML(host, m);
    assert.equal(live(host), parsed(m), m);
    w.setHTML(host, m + '<i>more</i>');
    assert.equal(live(host), parsed(m + '<i>more</i>'), m);
  }
});
