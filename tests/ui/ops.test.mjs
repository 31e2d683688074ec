// The operation table: what is listed as built is defined once the bridge has
// started and nothing listed as pending is; callOpt and viaHook refuse names
// the table does not list (loudly under the harness, with one diagnostic line
// in the app) and do nothing for a pending operation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp } from './harness.mjs';
import { deadOrigin } from './fixture-server.mjs';

test('built operations are defined after the start, pending ones are not', async () => {
  const app = await loadApp({ serverUrl: await deadOrigin() });
  const w = app.window;
  try {
    await w.ovBridgeReady;
    const ops = Object.entries(w.eval('OPS'));
    assert.ok(ops.length > 0);
    const wrong = [];
    for (const [name, { area, built }] of ops) {
      const where = area === 'hooks' ? w.HOOKS || {} : w;
      const defined = typeof where[name] === 'function';
      if (defined !== built) wrong.push(`${name} (${area}) is ${defined ? 'defined' : 'missing'} but listed as ${built ? 'built' : 'pending'}`);
    }
    assert.deepEqual(wrong, []);
  } finally {
    await app.close();
  }
});

test('callOpt and viaHook: listed, pending and unlisted names under the harness', async () => {
  const app = await loadApp({ bridge: false, host: null });
  const w = app.window;
  try {
    // A pending operation does nothing until its area defines it, then runs with its arguments.
    assert.equal(w.eval("callOpt('sbSetTab', 'plan')"), undefined);
    w.eval("window.sbSetTab = (k) => 'tab ' + k;");
    assert.equal(w.eval("callOpt('sbSetTab', 'plan')"), 'tab plan');
    // Unlisted names are refused, also when a function of that name exists.
    w.eval('window.notInTable = () => 1;');
    for (const src of ["callOpt('notInTable')", "callOpt('asstSeed')", "viaHook('notAHook', () => 1)"]) {
      assert.throws(() => w.eval(src), /no operation "\w+" in the operation table/, src);
    }
    // A listed hook wins over the own computation only when installed.
    assert.equal(w.eval("viaHook('isMaster', () => 'own')"), 'own');
    w.eval("window.HOOKS = { isMaster: () => 'hook' };");
    assert.equal(w.eval("viaHook('isMaster', () => 'own')"), 'hook');
  } finally {
    await app.close();
  }
});

test('in the app an unlisted name sends one diagnostic line and does nothing', async () => {
  const app = await loadApp({
    bridge: false,
    host: null,
    before(win) {
      // The app's own engine: not an automated browser.
      Object.defineProperty(win.navigator, 'userAgent', { value: 'Mozilla/5.0 AppleWebKit/605.1.15' });
      win.__lines = [];
      win.logSrv = (text) => win.__lines.push(text);
    },
  });
  const w = app.window;
  try {
    assert.equal(w.eval("callOpt('notInTable', 1)"), undefined);
    assert.equal(w.eval("callOpt('notInTable', 2)"), undefined);
    assert.equal(w.eval("viaHook('alsoNot', () => 'own')"), 'own');
    assert.deepEqual([...w.__lines], [
      'interface: no operation "notInTable" in the operation table',
      'interface: no operation "alsoNot" in the operation table',
    ]);
  } finally {
    await app.close();
  }
});

// Every name an inline handler calls on the pages built so far is defined,
// and every callOpt in a handler names a listed operation: handler text is
// not seen by the linter, so a typo would otherwise surface only on a click.
test('inline handlers on every page call defined operations or listed ones', async () => {
  const app = await loadApp({ serverUrl: await deadOrigin() });
  const w = app.window;
  try {
    await w.ovBridgeReady;
    w.eval(`
      S.snappy = false;
      S.me = 'mali'; S.myRole = 'manager'; S.isMasterFlag = true; S.org.name = 'Lumen';
      S.pfolders = [{ id: 'f1', name: 'Client work' }];
      S.projects = [projectRecord({ id: 'p1', name: 'Pilot', kind: 'film' }), projectRecord({ id: 'p2', name: 'Tiles', kind: 'game' })];
      document.getElementById('app').hidden = false;
    `);
    const seen = new Set();
    const collect = () => {
      for (const el of w.document.querySelectorAll('*')) {
        for (const a of el.attributes) if (/^on/.test(a.name)) seen.add(a.value);
      }
    };
    const pages = [
      'S.pid = null; clearPageFlags(); renderHeader(); renderMain();',
      'S.projFolder = "f1"; renderMain(); S.projFolder = null;',
      'S.showUsage = true; renderHeader(); renderMain(); clearPageFlags();',
      'S.pid = "p1"; S.wtabs = [{ pid: "p1", tab: "other", eid: null, dot: 1 }, { pid: "p2", tab: "stills", eid: null, dot: 0 }]; S.wti = 0;',
      'S.appMode = "gen"; renderHeader(); renderMain(); setHTML($("main"), viewUsage(P()));',
      'S.appMode = "sb"; renderHeader();',
      'S.appMode = "stage"; renderHeader();',
      'S.appMode = "style"; renderHeader(); S.appMode = "gen";',
      'toggleAccMenu();',
      'askRename();', 'closeModal(); renameProjectById("p1");', 'closeModal(); askNewProject();',
      'closeModal(); pfAsk();', 'closeModal(); pfAskRename("f1");', 'closeModal(); aboutModal();',
      'closeModal(); chromeMenuTitles(); for (const m of ["app", "file", "edit", "project", "generate", "view", "help"]) { chromeMenu(null, m); collectNow(); }',
    ];
    w.collectNow = collect;
    for (const src of pages) {
      w.eval(src);
      collect();
    }
    const problems = [];
    const skipWords = new Set(['if', 'for', 'while', 'switch', 'return', 'function']);
    for (const code of seen) {
      for (const m of code.matchAll(/(^|[^.\w$])([A-Za-z_$][\w$]*)\s*\(/g)) {
        const name = m[2];
        if (skipWords.has(name)) continue;
        if (typeof w[name] !== 'function') problems.push(`${name} in ${code}`);
      }
      for (const m of code.matchAll(/callOpt\(\s*'([^']*)'/g)) {
        if (!w.eval('OPS')[m[1]]) problems.push(`unlisted ${m[1]} in ${code}`);
      }
    }
    assert.ok(seen.size > 30, `only ${seen.size} handlers seen`);
    assert.deepEqual(problems, []);
  } finally {
    await app.close();
  }
});
