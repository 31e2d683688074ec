// The bridge's request wrapper, media addresses, uploads, endpoint table,
// indicators and diagnostic lines, against a purpose-built fixture server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, waitFor } from './harness.mjs';
import { startFixture, deadOrigin } from './fixture-server.mjs';

let fx;
let app;
let w;
let API;
const body = () => w.document.body.classList;
before(async () => {
  fx = await startFixture();
  app = await loadApp({ serverUrl: fx.origin });
  w = app.window;
  API = w.API;
  await waitFor(() => API.base === fx.origin && w.document.querySelector('#wtitle .rehearsal'), 4000, 'bridge start');
});
after(async () => {
  await app.close();
  await fx.close();
});

const failure = async (p) => {
  try {
    await p;
  } catch (e) {
    return e;
  }
  assert.fail('expected a failure');
};

test('server errors carry the service message, status and data', async () => {
  const e500 = await failure(API.req('/api/err500'));
  assert.equal(e500.message, 'Quota exceeded for this month');
  assert.equal(e500.status, 500);
  assert.equal(e500.data.code, 'cap');
  assert.equal(e500.transport, undefined);

  const e502 = await failure(API.req('/api/err502'));
  assert.equal(e502.status, 502);
  assert.equal(e502.message.length, 200);
  assert.ok(e502.message.startsWith('<html><head><title>502 Bad Gateway'));
  assert.equal(e502.data.error, e502.message);

  const e404 = await failure(API.req('/api/err404'));
  assert.equal(e404.message, '404 Not Found');
  assert.deepEqual({ ...e404.data }, {});
});

test('an empty 204 answer is an empty object', async () => {
  const r = await API.req('/api/empty', { method: 'DELETE' });
  assert.deepEqual({ ...r }, {});
});

test('headers: bearer only when signed in, content type only with a body', async () => {
  API.token = null;
  let r = await API.req('/api/echo');
  assert.equal(r.authorization, null);
  assert.equal(r.contentType, null);
  assert.equal(r.method, 'GET');
  API.token = 'tok 1';
  try {
    r = await API.req('/api/echo', { method: 'POST', body: { a: '<&>' } });
    assert.equal(r.authorization, 'Bearer tok 1');
    assert.equal(r.contentType, 'application/json');
    assert.deepEqual(JSON.parse(r.body), { a: '<&>' });
  } finally {
    API.token = null;
  }
});

test('a request past its time limit fails as slow, with transport set; the spinner goes, the banner comes until an answer', async () => {
  const t0 = Date.now();
  const e = await failure(API.req('/api/slow?ms=3000', { timeout: 500 }));
  assert.ok(Date.now() - t0 < 2000);
  assert.equal(e.message, 'The server is taking too long to answer — slow connection?');
  assert.equal(e.transport, true);
  assert.equal(e.status, undefined);
  assert.equal(API._inflight, 0);
  assert.ok(!body().contains('netbusy'));
  assert.ok(body().contains('netdown'), 'a time-out raises the offline banner like other transport failures');
  await API.req('/api/echo');
  assert.ok(!body().contains('netdown'));
});

test('overlapping requests keep the spinner until the last one ends; quick ones never show it', async () => {
  await API.req('/api/echo');
  assert.ok(!body().contains('netbusy'));
  const t0 = Date.now();
  const a = API.req('/api/slow?ms=700');
  const b = API.req('/api/slow?ms=1300');
  assert.equal(API._inflight, 2);
  assert.ok(!body().contains('netbusy'));
  await waitFor(() => body().contains('netbusy'), 2000, 'the spinner');
  const shown = Date.now() - t0;
  assert.ok(shown >= w.OV_WAIT.busy - 2 && shown < 700, `spinner after ${shown} ms`);
  await a;
  assert.equal(API._inflight, 1);
  assert.ok(body().contains('netbusy'), 'still busy while the second runs');
  await b;
  assert.equal(API._inflight, 0);
  assert.ok(!body().contains('netbusy'));
});

test('the offline banner stays until any later answer, even an error', async () => {
  const dead = await deadOrigin();
  const real = API.base;
  API.base = dead;
  try {
    const e = await failure(API.req('/api/echo'));
    assert.equal(e.message, 'No connection to the server — check your internet and try again');
    assert.equal(e.transport, true);
    assert.ok(body().contains('netdown'));
    assert.equal(
      w.document.getElementById('netBanner').textContent,
      'No connection to the server — check your internet. Orvane will recover as soon as it can reach 127.0.0.1.',
    );
    await failure(API.req('/api/echo'));
    assert.ok(body().contains('netdown'));
  } finally {
    API.base = real;
  }
  await failure(API.req('/api/err500'));
  assert.ok(!body().contains('netdown'));
});

test('media addresses: token query, existing query, local copies', () => {
  API.token = 'a b&c';
  try {
    assert.equal(API.media(''), null);
    assert.equal(API.media(null), null);
    assert.equal(API.media('/media/x.png'), fx.origin + '/media/x.png?t=a%20b%26c');
    assert.equal(API.media('/media/x.png?w=320'), fx.origin + '/media/x.png?w=320&t=a%20b%26c');
    API.localMap['/media/y.mp4'] = 'http://127.0.0.1:1/local/abc/y.mp4';
    assert.equal(API.media('/media/y.mp4?w=9'), 'http://127.0.0.1:1/local/abc/y.mp4');
    API.token = null;
    assert.equal(API.media('/media/x.png'), fx.origin + '/media/x.png?t=');
  } finally {
    API.token = null;
    API.localMap = {};
  }
});

test('every endpoint operation is a thin request with its path, method and time limit', async () => {
  const real = API.req;
  const calls = [];
  API.req = (path, opts) => {
    calls.push([path, opts.method, opts.timeout, opts.body]);
    return Promise.resolve({});
  };
  try {
    await API.login({ login: 'a' });
    await API.project('p/1?x');
    await API.renameProject('p1', { name: 'N' });
    await API.generateImages('p1', { n: 1 });
    await API.generateVideo('p1', {});
    await API.editImage('p1', {});
    await API.eligibility('a1');
    await API.sbFrameImg('s1', {});
    await API.stageLayout('p1', {});
    await API.styleAnalyze('p1', {});
    await API.linkInvite('t/k');
    await API.clearKey('openai');
    await API.me();
  } finally {
    API.req = real;
  }
  assert.deepEqual(calls, [
    ['/api/login', 'POST', 25000, { login: 'a' }],
    ['/api/projects/p%2F1%3Fx', 'GET', 25000, undefined],
    ['/api/projects/p1', 'PATCH', 25000, { name: 'N' }],
    ['/api/projects/p1/generate/images', 'POST', 300000, { n: 1 }],
    ['/api/projects/p1/generate/video', 'POST', 300000, {}],
    ['/api/projects/p1/edit-image', 'POST', 120000, {}],
    ['/api/assets/a1/eligibility', 'POST', 30000, undefined],
    ['/api/storyboards/s1/frame-image', 'POST', 300000, {}],
    ['/api/projects/p1/stage/layout', 'POST', 90000, {}],
    ['/api/projects/p1/style/analyze', 'POST', 120000, {}],
    ['/api/invite/t%2Fk/link', 'POST', 25000, undefined],
    ['/api/platform/keys/openai', 'DELETE', 25000, undefined],
    ['/api/me', 'GET', 25000, undefined],
  ]);
  const names = ['log', 'register', 'switchOrg', 'forgot', 'setEmail', 'setNick', 'mergeAccount', 'logoutServer', 'projects', 'newProject', 'setProjectFolder', 'pfList', 'pfNew', 'pfRename', 'pfDel', 'setProjectThumb', 'newEntity', 'updateEntity', 'deleteEntity', 'updateAsset', 'deleteAsset', 'markSynthetic', 'pollRender', 'jobs', 'saveDraft', 'setMark', 'deleteDraft', 'deleteJob', 'deleteRender', 'updateRender', 'shareRender', 'assistant', 'stillFrame', 'translate', 'models', 'sbList', 'sbNew', 'sbGet', 'sbPut', 'sbDel', 'sbPlan', 'sbRefine', 'sbExport', 'stageGet', 'stagePut', 'stagePhoto', 'getStyle', 'putStyle', 'org', 'invite', 'updateMember', 'removeMember', 'resetLink', 'keys', 'checkout', 'confirmPurchase', 'billingHistory', 'ledger', 'acceptInvite', 'acceptOrgInvite', 'masterOverview', 'masterResetLink', 'masterSetEmail', 'applicants', 'setApplicant', 'orgInvites', 'newOrgInvite', 'revokeOrgInvite', 'grantCredits', 'setKey'];
  for (const n of names) assert.equal(typeof API[n], 'function', n);
});

test('uploads map errors and stay out of the spinner count', async () => {
  const fractions = [];
  const payload = { name: 'ref.png', base64: 'A'.repeat(300000) };
  const done = API.upload('p 1', payload, (f) => fractions.push(f));
  assert.equal(API._inflight, 0);
  const r = await done;
  assert.equal(r.project, 'p 1');
  assert.equal(r.bytes, JSON.stringify(payload).length);
  // (jsdom sends no upload progress events; the browser suite checks progress)
  assert.ok(fractions.every((f, i) => f >= 0 && f <= 1 && (i === 0 || f >= fractions[i - 1])));

  const e413 = await failure(API.upload('full', {}, null));
  assert.equal(e413.message, 'upload failed (413)');
  assert.equal(e413.status, 413);
  const e403 = await failure(API.upload('refused', {}, null));
  assert.equal(e403.message, 'Not your project');

  const real = API.base;
  API.base = await deadOrigin();
  try {
    const e = await failure(API.upload('p1', {}, null));
    assert.equal(e.message, 'Upload failed — check your connection');
    assert.ok(body().contains('netdown'));
  } finally {
    API.base = real;
  }
  await API.upload('p1', {}, null);
  assert.ok(!body().contains('netdown'));
});

test('diagnostic lines: 26 per load, 500 characters, tokens blanked, script errors reported', async () => {
  fx.seen.logs.length = 0;
  w.logSrv('media error on ' + fx.origin + '/media/a.mp4?w=3&t=SECRET123 and t=OTHER');
  w.dispatchEvent(new w.ErrorEvent('error', { message: 'boom', filename: 'http://app.localhost/ui.js?v=1', lineno: 12 }));
  const rej = new w.Event('unhandledrejection');
  rej.reason = new Error('nope');
  w.dispatchEvent(rej);
  w.logSrv('x'.repeat(900));
  for (let i = 0; i < 30; i++) w.logSrv('line ' + i);
  await waitFor(() => fx.seen.logs.length >= 26 && API._inflight === 0, 4000, 'every log request answered');
  assert.equal(fx.seen.logs.length, 26);
  assert.equal(fx.seen.logs[0], 'media error on ' + fx.origin + '/media/a.mp4?w=3&t= and t=');
  assert.ok(!fx.seen.logs.join('\n').includes('SECRET'));
  assert.ok(fx.seen.logs.includes('js: boom @ ui.js:12'));
  assert.ok(fx.seen.logs.includes('promise: nope'));
  assert.ok(fx.seen.logs.includes('x'.repeat(500)));
});
