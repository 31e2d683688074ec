// The bridge's visible operations: text copy with its rescue dialog, the
// version gate, opening addresses outside the app, and the upload pill.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, waitFor } from './harness.mjs';
import { startFixture } from './fixture-server.mjs';

let fx;
before(async () => {
  fx = await startFixture();
});
after(() => fx.close());

async function open(host) {
  const app = await loadApp({ host: host === null ? null : { serverUrl: fx.origin, ...host } });
  await app.window.ovBridgeReady;
  return app;
}
const rescue = (d) => ({
  text: d.getElementById('cpRescue') && d.getElementById('cpRescue').value,
  diag: d.querySelector('#modalHost .faint') && d.querySelector('#modalHost .faint').textContent,
  line: d.querySelector('#modalHost p.s') && d.querySelector('#modalHost p.s').innerHTML,
});

test('copyText: a verified copy toasts; every other outcome opens the rescue dialog', async () => {
  const text = 'ฉากที่ 1 — <Scene> & "more"';
  const cases = [
    [{ copy: 'ok' }, true, null],
    [{ copy: 'refuse' }, false, 'diagnostic B3: pasteboard refused'],
    [{ copy: 'fail' }, false, 'diagnostic B2: ' + 'the pasteboard could not be reached because the main thread is busy right now'.slice(0, 60)],
    [null, false, 'diagnostic B1: bridge offline'],
  ];
  for (const [host, ok, diag] of cases) {
    const app = await open(host);
    const d = app.document;
    try {
      assert.equal(await app.window.copyText(text, 'Prompt copied'), ok);
      if (ok) {
        assert.equal(app.window.__copied, text);
        assert.equal(d.querySelector('#toasts .toast').textContent, 'Prompt copied');
        assert.equal(d.getElementById('modalHost').innerHTML, '');
      } else {
        const r = rescue(d);
        assert.equal(r.text, text);
        assert.equal(r.diag, diag);
        assert.equal(r.line, 'Press <b>Ctrl+C</b> now — the text below is already selected.');
        const ta = d.getElementById('cpRescue');
        assert.equal(d.activeElement, ta);
        assert.equal(ta.selectionStart, 0);
        assert.equal(ta.selectionEnd, text.length);
        assert.ok(ta.readOnly);
        assert.equal(d.querySelector('#modalHost h3').textContent, 'Copy');
        d.querySelector('#modalHost .rowend button.primary').click();
        assert.equal(d.getElementById('modalHost').innerHTML, '');
        assert.equal(d.querySelectorAll('#toasts .toast').length, 0, 'no success claimed');
      }
    } finally {
      await app.close();
    }
  }
  const plain = await open({ copy: 'ok' });
  try {
    await plain.window.copyText('x');
    assert.equal(plain.document.querySelector('#toasts .toast').textContent, 'Copied to clipboard');
  } finally {
    await plain.close();
  }
});

test('the version gate shows once, above everything, and cannot be dismissed', async () => {
  const app = await open({});
  const w = app.window;
  const d = app.document;
  try {
    w.ovCheckMinBuild({ minBuild: 20260909 });
    w.ovCheckMinBuild({});
    assert.equal(d.getElementById('forceUpd'), null);
    w.ovCheckMinBuild({ minBuild: 20260910 });
    w.ovCheckMinBuild({ minBuild: 20270000 });
    assert.equal(d.querySelectorAll('#forceUpd').length, 1);
    const gate = d.getElementById('forceUpd');
    assert.equal(gate.querySelector('h2').textContent, 'Update required');
    assert.equal(
      gate.querySelector('p').textContent,
      'This version of Orvane is out of date and can no longer connect. Download the new version, open the file, and install it with your software installer to replace this one.',
    );
    assert.equal(gate.querySelector('p b').textContent, 'software installer');
    assert.equal(gate.querySelector('button.primary').textContent, 'Download the latest Orvane');
    assert.equal(gate.querySelector('.fuNote').textContent, 'Your projects and credits are safe — they live on the server.');
    d.body.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    w.closeModal();
    gate.click();
    assert.ok(d.getElementById('forceUpd'));
    gate.querySelector('button.primary').click();
    await waitFor(() => w.__hostOpened.length === 1);
    assert.deepEqual(w.__hostOpened, [fx.origin + '/download']);
  } finally {
    await app.close();
  }
});

test('addresses open in the system handler, else a browser window; only web and mail addresses', async () => {
  const app = await open({ failOpen: true });
  const w = app.window;
  try {
    w.__windows = [];
    w.open = (url, target) => w.__windows.push([url, target]);
    assert.equal(w.ovOpenUrl('https://pay.example.test/checkout?id=1'), true);
    await waitFor(() => w.__windows.length === 1);
    assert.deepEqual(w.__windows[0], ['https://pay.example.test/checkout?id=1', '_blank']);
    assert.equal(w.ovOpenUrl('javascript:alert(1)'), false);
    assert.equal(w.ovOpenUrl('file:///etc/passwd'), false);
    assert.equal(w.ovOpenUrl('mailto:a@b.test?subject=x'), true);
  } finally {
    await app.close();
  }
  const browser = await open(null);
  try {
    browser.window.__windows = [];
    browser.window.open = (url, target) => browser.window.__windows.push([url, target]);
    browser.window.openDownload();
    assert.deepEqual(browser.window.__windows, [['https://api.ostrandfilms.co/download', '_blank']]);
  } finally {
    await browser.close();
  }
});

test('the upload pill shows a label and a whole percentage, and hides', async () => {
  const app = await open({});
  const d = app.document;
  try {
    app.window.ovUpPill.show('2/3 — <ref>.png', 0.456);
    assert.ok(d.body.classList.contains('uploading'));
    assert.equal(d.getElementById('upLbl').textContent, '2/3 — <ref>.png');
    assert.equal(d.getElementById('upBar').style.width, '46%');
    app.window.ovUpPill.hide();
    assert.ok(!d.body.classList.contains('uploading'));
    assert.equal(app.window.ovBahtText(62), '฿62.00');
    assert.equal(app.window.ovBahtText(1240.4), '฿1,240');
  } finally {
    await app.close();
  }
});
