// Lints the two interface scripts the way the page runs them: each join list
// is joined in order into one text (the interface script as a classic script,
// the bridge as a module) and checked with the rules of eslint.config.mjs. The
// names a script may use without declaring are the browser's, the operation
// table's (ui/core/ops.js) and, for the bridge, the interface script's
// top-level names (it runs after it in the same page). Messages name the
// source file and line. Exit status 1 when anything is reported.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import * as espree from 'espree';
import globals from 'globals';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const UI = path.join(ROOT, 'ui');

// The join of one order list, and where each file starts in it.
function join(orderFile) {
  const dir = path.dirname(orderFile);
  const parts = [];
  let text = '';
  let line = 1;
  for (const raw of readFileSync(orderFile, 'utf8').split('\n')) {
    const name = raw.trim();
    if (!name || name.startsWith('#')) continue;
    let body = readFileSync(path.join(dir, name), 'utf8');
    if (!body.endsWith('\n')) body += '\n';
    parts.push({ file: path.relative(ROOT, path.join(dir, name)), first: line });
    text += body;
    line += body.split('\n').length - 1;
  }
  return { text, parts };
}

function where(parts, line) {
  let at = parts[0];
  for (const p of parts) if (p.first <= line) at = p;
  return { file: at.file, line: line - at.first + 1 };
}

// The operation table's names, read by running the table's file alone.
function opNames() {
  const src = readFileSync(path.join(UI, 'core', 'ops.js'), 'utf8');
  const ctx = { navigator: {}, window: {} };
  vm.runInNewContext(src + '\nthis.__ops = OPS;', ctx);
  return Object.keys(ctx.__ops);
}

// Top-level declared names of a classic script.
function topLevelNames(text) {
  const ast = espree.parse(text, { ecmaVersion: 'latest', sourceType: 'script' });
  const names = [];
  for (const n of ast.body) {
    if ((n.type === 'FunctionDeclaration' || n.type === 'ClassDeclaration') && n.id) names.push(n.id.name);
    if (n.type === 'VariableDeclaration') {
      for (const d of n.declarations) if (d.id.type === 'Identifier') names.push(d.id.name);
    }
  }
  return names;
}

const asGlobals = (names) => Object.fromEntries(names.map((n) => [n, 'readonly']));

async function lint(label, joined, sourceType, known) {
  const eslint = new ESLint({
    cwd: ROOT,
    overrideConfigFile: path.join(ROOT, 'eslint.config.mjs'),
    overrideConfig: {
      languageOptions: { sourceType, globals: { ...globals.browser, ...asGlobals(known) } },
    },
  });
  const [result] = await eslint.lintText(joined.text, { filePath: path.join(ROOT, label) });
  for (const m of result.messages) {
    const at = m.line ? where(joined.parts, m.line) : { file: label, line: 0 };
    console.error(`${at.file}:${at.line}:${m.column || 0}: ${m.message} (${m.ruleId || 'parse'})`);
  }
  return result.messages.length;
}

const ops = opNames();
const ui = join(path.join(UI, 'ui.order'));
const bridge = join(path.join(UI, 'bridge', 'bridge.order'));
let problems = 0;
problems += await lint('ui.js', ui, 'script', ops);
problems += await lint('bridge.js', bridge, 'module', [...ops, ...topLevelNames(ui.text)]);
if (problems) {
  console.error(`lint-js: ${problems} problem(s)`);
  process.exit(1);
}
console.log('lint-js: the interface script and the bridge are clean');
