// The money model: the credit bar, prices by lens and rate, the ledger and
// the per-project spend derived from it, and the Usage & cost page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp } from './harness.mjs';

// The state record is a script-level constant; tests reach it as window.S.
async function open() {
  const app = await loadApp({ bridge: false });
  app.window.S = app.window.eval('S');
  return app;
}

function project(w, id, name, spend = {}, runs = {}, extra = {}) {
  const p = w.projectRecord({ id, name, kind: 'film' });
  Object.assign(p.spend, spend);
  Object.assign(p.runs, runs);
  return Object.assign(p, extra);
}

test('the credit bar: scale, credits left and what the account block reads', async () => {
  const app = await open();
  const w = app.window;
  try {
    const cases = [
      // spent, balance, bar -> total, used, left, bar text, per cent full
      [120.5, 379.5, undefined, 50000, 12050, 37950, '฿380<span class="ofamt"> / ฿500</span>', '75.9'],
      [120.5, 379.5, 800, 80000, 12050, 67950, '฿680<span class="ofamt"> / ฿800</span>', '84.9'],
      [600, -100, 500, 50000, 60000, 0, '฿0.00<span class="ofamt"> / ฿500</span>', '0.0'],
      [0, 0, undefined, 1, 0, 1, '฿0.01<span class="ofamt"> / ฿0.01</span>', '100.0'],
      [12.345, 50, null, 6235, 1235, 5000, '฿50.00<span class="ofamt"> / ฿62.35</span>', '80.2'],
      // A bar figure of 0 is the server's figure, not an absent one.
      [120.5, 379.5, 0, 1, 12050, 0, '฿0.00<span class="ofamt"> / ฿0.01</span>', '0.0'],
    ];
    for (const [spent, balance, bar, total, used, left, text, pct] of cases) {
      Object.assign(w.S, { spentTHB: spent, balanceTHB: balance, barTHB: bar });
      w.ovCalcTokens();
      assert.deepEqual({ ...w.S.tokens }, { total, used });
      assert.equal(w.left(), left);
      assert.equal(String(w.ofPair(w.left(), w.S.tokens.total)), text);
      assert.equal(((w.left() / Math.max(1, w.S.tokens.total)) * 100).toFixed(1), pct);
    }
    w.S.mySpent = 12.345;
    assert.equal(w.mySpentSat(), 1235);
  } finally {
    await app.close();
  }
});

test('prices: image at the day rate, video per second, and the margin by lens', async () => {
  const app = await open();
  const w = app.window;
  try {
    w.S.fx.rate = 35.5;
    assert.equal(w.imgSat('Seedream 5', '2K'), 160);
    assert.equal(w.imgSat('Seedream 5', '9K'), 160, 'an unknown quality takes the first price');
    assert.equal(w.imgSat('Unknown model', '2K'), 160, 'an unknown model takes the default entry');
    w.S.fx.rate = 33.025;
    assert.equal(w.imgSat('Nano Banana 2', '4K'), 499);
    assert.equal(w.COST_STILL_PACK_F(), 596);
    w.S.fx.rate = 0;
    assert.equal(w.imgSat('GPT Image', 'High'), 825, 'no known rate converts at 33');

    assert.equal(w.vidSatPerSec('Seedance 2.5', '1080p'), 1724);
    assert.equal(w.vidSatPerSec('Seedance 2.5', '8K'), 6897, 'an unknown resolution takes the last rate');
    w.installModels({
      video: { V: { dur: { min: 4, max: 10, step: 1 }, res: ['720p', '1080p'], satangPerSec: { '720p': 700, '1080p': 1500 }, satangPerSecRefs: { '1080p': 1800 } } },
      image: { 'Seedream 5': { q: ['2K'], usd: { '2K': 0.05 } } },
    });
    assert.equal(w.vidSatPerSec('V', '1080p', true), 1800);
    assert.equal(w.vidSatPerSec('V', '1080p', false), 1500);
    assert.equal(w.vidSatPerSec('V', '720p', true), 1500, 'a resolution the reference table lacks takes the last base rate');

    // the platform owner is quoted provider cost only through their own lens
    const lenses = [
      [{ isMasterFlag: true, viewAs: 'owner' }, 160],
      [{ isMasterFlag: true, viewAs: undefined }, 160],
      [{ isMasterFlag: true, viewAs: 'manager' }, 176],
      [{ isMasterFlag: true, viewAs: 'member' }, 176],
      [{ isMasterFlag: false, viewAs: 'owner', myRole: 'manager' }, 176],
    ];
    for (const [who, want] of lenses) {
      Object.assign(w.S, who);
      assert.equal(w.withMargin(160), want, JSON.stringify(who));
    }
    assert.equal(w.withMargin(155), 171, 'rounded to the satang');
    // "provider cost" of a charged amount: ÷ 1.10, except for the organisation charged at cost
    w.S.markup = 1.1;
    assert.equal(w.providerCost(176), 160);
    w.S.markup = 1;
    assert.equal(w.providerCost(176), 176);
  } finally {
    await app.close();
  }
});

const ROWS = [
  { id: 'l6', ts: '2026-08-16T04:48:00.000Z', user: 'mali', project: '', projectId: null, provider: 'openai', category: 'assistant', action: 'Prompt assistant', qty: 2, costTHB: 0.55 },
  { id: 'l5', ts: '2026-08-15T10:00:00.000Z', user: 'niran', project: 'Pilot', projectId: 'p1', provider: 'seedance', category: 'video', action: 'Refund · failed render', qty: 1, costTHB: -151.71 },
  { id: 'l4', ts: '2026-08-15T09:00:00.000Z', user: 'niran', project: 'Pilot', projectId: 'p1', provider: 'seedance', category: 'video', action: 'Video render', qty: 1, costTHB: 151.71 },
  { id: 'l3', ts: '2026-08-14T09:00:00.000Z', user: 'niran', project: 'Pilot', projectId: 'p1', provider: 'gemini', category: 'props', action: 'Image generation', qty: 4, costTHB: -3 },
  { id: 'l2', ts: '2026-08-13T09:00:00.000Z', user: 'mali', project: 'Pilot', projectId: 'p1', provider: 'other', category: '', action: 'Image generation', qty: 4, costTHB: 6.56 },
  { id: 'l1', ts: '2026-08-12T09:00:00.000Z', user: 'ploy', project: 'Monsoon', projectId: 'p2', provider: 'seedance', category: 'characters', action: 'Image generation', qty: 4, costTHB: 6.555 },
  { id: 'l0', ts: 'not a time', user: '', project: '', projectId: null, provider: 'gemini', category: 'stills', action: 'Reversal', qty: 1, costTHB: -2 },
];

test('ledger: entries mapped, per-project spend rebuilt; refunds add no run, negatives show zero', async () => {
  const app = await open();
  const w = app.window;
  try {
    const entries = ROWS.map((r) => w.ledgerEntry(r));
    assert.deepEqual(
      entries.map((e) => [e.model, e.tokens, e.pname, e.user]),
      [
        ['chatgpt', 55, '', 'mali'],
        ['seedance', -15171, 'Pilot', 'niran'],
        ['seedance', 15171, 'Pilot', 'niran'],
        ['gemini', -300, 'Pilot', 'niran'],
        ['gemini', 656, 'Pilot', 'mali'],
        ['seedance', 656, 'Monsoon', 'ploy'],
        ['gemini', -200, '', ''],
      ],
    );
    const d = new w.Date('2026-08-16T04:48:00.000Z');
    const pad = (n) => String(n).padStart(2, '0');
    assert.equal(entries[0].ts, pad(d.getDate()) + ' Aug, ' + pad(d.getHours()) + ':' + pad(d.getMinutes()));
    assert.equal(entries[6].ts, 'not a time');

    w.S.projects = [project(w, 'p1', 'Pilot', { video: 99999 }), project(w, 'p2', 'Monsoon'), project(w, 'p3', 'Untouched', { props: 700 }, { props: 2 })];
    w.rebuildCatSpend(ROWS);
    w.applyCatSpend();
    const [p1, p2, p3] = w.S.projects;
    assert.equal(p1.spend.video, 0, 'a refund cancels the render; the list total is not counted on top');
    assert.equal(p1.runs.video, 1, 'the refund row adds no run');
    assert.equal(p1.spend.props, 0, 'a category that would go negative shows zero');
    assert.equal(p1.runs.props, 0);
    assert.equal(p1.spend.stills, 656, 'a row without category counts as stills');
    assert.equal(p2.spend.characters, 656);
    assert.equal(w.pUsed(p1), 656);
    assert.deepEqual([p3.spend.props, p3.runs.props], [700, 2], 'a project without rows keeps its figures');
    assert.deepEqual({ ...w.S._orphan.spend }, { assistant: 55, stills: -200 });

    const all = w.acctSpend();
    assert.equal(all.spend.assistant, 55);
    assert.equal(all.spend.stills, 656, 'the project-less bucket is floored at zero');
    assert.equal(all.runs.assistant, 1);
    assert.equal(all.spend.props, 700);
  } finally {
    await app.close();
  }
});

// The text of an element as its words read, one space between separate pieces.
function text(el) {
  if (!el) return null;
  const parts = [];
  const walk = (n) => {
    if (n.nodeType === 3) parts.push(n.nodeValue.trim());
    for (const c of n.childNodes) walk(c);
  };
  walk(el);
  return parts.filter(Boolean).join(' ').replace(/\s+/g, ' ');
}

function paintUsage(w, project) {
  const main = w.document.getElementById('main');
  main.innerHTML = w.viewUsage(project);
  return main;
}

test('usage page with no spend at all', async () => {
  const app = await open();
  const w = app.window;
  try {
    Object.assign(w.S, { org: { ...w.S.org, name: 'Lumen <Pictures>', keys: { gemini: 'AIza…', openai: '', seedance: 'ark…' } } });
    w.S.projects = [project(w, 'p1', 'Pilot')];
    const m = paintUsage(w);
    assert.equal(text(m.querySelector('h1.bh')), 'Usage Log');
    assert.equal(
      text(m.querySelector('.bhsub')),
      "Organisation Usage Log · all projects in Lumen <Pictures> · today's rate 1 USD = ฿33.025 (last known)",
    );
    const figs = [...m.querySelectorAll('.ufig')].map(text);
    assert.deepEqual(figs, [
      'Total spent 0 ฿0.00 · $0.00',
      'Heaviest category — nothing yet',
      'Generation runs 0 avg ฿0.00 per run',
      'Models connected 2 / 3 curated and connected by the platform',
    ]);
    assert.equal(text(m.querySelector('.uempty')), 'No spend recorded yet.');
    assert.equal(m.querySelector('.urow'), null);
    assert.equal(m.querySelectorAll('.upanel .unote').length, 2, 'no biggest-cost note without spend');
  } finally {
    await app.close();
  }
});

test('usage page, organisation-wide: figures, ranking, notes, unit prices by lens and the rate panel', async () => {
  const app = await open();
  const w = app.window;
  try {
    Object.assign(w.S, {
      org: { ...w.S.org, name: 'Lumen', keys: { gemini: 'k', openai: 'k', seedance: '' } },
      spentTHB: 1000,
      balanceTHB: 1500,
      fx: { rate: 33.025, date: '2026-08-16', source: 'fx.example · ECB reference', checked: '11:48', live: true },
      isMasterFlag: false,
      myRole: 'manager',
    });
    w.ovCalcTokens();
    w.S.projects = [
      project(w, 'p1', 'Pilot', { video: 30000, stills: 2000 }, { video: 2, stills: 3 }),
      project(w, 'p2', 'Monsoon', { characters: 2000, assistant: 100 }, { characters: 1, assistant: 4 }),
      project(w, 'p3', 'Quiet'),
    ];
    w.S._orphan = { spend: { assistant: 50 }, runs: { assistant: 2 } };
    const m = paintUsage(w);
    assert.equal(text(m.querySelector('.bhsub')), "Organisation Usage Log · all projects in Lumen · today's rate 1 USD = ฿33.025 (live, checked 11:48)");
    assert.deepEqual([...m.querySelectorAll('.bhrow button')].map(text), ['Rate', 'Export CSV', 'Export PDF']);
    const figs = [...m.querySelectorAll('.ufig')].map(text);
    assert.equal(figs[0], 'Total spent 34,150 ฿342 · $10.34');
    assert.equal(figs[1], 'Heaviest category Video Generation 88% of spend · ฿300');
    assert.equal(figs[2], 'Generation runs 12 avg ฿28.46 per run');
    assert.equal(figs[3], 'Models connected 2 / 3 curated and connected by the platform');

    const rows = [...m.querySelectorAll('.urow')];
    assert.equal(rows.length, 8, 'every spend key, zero rows included');
    assert.deepEqual(
      rows.map((r) => text(r.querySelector('.urlbl'))),
      ['Video Generation', 'Characters', 'Stills', 'Prompt Assistant', 'Locations', 'Props', 'Environment Assets', 'Other Assets'],
      'by spend, equal spend in key order',
    );
    assert.equal(text(rows[0].querySelector('.urruns')), '2 runs');
    assert.equal(text(rows[2].querySelector('.urruns')), '3 runs');
    assert.equal(text(rows[4].querySelector('.urruns')), '0 runs');
    assert.equal(rows[0].querySelector('.urbar i').style.width, '100%');
    assert.equal(rows[1].querySelector('.urbar i').style.width, '6.67%');
    assert.ok(rows[0].querySelector('.urbar i.vid') && rows[1].querySelector('.urbar i.acc'));
    assert.equal(text(rows[3].querySelector('.uramt')), '฿1.50');
    const notes = [...m.querySelectorAll('.unote')].map(text);
    // k = round(5 × 1724 / 596) = 14
    assert.equal(notes[0], 'Video Generation is your biggest cost at ฿300. Video runs about 14× a still pack — lock the look in stills first, then render.');

    // unit prices quoted with the margin for a manager: pack 596 -> 656
    const cards = [...m.querySelectorAll('.ucard')].map(text);
    assert.deepEqual(cards, [
      'Still pack (4 images) ฿6.56 ≈ $0.20',
      'Per image ฿1.64 ≈ $0.05',
      '2.5 · 5s 1080p ฿94.82 ≈ $2.87',
      '2.5 · 10s 1080p ฿190 ≈ $5.74',
      '2.5 · 15s 1080p ฿284 ≈ $8.61',
      '2.5 · 15s 4K ฿1,138 ≈ $34.46',
    ]);
    // left 150000: 150000 / 656 = 228 packs; 8 s at 1080p quoted 15171 -> 9 renders
    assert.equal(notes[1], 'Your remaining ฿1,500 buys about 228 still packs or 9 eight-second 1080p renders.');

    const projs = [...m.querySelectorAll('.uproj')];
    assert.deepEqual(projs.map((r) => text(r.querySelector('.upname'))), ['Pilot mostly Video Generation', 'Monsoon mostly Characters', 'Quiet —']);
    assert.equal(text(projs[0].querySelector('.upamt')), '32,000 tk ฿320');
    assert.equal(projs[0].querySelector('.urbar i').style.width, '32%');

    const fx = [...m.querySelectorAll('.ufxc')].map(text);
    assert.deepEqual(fx, [
      'USD THB ฿33.025 rate date 2026-08-16',
      'Still pack price ฿5.96 ≈ $0.18 provider cost', // one amount in both currencies, not the quote beside its cost
      'Status ● Live checked 11:48',
      'Source fx.example · ECB reference Refresh now',
    ]);

    // the platform owner through their own lens is quoted at cost
    Object.assign(w.S, { isMasterFlag: true, viewAs: 'owner' });
    const owner = paintUsage(w);
    assert.equal(text(owner.querySelector('.ucard')), 'Still pack (4 images) ฿5.96 ≈ $0.18');
    assert.equal(text(owner.querySelectorAll('.ufxc')[1]), 'Still pack price ฿5.96 ≈ $0.18 provider cost');
    assert.equal(text(owner.querySelectorAll('.unote')[1]), 'Your remaining ฿1,500 buys about 251 still packs or 10 eight-second 1080p renders.');

    w.S.fx.live = false;
    const last = paintUsage(w);
    assert.equal(text(last.querySelectorAll('.ufxc')[2]), 'Status ● Last known feed unreachable — cached');
  } finally {
    await app.close();
  }
});

test('usage page for one project: its own figures, no organisation panels', async () => {
  const app = await open();
  const w = app.window;
  try {
    w.S.projects = [project(w, 'p1', 'Pilot <One>', { stills: 2000, props: 656 }, { stills: 3, props: 1 })];
    w.S.spentTHB = 5000;
    w.S.balanceTHB = 0;
    w.ovCalcTokens();
    const m = paintUsage(w, w.S.projects[0]);
    assert.equal(text(m.querySelector('h1.bh')), 'Project Usage Log');
    assert.match(text(m.querySelector('.bhsub')), /^Pilot <One> · today's rate 1 USD = ฿33\.025 \(last known\)$/);
    assert.deepEqual([...m.querySelectorAll('.bhrow button')].map(text), ['Export PDF']);
    assert.equal(m.querySelector('.uproj'), null);
    assert.equal(text(m.querySelectorAll('.ufig')[0]), 'Total spent 2,656 ฿26.56 · $0.80');
    assert.equal(text(m.querySelectorAll('.ufig')[2]), 'Generation runs 4 avg ฿6.64 per run');
    assert.equal(
      text(m.querySelector('.unote')),
      'Stills is your biggest cost at ฿20.00. A run of 4 images costs ฿6.56 — ฿1.64 per usable image if you keep them all.',
    );
    assert.equal(text(m.querySelectorAll('.unote')[1]), 'Your remaining ฿0.00 buys about 0 still packs or 0 eight-second 1080p renders.');
  } finally {
    await app.close();
  }
});
