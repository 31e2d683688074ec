// The library wall in the real app window (WebKitGTK under Xvfb) against the
// service and its demo library: a project opens to the rail and the wall,
// pictures load from the service with the `t` token, the wall scrolls and
// pages in more tiles when its "more" marker comes into view, and the
// gallery lists the section. Screenshots: test-output/host/wall-*.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, existsSync } from 'node:fs';
import { startApp, APP } from './driver.mjs';
import { startService } from '../ui/service.mjs';

const OUT = 'test-output/host';
const skip = existsSync(APP) ? false : 'the app is not built';
let svc;
let app;
before(async () => {
  if (skip) return;
  mkdirSync(OUT, { recursive: true });
  svc = await startService({ demo: true, args: ['--time-scale', '0', '--seed-large', '900:2'] });
  app = await startApp({ env: { ORVANE_SERVER: svc.origin } });
  const mali = svc.logins.find((l) => l.login === 'mali');
  await app.signIn(mali.login, mali.password);
});
after(async () => {
  if (app) await app.close();
  if (svc) await svc.stop();
});


const click = (css) => app.click(css);

async function open(name) {
  await app.run(
    `const done = arguments[arguments.length - 1];
     openProject(S.projects.find((x) => x.name === arguments[0]).id).then(() => done(1), (e) => done(String(e)));`,
    [name],
  );
  await app.waitFor("!!document.getElementById('wall') && !!document.getElementById('rail')", 10000);
}

// The nearest ancestor of the wall that scrolls.
const SCROLLER = `const scroller = () => {
  for (let n = document.getElementById('wall').parentElement; n; n = n.parentElement) {
    const o = getComputedStyle(n).overflowY;
    if ((o === 'auto' || o === 'scroll') && n.scrollHeight > n.clientHeight) return n;
  }
  return document.scrollingElement;
};`;
const tileCount = () => app.exec("return document.querySelectorAll('#wall .tile2').length");

test('rail, wall and pictures with the token in the real window', { skip }, async () => {
  await open('Night Shift Pilot');
  const rail = await app.exec("return [...document.querySelectorAll('#rail .rrow')].map((r) => r.getAttribute('data-key'))");
  for (const key of ['r-characters', 'r-video', 'r-trash']) assert.ok(rail.includes(key), `rail row ${key} in ${rail}`);
  assert.ok((await tileCount()) > 0, 'the wall has tiles');

  // a lazy picture decodes in WebKit from the service's media path with the token
  await app.waitFor("[...document.querySelectorAll('#wall img.timg')].some((i) => i.complete && i.naturalWidth > 0)", 15000);
  const pic = await app.exec(
    `const i = [...document.querySelectorAll('#wall img.timg')].find((x) => x.complete && x.naturalWidth > 0);
     const a = findAsset(i.closest('.tile2').getAttribute('data-aid'));
     return { src: i.src, files: a ? [a.tn, a.img, a.orig].filter(Boolean) : [], shown: i.getBoundingClientRect().width };`,
  );
  assert.ok(pic.src.startsWith(svc.origin), pic.src);
  assert.match(pic.src, /[?&]t=[^&]+/);
  assert.equal(new URL(pic.src).pathname.split('/')[1], 'media');
  assert.ok(pic.files.some((f) => f.split('?')[0] === pic.src.split('?')[0]), `${pic.src} is one of the tile's pictures ${pic.files}`);
  assert.ok(pic.shown > 50, 'the picture is laid out at tile size');
  await app.settled();
  app.screenshot(`${OUT}/wall-grid.png`);
});

test('the wall scrolls and pages in more tiles; the gallery lists the section', { skip }, async () => {
  await open('Large Library');
  const tab = await app.exec('return CATKEYS.map((k) => [k, wallItems(P(), { tab: k }).length]).sort((a, b) => b[1] - a[1])[0][0]');
  await click(`#rail .rrow[data-key="r-${tab}"]`);
  await app.waitFor(`S.tab === '${tab}'`).catch(async (e) => {
    throw new Error(e.message + ' ' + JSON.stringify(await app.exec('return [S.tab, document.querySelectorAll("#wall .tile2").length, curItems().length]')));
  });
  const total = await app.exec('return curItems().length');
  assert.ok(total > 150, `${total} items: several pages`);
  // the first page fills the window; the marker may already be in reach and page in more
  await app.waitFor("document.querySelectorAll('#wall .tile2').length >= 30");
  await app.settled();
  const drawn = await tileCount();
  assert.equal(drawn % 30, 0, `${drawn} tiles: whole pages`);
  assert.ok(drawn < total);
  assert.equal(await app.exec("return document.getElementById('wallMore').textContent.trim()"), `${total - drawn} more`);

  // scrolling the wall brings the marker within reach again: more tiles page in
  const col = await app.exec(`${SCROLLER} const c = scroller(); const top = c.scrollTop; c.scrollTop = c.scrollHeight; return { top, moved: c.scrollTop > top };`);
  assert.ok(col.moved, 'the wall scrolls');
  await app.waitFor(`document.querySelectorAll('#wall .tile2').length >= ${drawn + 30}`, 5000);
  await app.settled();
  const grown = await tileCount();
  assert.equal(await app.exec("const m = document.getElementById('wallMore'); return m ? m.textContent.trim() : ''"), grown < total ? `${total - grown} more` : '');
  await app.settled();
  app.screenshot(`${OUT}/wall-paged.png`);

  await click('button[title="Preview — list with a big view and details"]');
  await app.waitFor("document.querySelectorAll('#galList .grow').length > 0", 5000);
  assert.equal(await app.exec("return document.querySelectorAll('#galList .grow[data-aid]').length"), total, 'the gallery draws all and has no marker');
  assert.equal(await app.exec("return !!document.getElementById('wallMore')"), false);
  await click('#galList .grow[data-aid]:not(.gbusy):not(.gfail)');
  await app.waitFor("!!document.querySelector('#insp .insinfo')", 5000);
  await app.settled();
  app.screenshot(`${OUT}/wall-gallery.png`);
  await click('button[title="Thumbnails"]');
  await app.waitFor("!!document.getElementById('wall')");
});

// A rail row dragged with real pointer input through the driver starts the
// reordering drag with its payload. WebKitWebDriver's pointer actions go no
// further: the toolkit's drag session never sees them, so no dragover or drop
// reaches the page and the drop rules are covered in Chromium.
test('a rail row dragged with real pointer input starts the reordering drag', { skip }, async () => {
  await open('Night Shift Pilot');
  await click('#rail .rrow[data-key="r-characters"]');
  await app.waitFor(`!!document.querySelector('#rail [draggable="true"][data-key^="e"]')`);
  const key = await app.exec(
    `window.__drag = [];
     document.addEventListener('dragstart', (e) => window.__drag.push({ types: [...e.dataTransfer.types], ent: e.dataTransfer.getData('text/ov-ent') }));
     return document.querySelector('#rail [draggable="true"][data-key^="e"]').getAttribute('data-key');`,
  );
  const from = await app.s('POST', '/element', { using: 'css selector', value: `#rail [data-key="${key}"]` });
  await app.s('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: from, x: 0, y: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pause', duration: 100 },
          { type: 'pointerMove', origin: from, x: 0, y: 40, duration: 300 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ],
  });
  await app.waitFor('window.__drag.length > 0', 5000);
  const [start] = await app.exec('return window.__drag');
  assert.ok(start.types.includes('text/ov-ent'), start.types.join());
  assert.equal(start.ent, 'characters:' + key.slice(1));
});
