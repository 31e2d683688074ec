// Report documents and the usage log: the CSV of the ledger, the local usage
// report and its minimal one-page PDF writer, the branded report (the local
// form writes the local report; the bridge fetches the service's document),
// and the usage log's model panels at the end of the organisation-wide usage
// page (per-model totals, the filterable log, spend by user, model routing).
// The text builders (csvText, reportLines, pdfBytes) are pure; the download
// step is separate so the builders can be checked without a browser.

// ---- CSV of the ledger ----

const CSV_HEAD = ['Timestamp', 'User', 'Project', 'Provider', 'Model', 'Action', 'Qty', 'Tokens', 'USD', 'THB'];

// A field as quoted CSV text. Text that a spreadsheet would read as a formula
// (starting with =, +, - or @) gets a leading apostrophe so it stays text.
function csvField(value, isText) {
  let s = value === null || value === undefined ? '' : String(value);
  if (isText && /^[=+\-@]/.test(s)) s = "'" + s;
  return '"' + s.replace(/"/g, '""') + '"';
}

function modelInfo(key) {
  return MODELS[key] || { name: String(key || ''), vendor: '', powers: '', color: 'acc' };
}

// The whole ledger as CSV text: the header row, then one row per entry
// (newest first), rows joined by line feeds, no final line feed. Text
// columns are guarded against formulas; the figures are numbers we write.
function csvText(ledger) {
  const lines = [CSV_HEAD.map((h) => csvField(h, false)).join(',')];
  for (const e of ledger || []) {
    const m = modelInfo(e.model);
    const tok = Number(e.tokens) || 0;
    const text = [e.ts, e.user || '', e.pname, m.vendor, m.name, e.action].map((v) => csvField(v, true));
    const nums = [Number(e.qty) || 0, tok, usd(tok).toFixed(4), thb(tok).toFixed(2)].map((v) => csvField(v, false));
    lines.push(text.concat(nums).join(','));
  }
  return lines.join('\n');
}

// Offers an address as a download under a file name through an anchor.
function saveHref(href, filename) {
  const a = document.createElement('a');
  a.href = href;
  a.download = filename;
  a.rel = 'noopener';
  a.style.display = 'none';
  document.body.appendChild(a);
  try {
    a.click();
  } finally {
    a.remove();
  }
}

function exportLog() {
  const rows = S.ledger || [];
  saveHref('data:text/csv;charset=utf-8,' + encodeURIComponent(csvText(rows)), 'orvane-model-usage.csv');
  toast('CSV exported · ' + rows.length + ' rows');
}

// ---- The local usage report ----

// x followed by spaces, cut to exactly n characters.
function padCut(x, n) {
  return (String(x) + ' '.repeat(n)).slice(0, n);
}

// x followed by spaces up to n characters, never cut.
function padTo(x, n) {
  return String(x).padEnd(n, ' ');
}

// "16 Aug 2026, 11:48" in local time.
function reportNow(d) {
  const t = d instanceof Date ? d : new Date();
  return pad2(t.getDate()) + ' ' + MONTHS3[t.getMonth()] + ' ' + t.getFullYear() + ', ' + clockNow(t);
}

const bahtText = (sat) => baht(sat).replace('฿', 'THB ');
const baht2 = (sat) => (Number(thb(sat)) || 0).toFixed(2);

// Per-model totals over the whole ledger: every key of MODELS, then a record
// of its own for any other key met in the ledger.
function modelTotals() {
  const out = {};
  for (const k of Object.keys(MODELS)) out[k] = { tokens: 0, rounds: 0, qty: 0 };
  for (const e of S.ledger || []) {
    const t = (out[e.model] = out[e.model] || { tokens: 0, rounds: 0, qty: 0 });
    t.tokens += Number(e.tokens) || 0;
    t.rounds += 1;
    t.qty += Number(e.qty) || 0;
  }
  return out;
}

// Distinct project names in a member's ledger entries ("" and "—" are not projects).
function memberProjectCount(nick) {
  const names = new Set();
  for (const e of S.ledger || []) {
    if (e.user === nick && e.pname && e.pname !== '—') names.add(e.pname);
  }
  return names.size;
}

// The report's lines as [size, text] pairs.
function reportLines(now) {
  const members = orgMembers();
  const spent = (S.tokens && Number(S.tokens.used)) || 0;
  const org = S.org || {};
  const lines = [
    [16, 'Orvane · Usage report'],
    [10, (org.name || '') + ' — ' + (org.plan || '') + ' plan'],
    [9, 'Generated ' + reportNow(now) + '   ·   1 USD = THB ' + fxRate().toFixed(3) + (S.fx && S.fx.live ? ' (live)' : ' (last known)')],
    [6, ''],
    [12, 'Organisation'],
    [10, 'Shared balance: ' + bahtText(left())],
    [10, 'Spent to date: ' + bahtText(spent) + '   (provider cost ' + dollars(providerCost(spent)) + ')'],
    [10, 'Allocated quota: THB ' + fmt(allocated()) + ' across ' + members.length + ' members'],
    [6, ''],
    [12, 'By member'],
    [9, 'NICK        ROLE       PROJECTS   QUOTA      SPENT'],
  ];
  for (const m of members) {
    lines.push([
      9,
      padCut(m.nick, 12) +
        padCut(m.role, 11) +
        padTo(memberProjectCount(m.nick), 11) +
        padTo('THB ' + (Number(m.quota) || 0), 11) +
        'THB ' +
        baht2(memberSpend(m.nick)),
    ]);
  }
  lines.push([6, ''], [12, 'By model']);
  const totals = modelTotals();
  for (const k of Object.keys(MODELS)) {
    const m = MODELS[k];
    lines.push([9, padCut(m.name, 22) + padCut(m.vendor, 17) + padTo(totals[k].rounds, 8) + 'THB ' + baht2(totals[k].tokens)]);
  }
  lines.push([6, ''], [12, 'Recent activity']);
  for (const e of (S.ledger || []).slice(0, 14)) {
    const action = (String(e.action || '') + ' ').slice(0, 34);
    lines.push([8, padCut(e.ts, 14) + padCut(e.user || '', 9) + padCut(modelInfo(e.model).name, 19) + action + ' THB ' + baht2(e.tokens)]);
  }
  return lines;
}

// ---- The one-page PDF writer ----

// Text as a PDF string body: backslash first, then the parentheses, then
// everything outside printable ASCII dropped (the built-in font is Latin-1 only).
function pdfEscape(text) {
  return String(text)
    .replace(/\\/g, '\\\\')
    .replace(/\(/g, '\\(')
    .replace(/\)/g, '\\)')
    .replace(/[^\x20-\x7e]/g, '');
}

// The PDF document for the lines, as a string of ASCII characters (one per byte).
function pdfBytes(lines) {
  let y = 790;
  let stream = '';
  for (const [size, text] of lines || []) {
    y -= size >= 12 ? size + 9 : size + 5;
    // A text that escapes to nothing (Thai only) is still written, as an empty string.
    if (String(text) !== '') stream += 'BT /F1 ' + size + ' Tf 1 0 0 1 44 ' + y + ' Tm (' + pdfEscape(text) + ') Tj ET\n';
  }
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
    '<< /Length ' + stream.length + ' >>\nstream\n' + stream + 'endstream',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += i + 1 + ' 0 obj\n' + body + '\nendobj\n';
  });
  const xref = out.length;
  out += 'xref\n0 ' + (objects.length + 1) + '\n0000000000 65535 f \n';
  for (const o of offsets) out += String(o).padStart(10, '0') + ' 00000 n \n';
  out += 'trailer\n<< /Size ' + (objects.length + 1) + ' /Root 1 0 R >>\nstartxref\n' + xref + '\n%%EOF';
  return out;
}

// Offers the lines as a PDF download; the object address is released a little later.
function downloadPDF(lines, filename) {
  const blob = new Blob([pdfBytes(lines)], { type: 'application/pdf' });
  const url = URL.createObjectURL(blob);
  saveHref(url, filename);
  setTimeout(() => URL.revokeObjectURL(url), OV_WAIT.blobRelease);
}

function exportPDF() {
  const day = new Date().toISOString().slice(0, 10);
  downloadPDF(reportLines(), 'orvane-usage-' + day + '.pdf');
  toast('Usage report exported');
}

// The report kinds a request may name; anything else is the usage report.
function reportKind(kind) {
  if (kind === 'organization' || kind === 'org') return 'organization';
  if (kind === 'platform') return 'platform';
  return 'usage';
}

// Without the service every kind writes the local report; the bridge replaces this.
function exportReport() {
  exportPDF();
}

// ---- The usage log's model panels ----

function setLogFilter(key) {
  S.logFilter = key === 'all' || Object.prototype.hasOwnProperty.call(modelTotals(), key) ? key : 'all';
  renderMain();
}

const MODEL_QTY = { seedance: 'Clips', chatgpt: 'Suggestions' };

function modelDot(key) {
  return html`<i class="umdot c-${modelInfo(key).color}"></i>`;
}

function barPct(part, whole) {
  const w = whole > 0 ? (part / whole) * 100 : 0;
  return Math.max(0, Math.min(100, w)).toFixed(2);
}

function panelByModel(T, spent) {
  const keys = Object.keys(MODELS);
  const maxTok = Math.max(1, ...Object.values(T).map((t) => t.tokens));
  const cards = keys.map((k) => {
    const m = MODELS[k];
    const t = T[k];
    const share = spent ? Math.round((t.tokens / spent) * 100) : 0;
    return html`<div class="mcard" data-key="mc-${k}"><div class="mchead">${modelDot(k)}<b>${m.name}</b></div><div class="dim2 mcsub">${
      m.vendor + ' · ' + m.powers
    }</div><div class="mcrow"><span>Spend</span><b>${baht(t.tokens)}</b></div><div class="mcrow"><span>Rounds</span><b>${fmt(t.rounds)}</b></div><div class="mcrow"><span>${
      MODEL_QTY[k] || 'Images'
    }</span><b>${fmt(t.qty)}</b></div><div class="mcrow mcrule"><span>Provider cost</span><b>≈ ${dollars(providerCost(t.tokens))}</b></div><div class="urbar"><i class="c-${
      m.color
    }" style="width:${barPct(t.tokens, maxTok)}%"></i></div><div class="mcshare dim2">${share}% of all spend</div></div>`;
  });
  return usagePanel('By model', 'What each provider has actually cost you.', html`<div class="mcards">${cards}</div>`);
}

const LOG_ROWS = 60;

function panelLog(T) {
  const ledger = S.ledger || [];
  const filter = S.logFilter || 'all';
  const rows = filter === 'all' ? ledger : ledger.filter((e) => e.model === filter);
  const tab = (key, label, n) =>
    html`<button class="ltab${filter === key ? ' on' : ''}" onclick="setLogFilter(${idArg(key)})">${label} <span class="dim2">${fmt(n)}</span></button>`;
  const tabs = [tab('all', 'All', ledger.length), ...Object.keys(MODELS).map((k) => tab(k, MODELS[k].name, T[k].rounds))];
  const body = [html`<div class="ltabs">${tabs}</div>`];
  if (rows.length) {
    const trs = rows.slice(0, LOG_ROWS).map((e) => {
      const m = modelInfo(e.model);
      return html`<tr><td class="dim2">${e.ts}</td><td><b>${e.user || '—'}</b></td><td>${e.pname}</td><td>${modelDot(e.model)}${m.name}<span class="dim2"> · ${
        m.vendor
      }</span></td><td>${e.action}</td><td>${fmt(e.qty)}</td><td>${baht(e.tokens)}</td><td class="dim2">${dollars(e.tokens)}</td></tr>`;
    });
    body.push(
      html`<div class="ltable"><table><thead><tr><th>When</th><th>User</th><th>Project</th><th>Model</th><th>Action</th><th>Qty</th><th>Cost</th><th>≈ USD</th></tr></thead><tbody>${trs}</tbody></table></div>`,
    );
    if (rows.length > LOG_ROWS) {
      body.push(html`<p class="unote">Showing the ${LOG_ROWS} most recent of ${fmt(rows.length)} rows — export CSV for the full log.</p>`);
    }
  } else {
    body.push(html`<p class="uempty">No calls logged for this model yet.</p>`);
  }
  return usagePanel('Usage log', 'Every metered call, newest first.', body);
}

// Spend and count per user over the whole ledger, highest spend first; equal
// spend keeps the order in which users first appear.
function userTotals() {
  const by = new Map();
  for (const e of S.ledger || []) {
    const u = e.user || '—';
    const t = by.get(u) || { user: u, spend: 0, count: 0, order: by.size };
    t.spend += Number(e.tokens) || 0;
    t.count += 1;
    by.set(u, t);
  }
  return [...by.values()].sort((a, b) => b.spend - a.spend || a.order - b.order);
}

function panelByUser() {
  const users = userTotals();
  const max = Math.max(1, ...users.map((u) => u.spend));
  const rows = users.map(
    (u) =>
      html`<tr><td><b>${u.user}</b></td><td>${fmt(u.count)}</td><td>${baht(u.spend)}</td><td class="dim2">${dollars(u.spend)}</td><td class="ushare"><div class="urbar"><i class="acc" style="width:${barPct(
        u.spend,
        max,
      )}%"></i></div></td></tr>`,
  );
  return usagePanel(
    'By user',
    'Who is spending the budget.',
    html`<div class="ltable"><table><thead><tr><th>User</th><th>Rounds</th><th>Spend</th><th>≈ USD</th><th>Share</th></tr></thead><tbody>${rows}</tbody></table></div>`,
  );
}

// The actions and the provider each goes to, priced from the loaded registry
// with the current lens's margin.
function routingRows() {
  return [
    ['Still generation (Characters, Locations, Props, Stills, Assets)', 'gemini', withMargin(COST_STILL_PACK_F()), 'per 4-image round'],
    ['Video generation (5s · 1080p)', 'seedance', withMargin(5 * vidSatPerSec('Seedance 2.5', '1080p')), 'per clip'],
    ['Prompt Assistant suggestion', 'chatgpt', withMargin(Number(PROMPT_SATANG) || 0), 'per reply'],
  ];
}

function panelRouting() {
  const rows = routingRows().map(
    ([action, k, sat, unit]) =>
      html`<tr><td>${action}</td><td>${modelDot(k)}${MODELS[k].name}</td><td>${MODELS[k].vendor}</td><td>${baht(sat)} <span class="dim2">${unit}</span></td></tr>`,
  );
  return usagePanel(
    'Model routing',
    'Which provider each action in Orvane goes to.',
    html`<div class="ltable"><table><thead><tr><th>Action in app</th><th>Model</th><th>Provider</th><th>Unit cost</th></tr></thead><tbody>${rows}</tbody></table></div>`,
  );
}

function adminPanels() {
  const T = modelTotals();
  const spent = (S.tokens && Number(S.tokens.used)) || 0;
  return html`<div class="adminpanels">${[panelByModel(T, spent), panelLog(T), panelByUser(), panelRouting()]}</div>`;
}
