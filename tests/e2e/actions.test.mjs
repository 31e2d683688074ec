// Tile actions in headless Chromium against the service and its demo
// library: a batch to the Trash that the service refuses part way (injected
// with playwright's routing), restore, rename (and a refused rename put
// back), marks from the popover, export of one and several items through the
// host double that really writes the files, a share link opened signed out,
// and moving by the dialog and by dragging tiles onto rail rows.
// Screenshots: test-output/e2e/actions-*.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, openApp, shot, startService, call, hasService, NO_SERVICE, settled, toastSeen, tempDir } from './harness.mjs';

const skip = hasService() ? false : NO_SERVICE;
let browser;
let svc;
let app;
let page;
let token;
let pid;
let out;
before(async () => {
  if (skip) return;
  out = tempDir('orv-export-');
  browser = await launchBrowser();
  svc = await startService({ demo: true, args: ['--time-scale', '0'] });
  const mali = svc.logins.find((l) => l.login === 'mali');
  token = (await call(svc.origin, 'POST', '/api/login', { login: mali.login, password: mali.password })).data.token;
  app = await openApp(browser, {
    server: svc.origin,
    host: { token, downloads: 'ok', saveAnswer: path.join(out.path, 'one.bin'), folderAnswer: out.path },
    timeScale: 0.3,
  });
  page = app.page;
  // The double's download_to hands the file to this binding, which fetches
  // the address and writes the bytes where the dialog said.
  await app.context.exposeBinding('__ovWriteFile', async (_src, { url, path: to }) => {
    const res = await fetch(url);
    if (!res.ok) throw new Error('download failed (' + res.status + ')');
    writeFileSync(to, Buffer.from(await res.arrayBuffer()));
  });
  await page.evaluate(() => window.ovBridgeReady);
  await page.waitForFunction(() => S.projects.length > 0 && !document.getElementById('app').hidden);
  // Eight pictures of the demo project put loose in Stills, so they are tiles of one wall.
  pid = (await call(svc.origin, 'GET', '/api/projects', undefined, token)).data.find((x) => x.name === 'Night Shift Pilot').id;
  const demo = (await call(svc.origin, 'GET', '/api/projects/' + pid, undefined, token)).data;
  for (const a of demo.assets.filter((x) => !x.removed && x.meta.kind === 'image').slice(0, 8)) {
    await call(svc.origin, 'PATCH', '/api/assets/' + a.id, { category: 'stills' }, token);
  }
  pid = await page.evaluate(async () => {
    const p = S.projects.find((x) => x.name === 'Night Shift Pilot');
    await openProject(p.id);
    return p.id;
  });
  await page.waitForSelector('#wall');
  // Every toast of the run, for messages that may fade before a check looks.
  await page.evaluate(() => {
    window.__toasts = [];
    const shown = window.toast;
    window.toast = (m) => {
      window.__toasts.push(String(m));
      return shown(m);
    };
  });
});
after(async () => {
  if (app) await app.close();
  if (browser) await browser.close();
  if (svc) await svc.stop();
  if (out) out.remove();
});

const served = async () => (await call(svc.origin, 'GET', '/api/projects/' + pid, undefined, token)).data;
const servedItem = async (id) => {
  const p = await served();
  return p.assets.find((a) => a.id === id) || p.renders.find((r) => r.id === id);
};
// Ids of usable pictures in a section (loose ones first), and done clips.
const pictures = (cat) => page.evaluate((c) => P().assets[c].filter((a) => a.img && !a.eid && !a.removed && !a.draft && !a.pending && !a.failed && a.meta.kind !== 'video').map((a) => a.id), cat);
const clips = () => page.evaluate(() => P().renders.filter((r) => r.status === 'done' && !r.removed && !r.draft).map((r) => r.id));
// A refusal as the service words it, with the CORS header the page needs to read it.
const refusal = (status, error) => ({ status, contentType: 'application/json', headers: { 'access-control-allow-origin': '*' }, body: JSON.stringify({ error }) });
const go = (tab) => page.evaluate((t) => goSection(t), tab);

test('trash five while the service refuses the third, then restore', { skip }, async () => {
  const ids = (await pictures('stills')).slice(0, 4);
  const clip = (await clips())[0];
  const batch = [ids[0], ids[1], clip, ids[2], ids[3]];
  let patches = 0;
  const refuseThird = async (route) => {
    if (route.request().method() !== 'PATCH') return route.continue();
    patches += 1;
    if (patches === 3) return route.fulfill(refusal(409, 'That clip is locked for review'));
    return route.continue();
  };
  await page.route('**/api/assets/*', refuseThird);
  await page.route('**/api/renders/*', refuseThird);
  await go('stills');
  await page.evaluate((b) => {
    for (const id of b.slice(0, 2)) S.sel.add(id);
    callOpt('trashMany', b);
  }, batch);
  await page.waitForFunction(() => __toasts.length >= 2, null, { timeout: 15000 }).catch(() => null);
  assert.deepEqual(await page.evaluate(() => __toasts.slice(-2)), ['5 items moved to Trash', 'That clip is locked for review']);
  // The reload shows the truth: the two before it are in the Trash, the rest never went.
  await page.waitForFunction((b) => b.slice(2).every((id) => !findAsset(id).removed), batch);
  const after = await Promise.all(batch.map(servedItem));
  assert.deepEqual(
    after.map((x) => x.removed),
    [true, true, false, false, false],
  );
  assert.equal(patches, 3, 'nothing after the failure was sent');
  await page.unroute('**/api/assets/*');
  await page.unroute('**/api/renders/*');
  await go('trash');
  await page.waitForSelector(`#wall [data-aid="${batch[0]}"]`);
  await settled(page);
  await shot(page, 'actions-trash');

  await page.evaluate((id) => callOpt('restoreAsset', 'stills', id), batch[0]);
  await toastSeen(page, 'Restored');
  assert.equal(await page.evaluate(() => S.tab), 'stills');
  assert.equal((await servedItem(batch[0])).removed, false);
  assert.deepEqual(app.pageErrors.map(String), []);
});

test('rename through the dialog; a refused rename is reported and put back', { skip }, async () => {
  const [id] = await pictures('stills');
  await page.evaluate((x) => callOpt('renameAsset', 'stills', x), id);
  await page.waitForSelector('#assetName');
  assert.equal(await page.$eval('.modal h3', (e) => e.textContent), 'Rename');
  assert.equal(await page.$eval('.modal label', (e) => e.textContent), 'Scene name');
  // The current name is selected, so typing replaces it.
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'assetName');
  await page.keyboard.type('Harbour at dusk');
  await page.click('.modal .primary');
  await page.waitForFunction(() => !document.querySelector('.modal'));
  await page.waitForFunction(async (x) => (await API.project(S.pid)).assets.find((a) => a.id === x).name === 'Harbour at dusk', id);

  await page.route('**/api/assets/*', (route) =>
    route.request().method() === 'PATCH' ? route.fulfill(refusal(400, 'Names are at most 200 characters')) : route.continue(),
  );
  await page.evaluate((x) => callOpt('renameAsset', 'stills', x), id);
  await page.fill('#assetName', 'Refused name');
  await page.keyboard.press('Enter');
  await toastSeen(page, 'Names are at most 200 characters');
  await page.waitForFunction((x) => findAsset(x).name === 'Harbour at dusk', id);
  await page.unroute('**/api/assets/*');
});

test('marks from the popover: a colour, the same colour again removes it', { skip }, async () => {
  await go('stills');
  const [id] = await pictures('stills');
  const tile = await page.waitForSelector(`#wall [data-aid="${id}"]`);
  const box = await tile.boundingBox();
  const open = () =>
    page.evaluate(([x, y, i]) => callOpt('openMark', { clientX: x, clientY: y, stopPropagation() {} }, 'image', i), [box.x + box.width / 2, box.y + box.height / 2, id]);
  await open();
  await page.waitForSelector('#markPop .msw[data-color="green"]');
  // Centred under the pointer, 10 px below it.
  const pop = await page.$eval('#markPop', (e) => e.getBoundingClientRect().toJSON());
  assert.ok(Math.abs(pop.x + pop.width / 2 - (box.x + box.width / 2)) <= 1);
  assert.ok(Math.abs(pop.y - (box.y + box.height / 2 + 10)) <= 1);
  await settled(page);
  await shot(page, 'actions-marker-popover');
  await page.click('#markPop .msw[data-color="green"]');
  await page.waitForFunction(async (x) => (await API.project(S.pid)).assets.find((a) => a.id === x).marks.some((m) => m.by === 'mali' && m.color === 'green'), id);
  await page.waitForSelector(`#wall [data-aid="${id}"] .mdot`);
  await open();
  assert.equal(await page.$eval('#markPop .msw.on', (e) => e.title), 'green — click to remove');
  await page.click('#markPop .msw.on');
  await page.waitForFunction(async (x) => !(await API.project(S.pid)).assets.find((a) => a.id === x).marks.some((m) => m.by === 'mali'), id);
});

test('export one and several: the files are written with their names and bytes', { skip }, async () => {
  const [a, b] = await pictures('stills');
  const clip = (await clips())[0];
  const today = await page.evaluate(() => exportDate(new Date()));
  await page.evaluate((x) => callOpt('dl', x), clip);
  await toastSeen(page, 'Exported to ' + path.basename(out.path) + '/one.bin');
  const save = await page.evaluate(() => __hostCalls.find((c) => c.name === 'saveDialog').args);
  const want = await page.evaluate((x) => exportName(P(), findAsset(x)), clip);
  assert.equal(save.title, 'Export ' + want + '.mp4');
  assert.equal(save.defaultName, want + '.mp4');
  assert.match(want, new RegExp('_NSP_\\d+_' + today + '$'));
  const video = (await servedItem(clip)).video;
  const bytes = Buffer.from(await (await fetch(svc.origin + video + '?t=' + token)).arrayBuffer());
  assert.ok(readFileSync(path.join(out.path, 'one.bin')).equals(bytes), 'the clip file itself');

  // Two pictures that name alike in one folder: the second gets "_2".
  await page.evaluate(() => {
    window.__keptName = window.exportName;
    window.exportName = () => 'Same_NSP_1_' + exportDate(new Date());
  });
  await page.evaluate((ids) => callOpt('dlMany', ids), [a, b, 'missing']);
  await toastSeen(page, 'Exporting 3 items…');
  await toastSeen(page, '2 of 3 exported');
  const files = readdirSync(out.path).filter((f) => f.startsWith('Same_')).sort();
  assert.equal(files.length, 2);
  assert.match(files[0], new RegExp('^Same_NSP_1_' + today + '\\.(jpg|png|webp)$'));
  assert.equal(files[1], files[0].replace(/(\.\w+)$/, '_2$1'));
  for (const [i, id] of [a, b].entries()) {
    const file = (await servedItem(id)).url;
    const body = Buffer.from(await (await fetch(svc.origin + file + '?t=' + token)).arrayBuffer());
    assert.ok(readFileSync(path.join(out.path, files[i])).equals(body), files[i]);
  }
  assert.equal((await page.evaluate(() => __hostCalls.find((c) => c.name === 'pickFolder').args)).title, 'Export 3 items — choose a folder');
  await page.evaluate(() => (window.exportName = window.__keptName));
});

test('a share link plays in a signed-out browser', { skip }, async () => {
  const clip = (await clips())[0];
  await page.evaluate((x) => callOpt('shareLink', x), clip);
  await toastSeen(page, 'Link copied — anyone with it can watch this clip');
  const url = await page.evaluate(() => window.__copied);
  assert.ok(url.startsWith(svc.origin + '/share/'), url);
  assert.ok(!url.includes(token));
  const stranger = await browser.newContext();
  try {
    const p = await stranger.newPage();
    await p.goto(url);
    await p.waitForSelector('video');
    const played = await p.evaluate(async () => {
      const v = document.querySelector('video');
      v.muted = true;
      await v.play();
      await new Promise((r) => (v.currentTime > 0.2 ? r() : v.addEventListener('timeupdate', () => v.currentTime > 0.2 && r())));
      return { t: v.currentTime, w: v.videoWidth };
    });
    assert.ok(played.t > 0.2 && played.w > 0, JSON.stringify(played));
    await shot(p, 'actions-share-page');
  } finally {
    await stranger.close();
  }
});

test('move by the dialog and by dragging tiles onto rail rows', { skip }, async () => {
  await go('stills');
  const [a, b, c] = await pictures('stills');
  await page.evaluate((x) => callOpt('moveMenu', [x]), a);
  await page.waitForSelector('.movedlg');
  await settled(page);
  await shot(page, 'actions-move-dialog');
  await page.click('.movedlg .mvopt:has-text("Props")');
  await toastSeen(page, 'Moved');
  await page.waitForFunction(async (x) => (await API.project(S.pid)).assets.find((i) => i.id === x).cat === 'props', a);

  // Two selected tiles dragged onto the Locations row.
  await page.evaluate(([x, y]) => {
    S.sel.clear();
    S.sel.add(x);
    S.sel.add(y);
    applySelMarks();
  }, [b, c]);
  await page.dragAndDrop(`#wall [data-aid="${b}"]`, '#rail .rrow[data-key="r-locations"]');
  await toastSeen(page, '2 items moved');
  await page.waitForFunction(
    async ([x, y]) => {
      const p = await API.project(S.pid);
      return [x, y].every((id) => p.assets.find((i) => i.id === id).cat === 'locations');
    },
    [b, c],
  );
  // A clip dropped on a scene row files it there.
  const clip = (await clips()).find(() => true);
  const scene = await page.evaluate(() => P().entities.scenes[0].id);
  await go('video');
  await page.evaluate(() => {
    S.eid = null;
    renderMain();
  });
  await page.evaluate(([x, s]) => callOpt('moveAsset', [x], { entityId: s }), [clip, scene]);
  await page.waitForFunction(async ([x, s]) => (await API.project(S.pid)).renders.find((r) => r.id === x).eid === s, [clip, scene]);
  assert.deepEqual(app.pageErrors.map(String), []);
});

test('still capture at the view\u2019s time files a frame in Stills; project thumbnail', { skip }, async () => {
  const clip = (await clips())[0];
  const before = (await served()).assets.length;
  // No player is open here: the view's remembered time is used.
  await page.evaluate((x) => {
    S.view = { id: x, t: 1.04 };
    return callOpt('vStillCap', x);
  }, clip);
  await toastSeen(page, 'Frame saved to Stills · 1.0s');
  await page.evaluate(() => (S.view = null));
  const p = await served();
  assert.equal(p.assets.length, before + 1);
  const name = (await servedItem(clip)).name;
  const still = p.assets.find((a) => a.name === name + ' · 1.0s');
  assert.ok(still, 'the frame is in the library');
  assert.equal(still.cat, 'stills');

  await page.evaluate((x) => callOpt('setProjectThumb', x), still.id);
  await toastSeen(page, '"' + still.name + '" is now the project thumbnail');
  const list = (await call(svc.origin, 'GET', '/api/projects', undefined, token)).data;
  assert.equal(list.find((x) => x.id === pid).thumb, still.thumb);
});
