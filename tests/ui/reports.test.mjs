// Reports and the usage log: the ledger's CSV, the local usage report and its
// one-page PDF writer (checked byte for byte against a stored document and by
// the PDF tools), and the model panels at the end of the usage page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdirSync, existsSync, statSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadApp } from './harness.mjs';
import { OUTPUT } from './paths.mjs';

const plain = (x) => JSON.parse(JSON.stringify(x));
const HERE = path.dirname(fileURLToPath(import.meta.url));
const GOLDEN = path.join(HERE, 'fixtures', 'local-report.pdf');

async function open() {
  const app = await loadApp({ bridge: false });
  app.window.S = app.window.eval('S');
  return app;
}

function entry(over) {
  return { id: 'l', ts: '16 Aug, 11:48', user: 'ann', pname: 'Film', model: 'gemini', action: 'Still pack', qty: 4, tokens: 596, ...over };
}

// Every size the report uses, the characters the writer must escape, text the
// built-in font cannot show, and empty lines.
const FIXTURE_LINES = [
  [16, 'Orvane · Usage report'],
  [10, 'Studio (North) — Pro plan'],
  [9, 'C:\\renders\\(final)'],
  [6, ''],
  [12, 'ภาพยนตร์'],
  [10, 'Shared balance: ฿1,200'],
  [8, 'a\\)b(c'],
  [9, ''],
  [12, 'Recent activity'],
];

test('the PDF writer: the stored document byte for byte, its structure, and the PDF tools read it', async () => {
  const app = await open();
  try {
    const text = app.window.pdfBytes(FIXTURE_LINES);
    assert.match(text, /^[\x00-\x7f]*$/, 'every byte is ASCII');
    const golden = readFileSync(GOLDEN, 'latin1');
    assert.equal(text, golden);

    // The cross-reference table points at every object and startxref at the table.
    const xref = text.lastIndexOf('xref\n0 6\n');
    assert.equal(Number(text.match(/startxref\n(\d+)\n%%EOF$/)[1]), xref);
    assert.ok(!text.endsWith('\n'));
    const entries = text.slice(xref + 9, text.indexOf('trailer\n')).match(/.{20}/gs);
    assert.equal(entries.length, 6);
    assert.equal(entries[0], '0000000000 65535 f \n');
    entries.slice(1).forEach((e, i) => {
      assert.match(e, /^\d{10} 00000 n \n$/);
      assert.ok(text.startsWith(`${i + 1} 0 obj\n`, Number(e.slice(0, 10))), `object ${i + 1}`);
    });
    const stream = text.match(/<< \/Length (\d+) >>\nstream\n([\s\S]*?)endstream/);
    assert.equal(Number(stream[1]), stream[2].length);
    // Escapes, the dropped characters, the Thai-only line as an empty string, the y steps.
    assert.match(stream[2], /Tm \(C:\\\\renders\\\\\\\(final\\\)\) Tj/);
    assert.match(stream[2], /Tm \(Studio \\\(North\\\)  Pro plan\) Tj/);
    assert.match(stream[2], /BT \/F1 12 Tf 1 0 0 1 44 704 Tm \(\) Tj ET/);
    assert.match(stream[2], /BT \/F1 16 Tf 1 0 0 1 44 765 Tm \(Orvane  Usage report\)/);
    assert.equal(stream[2].split('\n').filter(Boolean).length, 7, 'empty lines only move down');

    mkdirSync(OUTPUT, { recursive: true });
    const file = path.join(OUTPUT, 'local-report.pdf');
    writeFileSync(file, text, 'latin1');
    execFileSync('qpdf', ['--check', file]);
    const words = execFileSync('pdftotext', ['-layout', file, '-']).toString();
    for (const w of ['Orvane Usage report', 'Studio (North) Pro plan', 'C:\\renders\\(final)', 'a\\)b(c', 'Shared balance: 1,200']) {
      assert.ok(words.replace(/ +/g, ' ').includes(w), w);
    }
    execFileSync('pdftoppm', ['-png', '-r', '60', '-singlefile', file, path.join(OUTPUT, 'local-report')]);
    assert.ok(statSync(path.join(OUTPUT, 'local-report.png')).size > 1000);
  } finally {
    await app.close();
  }
});

test('the ledger CSV: quoting, formula guard, header-only for an empty ledger, and the download', async () => {
  const app = await open();
  const w = app.window;
  try {
    w.S.fx.rate = 33;
    const rows = [
      entry({ pname: 'Say "cut"', user: '' }),
      entry({ pname: 'Rain, night', model: 'chatgpt', action: '=SUM(A1)', qty: 1, tokens: 25 }),
      entry({ user: '+1', pname: '-x', model: 'seedance', action: '@me', tokens: -8620 }),
      entry({ model: 'mystery', user: 'b"o' }),
    ];
    const lines = plain(w.csvText(rows).split('\n'));
    assert.deepEqual(lines, [
      '"Timestamp","User","Project","Provider","Model","Action","Qty","Tokens","USD","THB"',
      '"16 Aug, 11:48","","Say ""cut""","Google Gemini","Nano Banana 2","Still pack","4","596","0.1806","5.96"',
      `"16 Aug, 11:48","ann","Rain, night","OpenAI","ChatGPT","'=SUM(A1)","1","25","0.0076","0.25"`,
      `"16 Aug, 11:48","'+1","'-x","ByteDance · Ark","Seedance 2.5","'@me","4","-8620","-2.6121","-86.20"`,
      '"16 Aug, 11:48","b""o","Film","","mystery","Still pack","4","596","0.1806","5.96"',
    ]);
    assert.equal(w.csvText([]), '"Timestamp","User","Project","Provider","Model","Action","Qty","Tokens","USD","THB"');

    // The download: a percent-encoded data address named for the log, and the row count.
    const saved = [];
    w.saveHref = (href, name) => saved.push([href, name]);
    for (const [ledger, toastText] of [
      [rows, 'CSV exported · 4 rows'],
      [[], 'CSV exported · 0 rows'],
    ]) {
      w.S.ledger = ledger;
      w.exportLog();
      const [href, name] = saved.at(-1);
      assert.equal(name, 'orvane-model-usage.csv');
      assert.ok(href.startsWith('data:text/csv;charset=utf-8,'));
      const body = decodeURIComponent(href.slice('data:text/csv;charset=utf-8,'.length));
      assert.equal(body, w.csvText(ledger));
      assert.ok(!body.startsWith('\ufeff') && !body.endsWith('\n'));
      assert.equal([...w.document.querySelectorAll('.toast')].at(-1)?.textContent, toastText);
    }
  } finally {
    await app.close();
  }
});

test('the local report: its lines, padding, project counts, provider cost and the recent rows', async () => {
  const app = await open();
  const w = app.window;
  try {
    Object.assign(w.S, { spentTHB: 110, balanceTHB: 390, barTHB: undefined, isMasterFlag: false, markup: 1.1 });
    w.ovCalcTokens();
    w.S.fx = { rate: 33, live: true };
    w.S.org = { ...w.S.org, name: 'Studio', plan: 'Pro' };
    w.S.org.members = [
      w.memberRecord({ id: '1', nick: 'averyveryverylongnick', role: 'manager', capTHB: 5000, spentTHB: 12.5 }),
      w.memberRecord({ id: '2', nick: 'bo', role: 'member', spentTHB: 0 }),
    ];
    w.S.ledger = [
      entry({ user: 'averyveryverylongnick', pname: 'A' }),
      entry({ user: 'averyveryverylongnick', pname: '—' }),
      entry({ user: 'averyveryverylongnick', pname: '' }),
      entry({ user: 'averyveryverylongnick', pname: 'B', model: 'seedance', tokens: 8620 }),
      entry({ user: 'averyveryverylongnick', pname: 'A' }),
      ...Array.from({ length: 12 }, (_, i) => entry({ user: 'bo', action: 'x'.repeat(40), pname: 'P' + i })),
    ];
    const lines = w.reportLines(new w.Date(2026, 7, 16, 11, 48));
    const texts = lines.map((l) => l[1]);
    assert.deepEqual(plain(lines.slice(0, 11)), [
      [16, 'Orvane · Usage report'],
      [10, 'Studio — Pro plan'],
      [9, 'Generated 16 Aug 2026, 11:48   ·   1 USD = THB 33.000 (live)'],
      [6, ''],
      [12, 'Organisation'],
      [10, 'Shared balance: THB 390'],
      [10, 'Spent to date: THB 110   (provider cost $3.03)'],
      [10, 'Allocated quota: THB 5,000 across 2 members'],
      [6, ''],
      [12, 'By member'],
      [9, 'NICK        ROLE       PROJECTS   QUOTA      SPENT'],
    ]);
    assert.equal(texts[11], 'averyveryvermanager    2          THB 5000   THB 12.50');
    assert.equal(texts[12], 'bo          member     12         THB 0      THB 0.00');
    assert.deepEqual(plain(lines.slice(13, 15)), [
      [6, ''],
      [12, 'By model'],
    ]);
    assert.equal(texts[15], 'Nano Banana 2         Google Gemini    16      THB 95.36');
    assert.equal(texts[16], 'ChatGPT               OpenAI           0       THB 0.00');
    assert.equal(texts[17], 'Seedance 2.5          ByteDance · Ark  1       THB 86.20');
    assert.deepEqual(plain(texts.slice(18, 20)), ['', 'Recent activity']);
    const recent = lines.slice(20);
    assert.equal(recent.length, 14);
    assert.ok(recent.every(([size]) => size === 8));
    assert.equal(recent[0][1], '16 Aug, 11:48 averyveryNano Banana 2      Still pack  THB 5.96');
    assert.equal(recent[13][1], '16 Aug, 11:48 bo       Nano Banana 2      ' + 'x'.repeat(34) + ' THB 5.96');

    // The owner's own organisation is charged at cost: its provider cost is the spend.
    w.S.markup = 1;
    assert.equal(w.reportLines()[6][1], 'Spent to date: THB 110   (provider cost $3.33)');

    // Without the service every report kind writes the local report.
    const saved = [];
    w.downloadPDF = (l, name) => saved.push(name);
    for (const kind of ['usage', 'org', 'platform', 'nonsense']) w.exportReport(kind);
    const day = new Date().toISOString().slice(0, 10);
    assert.deepEqual(plain(saved), Array(4).fill(`orvane-usage-${day}.pdf`));
    assert.equal([...w.document.querySelectorAll('.toast')].at(-1)?.textContent, 'Usage report exported');
  } finally {
    await app.close();
  }
});

test('the model panels: totals, the filtered log and its limit, spend by user, routing prices', async () => {
  const app = await open();
  const w = app.window;
  const $$ = (sel) => [...w.document.querySelectorAll(sel)];
  const paint = () => {
    if (!w.document.getElementById('panels')) w.document.body.insertAdjacentHTML('beforeend', '<div id="panels"></div>');
    const host = w.document.getElementById('panels');
    host.innerHTML = String(w.adminPanels());
    return host;
  };
  try {
    Object.assign(w.S, { spentTHB: 0, balanceTHB: 100, barTHB: undefined, markup: 1.1, isMasterFlag: false });
    w.ovCalcTokens();
    w.S.ledger = [
      ...Array.from({ length: 70 }, (_, i) => entry({ id: 'g' + i, user: i % 2 ? 'cat' : 'dan', tokens: 0, qty: 4 })),
      entry({ model: 'chatgpt', user: '', tokens: 0, qty: 1 }),
      entry({ model: 'vintage', tokens: 0 }),
    ];
    const T = w.modelTotals();
    assert.deepEqual(JSON.parse(JSON.stringify(T)), {
      gemini: { tokens: 0, rounds: 70, qty: 280 },
      chatgpt: { tokens: 0, rounds: 1, qty: 1 },
      seedance: { tokens: 0, rounds: 0, qty: 0 },
      vintage: { tokens: 0, rounds: 1, qty: 4 },
    });

    // Nothing spent: every share is 0 % and every bar has no width; equal spend keeps ledger order.
    let root = paint();
    assert.deepEqual(
      $$('#panels .mcshare').map((e) => e.textContent),
      ['0% of all spend', '0% of all spend', '0% of all spend'],
    );
    assert.ok($$('#panels .mcard .urbar i').every((i) => parseFloat(i.style.width) === 0));
    assert.deepEqual(
      [...root.querySelectorAll('.upanel')[2].querySelectorAll('tbody b')].map((b) => b.textContent),
      ['dan', 'cat', '—', 'ann'],
    );
    assert.deepEqual(
      $$('#panels .mcrow span').slice(0, 12).filter((_, i) => i % 4 === 2).map((e) => e.textContent),
      ['Images', 'Suggestions', 'Clips'],
    );
    // More than 60 rows for the filter: 60 show, the hint names the filtered count.
    for (const [filter, shown, hint] of [
      ['all', 60, 'Showing the 60 most recent of 72 rows — export CSV for the full log.'],
      ['gemini', 60, 'Showing the 60 most recent of 70 rows — export CSV for the full log.'],
      ['chatgpt', 1, null],
    ]) {
      w.S.logFilter = filter;
      root = paint();
      const log = root.querySelectorAll('.upanel')[1];
      assert.equal(log.querySelectorAll('tbody tr').length, shown, filter);
      assert.equal(log.querySelector('.unote')?.textContent ?? null, hint, filter);
      assert.equal(log.querySelector('.ltab.on').textContent.split(' ')[0], { all: 'All', gemini: 'Nano', chatgpt: 'ChatGPT' }[filter]);
    }
    assert.deepEqual(
      [...root.querySelectorAll('.ltab')].map((b) => b.textContent),
      ['All 72', 'Nano Banana 2 70', 'ChatGPT 1', 'Seedance 2.5 0'],
    );
    // An empty filter: the log says so, the other panels still show the whole ledger.
    w.S.logFilter = 'seedance';
    root = paint();
    assert.equal(root.querySelectorAll('.upanel')[1].querySelector('.uempty').textContent, 'No calls logged for this model yet.');
    assert.equal(root.querySelectorAll('.upanel')[2].querySelectorAll('tbody tr').length, 4);

    // Spend: shares of the organisation's spend, bars against the largest model, provider cost by lens.
    Object.assign(w.S, { spentTHB: 200 });
    w.ovCalcTokens();
    w.S.ledger = [entry({ tokens: 15000, user: 'ann' }), entry({ model: 'seedance', tokens: 5000, user: 'bob' }), entry({ tokens: 5000, user: 'cy' })];
    root = paint();
    assert.deepEqual($$('#panels .mcshare').map((e) => e.textContent), ['100% of all spend', '0% of all spend', '25% of all spend']);
    assert.deepEqual($$('#panels .mcard .urbar i').map((i) => parseFloat(i.style.width)), [100, 0, 25]);
    assert.equal($$('#panels .mcrule b')[0].textContent, '≈ ' + w.dollars(18182));
    assert.deepEqual([...root.querySelectorAll('.upanel')[2].querySelectorAll('tbody b')].map((b) => b.textContent), ['ann', 'bob', 'cy']);

    // Routing prices come from the loaded registry with the lens's margin.
    w.S.fx.rate = 33.025;
    const routes = () => [...paint().querySelectorAll('.upanel')[3].querySelectorAll('tbody td:last-child')].map((td) => td.textContent);
    assert.deepEqual(routes(), [`${w.baht(656)} per 4-image round`, `${w.baht(9482)} per clip`, `${w.baht(28)} per reply`]);
    w.eval('PROMPT_SATANG = 40');
    assert.equal(routes()[2], `${w.baht(44)} per reply`);

    // setLogFilter keeps only known keys and repaints.
    w.renderMain = () => {};
    w.setLogFilter('chatgpt');
    assert.equal(w.S.logFilter, 'chatgpt');
    w.setLogFilter('<img>');
    assert.equal(w.S.logFilter, 'all');
  } finally {
    await app.close();
  }
});
