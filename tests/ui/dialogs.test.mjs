// Toasts, the dialog layer, the key handler, pointer dismissal and the
// version stamp.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, waitFor } from './harness.mjs';

let app;
let w;
let d;
const run = (src) => w.eval(src);
let renders;
before(async () => {
  app = await loadApp({ bridge: false, host: null, timeScale: 0.1 });
  w = app.window;
  d = w.document;
  // Count renders without painting anything.
  run('window.__renders = 0; window.renderMain = () => { window.__renders++; }');
});
after(() => app.close());
beforeEach(() => {
  run(`S.view = null; S.rigPopOpen = false; S.afOpen = false; S.refOpen = false; S.pid = null; S.appMode = 'gen'; closeModal(); window.__renders = 0;`);
  renders = () => run('window.__renders');
});

const key = (k, target = d.body) => {
  const e = new w.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
  target.dispatchEvent(e);
  return e;
};

test('toasts are plain text, stack, and fade out, then leave, after their time', async () => {
  const wait = run('OV_WAIT');
  const t0 = Date.now();
  w.toast('<b>Saved</b> & done');
  w.toast('second');
  const list = d.querySelectorAll('#toasts .toast');
  assert.equal(list.length, 2);
  assert.equal(list[0].textContent, '<b>Saved</b> & done');
  assert.equal(list[0].children.length, 0);
  assert.ok(!list[0].classList.contains('out'));
  await waitFor(() => list[0].classList.contains('out'), 3000, 'the fade');
  const faded = Date.now() - t0;
  assert.ok(faded >= wait.toast - 2, `faded after ${faded} ms`);
  assert.equal(list[0].isConnected, true, 'still there while it fades');
  await waitFor(() => d.querySelectorAll('#toasts .toast').length === 0, 3000, 'removal');
  assert.ok(Date.now() - t0 >= wait.toast + wait.toastFade - 2);
});

test('one dialog layer: the mask closes it, the box does not, a new dialog replaces it', () => {
  const mask = w.modal('<h3>One</h3><button id="in">x</button>', 'wide');
  assert.ok(d.querySelector('#modalHost .mask > .modal.wide'));
  d.getElementById('in').click();
  assert.ok(d.querySelector('#modalHost .mask'), 'a click inside keeps it');
  w.modal('<h3>Two</h3>');
  assert.equal(d.querySelectorAll('#modalHost .modal').length, 1);
  assert.equal(d.querySelector('#modalHost h3').textContent, 'Two');
  assert.notEqual(d.querySelector('#modalHost .mask'), mask);
  d.querySelector('#modalHost .mask').click();
  assert.equal(d.getElementById('modalHost').innerHTML, '');
  // a dialog that must stay drops the mask's click action
  const m = w.modal('<h3>Gate</h3>');
  m.onclick = null;
  m.click();
  assert.ok(d.querySelector('#modalHost .mask'));
});

test('closeModal closes only the viewer while one is open', () => {
  run(`window.__closedViewer = 0; window.closeViewer = () => { __closedViewer++; S.view = null; }; S.pickerOpen = true;`);
  w.modal('<h3>Under the viewer</h3>');
  run(`S.view = { id: 'a1' }`);
  w.closeModal();
  assert.equal(run('__closedViewer'), 1);
  assert.ok(d.querySelector('#modalHost .mask'));
  w.closeModal();
  assert.equal(d.getElementById('modalHost').innerHTML, '');
  assert.equal(run('S.pickerOpen'), false);
});

test('Escape with nothing open only hides the menus', () => {
  d.getElementById('accMenu').classList.add('open');
  d.getElementById('chromeMenu').classList.add('open');
  const e = key('Escape');
  assert.equal(e.defaultPrevented, true);
  assert.ok(!d.getElementById('accMenu').classList.contains('open'));
  assert.ok(!d.getElementById('chromeMenu').classList.contains('open'));
  assert.equal(renders(), 0);
  assert.equal(key('a').defaultPrevented, false, 'other keys are left alone');
});

test('Escape closes one thing at a time, in order', () => {
  run(`window.closeViewer = () => { S.view = null; }`);
  run(`S.view = { id: 'v' }; S.rigPopOpen = true; S.afOpen = true; S.refOpen = true;`);
  w.modal('<h3>d</h3>');
  const steps = [];
  for (let i = 0; i < 5; i++) {
    key('Escape');
    steps.push([!!run('S.view'), !!d.querySelector('#modalHost .mask'), run('S.rigPopOpen'), run('S.afOpen'), run('S.refOpen')]);
  }
  assert.deepEqual(steps, [
    [false, true, true, true, true],
    [false, false, true, true, true],
    [false, false, false, true, true],
    [false, false, false, false, true],
    [false, false, false, false, false],
  ]);
  assert.equal(renders(), 5);
});

test('on the stage page Escape goes to the stage first, then a dialog only', () => {
  run(`S.projects = [{ id: 'p', kind: 'film' }]; S.pid = 'p'; S.appMode = 'stage'; S.refOpen = true;`);
  run(`window.__stageOpen = 1; window.stEsc = () => { if (__stageOpen) { __stageOpen = 0; return true; } return false; }`);
  w.modal('<h3>d</h3>');
  key('Escape');
  assert.equal(run('__stageOpen'), 0);
  assert.ok(d.querySelector('#modalHost .mask'));
  key('Escape');
  assert.equal(d.getElementById('modalHost').innerHTML, '');
  key('Escape');
  assert.equal(run('S.refOpen'), true, 'the reference panel is not the stage page’s to close');
  run('delete window.stEsc');
});

test('arrows step the viewer, except in text fields', () => {
  run(`window.__steps = []; window.vNav = (s) => __steps.push(s); S.view = { id: 'a' };`);
  assert.equal(key('ArrowRight').defaultPrevented, true);
  key('ArrowLeft');
  const input = d.getElementById('liUser');
  key('ArrowLeft', input);
  assert.deepEqual([...run('__steps')], [1, -1]);
  run('S.view = null');
  key('ArrowRight');
  assert.deepEqual([...run('__steps')], [1, -1]);
});

test('clicks outside close the menus; presses outside close the rig pop-up and filter panel', () => {
  d.body.insertAdjacentHTML('beforeend', '<button id="accChip">me</button><div class="menus"><span id="mt">File</span></div><div id="rigPop"><i id="inRig">r</i></div><button id="rigBtn">rig</button><div id="afPanel"></div><button id="afBtn">f</button>');
  const acc = d.getElementById('accMenu');
  const cm = d.getElementById('chromeMenu');
  acc.classList.add('open');
  cm.classList.add('open');
  d.getElementById('accChip').click();
  assert.ok(acc.classList.contains('open'), 'the chip itself does not close it');
  assert.ok(!cm.classList.contains('open'), 'the chip is outside the popup');
  cm.classList.add('open');
  d.getElementById('mt').click();
  assert.ok(cm.classList.contains('open'), 'the menu titles do not close the popup');
  assert.ok(!acc.classList.contains('open'));
  d.body.click();
  assert.ok(!cm.classList.contains('open'));

  const press = (el) => el.dispatchEvent(new w.Event('pointerdown', { bubbles: true }));
  run('S.rigPopOpen = true');
  press(d.getElementById('inRig'));
  press(d.getElementById('rigBtn'));
  assert.equal(run('S.rigPopOpen'), true);
  assert.equal(renders(), 0);
  run('S.afOpen = true');
  press(d.getElementById('afPanel'));
  assert.equal(run('S.rigPopOpen'), false);
  assert.equal(run('S.afOpen'), true);
  press(d.getElementById('afBtn'));
  assert.equal(run('S.afOpen'), true);
  press(d.body);
  assert.equal(run('S.afOpen'), false);
  assert.equal(renders(), 2);
});

test('broken images get the placeholder once; a failing placeholder stays', () => {
  d.body.insertAdjacentHTML('beforeend', '<img id="bi" src="/nope.png" srcset="/nope2.png 2x">');
  const img = d.getElementById('bi');
  img.dispatchEvent(new w.Event('error'));
  assert.equal(img.dataset.fbk, '1');
  assert.ok(img.src.startsWith('data:image/svg+xml;charset=utf-8,'));
  assert.equal(img.hasAttribute('srcset'), false);
  const svg = decodeURIComponent(img.src.slice(img.src.indexOf(',') + 1));
  for (const part of ['width="320"', 'height="180"', 'fill="#1a1d24"', 'stroke="#3a3f4c"', 'stroke-width="2"', 'x="130"', 'y="60"', 'width="60"', 'height="46"', 'rx="6"', 'cx="148"', 'cy="76"', 'r="5"', 'd="M134 100l20-18 14 12 12-10 16 16"']) {
    assert.ok(svg.includes(part), part);
  }
  const placeholder = img.src;
  img.dispatchEvent(new w.Event('error'));
  assert.equal(img.src, placeholder);
});

test('Alpha tags drawn later get the version as soon as they are drawn', async () => {
  assert.equal(d.querySelector('#wtitle .alphatag').textContent, 'Alpha 00.00.169');
  d.body.insertAdjacentHTML('beforeend', '<span class="alphatag" id="late"> Alpha </span><span class="alphatag" id="other">Beta</span>');
  d.body.insertAdjacentHTML('beforeend', '<div id="screen"><p><span class="alphatag" id="inside">Alpha</span></p></div>');
  await waitFor(() => d.getElementById('inside').textContent !== 'Alpha', 1000, 'a tag inside a drawn screen');
  assert.equal(d.getElementById('late').textContent, 'Alpha 00.00.169');
  assert.equal(d.getElementById('inside').textContent, 'Alpha 00.00.169');
  assert.equal(d.getElementById('other').textContent, 'Beta');
});

test('the boot block fills the brand images and binds the sign-in fields', () => {
  assert.ok(d.getElementById('brandStack').src.startsWith('data:image/png;base64,'));
  assert.ok(d.getElementById('brandPower').src.startsWith('data:image/png;base64,'));
  assert.ok(d.getElementById('dock').classList.contains('min'));
  assert.equal(d.getElementById('formIn').hidden, false);
  assert.equal(d.getElementById('formUp').hidden, true);
  run('window.__logins = 0; window.doLogin = () => { __logins++; }');
  key('Enter', d.getElementById('liPass'));
  assert.equal(run('__logins'), 1);
});

test('dragged sizes come back from local storage', async () => {
  const sized = await loadApp({ bridge: false, host: null, local: { ov_railw: '260', ov_tilew: '210px', ov_dockw: 'wide', ov_inspw: '-4' } });
  try {
    const st = sized.document.documentElement.style;
    assert.equal(st.getPropertyValue('--railw'), '260px');
    assert.equal(st.getPropertyValue('--tilew'), '210px');
    assert.equal(st.getPropertyValue('--dockw'), '', 'a value that is not a size is ignored');
    assert.equal(st.getPropertyValue('--inspw'), '');
  } finally {
    await sized.close();
  }
});
