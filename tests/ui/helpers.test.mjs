// Shared helpers of the interface script: escaping, numbers and money, ids,
// stamps, icons, the heading block, section tables and the hook table.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp } from './harness.mjs';

let app;
let w;
const run = (src) => w.eval(src);
before(async () => {
  app = await loadApp({ bridge: false, host: null });
  w = app.window;
});
after(() => app.close());

test('esc makes hostile names inert in text and in attributes', () => {
  const hostile = `<img src=x onerror="alert(1)">Tom & "Jerry" 'O'Neil'`;
  w.hostile = hostile;
  const host = w.document.createElement('div');
  host.innerHTML = run(`'<span title="' + esc(hostile) + '" data-n=\\'' + esc(hostile) + '\\'>' + esc(hostile) + '</span>'`);
  const span = host.firstChild;
  assert.equal(host.children.length, 1);
  assert.equal(span.querySelector('img'), null);
  assert.equal(span.textContent, hostile);
  assert.equal(span.getAttribute('title'), hostile);
  assert.equal(span.getAttribute('data-n'), hostile);
  assert.equal(span.attributes.length, 2);
  assert.equal(run('esc(null)'), '');
  assert.equal(run('esc(undefined)'), '');
  assert.equal(run('esc(0)'), '0');
  assert.equal(run(`esc("&<>\\"'")`), '&amp;&lt;&gt;&quot;&#39;');
});

test('fmt, baht and dollars follow the 100 threshold', () => {
  const cases = [
    ['fmt(1234567.4)', '1,234,567'],
    ['fmt(999.5)', '1,000'],
    ['fmt(-1234.2)', '-1,234'],
    ['fmt(-0.2)', '0'],
    ['fmt("x")', '0'],
    ['baht(9999)', '฿99.99'],
    ['baht(10000)', '฿100'],
    ['baht(6200)', '฿62.00'],
    ['baht(124000)', '฿1,240'],
    ['baht(0)', '฿0.00'],
    ['String(ofPair(6200, 10000))', '฿62.00<span class="ofamt"> / ฿100</span>'],
  ];
  for (const [expr, want] of cases) assert.equal(run(expr), want, expr);
  run('S.fx.rate = 25');
  assert.equal(run('dollars(249975)'), '$99.99');
  assert.equal(run('dollars(250000)'), '$100');
  run('S.fx.rate = 0');
  assert.equal(run('usd(3300)'), 1, 'no known rate uses 33');
  run('S.fx.rate = 33.025');
});

test('money accessors use the bridge hook table when present', () => {
  run('window.HOOKS = { usd: (s) => s / 1000, thb: (s) => s / 10 }');
  try {
    assert.equal(run('usd(5000)'), 5);
    assert.equal(run('baht(5000)'), '฿500');
  } finally {
    run('delete window.HOOKS');
  }
  assert.equal(run('baht(5000)'), '฿50.00');
});

test('uid counts up and stamp has the short form', () => {
  const a = run('uid()');
  const b = run('uid()');
  assert.match(a, /^x\d+[0-9a-z]+$/);
  assert.notEqual(a, b);
  assert.equal(run('S.pcount') >= 2, true);
  assert.equal(run('stamp(new Date(2026, 7, 6, 9, 5))'), '06 Aug 09:05');
  assert.match(run('stamp()'), /^\d\d [A-Z][a-z]{2} \d\d:\d\d$/);
});

test('icons: fifty named line drawings on a 16-unit box; only dot is filled', () => {
  const names = `person pin box image folder film chart shield pencil arrowLeft arrowRight arrowUp arrowDown arrowUR grid rows power target heart x plus sparkle layers ratio hd clock aperture play pause cloud check sort copy info comment chevron lock refresh expand volume trash at dots tag minus wand frame quote dot circle`.split(' ');
  assert.equal(names.length, 50);
  const host = w.document.createElement('div');
  for (const n of names) {
    host.innerHTML = run(`ic(${JSON.stringify(n)}, 'big')`);
    const svg = host.firstChild;
    assert.equal(svg.getAttribute('viewBox'), '0 0 16 16', n);
    assert.equal(svg.getAttribute('class'), 'ic big');
    assert.equal(svg.getAttribute('stroke-width'), '1.15');
    assert.ok(svg.children.length > 0, n + ' has a drawing');
    const filled = [...svg.querySelectorAll('[fill]')].filter((e) => e.getAttribute('fill') !== 'none');
    assert.equal(filled.length > 0, n === 'dot', n);
  }
  host.innerHTML = run(`ic('nope')`);
  assert.equal(host.firstChild.children.length, 0);
  host.innerHTML = run(`ic('mountain')`);
  assert.ok(host.firstChild.children.length > 0, 'the environment icon has its own drawing');
  host.innerHTML = run(`ic('toString')`);
  assert.equal(host.firstChild.children.length, 0);
});

test('html escapes every value unless it is html output or raw()', () => {
  const hostile = `<img src=x onerror="alert(1)">Tom & "Jerry" 'O'Neil'`;
  w.hostile = hostile;
  const cases = [
    // expression, markup it must produce
    ['html`<b>${hostile}</b>`', '<b>&lt;img src=x onerror=&quot;alert(1)&quot;&gt;Tom &amp; &quot;Jerry&quot; &#39;O&#39;Neil&#39;</b>'],
    ['html`<i>${html`<u>${"<s>"}</u>`}</i>`', '<i><u>&lt;s&gt;</u></i>'],
    ['html`<i>${raw("<u>x</u>")}</i>`', '<i><u>x</u></i>'],
    ['html`${["<a>", html`<b></b>`, ["&"]]}`', '&lt;a&gt;<b></b>&amp;'],
    ['html`[${null}${undefined}${false}${0}${""}]`', '[0]'],
    // Markup turned into a plain string is text again: it never passes unescaped by accident.
    ['html`${String(html`<b>x</b>`)}`', '&lt;b&gt;x&lt;/b&gt;'],
  ];
  for (const [expr, want] of cases) assert.equal(String(run(expr)), want, expr);
  const host = w.document.createElement('div');
  host.innerHTML = String(run('html`<span title="${hostile}" data-n=\'${hostile}\'>${hostile}</span>`'));
  const span = host.firstChild;
  assert.equal(host.children.length, 1);
  assert.equal(span.querySelector('img'), null);
  assert.equal(span.textContent, hostile);
  assert.equal(span.getAttribute('title'), hostile);
  assert.equal(span.getAttribute('data-n'), hostile);
});

test('bigHead shows its title and subtitle as text and its actions as markup', () => {
  const host = w.document.createElement('div');
  host.innerHTML = String(run(`bigHead('<b>Q&A</b>', '<span class="x">sub</span>', html\`<button>Go</button>\`)`));
  assert.equal(host.querySelector('h1.bh').textContent, '<b>Q&A</b>');
  assert.equal(host.querySelector('.bhsub').textContent, '<span class="x">sub</span>');
  assert.equal(host.querySelector('.bhsub .x'), null);
  assert.ok(host.querySelector('.bighead .bhrow button'));
});

test('section tables and game labels', () => {
  assert.deepEqual([...run('CATKEYS')], ['characters', 'locations', 'props', 'envs', 'stills', 'other']);
  assert.deepEqual([...run('ENT')], ['characters', 'locations', 'props', 'stills', 'other']);
  assert.deepEqual([...run('SPENDKEYS')], ['characters', 'locations', 'props', 'envs', 'stills', 'other', 'video', 'assistant']);
  assert.equal(run('SECLBL.other'), 'Assets');
  assert.equal(run('SPENDLBL.other'), 'Other Assets');
  assert.equal(run('SPENDLBL.video'), 'Video Generation');
  assert.equal(run('SECICON.trash'), 'trash');
  run(`S.projects = [{ id: 'g1', name: 'G', kind: 'game', assets: { stills: [] }, entities: {} }]; S.pid = 'g1'; applyKindLabels();`);
  assert.equal(run('CATS.stills.label'), 'Concepts');
  assert.equal(run('CATS.stills.one'), 'Concept');
  assert.equal(run('SECLBL.locations'), 'Location Concepts');
  assert.equal(run('SPENDLBL.stills'), 'Concepts');
  assert.ok(w.document.body.classList.contains('gamemode'));
  assert.deepEqual([...run('P().assets.props')], []);
  assert.deepEqual([...run('P().entities.envs')], []);
  assert.deepEqual([...run('P().refsBy.envs')], []);
  run(`S.pid = null; applyKindLabels();`);
  assert.equal(run('CATS.stills.label'), 'Stills');
  assert.equal(run('SECLBL.locations'), 'Locations');
  assert.ok(!w.document.body.classList.contains('gamemode'));
});

test('the platform words table gives this build its own wording', () => {
  assert.equal(run(`platformWord('copyKey')`), 'Ctrl+C');
  assert.equal(run(`PLATFORM_WORDS.macos.copyKey`), '⌘C');
});
