// Model registry and saved generation settings, preview tables, the
// placeholder hash and pictures, and the default cover.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp } from './harness.mjs';

// The state record is a script-level constant; tests reach it as window.S.
async function open(local) {
  const app = await loadApp({ bridge: false, local });
  app.window.S = app.window.eval('S');
  return app;
}
const SRV = {
  video: {
    'Seedance 3': { dur: { min: 4, max: 30, step: 1 }, res: ['720p', '4K'], satangPerSec: { '720p': 800, '4K': 7000 } },
    'Step Five': { dur: { min: 5, max: 20, step: 5 }, res: ['480p', '1080p', '4K'], satangPerSec: { '480p': 300, '1080p': 1700, '4K': 6000 } },
  },
  image: {
    'Seedream 5': { q: ['2K', '2.8K'], usd: { '2K': 0.05, '2.8K': 0.1 } },
    'Only Med': { q: ['Med'], usd: { Med: 0.06 } },
  },
  prompt: 40,
};

test('the service registry replaces the built-in one only when every entry is whole', async () => {
  const app = await open();
  const w = app.window;
  try {
    assert.deepEqual(Object.keys(w.eval('vidCaps()')), ['Seedance 2.5']);
    w.installModels(SRV);
    assert.deepEqual(Object.keys(w.eval('vidCaps()')), ['Seedance 3', 'Step Five']);
    assert.equal(w.eval('PROMPT_SATANG'), 40);
    // the chosen video model was not offered: the first one is taken; the image model was
    assert.equal(w.S.vmodel, 'Seedance 3');
    assert.equal(w.S.imodel, 'Seedream 5');
    assert.equal(w.vcap('nope').res.join(), '720p,4K');
    assert.equal(w.icap('nope').q.join(), '2K,2.8K');

    // one entry without `dur` (or `res`): the whole service table is ignored
    for (const bad of [{ dur: undefined }, { res: undefined }, { res: [] }]) {
      const video = { ...SRV.video, Broken: { ...SRV.video['Seedance 3'], ...bad } };
      w.installModels({ video, image: { X: { usd: { a: 1 } } } });
      assert.deepEqual(Object.keys(w.eval('vidCaps()')), ['Seedance 2.5']);
      assert.deepEqual(Object.keys(w.eval('imgCaps()')), ['Seedream 5', 'Nano Banana 2', 'GPT Image']);
      assert.equal(w.eval('PROMPT_SATANG'), 25);
    }
    // icap: an entry without a quality list falls to the first that has one
    w.installModels({ video: SRV.video, image: SRV.image });
    assert.equal(w.icap('Only Med').q.join(), 'Med');
  } finally {
    await app.close();
  }
});

test('choosing a video model snaps the duration, picks a resolution and retunes the bar in place', async () => {
  const app = await open();
  const w = app.window;
  const d = app.document;
  try {
    w.installModels(SRV);
    d.body.insertAdjacentHTML(
      'beforeend',
      '<input id="pb-dur" type="range"><span id="pb-durLbl"></span><select id="pb-res"><option value="1080p">1080p</option></select>',
    );
    const main = d.getElementById('main');
    main.innerHTML = '<p id="keep">wall</p>';
    const keep = d.getElementById('keep');
    const cases = [
      // model, stored duration, stored resolution -> duration, resolution
      ['Seedance 3', 3, '1080p', 4, '4K'],
      ['Seedance 3', 45, '720p', 30, '720p'],
      ['Seedance 3', null, '480p', 4, '4K'],
      ['Step Five', 7, '4K', 5, '4K'],
      ['Step Five', 2, '720p', 5, '1080p'],
      ['Step Five', 19, '1080p', 20, '1080p'],
    ];
    for (const [model, dur, res, wantDur, wantRes] of cases) {
      w.S.vdur = dur;
      w.S.vres = res;
      w.setVModel(model);
      assert.equal(w.S.vdur, wantDur, `${model} ${dur}`);
      assert.equal(w.S.vres, wantRes, `${model} ${res}`);
      const slider = d.getElementById('pb-dur');
      assert.equal(slider.value, String(wantDur));
      assert.equal(d.getElementById('pb-durLbl').textContent, wantDur + 's');
      const sel = d.getElementById('pb-res');
      assert.equal(sel.value, wantRes);
      assert.deepEqual([...sel.options].map((o) => o.value), w.vcap(model).res);
    }
    assert.equal(d.getElementById('pb-dur').step, '5');
    // labels carry the delivered frame size of the current ratio
    w.S.vaspect = '9:16';
    w.updVidPx();
    assert.deepEqual([...d.getElementById('pb-res').options].map((o) => o.textContent), ['480p · 480×864', '1080p · 1088×1920', '4K · 2160×3840']);
    // the page itself was not repainted, and the choice was saved
    assert.equal(d.getElementById('keep'), keep);
    assert.equal(JSON.parse(w.localStorage.getItem('ov_gen')).vmodel, 'Step Five');
  } finally {
    await app.close();
  }
});

test('choosing an image model keeps a quality it offers, else 1K, else its first', async () => {
  const app = await open();
  const w = app.window;
  try {
    const cases = [
      ['Nano Banana 2', '2K', '2K'],
      ['Nano Banana 2', '2.8K', '1K'],
      ['GPT Image', '2K', 'Med'],
      ['Seedream 5', 'High', '2K'],
    ];
    for (const [model, q, want] of cases) {
      w.S.iq = q;
      w.setIModel(model);
      assert.equal(w.S.iq, want, model + ' ' + q);
    }
  } finally {
    await app.close();
  }
});

test('vidPx reads the frame-size table', async () => {
  const app = await open();
  const w = app.window;
  try {
    assert.equal(w.vidPx('720p', '9:16'), '704×1248');
    assert.equal(w.vidPx('4K', '21:9'), '4352×1856');
    assert.equal(w.vidPx('2K', '16:9'), '');
    assert.equal(w.vidPx('1080p', '2.39:1'), '');
    w.S.vaspect = '4:3';
    assert.equal(w.vidPx('480p'), '736×544');
  } finally {
    await app.close();
  }
});

test('saved settings are restored before the first paint with every rule', async () => {
  const gen = (o) => JSON.stringify(o);
  const cases = [
    // local storage -> expected S fields
    [{ ov_gen: gen({ vaspect: '2.39:1', vdur: 12, n: 3 }) }, { vaspect: '21:9', vdur: 12, n: 3, imodel: 'Seedream 5' }],
    [{ ov_gen: gen({ vaspect: '4:5' }) }, { vaspect: '3:4' }],
    [{ ov_gen: gen({ vaspect: '5:4' }) }, { vaspect: '16:9' }],
    // first run of the default switch: Seedream 5, 1K read as 2K, the switch recorded
    [{ ov_gen: gen({ imodel: 'Nano Banana 2', iq: '1K' }) }, { imodel: 'Seedream 5', iq: '2K' }],
    // after the switch another image model sticks, with its own quality
    [{ ov_gen: gen({ imodel: 'Nano Banana 2', iq: '1K' }), ov_sd5_default: '1' }, { imodel: 'Nano Banana 2', iq: '1K' }],
    // Seedream 5's top tier
    [{ ov_gen: gen({ imodel: 'Seedream 5', iq: '4K' }), ov_sd5_default: '1' }, { imodel: 'Seedream 5', iq: '2.8K' }],
    [{ ov_gen: gen({ asstLang: 'th', iar: '4:5', vmodel: 'Seedance 2.5', vres: '720p', iq: null }) }, { asstLang: 'th', iar: '4:5', vres: '720p', iq: '2K' }],
    [{ ov_gen: '{not json', ov_styleon: '0' }, { vaspect: '16:9', n: 1, styleOn: false }],
    [{ ov_styleon: '1' }, { styleOn: true }],
  ];
  for (const [local, want] of cases) {
    const app = await open(local);
    const w = app.window;
    try {
      for (const [k, v] of Object.entries(want)) assert.equal(w.S[k], v, JSON.stringify(local) + ' ' + k);
      assert.equal(w.localStorage.getItem('ov_sd5_default'), '1');
    } finally {
      await app.close();
    }
  }
  const app = await open({ ov_gen: gen({ audm: false, auds: true }), ov_sd5_default: '1' });
  const w = app.window;
  try {
    assert.equal(w.S.aud.music, false);
    assert.equal(w.S.aud.sound, true);
    assert.equal(app.document.getElementById('asstLangBtn'), null);
    w.S.aud.sound = false;
    w.saveGenPrefs();
    const saved = JSON.parse(w.localStorage.getItem('ov_gen'));
    assert.deepEqual(Object.keys(saved).sort(), ['asstLang', 'audm', 'auds', 'iar', 'imodel', 'iq', 'n', 'vaspect', 'vdur', 'vmodel', 'vres']);
    assert.equal(saved.audm, false);
    assert.equal(saved.auds, false);
  } finally {
    await app.close();
  }
});

test('the assistant switches flip, persist and say so', async () => {
  const app = await open();
  const w = app.window;
  const d = app.document;
  try {
    d.body.insertAdjacentHTML('beforeend', '<button id="asstLangBtn">EN</button><span id="syTogSw" class="on"></span>');
    w.toggleStyleOn();
    assert.equal(w.S.styleOn, false);
    assert.equal(w.localStorage.getItem('ov_styleon'), '0');
    assert.equal(d.getElementById('syTogSw').classList.contains('on'), false);
    w.toggleStyleOn();
    assert.equal(w.localStorage.getItem('ov_styleon'), '1');
    w.toggleAsstLang();
    assert.equal(w.S.asstLang, 'th');
    assert.equal(d.getElementById('asstLangBtn').textContent, 'ไทย');
    assert.equal(JSON.parse(w.localStorage.getItem('ov_gen')).asstLang, 'th');
    w.toggleAsstLang();
    const toasts = [...d.querySelectorAll('#toasts .toast')].map((t) => t.textContent);
    assert.deepEqual(toasts, [
      'Assistant ignores the project style',
      'Assistant writes inside the confirmed project style',
      'ผู้ช่วยจะตอบเป็นภาษาไทย — แต่ prompt จะเป็นภาษาอังกฤษเสมอ',
      'Assistant replies in English',
    ]);
  } finally {
    await app.close();
  }
});

test('preview sizes and the creation stamp', async () => {
  const app = await open();
  const w = app.window;
  try {
    const sizes = [
      ['2K', '16:9', '2048x1152'],
      ['4K', '2.39:1', '5504x2302'],
      ['1K', '9:16', '1024x1820'],
      ['8K', '3:2', '2048x1152'],
      ['1K', '4:5', '1024x1280'],
    ];
    for (const [q, r, want] of sizes) assert.equal(w.pxFor(q, r), want, q + ' ' + r);
    const at = (y, mo, d, h, mi) => w.nowStamp(new w.Date(y, mo, d, h, mi));
    assert.equal(at(2026, 7, 16, 11, 48), 'August 16, 2026 at 11:48 AM');
    assert.equal(at(2026, 0, 3, 0, 5), 'January 3, 2026 at 12:05 AM');
    assert.equal(at(2026, 11, 31, 12, 0), 'December 31, 2026 at 12:00 PM');
    assert.equal(at(2026, 4, 9, 23, 59), 'May 9, 2026 at 11:59 PM');
    assert.match(w.nowStamp(), /^[A-Z][a-z]+ \d{1,2}, \d{4} at \d{1,2}:\d{2} (AM|PM)$/);
  } finally {
    await app.close();
  }
});

test('hsh is 32-bit FNV-1a over UTF-16 code units, read signed, absolute', async () => {
  const app = await open();
  const w = app.window;
  try {
    const cases = [
      ['abc', 440920331],
      ['', 2166136261],
      ['a', 468965076], // 0xe40c292c read as signed
      ['foobar', 1080231576],
      ['ไทย', 1993647318], // three code units above 0xff, each combined whole
    ];
    for (const [text, want] of cases) assert.equal(w.hsh(text), want, JSON.stringify(text));
  } finally {
    await app.close();
  }
});

test('placeholder pictures are deterministic vector images drawn by kind', async () => {
  const app = await open();
  const w = app.window;
  try {
    const decode = (url) => {
      assert.ok(url.startsWith('data:image/svg+xml;charset=utf-8,'));
      return decodeURIComponent(url.slice('data:image/svg+xml;charset=utf-8,'.length));
    };
    const kinds = { characters: ['ellipse', 'circle', 'path'], locations: ['path', 'rect'], props: ['ellipse', 'rect', 'circle'], other: ['line', 'rect'], stills: ['path', 'circle', 'rect'], video: ['path', 'circle'] };
    const seen = new Set();
    for (const [kind, tags] of Object.entries(kinds)) {
      const a = w.art(kind, 'Mara at the pier');
      assert.equal(w.art(kind, 'Mara at the pier'), a, kind + ' twice');
      seen.add(a);
      const svg = decode(a);
      assert.doesNotMatch(svg, /\s\s/, 'white space collapsed');
      const doc = new w.DOMParser().parseFromString(svg, 'image/svg+xml');
      assert.equal(doc.getElementsByTagName('parsererror').length, 0, kind);
      const root = doc.documentElement;
      assert.equal(root.getAttribute('width'), '640');
      assert.equal(root.getAttribute('height'), '400');
      const body = root.querySelector('g[filter="url(#bl)"]');
      for (const t of tags) assert.ok(body.getElementsByTagName(t).length > 0, kind + ' ' + t);
    }
    assert.equal(seen.size, 5, 'stills and renders share a drawing; every other kind has its own');
    assert.notEqual(w.art('props', 'a'), w.art('props', 'b'));
    assert.equal(w.art('stills', 42), w.art('stills', '42'));

    // "abc": hash 440920331, hue 186 (index 8) and hue2 88 (index 2); r(1, m)
    // reads (h >> 3) % 1000 = 41, so the top of the gradient is hsl(186,26%,19%).
    const abc = decode(w.art('characters', 'abc'));
    assert.match(abc, /<linearGradient id="a"[^>]*><stop offset="0" stop-color="hsl\(186,26%,19%\)"\/>/);
    assert.match(abc, /stop-color="hsl\(88,\d+%,7%\)"/);
    assert.match(abc, /<circle cx="\S+" cy="150" r="46"/);
  } finally {
    await app.close();
  }
});

test('the default cover is drawn once: a 640 × 360 gradient with the clapper mark', async () => {
  const app = await open();
  const w = app.window;
  try {
    const a = w.defCov();
    assert.equal(w.defCov(), a);
    const svg = decodeURIComponent(a.replace('data:image/svg+xml;charset=utf-8,', ''));
    const doc = new w.DOMParser().parseFromString(svg, 'image/svg+xml');
    assert.equal(doc.getElementsByTagName('parsererror').length, 0);
    assert.equal(doc.documentElement.getAttribute('width'), '640');
    assert.equal(doc.documentElement.getAttribute('height'), '360');
    const stops = [...doc.querySelectorAll('linearGradient stop')].map((s) => [s.getAttribute('offset'), s.getAttribute('stop-color')]);
    assert.deepEqual(stops, [['0', '#212327'], ['0.55', '#121316'], ['1', '#060708']]);
    const lg = doc.querySelector('linearGradient');
    assert.deepEqual([lg.getAttribute('x2'), lg.getAttribute('y2')], ['0.85', '1']);
    const glow = doc.querySelector('radialGradient');
    assert.deepEqual(['cx', 'cy', 'r'].map((k) => glow.getAttribute(k)), ['0.5', '0.42', '0.55']);
    const mark = doc.querySelector('g[transform]');
    assert.equal(mark.getAttribute('transform'), 'translate(320 180) rotate(90) scale(0.68)');
    assert.equal(mark.getAttribute('fill-opacity'), '0.2');
    assert.equal(mark.querySelectorAll('rect[rx]').length, 3);
    const holes = [...mark.querySelectorAll('path')].map((p) => (p.getAttribute('d').match(/h8v8h-8z/g) || []).length);
    assert.deepEqual(holes, [5, 5]);
  } finally {
    await app.close();
  }
});
