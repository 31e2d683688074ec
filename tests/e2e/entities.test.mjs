// Named sub-items in headless Chromium against the service and its demo
// library: a folder and a character inside it, renaming (and a refused
// rename: message shown, name kept), locking a picture, filing by dragging a
// rail row onto a folder row, deleting the folder (members stay), and a second
// signed-in page that sees the change through the event stream.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openProjectAs, toastSeen, shot, startService, call, hasService, NO_SERVICE, settled } from './harness.mjs';

let skip = hasService() ? false : NO_SERVICE;
let browser;
let svc;
let pages = [];
before(async () => {
  if (skip) return;
  svc = await startService({ demo: true, args: ['--time-scale', '0'] });
  const token = async (login) => {
    const l = svc.logins.find((x) => x.login === login && x.org === 'Lumen Pictures');
    return (await call(svc.origin, 'POST', '/api/login', { login: l.login, password: l.password })).data.token;
  };
  const tok = await token('mali');
  const list = (await call(svc.origin, 'GET', '/api/projects', undefined, tok)).data;
  const probe = await call(svc.origin, 'POST', '/api/projects/' + list[0].id + '/entities', {}, tok);
  if (probe.status === 404 || probe.status === 405) {
    skip = 'the service has no entity endpoints';
    return;
  }
  browser = await launchBrowser();
  for (const t of [tok, await token('niran')]) {
    pages.push(await openProjectAs(browser, { server: svc.origin, token: t, name: 'Night Shift Pilot', timeScale: 0.2 }));
  }
});
after(async () => {
  for (const a of pages) await a.close();
  if (browser) await browser.close();
  if (svc) await svc.stop();
});


test('folder, character inside it, rename and refused rename, locked picture, drag filing, folder delete, second page', async (t) => {
  if (skip) return t.skip(skip);
  const { page } = pages[0];
  const other = pages[1].page;
  await page.evaluate(() => goSection('characters'));
  await page.evaluate(() => newGroup('characters'));
  assert.equal(await page.$eval('#entName', (f) => f.placeholder), 'Main cast');
  await page.fill('#entName', 'Side <cast>');
  await page.click('.modal button.primary');
  await toastSeen(page, 'Folder created');
  const gid = await page.evaluate(() => P().egroups.characters.find((g) => g.name === 'Side <cast>').id);
  assert.equal(await page.$eval(`#rail [data-key="g${gid}"] .rname`, (r) => r.textContent), 'Side <cast>');

  await page.evaluate((g) => newEntity('characters', g), gid);
  await page.fill('#entName', 'Tom & "Jerry"');
  await page.click('.modal button.primary');
  await toastSeen(page, 'Character created');
  const tom = await page.evaluate(() => P().entities.characters.find((e) => e.id === S.eid));
  assert.deepEqual([tom.name, tom.parent], ['Tom & "Jerry"', gid]);
  assert.equal(await page.$eval('.entbar .ebname', (e) => e.textContent), 'Tom & "Jerry"');

  await page.evaluate((id) => renameEntity('characters', id), tom.id);
  await page.fill('#entName', 'Tommy');
  await page.click('.modal button.primary');
  await page.waitForFunction((id) => findEnt(P(), 'characters', id).name === 'Tommy', tom.id);
  // the second page follows through the event stream
  await other.waitForFunction((id) => { const p = P(); return !!(p && findEnt(p, 'characters', id) && findEnt(p, 'characters', id).name === 'Tommy'); }, tom.id, { timeout: 15000 });

  await page.evaluate((id) => renameEntity('characters', id), tom.id);
  await page.fill('#entName', 'x'.repeat(201));
  await page.click('.modal button.primary');
  await toastSeen(page, 'Names are at most 200 characters');
  assert.equal(await page.evaluate((id) => findEnt(P(), 'characters', id).name, tom.id), 'Tommy');
  assert.equal(await page.$eval('.entbar .ebname', (e) => e.textContent), 'Tommy');

  // lock another picture of a character that has two
  const dara = await page.evaluate(() => {
    const p = P();
    const e = p.entities.characters.find((x) => entImages(p, 'characters', x.id).length > 1);
    goEntity('characters', e.id);
    return { id: e.id, cover: e.cover, other: entImages(p, 'characters', e.id).find((a) => a.id !== e.cover).id };
  });
  await page.click('.entbar .ebpic');
  await page.waitForSelector('.modal .covgrid');
  assert.equal(await page.$eval('.modal .covpick.on .chip', (c) => c.textContent), 'Locked');
  await page.click('.modal .covpick:not(.on)');
  await toastSeen(page, 'Image locked as the character reference');
  assert.equal(await page.evaluate((id) => findEnt(P(), 'characters', id).cover, dara.id), dara.other);

  // dragging a loose character's rail row onto the folder row files it there
  await page.evaluate(() => goSection('characters'));
  const loose = await page.evaluate(() => P().entities.characters.find((e) => !e.parent).id);
  await page.dragAndDrop(`#rail [data-key="e${loose}"]`, `#rail [data-key="g${gid}"]`);
  await page.waitForFunction(([id, g]) => findEnt(P(), 'characters', id).parent === g, [loose, gid]);
  await settled(page);
  await shot(page, 'wall-rail-filed');

  await page.evaluate((g) => grpDelAsk('characters', g), gid);
  assert.equal(await page.$eval('.modal p', (p) => p.textContent), 'The 2 characters inside stay in the library — only the folder goes.');
  await page.click('.modal button.danger');
  await toastSeen(page, 'Folder deleted');
  const after = await page.evaluate(([a, b]) => [a, b].map((id) => findEnt(P(), 'characters', id).parent), [tom.id, loose]);
  assert.deepEqual(after, [null, null]);

  await page.evaluate(() => goSection('trash'));
  await page.waitForSelector('#wall .tile2');
  await settled(page);
  await shot(page, 'wall-trash');
  for (const a of pages) assert.deepEqual(a.pageErrors.map(String), []);
});
