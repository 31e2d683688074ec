// Video reference clearance in the interface script alone, with the
// eligibility answers scripted: the watch per status, clear-then-retry (its
// retry, its give-up, failed calls, the question), the real-person report's
// branches, detaching a watched reference, and the strip's marks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, waitFor, sleep } from './harness.mjs';

const media = (p) => (p ? 'M' + p : null);

// A generated still, an uploaded photo, one being registered, one cleared, and a clip.
function rawProject() {
  const asset = (id, name, extra = {}) => ({ id, cat: 'stills', name, url: '/m/' + id, thumb: '/t/' + id, meta: { kind: 'image', created: '2026-08-0' + id.length, ...(extra.meta || {}) }, bp: extra.bp || null });
  return {
    id: 'p1',
    name: 'Pilot',
    entities: [{ id: 's1', name: 'Opening', category: 'scenes' }],
    assets: [asset('gen1', 'Person on the pier', { meta: { model: 'Seedream 5' } }), asset('up1', 'Person photo'), asset('run1', 'Registering', { bp: 'processing' }), asset('ok1', 'Cleared', { bp: 'active' })],
    renders: [{ id: 'r1', name: 'Person walks', status: 'done', url: '/p/r1', video: '/v/r1', dur: 5, created: '2026-08-07' }],
  };
}

// The workspace on the video section with every picture attached, and the
// service calls scripted: each entry of `script` answers one eligibility
// call ('throw' fails it), then 'checking' forever.
async function ws() {
  const app = await loadApp({ bridge: false, timeScale: 0.001 });
  const w = app.window;
  w.S = w.eval('S');
  w.__toasts = [];
  w.toast = (m) => w.__toasts.push(String(m));
  w.__video = 0;
  w.doVideo = () => (w.__video += 1);
  w.__calls = [];
  w.__script = [];
  w.__syn = [];
  w.eligAsk = (id) => {
    w.__calls.push(id);
    const next = w.__script.length ? w.__script.shift() : 'checking';
    if (next === 'throw') return Promise.reject(new Error('offline'));
    return Promise.resolve(typeof next === 'object' ? next : { status: next });
  };
  w.synSend = (id, yes) => {
    w.__syn.push([id, yes]);
    return Promise.resolve({});
  };
  const p = w.mapProject(rawProject(), null, media);
  w.S.projects = [p];
  w.S.pid = 'p1';
  w.S.tab = 'video';
  app.document.getElementById('app').hidden = false;
  w.renderMain();
  for (const id of ['gen1', 'up1', 'ok1', 'r1']) w.toggleAssetRef('video', id);
  w.__calls.length = 0;
  return app;
}

const elig = (w, id) => w.refsOf('video').find((r) => r.assetId === id).elig || 'ok';
const question = (d) => d.querySelector('#modalHost .synq');

test('the watch: each eligibility answer and a failed call', async () => {
  const app = await ws();
  const w = app.window;
  try {
    const rows = [
      { script: ['checking', 'checking', 'active'], calls: 3, mark: 'active', toast: null, bp: 'active' },
      { script: ['ask'], calls: 1, mark: 'ok', toast: null, asks: true },
      { script: [{ status: 'blocked', why: 'that face is a film star' }], calls: 1, mark: 'ok', toast: 'Not cleared: that face is a film star' },
      { script: ['blocked'], calls: 1, mark: 'ok', toast: 'Not cleared: famous faces cannot be registered' },
      { script: ['failed'], calls: 1, mark: 'ok', toast: 'That reference could not be cleared for Seedance — it will be sent the normal way' },
      { script: ['nothing-to-do'], calls: 1, mark: 'ok', toast: null },
      { script: ['checking', 'throw'], calls: 2, mark: 'ok', toast: null },
    ];
    for (const row of rows) {
      w.closeModal();
      w.eval('CLR.asked = null');
      w.__toasts.length = 0;
      w.__calls.length = 0;
      w.__script.push(...row.script);
      w.refsOf('video').find((r) => r.assetId === 'gen1').elig = 'checking';
      w.findAsset('gen1').bp = null;
      await w.watchElig('gen1');
      const why = JSON.stringify(row.script);
      assert.equal(w.__calls.length, row.calls, why);
      assert.equal(elig(w, 'gen1'), row.mark, why);
      assert.deepEqual(w.__toasts, row.toast ? [row.toast] : [], why);
      assert.equal(!!question(app.document), !!row.asks, why);
      if (row.bp) assert.equal(w.findAsset('gen1').bp, row.bp, why);
    }
  } finally {
    await app.close();
  }
});

test('attaching a picture whose registration runs watches it; detaching stops the watch', async () => {
  const app = await ws();
  const w = app.window;
  try {
    w.toggleAssetRef('video', 'run1');
    assert.equal(elig(w, 'run1'), 'checking');
    assert.match(app.document.querySelector('#refStrip .rchip.checking').title, / · checking eligibility$/);
    await waitFor(() => w.__calls.length >= 3, 4000, 'the watch asking again');
    w.removeRef('video', w.refsOf('video').find((r) => r.assetId === 'run1').id);
    const n = w.__calls.length;
    await sleep(w.OV_WAIT.eligEvery * 20 + 50);
    assert.ok(w.__calls.length <= n + 1, 'at most the turn in flight finishes');
    // Another scope does not watch.
    w.__calls.length = 0;
    w.eligKick('stills', 'run1');
    w.eligKick('video', 'ok1');
    await sleep(20);
    assert.equal(w.__calls.length, 0);
  } finally {
    await app.close();
  }
});

test('clear then retry: retried once when cleared, given up after 40 tries', async () => {
  const app = await ws();
  const w = app.window;
  try {
    const cases = [
      { script: ['checking', 'checking', 'throw', 'checking', 'active'], calls: 5, video: 1, toast: '“Person on the pier” cleared — retrying your shot', mark: 'active' },
      { script: [], calls: 40, video: 0, toast: 'That reference could not be cleared — BytePlus did not accept it. The full detail is in the server journal.', mark: 'ok' },
      { script: ['checking', 'failed'], calls: 2, video: 0, toast: 'That reference could not be cleared — BytePlus did not accept it. The full detail is in the server journal.', mark: 'ok' },
      { script: [{ status: 'blocked', why: 'a known face' }], calls: 1, video: 0, toast: 'Not cleared: a known face', mark: 'ok' },
      { script: ['throw', 'ask'], calls: 2, video: 0, toast: null, mark: 'ok', asks: true },
    ];
    for (const c of cases) {
      const why = JSON.stringify(c.script);
      w.closeModal();
      w.eval('CLR.asked = null; CLR.retryFor = null');
      Object.assign(w, { __video: 0 });
      w.__toasts.length = 0;
      w.__calls.length = 0;
      w.__script.length = 0;
      w.__script.push(...c.script);
      const run = w.clearThenRetry('gen1');
      assert.equal(elig(w, 'gen1'), 'checking', why);
      // Only one loop at a time.
      await w.clearThenRetry('up1');
      await run;
      assert.equal(w.__calls.length, c.calls, why);
      assert.ok(w.__calls.every((id) => id === 'gen1'), why);
      assert.equal(w.__video, c.video, why);
      assert.deepEqual(w.__toasts, c.toast ? [c.toast] : [], why);
      assert.equal(elig(w, 'gen1'), c.mark, why);
      assert.equal(!!question(app.document), !!c.asks, why);
      if (c.asks) assert.equal(w.eval('CLR.retryFor'), 'gen1', why);
    }
    // The question is not asked twice for the same asset while it is open.
    w.closeModal();
    w.eval('CLR.asked = null');
    w.askSynthetic('up1');
    question(app.document).setAttribute('data-first', '1');
    w.askSynthetic('up1');
    assert.equal(question(app.document).getAttribute('data-first'), '1');
  } finally {
    await app.close();
  }
});

test('a real-person report: render, generated picture, uploaded photo with its question', async () => {
  const app = await ws();
  const w = app.window;
  try {
    const recreate = 'Seedance sees a real person in that reference clip and generated clips cannot be cleared automatically yet — recreate the clip using a cleared face instead.';
    w.handleRealPerson({ data: { realPerson: { assetId: 'r1', kind: 'render' } } });
    w.handleRealPerson({ realPerson: { assetId: 'nope', kind: 'asset' } });
    assert.deepEqual(w.__toasts, [recreate, recreate]);
    assert.equal(w.__calls.length, 0);

    // A generated still: registered and retried without a question.
    w.__toasts.length = 0;
    w.__script.push('checking', 'active');
    w.handleRealPerson({ data: { realPerson: { assetId: 'gen1', kind: 'asset' } } });
    await waitFor(() => w.__video === 1, 4000, 'the retry');
    assert.equal(w.__toasts[0], 'Seedance flagged “Person on the pier” as a person — registering it with your virtual library, then retrying');
    assert.equal(question(app.document), null);

    // An uploaded photo: the question; "No" ends with the consent sentence.
    w.__toasts.length = 0;
    w.__calls.length = 0;
    w.handleRealPerson({ data: { realPerson: { assetId: 'up1', kind: 'asset' } } });
    const q = question(app.document);
    assert.equal(q.querySelector('h3').textContent, 'Does this show an AI-generated person?');
    const paras = [...q.querySelectorAll('p')].map((p) => p.textContent);
    assert.deepEqual(paras, [
      'Seedance rejects references that appear to show real people. If the person in “Person photo” is fully AI-generated and you hold the rights, Orvane can register it in your virtual library — after that, Seedance accepts it permanently.',
      "Only confirm for synthetic faces — registering a real person this way would breach your BytePlus agreement. If there's no person in it at all, choose “No” and it's sent normally.",
    ]);
    assert.deepEqual(
      [...q.querySelectorAll('button')].map((b) => b.textContent),
      ['No — real person, or no people', 'Yes — AI-generated, clear it'],
    );
    q.querySelector('#synNo').click();
    await waitFor(() => w.__toasts.length === 1);
    assert.deepEqual(w.__toasts, ['Understood — real people need the QR consent flow before Seedance will accept them.']);
    assert.deepEqual(w.__syn, [['up1', false]]);
    assert.equal(w.__video, 1);
    assert.equal(question(app.document), null);

    // Again, "Yes": registered, cleared and retried.
    w.__toasts.length = 0;
    w.__script.push('checking', 'active');
    w.handleRealPerson({ data: { realPerson: { assetId: 'up1', kind: 'asset' } } });
    question(app.document).querySelector('#synYes').click();
    await waitFor(() => w.__video === 2, 4000, 'the retry after yes');
    assert.deepEqual(w.__syn[1], ['up1', true]);
    assert.deepEqual(w.__toasts, ['Registering with your virtual library — a few seconds', '“Person photo” cleared — retrying your shot']);
    assert.equal(elig(w, 'up1'), 'active');

    // "Yes" without a shot waiting: the reference is watched, not retried.
    w.closeModal();
    w.refsOf('video').find((r) => r.assetId === 'gen1').elig = 'ok';
    w.__calls.length = 0;
    w.__script.push('active');
    w.askSynthetic('gen1');
    question(app.document).querySelector('#synYes').click();
    await waitFor(() => elig(w, 'gen1') === 'active');
    assert.deepEqual(w.__calls, ['gen1']);
    assert.equal(w.__video, 2);
  } finally {
    await app.close();
  }
});

test('the strip marks: spinner and title while checking, the tick when cleared', async () => {
  const app = await ws();
  const w = app.window;
  try {
    w.eval("refsOf('video').find((r) => r.assetId === 'gen1').elig = 'checking'");
    w.refreshRefStrip('video');
    const chip = (id) => app.document.querySelector(`#refStrip .rchip[data-key="${w.refsOf('video').find((r) => r.assetId === id).id}"]`);
    assert.ok(chip('gen1').classList.contains('checking'));
    assert.equal(chip('gen1').title, 'Person on the pier · checking eligibility');
    assert.ok(chip('gen1').querySelector('.relig.checking'));
    // Cleared by its asset's state, and unmarked.
    const tick = chip('ok1').querySelector('.relig.active');
    assert.equal(tick.textContent, '✓');
    assert.equal(tick.title, 'Cleared for Seedance — approved virtual asset');
    assert.equal(chip('up1').querySelector('.relig'), null);
    assert.ok(!chip('up1').classList.contains('checking'));
  } finally {
    await app.close();
  }
});
