// In-place patching of the page host and renderMain's use of it.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp } from './harness.mjs';

let app;
let w;
let d;
let host;
const run = (src) => w.eval(src);
before(async () => {
  app = await loadApp({ bridge: false, host: null });
  w = app.window;
  d = w.document;
});
after(() => app.close());
beforeEach(() => {
  host = d.createElement('div');
  d.body.appendChild(host);
  run('S.snappy = true');
});

const set = (markup) => w.setHTML(host, markup);
// Records every mutation made to the host's subtree while fn runs.
function mutationsDuring(fn) {
  const mo = new w.MutationObserver(() => {});
  mo.observe(host, { subtree: true, childList: true, attributes: true, characterData: true });
  fn();
  const recs = mo.takeRecords();
  mo.disconnect();
  return recs;
}
const tiles = (ids, extra = '') =>
  '<div class="wall">' + ids.map((id) => `<div class="tile2" data-aid="${id}"${extra}><span>${id}</span></div>`).join('') + '</div>';

test('a second render of the same page changes nothing, even from a new string', () => {
  run(`window.viewDash = () => '<div class="wall"><p>Hello <b>there</b></p><input id="q" value="1"></div>'`);
  w.renderMain();
  const main = d.getElementById('main');
  const before = main.innerHTML;
  const mo = new w.MutationObserver(() => {});
  mo.observe(main, { subtree: true, childList: true, attributes: true, characterData: true });
  w.renderMain();
  // an equal markup text that is not the cached one still patches to nothing
  main._ovHTML = undefined;
  w.renderMain();
  assert.equal(mo.takeRecords().length, 0);
  mo.disconnect();
  assert.equal(main.innerHTML, before);
  run('delete window.viewDash');
});

test('keyed tiles are moved, not rebuilt, when the wall reorders', () => {
  set(tiles(['a', 'b', 'c', 'd']));
  const nodes = Object.fromEntries([...host.querySelectorAll('[data-aid]')].map((n) => [n.dataset.aid, n]));
  set(tiles(['d', 'b', 'a', 'e']));
  const after = [...host.querySelectorAll('[data-aid]')];
  assert.deepEqual(after.map((n) => n.dataset.aid), ['d', 'b', 'a', 'e']);
  assert.equal(after[0], nodes.d);
  assert.equal(after[1], nodes.b);
  assert.equal(after[2], nodes.a);
  assert.ok(!host.contains(nodes.c));
  assert.equal(host.innerHTML, tiles(['d', 'b', 'a', 'e']));
});

test('one changed tile changes only that tile', () => {
  set(tiles(['a', 'b', 'c']));
  const recs = mutationsDuring(() => set(tiles(['a', 'b', 'c']).replace('<span>b</span>', '<span>B!</span>')));
  assert.equal(recs.length, 1);
  assert.equal(recs[0].type, 'characterData');
  assert.equal(host.querySelector('[data-aid="b"]').textContent, 'B!');
});

test('attributes are made equal; unkeyed children match by position and name', () => {
  set('<div class="x" title="t" data-k="1"><p>a</p><p>b</p></div>');
  const div = host.firstChild;
  const p1 = div.firstChild;
  set('<div class="y" data-k="1"><p>a2</p><span>c</span></div>');
  assert.equal(host.firstChild, div);
  assert.equal(div.firstChild, p1);
  assert.equal(div.getAttribute('class'), 'y');
  assert.equal(div.hasAttribute('title'), false);
  assert.equal(div.innerHTML, '<p>a2</p><span>c</span>');
});

test('a focused field keeps what is typed; it takes the new value after blur', () => {
  set('<input id="f" value="old"><textarea id="t">old</textarea>');
  const input = d.getElementById('f');
  const ta = d.getElementById('t');
  input.focus();
  input.value = 'typing…';
  set('<input id="f" value="server"><textarea id="t">server</textarea>');
  assert.equal(input.value, 'typing…');
  assert.equal(ta.value, 'server', 'the unfocused text area follows');
  ta.focus();
  ta.value = 'draft';
  set('<input id="f" value="server2"><textarea id="t">server2</textarea>');
  assert.equal(ta.value, 'draft');
  ta.blur();
  set('<input id="f" value="server3"><textarea id="t">server3</textarea>');
  assert.equal(input.value, 'server3');
  assert.equal(ta.value, 'server3');
  assert.equal(d.getElementById('f'), input);
});

test('selection lists and check boxes follow the markup', () => {
  set('<select id="s"><option>a</option><option selected>b</option></select><input id="c" type="checkbox" checked>');
  const sel = d.getElementById('s');
  const box = d.getElementById('c');
  assert.equal(sel.selectedIndex, 1);
  box.checked = false;
  set('<select id="s"><option selected>a</option><option>b</option><option>c</option></select><input id="c" type="checkbox" checked>');
  assert.equal(d.getElementById('s'), sel);
  assert.equal(sel.selectedIndex, 0);
  assert.equal(sel.options.length, 3);
  assert.equal(box.checked, true);
});

test('video, canvas and run-time regions are left alone; a new clip source replaces the video', () => {
  set('<video src="/m/a.mp4" class="v"></video><canvas id="cv" width="10"></canvas><div data-runtime="1" id="tl"><i>old</i></div>');
  const video = host.querySelector('video');
  video.setAttribute('data-playing', 'yes');
  const canvas = d.getElementById('cv');
  const tl = d.getElementById('tl');
  tl.innerHTML = '<b>live</b>';
  set('<video src="/m/a.mp4" class="v2"></video><canvas id="cv" width="20"></canvas><div data-runtime="2" id="tl"><i>new</i></div>');
  assert.equal(host.querySelector('video'), video);
  assert.equal(video.getAttribute('class'), 'v', 'a video is never patched');
  assert.equal(canvas.getAttribute('width'), '10');
  assert.equal(tl.innerHTML, '<b>live</b>');
  set('<video src="/m/b.mp4" class="v2"></video><canvas id="cv" width="20"></canvas><div data-runtime="2" id="tl"></div>');
  assert.notEqual(host.querySelector('video'), video);
  assert.equal(host.querySelector('video').getAttribute('src'), '/m/b.mp4');
});

test('a wall tile keeps its mounted player through a render', () => {
  set(tiles(['a', 'b']));
  const tile = host.querySelector('[data-aid="a"]');
  const player = d.createElement('video');
  player.className = 'tilevid';
  tile.appendChild(player);
  set(tiles(['a', 'b']).replace('<span>a</span>', '<span>a2</span><em>new</em>'));
  assert.equal(player.parentNode, tile);
  assert.equal(tile.querySelector('span').textContent, 'a2');
  assert.ok(tile.querySelector('em'));
  // without the tile2 class the player is not protected
  set('<div class="wall"><div data-aid="a"><span>a</span></div></div>');
  assert.equal(host.querySelector('[data-aid="a"]'), tile);
  assert.equal(player.parentNode, null);
});

test('with ov_snappy "0" every render rebuilds the page', async () => {
  const snappyOff = await loadApp({ bridge: false, host: null, local: { ov_snappy: '0' } });
  const sw = snappyOff.window;
  try {
    assert.equal(sw.eval('S.snappy'), false);
    sw.eval(`window.viewDash = () => '<input id="q" value="v"><div data-aid="k">x</div>'`);
    sw.renderMain();
    const q = sw.document.getElementById('q');
    const k = sw.document.querySelector('[data-aid="k"]');
    q.focus();
    sw.renderMain();
    assert.notEqual(sw.document.getElementById('q'), q);
    assert.notEqual(sw.document.querySelector('[data-aid="k"]'), k);
    assert.notEqual(sw.document.activeElement, sw.document.getElementById('q'));
    assert.equal(sw.document.getElementById('main')._ovHTML, undefined);
  } finally {
    await snappyOff.close();
  }
});

test('an unreadable store counts as patching on', async () => {
  const a = await loadApp({
    bridge: false,
    host: null,
    before(win) {
      Object.defineProperty(win, 'localStorage', {
        get() {
          throw new Error('denied');
        },
      });
    },
  });
  try {
    assert.equal(a.window.eval('S.snappy'), true);
  } finally {
    await a.close();
  }
});

test('a failed patch repaints wholesale and is counted', () => {
  set('<p id="a">one</p>');
  const p = d.getElementById('a');
  const fails = run('S._morphFail');
  const real = d.createElement;
  d.createElement = function (name, ...rest) {
    if (name === 'template') throw new Error('parser broke');
    return real.call(this, name, ...rest);
  };
  try {
    set('<p id="a">two</p>');
  } finally {
    d.createElement = real;
  }
  assert.equal(run('S._morphFail'), fails + 1);
  assert.equal(run('S._morphErr'), 'parser broke');
  assert.equal(host.innerHTML, '<p id="a">two</p>');
  assert.notEqual(d.getElementById('a'), p);
  set('<p id="a">three</p>');
  assert.equal(run('S._morphFail'), fails + 1, 'the next render patches again');
});

test('renderMain chooses the page and tolerates views that are not there yet', () => {
  run(`window.viewOrg = () => '<h1>org</h1>'; window.viewDash = () => '<h1>dash</h1>'`);
  run('S.showOrg = true');
  w.renderMain();
  assert.equal(d.getElementById('main').innerHTML, '<div class="wrap"><h1>org</h1></div>');
  run('S.showOrg = false');
  w.renderMain();
  assert.equal(d.getElementById('main').innerHTML, '<h1>dash</h1>');
  run(`S.projects = [{ id: 'p1', name: 'P', kind: 'film' }]; S.pid = 'p1'; window.__vw = window.viewWorkspace; window.viewWorkspace = undefined`);
  w.renderMain();
  assert.equal(d.getElementById('main').innerHTML, '', 'no workspace view');
  run('window.viewWorkspace = window.__vw');
  w.renderMain();
  assert.ok(d.querySelector('#main #rail'), 'a record without its lists still draws the workspace');
  assert.ok(d.body.classList.contains('inproj'));
  assert.ok(d.body.classList.contains('asst'));
  assert.equal(d.getElementById('dock').hidden, false);
  assert.equal(run('S.activePrompt'), 'pb-prompt');
  run(`S.appMode = 'stage'`);
  w.renderMain();
  assert.ok(d.body.classList.contains('stagemode'));
  run(`S.pid = null; S.appMode = 'gen'; delete window.viewOrg; delete window.viewDash`);
  w.renderMain();
  assert.equal(d.getElementById('dock').hidden, true);
  assert.ok(!d.body.classList.contains('inproj'));
  assert.equal(run('S.activePrompt'), null);
});
