// References, mentions and the composer in headless Chromium against the
// service and its demo library: files dropped on the wall are uploaded with
// placeholders and pill texts and attached; tiles and a folder tile dragged
// onto the composer; an @mention picked with Enter that follows a newly
// locked picture; a draft seen by a second page and recreated; a Thai prompt
// translated; a clip upload whose reply never comes found by its name;
// shrinking large pictures and making clip posters in the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openProjectAs, toastSeen, shot, startService, call, hasService, NO_SERVICE, settled } from './harness.mjs';

let skip = hasService() ? false : NO_SERVICE;
let browser;
let svc;
const pages = [];
before(async () => {
  if (skip) return;
  svc = await startService({ demo: true, args: ['--time-scale', '0'] });
  const token = async (login) => {
    const l = svc.logins.find((x) => x.login === login && x.org === 'Lumen Pictures');
    return (await call(svc.origin, 'POST', '/api/login', { login: l.login, password: l.password })).data.token;
  };
  browser = await launchBrowser();
  for (const login of ['mali', 'niran']) {
    pages.push(await openProjectAs(browser, { server: svc.origin, token: await token(login), name: 'Night Shift Pilot', timeScale: 0.2 }));
  }
});
after(async () => {
  for (const a of pages) await a.close();
  if (browser) await browser.close();
  if (svc) await svc.stop();
});


// Files made in the page: a PNG and a JPEG drawn on a canvas, and a demo clip fetched from the service.
async function makeFiles(page) {
  await page.evaluate(async () => {
    const draw = (type) =>
      new Promise((res) => {
        const c = document.createElement('canvas');
        c.width = 320;
        c.height = 180;
        const g = c.getContext('2d');
        g.fillStyle = type === 'image/png' ? '#3a7' : '#a53';
        g.fillRect(0, 0, 320, 180);
        c.toBlob(res, type, 0.9);
      });
    const r = P().renders.find((x) => x.status === 'done' && x.orig);
    const clip = await (await fetch(r.orig)).blob();
    window.__files = {
      png: new File([await draw('image/png')], 'green.png', { type: 'image/png' }),
      jpg: new File([await draw('image/jpeg')], 'brown.jpg', { type: 'image/jpeg' }),
      mp4: new File([clip], 'street.mp4', { type: 'video/mp4' }),
    };
  });
}

test('dropping files on the wall: placeholders, pill texts, references attached', async (t) => {
  if (skip) return t.skip(skip);
  const { page } = pages[0];
  await page.evaluate(() => goSection('stills'));
  await page.waitForSelector('#pb-prompt');
  await makeFiles(page);
  await page.evaluate(() => {
    window.__pill = [];
    window.__titles = new Set();
    new MutationObserver(() => {
      const t = document.getElementById('upLbl').textContent;
      if (window.__pill[window.__pill.length - 1] !== t) window.__pill.push(t);
    }).observe(document.getElementById('upLbl'), { childList: true, characterData: true, subtree: true });
    new MutationObserver(() => {
      for (const el of document.querySelectorAll('#wall [data-aid^="up:"]')) window.__titles.add(el.title);
    }).observe(document.getElementById('main'), { subtree: true, attributes: true, childList: true, attributeFilter: ['title'] });
    const dt = new DataTransfer();
    for (const f of [__files.png, __files.jpg, __files.mp4]) dt.items.add(f);
    document.getElementById('wallHost').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  });
  await toastSeen(page, '3 references imported');
  const pill = await page.evaluate(() => window.__pill);
  for (const want of ['Preparing 1/3 — green.png', 'Uploading 1/3 — green.png', 'Preparing 3/3 — street.mp4', 'Uploading 3/3 — street.mp4']) {
    assert.ok(pill.includes(want), want + ' in ' + JSON.stringify(pill));
  }
  const titles = await page.evaluate(() => [...window.__titles]);
  assert.ok(titles.some((x) => /^Importing \d+%$/.test(x) || x === 'Processing…' || x === 'Compressing…'), JSON.stringify(titles));
  const refs = await page.evaluate(() => refsOf('stills').map((r) => [r.name, r.src, r.kind || '']));
  assert.deepEqual(refs, [
    ['green', 'upload', ''],
    ['brown', 'upload', ''],
    ['street', 'upload', 'video'],
  ]);
  // Imported once: the document's own drop guard did not import them again.
  const named = await page.evaluate(() => allAssets().filter((a) => ['green', 'brown', 'street'].includes(a.name)).map((a) => a.name).sort());
  assert.deepEqual(named, ['brown', 'green', 'street']);
  assert.equal(await page.$$eval('#refStrip .rchip', (c) => c.length), 3);
  assert.ok(await page.evaluate(() => !document.body.classList.contains('uploading')));
  await settled(page);
  await shot(page, 'composer-bar-strip');
});

test('tiles and a folder tile dragged onto the composer; a mention picked with Enter follows a new locked picture', async (t) => {
  if (skip) return t.skip(skip);
  const { page } = pages[0];
  await page.evaluate(() => clearPrompt('stills'));
  const ids = await page.evaluate(() => {
    const p = P();
    const dara = p.entities.characters.find((e) => e.name === 'Dara');
    const tiles = p.assets.stills.filter((a) => a.img && !a.draft && !a.pending).slice(0, 2).map((a) => a.id);
    return { dara: dara.id, cover: dara.cover, tiles };
  });
  const drop = (data) =>
    page.evaluate((d) => {
      const dt = new DataTransfer();
      for (const [k, v] of Object.entries(d)) dt.setData(k, v);
      document.getElementById('pbBar').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, data);
  await drop({ 'text/ov-asset': ids.tiles.join('\n') });
  await toastSeen(page, '2 references added');
  await drop({ 'text/ov-asset': ids.cover, 'text/ov-ent': 'characters:' + ids.dara });
  await toastSeen(page, 'Reference added');
  const linked = await page.evaluate(() => refsOf('stills').map((r) => [r.assetId, r.name, r.elId || null]));
  assert.deepEqual(linked.slice(0, 2).map((x) => x[0]), ids.tiles);
  assert.deepEqual(linked[2], [ids.cover, 'Dara', ids.dara]);
  await page.evaluate(() => clearPrompt('stills'));

  // "@da", Enter picks Dara: no generation starts and the strip shows her picture.
  await page.evaluate(() => {
    window.__genCalls = 0;
    window.genGo = () => (window.__genCalls += 1);
  });
  await page.click('#pb-prompt');
  await page.keyboard.type('Market at night, @da');
  await page.waitForSelector('#atPop .atrow');
  await settled(page);
  await shot(page, 'composer-mention-popup');
  await page.keyboard.press('Enter');
  assert.equal(await page.$eval('#pb-prompt', (e) => e.value), 'Market at night, @Dara ');
  assert.equal(await page.evaluate(() => window.__genCalls), 0);
  assert.equal(await page.$eval('#refStrip .rchip', (c) => c.title), 'Dara');

  // Another picture of Dara locked: the chip follows at the next draw.
  const other = await page.evaluate((d) => P().assets.characters.find((a) => a.eid === d && a.id !== findEnt(P(), 'characters', d).cover && a.img).id, ids.dara);
  const tok = await page.evaluate(() => API.token);
  await call(svc.origin, 'PATCH', '/api/entities/' + ids.dara, { cover: other }, tok);
  await page.waitForFunction((o) => refsOf('stills').some((r) => r.src === 'mention' && r.assetId === o), other, { timeout: 15000 });
  const src = await page.$eval('#refStrip .rchip img', (i) => i.getAttribute('src'));
  assert.ok(src.includes(await page.evaluate((o) => (findAsset(o).tn || findAsset(o).img).split('?')[0], other)));
  await page.evaluate(() => clearPrompt('stills'));
});

test('the panel, drafts across pages, translation, and the video column with a clip', async (t) => {
  if (skip) return t.skip(skip);
  const { page } = pages[0];
  const second = pages[1].page;
  for (const tab of ['refs', 'elements', 'gen']) {
    await page.evaluate((x) => {
      if (!S.refOpen) toggleRefPanel('stills');
      setRTop(x);
    }, tab);
    await settled(page);
    await shot(page, 'composer-panel-' + tab);
  }
  await page.keyboard.press('Escape');
  assert.equal(await page.$('#refPanel'), null, 'Escape closes the panel');

  // A draft saved here shows on the second page; opening it and "Recreate Draft" loads it.
  await page.click('#pb-prompt');
  await page.keyboard.type('A lantern festival over the river');
  await page.click('.pbctl button[title^="Save as a draft"]');
  await toastSeen(page, 'Draft saved — the whole team can see it in the library');
  await second.evaluate(() => goSection('stills'));
  await second.waitForFunction(() => P().assets.stills.some((a) => a.draft && a.name === 'A lantern festival over the river'), null, { timeout: 15000 });
  await second.waitForSelector('#wall .tdraft');
  const did = await second.evaluate(() => P().assets.stills.find((a) => a.draft).id);
  await second.evaluate((id) => openDraft(id), did);
  assert.match(await second.$eval('.ddlg .dsub', (e) => e.textContent), /^Draft by mali — nothing has been generated yet, and saving it cost nothing\.$/);
  await second.click('.ddlg button.primary');
  await toastSeen(second, 'Draft loaded — edit or press Generate');
  assert.equal(await second.$eval('#pb-prompt', (e) => e.value), 'A lantern festival over the river');

  // Thai: the button shows, the translation replaces the text.
  await page.evaluate(() => clearPrompt('stills'));
  await page.keyboard.type('ผู้หญิงยืนริมทะเล');
  await page.waitForSelector('#pb-th:not([hidden])');
  await page.click('#pb-th');
  await toastSeen(page, 'Translated from Thai');
  assert.equal(await page.$eval('#pb-prompt', (e) => e.value), 'woman standing by sea');
  assert.equal(await page.$eval('#pb-th', (e) => e.hidden), true);

  // Video: a clip reference takes over the duration.
  await page.evaluate(() => goSection('video'));
  await page.waitForSelector('#pbCol');
  const rid = await page.evaluate(() => P().renders.find((r) => r.status === 'done' && r.dur).id);
  await page.evaluate((id) => toggleAssetRef('video', id), rid);
  const dur = await page.evaluate((id) => Math.round(findAsset(id).dur), rid);
  assert.equal(await page.$eval('#pb-durLbl', (e) => e.textContent), dur + 's · clip');
  assert.equal(await page.$eval('#pb-dur', (e) => e.disabled), true);
  await settled(page);
  await shot(page, 'composer-video-column');
  await page.evaluate(() => clearRefs('video'));
  assert.equal(await page.$eval('#pb-dur', (e) => e.disabled), false);
});

test('a clip upload whose reply never comes is found by its name', async (t) => {
  if (skip) return t.skip(skip);
  const { page } = pages[0];
  await page.evaluate(() => goSection('other'));
  await makeFiles(page);
  // The service gets the upload; its answer is held back from the page past a short limit.
  let release;
  const held = new Promise((r) => (release = r));
  await page.route('**/api/projects/*/assets', async (route) => {
    const res = await route.fetch();
    await held;
    await route.fulfill({ response: res }).catch(() => {});
  });
  await page.evaluate(() => {
    API.uploadLimit = 1500;
    const f = new File([__files.mp4], 'late take.mp4', { type: 'video/mp4' });
    addFileRefs([f], 'other');
  });
  await toastSeen(page, 'late take is ready');
  release();
  await page.unroute('**/api/projects/*/assets');
  assert.equal(await page.evaluate(() => allAssets().some((a) => a.name === 'late take' && !a.uploading)), true);
  assert.equal(await page.evaluate(() => allAssets().some((a) => a.uploading)), false, 'the placeholder is gone');
  assert.equal(await page.evaluate(() => refsOf('other').some((r) => r.name === 'late take')), false, 'imported, not attached');
  await page.evaluate(() => (API.uploadLimit = 300000));
});

test('shrinking large pictures and clip posters in the page', async (t) => {
  if (skip) return t.skip(skip);
  const { page } = pages[0];
  const got = await page.evaluate(async () => {
    const canvasBlob = (w, h, type, fill) =>
      new Promise((res) => {
        const c = document.createElement('canvas');
        c.width = w;
        c.height = h;
        const g = c.getContext('2d');
        fill(g, w, h);
        c.toBlob(res, type, 0.9);
      });
    const flat = (g, w, h) => {
      g.fillStyle = '#456';
      g.fillRect(0, 0, w, h);
    };
    const noisy = (g, w, h) => {
      const d = g.createImageData(w, h);
      for (let i = 0; i < d.data.length; i += 1) d.data[i] = (Math.random() * 256) | 0;
      g.putImageData(d, 0, 0);
    };
    const padded = (blob, bytes) => new Blob([blob, new Uint8Array(Math.max(0, bytes - blob.size))], { type: blob.type });
    const size = async (r) => {
      const img = new Image();
      img.src = 'data:' + r.type + ';base64,' + r.base64;
      await img.decode();
      return [img.naturalWidth, img.naturalHeight];
    };
    const out = {};
    // 5000 × 3000 of 4 MB: scaled to 2560 × 1536; 4000 × 3000 of 4 MB: left alone.
    const big = await ovShrinkImage(padded(await canvasBlob(5000, 3000, 'image/jpeg', flat), 4 * 1048576));
    out.big = [big.shrunk, big.type, await size(big)];
    out.fits = (await ovShrinkImage(padded(await canvasBlob(4000, 3000, 'image/jpeg', flat), 4 * 1048576))).shrunk;
    // 20 MB PNGs: a flat one stays PNG at 2560 px; a noisy one does not fit 15 MB and becomes JPEG.
    const flatPng = await ovShrinkImage(padded(await canvasBlob(3000, 2000, 'image/png', flat), 20 * 1048576));
    out.flatPng = [flatPng.shrunk, flatPng.type, await size(flatPng)];
    const noisyPng = await ovShrinkImage(await canvasBlob(4600, 4600, 'image/png', noisy));
    out.noisyPng = [noisyPng.shrunk, noisyPng.type, await size(noisyPng)];
    out.broken = (await ovShrinkImage(new Blob(['not a picture'], { type: 'image/png' }))).shrunk;
    // A poster of the demo clip: a JPEG at most 640 px wide.
    const poster = await videoPoster(__files.mp4);
    out.poster = poster ? await size({ type: 'image/jpeg', base64: poster }) : null;
    out.len = await videoMeta(__files.mp4);
    out.badLen = await videoMeta(new File(['x'], 'x.mp4', { type: 'video/mp4' }));
    return out;
  });
  assert.deepEqual(got.big, [true, 'image/jpeg', [2560, 1536]]);
  assert.equal(got.fits, false);
  assert.deepEqual(got.flatPng, [true, 'image/png', [2560, 1707]]);
  assert.deepEqual(got.noisyPng.slice(0, 2), [true, 'image/jpeg']);
  assert.equal(Math.max(...got.noisyPng[2]), 2560);
  assert.equal(got.broken, false);
  assert.ok(got.poster && got.poster[0] <= 640 && got.poster[0] > 0, JSON.stringify(got.poster));
  assert.ok(got.len > 0 && got.len <= 30.5);
  assert.ok(Number.isNaN(got.badLen));
});
