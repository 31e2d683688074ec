// The library wall in headless Chromium against the service and its demo
// library: open a project, switch sections, page through a long section by
// scrolling, the gallery with its inspector, the marker filter and the order
// flip, and patching (a reload with nothing changed keeps every tile node).
// The empty wall of a new project: its lines in Assets, inside an entity
// with no pictures, and in the Trash. Screenshots: test-output/e2e/wall-*.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp, shot, startService, call, hasService, NO_SERVICE, settled } from './harness.mjs';

const skip = hasService() ? false : NO_SERVICE;
let browser;
let svc;
let app;
let page;
let token;
before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  svc = await startService({ demo: true, args: ['--time-scale', '0', '--seed-large', '260:8'] });
  const mali = svc.logins.find((l) => l.login === 'mali');
  token = (await call(svc.origin, 'POST', '/api/login', { login: mali.login, password: mali.password })).data.token;
  app = await openApp(browser, { server: svc.origin, host: { token }, timeScale: 0.2 });
  page = app.page;
  await page.evaluate(() => window.ovBridgeReady);
  await page.waitForFunction(() => S.projects.length > 0 && !document.getElementById('app').hidden);
});
after(async () => {
  if (app) await app.close();
  if (browser) await browser.close();
  if (svc) await svc.stop();
});

async function open(name) {
  await page.evaluate(async (n) => {
    const p = S.projects.find((x) => x.name === n);
    await openProject(p.id);
  }, name);
  await page.waitForSelector('#wall');
}
const tileIds = () => page.$$eval('#wall .tile2', (ts) => ts.map((t) => t.getAttribute('data-aid') || t.getAttribute('data-vid')));

test('open a project, switch sections, entity bar, pictures load with the token', { skip }, async () => {
  await open('Night Shift Pilot');
  assert.equal(await page.evaluate(() => S.tab), 'other');
  await page.waitForFunction(() => [...document.querySelectorAll('#wall img.timg')].some((i) => i.complete && i.naturalWidth > 0));
  const src = await page.$eval('#wall img.timg', (i) => i.src);
  assert.match(src, /[?&]t=/);
  await settled(page);
  await shot(page, 'wall-grid');

  await page.click('#rail .rrow[data-key="r-characters"]');
  await page.waitForSelector('#wall .ftile');
  assert.ok((await page.$$('#rail .rent, #rail .rgrp')).length > 0, 'the open category lists its entities');
  const grp = await page.$('#rail .rgrp');
  if (grp) {
    await grp.click();
    await page.waitForFunction(() => document.querySelectorAll('#rail .rent.d2, #rail .rnew.d2').length > 0);
  }
  await settled(page);
  await shot(page, 'wall-rail-folder');
  const ent = await page.evaluate(() => {
    const p = P();
    const e = p.entities.characters.find((x) => x.cover);
    goEntity('characters', e.id);
    return e;
  });
  await page.waitForSelector('.entbar');
  assert.match(await page.$eval('.entbar .ebsub', (e) => e.textContent), /^Character · \d+ images? · Reference locked$/);
  assert.equal(await page.$eval('.entbar .ebname', (e) => e.textContent), ent.name);
  await settled(page);
  await shot(page, 'wall-entity-bar');
  await page.click('#rail .rrow[data-key="r-video"]');
  await page.waitForSelector('#wall .ftile');
  await page.click('#rail .rrow[data-key="r-trash"]');
  await page.waitForFunction(() => document.querySelectorAll('#wall .tile2').length > 0);
  assert.ok(await page.$$eval('#wall .chip.red', (c) => c.every((x) => x.textContent === 'Removed') && c.length > 0));
  assert.deepEqual(app.pageErrors.map(String), []);
});

test('paging by scrolling; gallery with inspector; marker filter and order flip', { skip }, async () => {
  await open('Large Library');
  // the section whose root holds the most pictures
  const tab = await page.evaluate(() => CATKEYS.map((k) => [k, wallItems(P(), { tab: k }).length]).sort((a, b) => b[1] - a[1])[0][0]);
  await page.click(`#rail .rrow[data-key="r-${tab}"]`);
  const total = await page.evaluate(() => curItems().length);
  assert.ok(total > 60, 'the large library has more than two pages at a root');
  assert.equal((await tileIds()).length, 30);
  assert.equal(await page.$eval('#wallMore', (m) => m.textContent.trim()), total - 30 + ' more');
  await page.evaluate(() => {
    window.__kept = [document.querySelector('#main > .ws'), document.querySelector('#wall .tile2'), document.querySelector('#rail .rrow')];
  });
  await page.$eval('#wallMore', (m) => m.scrollIntoView());
  await page.waitForFunction(() => document.querySelectorAll('#wall .tile2').length === 60);
  // growing patches the page in place: the workspace, the drawn tiles and the rail rows stay the same nodes
  assert.ok(await page.evaluate(() => window.__kept.every((n, i) => n === [document.querySelector('#main > .ws'), document.querySelector('#wall .tile2'), document.querySelector('#rail .rrow')][i])));
  await page.$eval('#wallMore', (m) => m.scrollIntoView());
  await page.waitForFunction(() => document.querySelectorAll('#wall .tile2').length === 90 || !document.getElementById('wallMore'));

  // patching: a reload with nothing changed keeps every tile node and the wall's identity
  const kept = await page.evaluate(async () => {
    const before = [...document.querySelectorAll('#wall .tile2')];
    const key = document.getElementById('wall').getAttribute('data-key');
    await ovReloadProject(S.pid);
    renderMain();
    const after = [...document.querySelectorAll('#wall .tile2')];
    return { same: before.length === after.length && before.every((n, i) => n === after[i]), key: key === document.getElementById('wall').getAttribute('data-key') };
  });
  assert.deepEqual(kept, { same: true, key: true });

  await open('Night Shift Pilot');
  await page.evaluate(() => goSection('other'));
  await page.click('button[title="Preview — list with a big view and details"]');
  await page.waitForSelector('#galList .grow');
  const row = await page.$('#galList .grow[data-aid]:not(.gbusy):not(.gfail)');
  await row.click();
  await page.waitForSelector('#insp .insinfo');
  const labels = await page.$$eval('#insp dt', (d) => d.map((x) => x.textContent));
  assert.equal(labels[0], 'Item');
  assert.ok(labels.includes('Created'));
  await settled(page);
  await shot(page, 'wall-gallery-inspector');
  await page.click('button[title="Thumbnails"]');
  await page.waitForSelector('#wall');
  await page.evaluate(() => goSection(CATKEYS.map((k) => [k, wallItems(P(), { tab: k }).length]).sort((a, b) => b[1] - a[1])[0][0]));

  // marker filter: only items marked in that colour stay; the button shows " · 1"
  const colour = await page.evaluate(() => {
    const m = curItems().find((a) => a.marks && a.marks.length);
    return m ? m.marks[0].color : null;
  });
  if (colour) {
    await page.click('#afBtn');
    await page.click(`#afPanel button[title="Show only ${colour}-marked"]`);
    assert.equal(await page.$eval('#afBtn', (b) => b.textContent), 'Filter · 1');
    const ok = await page.evaluate((c) => [...document.querySelectorAll('#wall .tile2')].every((t) => findAsset(t.getAttribute('data-aid')).marks.some((m) => m.color === c)), colour);
    assert.ok(ok);
    await page.click('#afPanel .afall');
  } else {
    await page.click('#afBtn');
  }
  const first = await tileIds();
  await page.click('#afPanel .afo');
  assert.equal(await page.$eval('#afPanel .afo', (b) => b.textContent), 'Oldest first — flip');
  const flipped = await tileIds();
  assert.ok(first.length > 1);
  assert.deepEqual(flipped, [...first].reverse());
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('afPanel'));

  // marquee: a drag over the first two tiles selects them; a 4 px drag clears
  const [a, b] = await page.$$eval('#wall .tile2', (ts) => ts.slice(0, 2).map((t) => { const r = t.getBoundingClientRect(); return { x: r.left, y: r.top, r: r.right, b: r.bottom }; }));
  const wall = await page.$eval('#wsCol', (c) => { const r = c.getBoundingClientRect(); return { x: r.left, y: r.top }; });
  await page.mouse.move(wall.x + 4, a.y - 6);
  await page.mouse.down();
  await page.mouse.move(b.x + 10, b.y + 10, { steps: 4 });
  await page.mouse.up();
  assert.equal(await page.evaluate(() => S.sel.size), 2);
  assert.equal(await page.$eval('#selBar b', (x) => x.textContent), '2 selected');
  await page.mouse.move(wall.x + 4, a.y - 6);
  await page.mouse.down();
  await page.mouse.move(wall.x + 8, a.y - 6);
  await page.mouse.up();
  assert.equal(await page.evaluate(() => S.sel.size), 0);
  await page.waitForFunction(() => !document.getElementById('afPanel'));
  assert.deepEqual(app.pageErrors.map(String), []);
});

test('the empty wall of a new project: its lines per place', { skip }, async () => {
  const pid = (await call(svc.origin, 'POST', '/api/projects', { name: 'Blank <slate> & co', kind: 'film' }, token)).data.id;
  const ent = (await call(svc.origin, 'POST', `/api/projects/${pid}/entities`, { category: 'characters', name: 'Nobody <yet>' }, token)).data.id;
  await page.waitForFunction((id) => S.projects.some((p) => p.id === id), pid, { timeout: 15000 });
  await page.evaluate(async (id) => openProject(id), pid);
  await page.waitForSelector('#wall');
  const empty = () => page.$eval('.wempty', (e) => ({ line: e.querySelector('b').textContent, sub: e.querySelector('span').textContent, icon: !!e.querySelector('svg.ic *') }));
  const SUB = 'Describe what you want below, attach references, and press Generate.';
  for (const [place, go, line] of [
    ['a category without named items', () => goSection('envs'), 'Your environment assets library is empty'],
    ['an entity without pictures', (id) => goEntity('characters', id), 'No images for Nobody <yet> yet'],
    ['Trash', () => goSection('trash'), 'Trash is empty'],
  ]) {
    await page.evaluate(go, ent);
    await page.waitForSelector('.wempty');
    assert.deepEqual(await empty(), { line, sub: SUB, icon: true }, place);
    assert.equal(await page.$$eval('#wall .tile2', (t) => t.length), 0, place);
    assert.equal(await page.$('#wallMore'), null, place);
  }
  // the roots of the categories with named items and of Video show their folder tiles instead
  for (const tab of ['characters', 'other', 'video']) {
    await page.evaluate((t) => goSection(t), tab);
    await page.waitForSelector('#wall .ftile');
    assert.equal(await page.$('.wempty'), null, tab);
  }
  await page.evaluate((id) => goEntity('characters', id), ent);
  await page.waitForSelector('.wempty');
  await settled(page);
  await shot(page, 'wall-empty');
  assert.deepEqual(app.pageErrors.map(String), []);
});
