// Image and video generation in the interface script with the transport
// (genSend) scripted by each test: the estimate, assembling and checking
// stills prompts, the video limits and request, lost replies, the job and
// render polls, the status chip, the failure dialog and the audio switches.
// The same flows against the real service run in tests/e2e/generate.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, waitFor, sleep } from './harness.mjs';

const media = (p) => (p ? 'M' + p : null);
const eq = (a, b, why) => assert.deepEqual(JSON.parse(JSON.stringify(a === undefined ? null : a)), b, why);

// The service's registry: the reference-rate table included.
const REGISTRY = {
  video: {
    'Seedance 2.5': {
      dur: { min: 4, max: 30, step: 1 },
      res: ['480p', '720p', '1080p', '4K'],
      satangPerSec: { '480p': 337, '720p': 766, '1080p': 1724, '4K': 6897 },
      satangPerSecRefs: { '480p': 421, '720p': 958, '1080p': 2155, '4K': 8621 },
    },
  },
  image: {
    'Seedream 5': { q: ['2K', '2.8K'], usd: { '2K': 0.045, '2.8K': 0.09 } },
    'Nano Banana 2': { q: ['1K', '2K', '4K'], usd: { '1K': 0.067, '2K': 0.101, '4K': 0.151 } },
  },
};

function rawProject() {
  const clip = (id, dur) => ({ id, cat: 'other', name: 'clip ' + id, url: '/m/' + id, thumb: '/t/' + id, meta: { kind: 'video', dur, created: '2026-08-01' } });
  return {
    id: 'p1',
    name: 'Pilot',
    entities: [
      { id: 'c1', name: 'Lina', category: 'characters', cover: 'a1' },
      { id: 's1', name: 'Opening', category: 'scenes' },
    ],
    assets: [
      { id: 'a1', cat: 'characters', eid: 'c1', name: 'Lina one', url: '/m/a1', thumb: '/t/a1', meta: { kind: 'image', created: '2026-08-01' } },
      clip('v20', 20),
      clip('v15', 15),
      clip('v5a', 5),
      clip('v5b', 5),
      clip('v5c', 5),
      clip('v12', 12),
      clip('v35', 35),
    ],
    renders: [],
  };
}

// The workspace on a project, with toasts and service calls recorded; `send`
// answers each genSend call (op, ...args) or throws.
async function ws({ tab = 'stills', send, timeScale = 0.02, raw } = {}) {
  const app = await loadApp({ bridge: false, timeScale });
  const w = app.window;
  w.S = w.eval('S');
  w.S.snappy = false;
  w.S.me = 'mali';
  w.installModels(REGISTRY);
  w.__toasts = [];
  w.toast = (m) => w.__toasts.push(String(m));
  w.__calls = [];
  w.genSend = async (op, ...args) => {
    w.__calls.push([op, ...args]);
    return send ? send(op, ...args) : null;
  };
  w.__reloads = 0;
  w.ovReloadProject = async (id) => {
    w.__reloads += 1;
    return w.S.projects.find((p) => p.id === id);
  };
  const p = w.mapProject(raw || rawProject(), null, media);
  w.S.projects = [p];
  w.S.pid = 'p1';
  w.S.tab = tab;
  app.document.getElementById('app').hidden = false;
  w.renderMain();
  return app;
}

const refTo = (w, scope, assetId, extra) => w.refsOf(scope).push({ id: 'ref' + assetId, assetId, name: 'r ' + assetId, img: 'M/t/' + assetId, src: 'asset', ...extra });
const typeInto = (w, text) => {
  const ta = w.document.getElementById('pb-prompt');
  ta.value = text;
  w.pbInput(ta);
  return ta;
};
const sent = (w, op) => w.__calls.filter((c) => c[0] === op);

test('the estimate: stills by lens, the clip rule, the reference rate and the fallbacks', async () => {
  const app = await ws();
  const w = app.window;
  try {
    const owner = { isMasterFlag: true, viewAs: 'owner' };
    const member = { isMasterFlag: false, viewAs: 'owner' };
    const cases = [
      // [why, tab, lens, settings, refs, satang, shown]
      ['four Seedream 5 at 2K, member', 'stills', member, { n: 4, imodel: 'Seedream 5', iq: '2K' }, [], 656, '฿6.56'],
      ['the same for the owner, no margin', 'stills', owner, { n: 4, imodel: 'Seedream 5', iq: '2K' }, [], 596, '฿5.96'],
      ['a quality the model lacks prices its default', 'stills', owner, { n: 1, imodel: 'Nano Banana 2', iq: '2.8K' }, [], 221, null],
      ['video, no references', 'video', owner, { vdur: 5, vres: '1080p', n: 1 }, [], 5 * 1724, null],
      ['a 12 s clip with the slider at 5 prices 12 s at the reference rate', 'video', owner, { vdur: 5, vres: '1080p', n: 1 }, [['v12', { kind: 'video', dur: 12 }]], 12 * 2155, null],
      ['a 35 s clip prices 30 s', 'video', owner, { vdur: 5, vres: '1080p', n: 1 }, [['v35', { kind: 'video', dur: 35 }]], 30 * 2155, null],
      ['an attached picture switches to the reference rate', 'video', owner, { vdur: 6, vres: '720p', n: 2 }, [['a1', {}]], 6 * 958 * 2, null],
      ['an unknown resolution takes the last rate', 'video', owner, { vdur: 5, vres: '8K', n: 1 }, [], 5 * 6897, null],
      ['video with the margin', 'video', member, { vdur: 5, vres: '480p', n: 1 }, [], Math.round(5 * 337 * 1.1), null],
    ];
    for (const [why, tab, lens, set, refs, want, shown] of cases) {
      // A clip that goes away hands the duration back on the next draw: draw first.
      w.P().refsBy = {};
      w.renderMain();
      Object.assign(w.S, lens, set, { tab });
      for (const [id, extra] of refs) refTo(w, tab, id, extra);
      w.renderMain();
      assert.equal(w.curCost(), want, why);
      if (shown) assert.equal(w.document.getElementById('pb-cost').textContent, shown, why);
    }
    // A mention that attaches a reference while typing switches the shown video estimate in place.
    Object.assign(w.S, owner, { tab: 'video', vdur: 5, vres: '1080p', n: 1 });
    w.P().refsBy = {};
    w.renderMain();
    const shown = () => w.document.getElementById('pb-cost').textContent;
    assert.equal(shown(), w.baht(5 * 1724));
    typeInto(w, '@Lina walks to the pier');
    eq([w.refsOf('video').map((r) => r.assetId), shown()], [['a1'], w.baht(5 * 2155)]);

    // Brush edit prices one image.
    Object.assign(w.S, owner, { tab: 'characters', n: 4, imodel: 'Seedream 5', iq: '2K', editId: 'a1' });
    assert.equal(w.curCost(), 149);
  } finally {
    await app.close();
  }
});

test('the prompt as people see it', async () => {
  const app = await ws();
  const w = app.window;
  try {
    const hidden = w.eval('OV_HIDDEN');
    const cases = [
      ...Object.entries(hidden).map(([k, line]) => ['A knight ' + line + ' more', 'A knight more', k]),
      ['Hero Create a professional character reference sheet, old wording', 'Hero', 'older opener'],
      ['Prop Create a professional prop reference sheet x', 'Prop', 'older opener'],
      ['Set Create a professional video-game environment asset sheet x', 'Set', 'older opener'],
      ['Town Create a wide cinematic establishing shot of it', 'Town', 'older opener'],
      ['Dock Create one single image divided into four equal sections y', 'Dock', 'older opener'],
      ['Rain Create a single cinematic still z', 'Rain', 'older opener'],
      ['Rain. Shot on a digital cinema camera with a spherical prime lens, 50 mm at f/2.8. Night.', 'Rain. Night.', 'camera sentence with a'],
      ['Shot on an anamorphic rig with a vintage glass lens, 135 mm at f/1.4. Fog', 'Fog', 'camera sentence with an'],
      ['Shot on a camera. Not a lens, 5 mm at f/2.', 'Shot on a camera. Not a lens, 5 mm at f/2.', 'a full stop breaks the sentence'],
      ['  two\n\n spaces\there  ', 'two spaces here', 'white space'],
      [null, '', 'nothing'],
    ];
    for (const [text, want, why] of cases) assert.equal(w.ovScrub(text), want, why);
  } finally {
    await app.close();
  }
});

test('stills: assembling, the 6-character check with the hidden line, the request and the text put back', async () => {
  const app = await ws({ tab: 'other', send: (op) => (op === 'images' ? { spentTHB: 12.5, costTHB: 6.56, job: { id: 'j1', count: 2, status: 'queued' } } : null) });
  const w = app.window;
  try {
    // Five characters in Assets (no hidden line) are refused.
    typeInto(w, 'abcde');
    await w.genGo('other');
    eq([sent(w, 'images').length, w.__toasts], [0, ['Describe what you want to create first']]);

    // The same five characters in Characters are sent with the hidden line.
    w.goEntity('characters', 'c1');
    Object.assign(w.S, { n: 2, imodel: 'Seedream 5', iq: '2K', iar: '4:5' });
    refTo(w, 'characters', 'a1');
    w.refsOf('characters').push({ id: 'refx', name: 'no id yet' });
    const ta = typeInto(w, 'abcde');
    const go = w.genGo('characters');
    assert.equal(w.S.projects[0].assets.characters.filter((a) => a.pending && a.local).length, 2, 'two local placeholders');
    await go;
    const body = sent(w, 'images')[0][2];
    eq(body, {
      prompt: 'abcde ' + w.eval('OV_HIDDEN').characters,
      count: 2,
      model: 'Seedream 5',
      quality: '2K',
      aspect: '4:5',
      category: 'characters',
      refIds: ['a1'],
      entityId: 'c1',
      name: 'Lina',
    });
    assert.equal(w.__toasts.at(-1), '2 images queued · ฿6.56');
    assert.equal(w.S.spentTHB, 12.5);
    assert.ok(w.__reloads >= 1, 'the project was reloaded');
    await waitFor(() => w.document.getElementById('pb-prompt').value === 'abcde', 2000, 'the typed text back');
    assert.equal(w.promptOf('characters'), 'abcde', 'the stored prompt back');
    assert.ok(ta);

    // Stills with the rig on: the rig sentence follows the hidden line; a blank prompt is refused.
    w.goSection('stills');
    w.S.rigOn = true;
    w.rigLine = () => 'Shot on a digital cinema camera with a spherical prime lens, 50 mm at f/2.8.';
    typeInto(w, '   ');
    w.__toasts.length = 0;
    await w.genGo('stills');
    eq([sent(w, 'images').length, w.__toasts], [1, ['Describe what you want to create first']]);
    typeInto(w, ' Rain on glass ');
    await w.genGo('stills');
    assert.equal(sent(w, 'images')[1][2].prompt, 'Rain on glass ' + w.eval('OV_HIDDEN').stills + ' ' + w.rigLine());
    assert.equal(w.ovScrub(sent(w, 'images')[1][2].prompt), 'Rain on glass');

    // What is typed while the request goes out is kept.
    typeInto(w, 'Rain on the tram');
    const going = w.genGo('stills');
    typeInto(w, 'Rain on the tram windows');
    await going;
    await new Promise((r) => setTimeout(r, w.OV_WAIT.genPutBack * 3));
    eq([w.document.getElementById('pb-prompt').value, w.promptOf('stills')], ['Rain on the tram windows', 'Rain on the tram windows']);
  } finally {
    await app.close();
  }
});

test('stills: a refusal turns the placeholders failed; a lost reply is looked up before anything fails', async () => {
  let mode = 'refuse';
  const now = new Date().toISOString();
  const app = await ws({
    tab: 'props',
    send: (op) => {
      if (op === 'images') {
        if (mode === 'refuse') throw Object.assign(new Error('Not enough credits'), { status: 402 });
        throw Object.assign(new Error('The server is taking too long to answer — slow connection?'), { transport: true });
      }
      if (op === 'jobs') return mode === 'lost' ? [{ id: 'j7', status: 'running', category: 'props', by: 'mali', created: now, count: 1 }] : [{ id: 'j8', status: 'running', category: 'props', by: 'niran', created: now }];
      return null;
    },
  });
  const w = app.window;
  try {
    const props = () => w.S.projects[0].assets.props;
    typeInto(w, 'A brass lantern');
    await w.genGo('props');
    eq(props().map((a) => [a.failed, a.error]), [[true, 'Not enough credits']]);
    assert.equal(w.__toasts.at(-1), 'Not enough credits');

    // Transport failure and no job of this user: failed tiles with the message.
    mode = 'other-user';
    props().length = 0;
    await w.genGo('props');
    eq(props().map((a) => [a.failed, a.error]), [[true, 'The server is taking too long to answer — slow connection?']]);

    // Transport failure and the job is there: the placeholders go, nothing fails.
    mode = 'lost';
    props().length = 0;
    await w.genGo('props');
    eq(props().filter((a) => a.local), []);
    assert.equal(w.__toasts.at(-1), 'The reply got lost, but the request went through — the images are on their way');
  } finally {
    await app.close();
  }
});

test('video: the checks in order, the request, the fitted reply, the real-person report', async () => {
  let reply = { spentTHB: 3, costTHB: 94.82, renders: [{ id: 'r1' }], adjusted: { dur: 5, res: '1080p' } };
  const app = await ws({ tab: 'video', send: (op) => (op === 'video' ? (reply instanceof Error ? Promise.reject(reply) : reply) : { status: 'rendering', prog: 0 }) });
  const w = app.window;
  try {
    const refuse = (why, set, want) => {
      w.P().refsBy = {};
      set();
      w.__toasts.length = 0;
      return w.doVideo().then(() => eq([sent(w, 'video').length, w.__toasts], [0, [want]], why));
    };
    typeInto(w, 'short');
    await refuse('under 8 characters', () => {}, 'Describe the shot first');
    typeInto(w, 'A ferry leaves the dock at dawn');
    await refuse('a reference being checked', () => refTo(w, 'video', 'a1', { elig: 'checking' }), 'Checking reference eligibility — a few seconds more');
    await refuse(
      '20 s + 15 s',
      () => ['v20', 'v15'].forEach((id) => refTo(w, 'video', id, { kind: 'video' })),
      'Your reference clips total 35 s — Seedance allows at most 30 s of reference video per shot. Remove or shorten a clip.',
    );
    await refuse('three 5 s clips', () => ['v5a', 'v5b', 'v5c'].forEach((id) => refTo(w, 'video', id, { kind: 'video' })), 'Seedance takes at most 2 reference clips per shot — remove one.');

    // Sent: music off adds the sentence; sound off sends audio false; the scene is the entity.
    w.P().refsBy = {};
    refTo(w, 'video', 'v5a', { kind: 'video' });
    Object.assign(w.S, { eid: 's1', vdur: 3, vres: '720p', vaspect: '9:16', n: 1 });
    w.S.aud.music = false;
    w.S.aud.sound = false;
    w.__toasts.length = 0;
    const go = w.doVideo();
    eq(w.P().renders[0] && [w.P().renders[0].status, w.P().renders[0].name], ['rendering', '…'], 'the local render at the front');
    await go;
    eq(sent(w, 'video')[0][2], {
      prompt: 'A ferry leaves the dock at dawn The shot has no background music.',
      duration: 3,
      resolution: '720p',
      ratio: '9:16',
      model: 'Seedance 2.5',
      audio: false,
      count: 1,
      refIds: ['v5a'],
      entityId: 's1',
    });
    eq(w.__toasts, ['1 clip queued · ฿94.82 · fitted to 5s 1080p for this model']);
    assert.ok(w.eval('renderPolls').has('r1'), 'the returned render is polled');

    // A real-person report goes to the clearance flow, and the local render goes.
    reply = Object.assign(new Error('Seedance sees a real person'), { status: 422, data: { realPerson: { assetId: 'v5a', kind: 'asset' } } });
    const before = w.P().renders.length;
    const reports = [];
    w.handleRealPerson = (r) => reports.push(r);
    await w.doVideo();
    eq(w.P().renders.length, before, 'local render removed');
    eq(reports, [{ assetId: 'v5a', kind: 'asset' }]);

    // Any other failure: the local render turns failed with the message.
    reply = Object.assign(new Error('Model disabled'), { status: 400 });
    await w.doVideo();
    eq([w.P().renders[0].status, w.P().renders[0].error, w.__toasts.at(-1)], ['failed', 'Model disabled', 'Model disabled']);

    // A lost reply: only a running render of this user, made just now, counts as gone through.
    reply = Object.assign(new Error('No connection to the server — check your internet and try again'), { transport: true });
    const mine = { id: 'r7', status: 'rendering', name: '…', marks: [], meta: { by: 'mali', created: new Date().toISOString() } };
    const old = { id: 'r8', status: 'rendering', name: '…', marks: [], meta: { by: 'mali', created: '2020-01-01T00:00:00Z' } };
    w.P().renders.push(old);
    await w.doVideo();
    assert.equal(w.__toasts.at(-1), 'No connection to the server — check your internet and try again', 'an old render is not this request');
    w.P().renders.push(mine);
    await w.doVideo();
    eq([w.__toasts.at(-1), w.eval('renderPolls').has('r7'), w.eval('renderPolls').has('r8')], ['The reply got lost, but the shot went through — it’s generating now', true, false]);
  } finally {
    await app.close();
  }
});

test('image-job poll: one reload per change, a failure reported once, stops when nothing is active', async () => {
  const script = [
    [{ id: 'j1', status: 'queued' }],
    [{ id: 'j1', status: 'running' }],
    [{ id: 'j1', status: 'running' }],
    [{ id: 'j2', status: 'failed' }, { id: 'j0', status: 'failed' }],
  ];
  let look = 0;
  const app = await ws({ send: (op) => (op === 'jobs' ? script[Math.min(look++, script.length - 1)] : null) });
  const w = app.window;
  try {
    const p = w.P();
    p.jobs = ['j1'];
    p.assets.stills.push({ id: 'jobfail:j0', cat: 'stills', failed: true, jobId: 'j0' });
    const notified = [];
    w.wtNotify = (id) => notified.push(id);
    assert.equal(w.pollJobs('p1'), true);
    assert.equal(w.pollJobs('p1'), false, 'one loop per project');
    await waitFor(() => !w.eval('jobPolls').has('p1'), 4000, 'the poll to stop');
    eq([look, w.__reloads], [4, 2], 'four looks, a reload on each change');
    eq(w.__toasts, ['An image generation failed — the tile has the reason'], 'only the new failure, once; a status step is not "ready"');
    const looks = look;
    await sleep(w.OV_WAIT.genJobEvery * 3);
    assert.equal(look, looks, 'no look after the poll stopped');

    // Jobs that leave the list landed: "Images ready" and the tab dot; an old failure is not news.
    const ready = [[{ id: 'j5', status: 'running' }, { id: 'j0', status: 'failed' }], [{ id: 'j0', status: 'failed' }]];
    look = 0;
    script.splice(0, script.length, ...ready);
    w.__toasts.length = 0;
    p.jobs = ['j5'];
    w.pollJobs('p1');
    await waitFor(() => !w.eval('jobPolls').has('p1'), 4000, 'the second poll to stop');
    eq([w.__toasts, notified], [['Images ready'], ['p1']]);
  } finally {
    await app.close();
  }
});

test('render poll: one loop per render whoever starts it; done and failed end it', async () => {
  const states = { r1: [{ status: 'queued', prog: 0 }, { status: 'rendering', prog: 40 }, { status: 'done', prog: 100, img: 'M/p/r1', video: 'M/v/r1' }], r2: [{ status: 'failed', error: '' }] };
  const looks = { r1: 0, r2: 0 };
  const raw = rawProject();
  raw.renders = [
    { id: 'r1', name: '…', status: 'queued', created: new Date().toISOString() },
    { id: 'r2', name: 'Dock', status: 'rendering' },
  ];
  const app = await ws({ tab: 'video', raw, send: (op, id) => (op === 'render' ? states[id][Math.min(looks[id]++, states[id].length - 1)] : null) });
  const w = app.window;
  try {
    const synced = [];
    w.ovSyncSchedule = (id) => synced.push(id);
    w.pollRender('p1', 'r1');
    w.ovWatchRenders({ id: 'p1', renders: raw.renders });
    w.ovWatchRenders(w.P());
    await waitFor(() => w.eval('renderPolls').size === 0, 4000, 'both polls to end');
    eq(looks, { r1: 3, r2: 1 }, 'each render looked at by one loop');
    const r1 = w.P().renders.find((r) => r.id === 'r1');
    eq([r1.status, r1.prog, r1.img, r1.video], ['done', 100, 'M/p/r1', 'M/v/r1']);
    eq(w.__toasts.sort(), ['Render complete', 'Render failed — provider error · charge reversed']);
    eq(synced, ['p1'], 'library sync told once, for the finished render');
  } finally {
    await app.close();
  }
});

test('status chip: rows, total, the panel and closing it from outside', async () => {
  const app = await ws();
  const w = app.window;
  const d = w.document;
  try {
    w.updGenChip();
    eq([d.getElementById('genChip').innerHTML, w.genTasks()], ['', []], 'nothing in progress: empty chip');
    w.toggleGenPanel();
    assert.equal(d.getElementById('genPanel'), null, 'no panel without tasks');
    const p = w.P();
    p.renders.push({ id: 'r1', name: '…', status: 'rendering' }, { id: 'r2', name: 'Opening shot', status: 'rendering' }, { id: 'r3', name: 'old', status: 'done' });
    p.assets.other.push({ id: 'up:1', uploading: true, name: '' });
    p.assets.stills.push(...[0, 1].map((i) => ({ id: 'job:j1:' + i, pending: true })), ...[0, 1, 2].map((i) => ({ id: 'job:j2:' + i, pending: true, qd: true })));
    w.updGenChip();
    eq(
      w.genTasks().map((r) => [r.label, r.state]),
      [
        ['Video clip', 'Generating…'],
        ['Opening shot', 'Generating…'],
        ['Import', 'Importing…'],
        ['2 images', 'Generating…'],
        ['3 images', 'Waiting in queue'],
      ],
    );
    const chip = d.getElementById('genChip');
    eq([chip.textContent.trim(), chip.title], ['8 Generating', '8 items in progress']);
    chip.querySelector('button').click();
    const rows = [...d.querySelectorAll('#genPanel .gprow')].map((r) => r.textContent);
    assert.equal(rows.length, 5);
    assert.match(rows[4], /3 images.*Waiting in queue/);
    d.getElementById('main').click();
    assert.equal(d.getElementById('genPanel'), null, 'a click outside closes the panel');
  } finally {
    await app.close();
  }
});

test('failures: the dialog, Delete without waiting, Recreate; the audio switches', async () => {
  const app = await ws({ tab: 'video' });
  const w = app.window;
  const d = w.document;
  try {
    const p = w.P();
    const hidden = w.eval('OV_HIDDEN');
    p.renders.push(
      { id: 'rf', status: 'failed', error: 'Provider timed out', prompt: 'A ferry at dawn', eid: 's1', refs: [{ id: 'v12', name: 'clip v12' }, { id: 'gone', name: 'Lina one' }, { id: 'gone2', name: 'x', img: 'M/rec.png' }, { id: 'gone3', name: 'y' }] },
      { id: 'lr:x1', local: true, status: 'failed', error: '' },
    );
    p.assets.characters.push({ id: 'jobfail:j9', cat: 'characters', eid: 'c1', failed: true, jobId: 'j9', error: 'provider error' }, { id: 'gen:t:0', cat: 'characters', failed: true, local: true, prompt: 'Lina ' + hidden.characters, error: 'Not enough credits' });
    w.failInfo('video', 'rf');
    const dlg = d.querySelector('.faildlg');
    eq(
      [dlg.querySelector('h3').textContent, dlg.querySelector('.dsub').textContent, dlg.querySelector('.fprompt').textContent, dlg.querySelector('.ferr').textContent],
      ['Why it failed', 'Nothing was billed — any charge was reversed automatically.', 'A ferry at dawn', 'Provider timed out'],
    );
    eq([...dlg.querySelectorAll('.drefs img')].map((i) => i.getAttribute('src')), ['M/t/v12', 'M/t/a1', 'M/rec.png'], 'by id, by name, the recorded picture');
    eq([...dlg.querySelectorAll('button')].map((b) => b.textContent), ['Close', 'Delete', 'Recreate']);

    // Recreate: prompt as people see it, references found with a picture, the section and entity.
    w.recreateFailed('video', 'rf');
    eq([w.promptOf('video'), w.refsOf('video').map((r) => r.assetId), w.S.tab, w.S.eid, w.__toasts.at(-1)], ['A ferry at dawn', ['v12', 'a1'], 'video', 's1', 'Prompt and references loaded — press Generate']);

    // A failed job records no prompt: the section's prompt empties and its references stay.
    w.draft('characters', 'old words');
    refTo(w, 'characters', 'a1');
    w.failInfo('characters', 'jobfail:j9');
    assert.equal(d.querySelector('.faildlg .fprompt'), null, 'no prompt shown');
    d.querySelector('.faildlg .primary').click();
    eq([w.promptOf('characters'), w.refsOf('characters').map((r) => r.assetId), w.S.tab, w.S.eid], ['', ['a1'], 'characters', 'c1']);

    // Delete: the tile goes at once; the service hears of service items only.
    let release;
    w.genSend = (op, id) => {
      w.__calls.push([op, id]);
      return new Promise((res, rej) => (release = () => rej(new Error('gone'))));
    };
    w.failInfo('characters', 'jobfail:j9');
    d.querySelectorAll('.faildlg button')[1].click();
    eq([p.assets.characters.some((a) => a.id === 'jobfail:j9'), d.querySelector('.faildlg'), w.__calls.at(-1)], [false, null, ['dropJob', 'j9']], 'removed before the answer');
    release();
    w.dismissFail('characters', 'gen:t:0');
    w.dismissRender('lr:x1');
    w.dismissFail('video', 'rf');
    eq(
      w.__calls.filter((c) => c[0].startsWith('drop')),
      [
        ['dropJob', 'j9'],
        ['dropRender', 'rf'],
      ],
      'local placeholders send nothing',
    );
    eq([p.assets.characters.filter((a) => a.failed).length, p.renders.filter((r) => r.status === 'failed').length], [0, 0]);

    // Audio switches: label, title, saved settings.
    w.goSection('video');
    const cases = [
      ['toggleMusic', 'pb-music', 'Off', 'Music off — every clip is asked for no background music', 'audm', false],
      ['toggleMusic', 'pb-music', 'On', 'Music on — Seedance scores the shot as it sees fit', 'audm', true],
      ['toggleSound', 'pb-sound', 'Off', 'Sound off — the clip is delivered silent, guaranteed (audio stripped on the server)', 'auds', false],
      ['toggleSound', 'pb-sound', 'On', 'Sound on — the clip arrives with its generated audio', 'auds', true],
    ];
    for (const [op, id, label, title, key, saved] of cases) {
      w[op]();
      const b = d.getElementById(id);
      eq([b.textContent, b.title, JSON.parse(w.localStorage.getItem('ov_gen'))[key]], [label, title, saved], op + ' ' + label);
    }
    w.S.aud.music = false;
    w.renderMain();
    assert.equal(d.getElementById('pb-music').title, 'Music off — every clip is asked for no background music', 'drawn with its title');
  } finally {
    await app.close();
  }
});
