// Money model and prices: the organisation credit bar (S.tokens) from the
// server's baht figures, credits left and personal spend, the price functions
// every quote uses (image price at the day's rate, per-second video rates, the
// platform margin by lens), the ledger mapping and the per-project spend
// derived from it, and the organisation-wide totals. Everything is in satang.

const MARKUP = 1.1;

// Models as the usage views show them, keyed as the ledger keys them.
const MODELS = {
  gemini: { name: 'Nano Banana 2', vendor: 'Google Gemini', powers: 'Still image generation', color: 'acc' },
  chatgpt: { name: 'ChatGPT', vendor: 'OpenAI', powers: 'Prompt assistant', color: 'green' },
  seedance: { name: 'Seedance 2.5', vendor: 'ByteDance · Ark', powers: 'Video · Seedream stills', color: 'violet' },
};

// Provider keys counted as connected, in their fixed order.
const PROVIDERS = [
  { key: 'gemini', name: 'Google Gemini', what: 'Nano Banana 2 · stills' },
  { key: 'openai', name: 'OpenAI', what: 'GPT Image · prompt assistant' },
  { key: 'seedance', name: 'BytePlus · Ark', what: 'Seedance video · Seedream stills' },
];

// The ledger's provider names mapped to usage-model keys.
const PROVIDER_MODEL = { openai: 'chatgpt', gemini: 'gemini', seedance: 'seedance' };

function fxRate() {
  const r = S.fx && Number(S.fx.rate);
  return r > 0 ? r : 33;
}

// The price of one image at a quality: the provider's dollar price at the day's rate.
function imgSat(model, quality) {
  const usdTable = icap(model).usd || {};
  let p = Number(usdTable[quality]);
  if (!Number.isFinite(p)) p = Number(Object.values(usdTable)[0]) || 0;
  return Math.round(p * fxRate() * 100);
}

// Satang per second of video at a resolution; the reference table when
// references are attached and the model has one; an unknown resolution takes
// the last rate.
function vidSatPerSec(model, res, withRefs) {
  const c = vcap(model) || {};
  const base = isMap(c.satangPerSec) ? c.satangPerSec : {};
  const table = withRefs && isMap(c.satangPerSecRefs) ? c.satangPerSecRefs : base;
  if (Object.prototype.hasOwnProperty.call(table, res)) return Number(table[res]) || 0;
  const rates = Object.values(base);
  return rates.length ? Number(rates[rates.length - 1]) || 0 : 0;
}

// What the current lens is quoted: cost for the owner's own lens, else cost × 1.10.
function withMargin(sat) {
  return isMaster() ? sat : Math.round(sat * MARKUP);
}

// The organisation charged at cost: the owner's own (markup 1 from the server;
// in the preview, the platform owner's organisation).
function orgAtCost() {
  const m = Number(S.markup);
  if (Number.isFinite(m) && m > 0 && S.markup !== null && S.markup !== undefined) return m <= 1;
  return !!S.isMasterFlag;
}

// The provider's cost of an amount the organisation was charged.
function providerCost(sat) {
  return orgAtCost() ? sat : Math.round(sat / MARKUP);
}

// A four-image still pack at provider cost.
function COST_STILL_PACK_F() {
  return 4 * imgSat('Seedream 5', '2K');
}

// Recomputes the credit bar from the held baht figures. The scale is the
// server's bar figure whenever it sent one (0 included); only an absent figure
// falls back to spent + balance. The scale is never below 1 satang.
function ovCalcTokens() {
  const spent = Number(S.spentTHB) || 0;
  const absent = S.barTHB === undefined || S.barTHB === null;
  const scale = absent ? spent + (Number(S.balanceTHB) || 0) : Number(S.barTHB) || 0;
  S.tokens = { used: Math.round(spent * 100), total: Math.max(1, Math.round(scale * 100)) };
  return S.tokens;
}

function left() {
  const t = S.tokens || { total: 0, used: 0 };
  return Math.max(0, (Number(t.total) || 0) - (Number(t.used) || 0));
}

function mySpentSat() {
  return viaHook('mySpentSat', () => Math.round((Number(S.mySpent) || 0) * 100));
}

const zeroSpend = () => Object.fromEntries(SPENDKEYS.map((k) => [k, 0]));

// "16 Aug, 11:48" (local time) from the server's timestamp.
function ledgerStamp(ts) {
  const d = new Date(ts);
  if (Number.isNaN(d.getTime())) return String(ts || '');
  return pad2(d.getDate()) + ' ' + MONTHS3[d.getMonth()] + ', ' + pad2(d.getHours()) + ':' + pad2(d.getMinutes());
}

// One GET /api/ledger row as a ledger entry.
function ledgerEntry(row) {
  const r = row || {};
  return {
    id: r.id,
    ts: ledgerStamp(r.ts),
    user: r.user || '',
    pname: r.project || '',
    projectId: r.projectId || null,
    model: PROVIDER_MODEL[r.provider] || 'gemini',
    action: r.action || '',
    qty: Number(r.qty) || 0,
    tokens: Math.round((Number(r.costTHB) || 0) * 100),
  };
}

// Per-project spend and run counts from the ledger rows; rows without a
// project go to the project-less bucket. Refunds and free calls add no run.
function rebuildCatSpend(rows) {
  const byProject = {};
  const orphan = { spend: {}, runs: {} };
  for (const r of rows || []) {
    const pid = r && r.projectId;
    const b = pid ? (byProject[pid] = byProject[pid] || { spend: {}, runs: {} }) : orphan;
    const cat = (r && r.category) || 'stills';
    const cost = Number(r && r.costTHB) || 0;
    b.spend[cat] = (b.spend[cat] || 0) + Math.round(cost * 100);
    b.runs[cat] = (b.runs[cat] || 0) + (cost > 0 ? 1 : 0);
  }
  S._catSpend = byProject;
  S._orphan = orphan;
}

// Puts the ledger's per-project figures on the held projects. A project with
// figures takes them whole: the list's total (shown before the ledger
// loaded) is dropped so it is never counted twice.
function applyCatSpend() {
  const buckets = S._catSpend || {};
  for (const p of S.projects) {
    const b = Object.prototype.hasOwnProperty.call(buckets, p.id) ? buckets[p.id] : null;
    if (!b) continue;
    p.spend = zeroSpend();
    p.runs = zeroSpend();
    for (const k of Object.keys(b.spend)) {
      p.spend[k] = Math.max(0, b.spend[k]);
      p.runs[k] = b.runs[k] || 0;
    }
  }
}

// The sum of a project's spend.
function pUsed(p) {
  if (!p || !p.spend) return 0;
  let sum = 0;
  for (const k of SPENDKEYS) sum += Number(p.spend[k]) || 0;
  return sum;
}

// Organisation-wide spend and runs per spend key: every held project plus the
// project-less bucket (its spend floored at zero).
function acctSpend() {
  const spend = zeroSpend();
  const runs = zeroSpend();
  for (const p of S.projects) {
    for (const k of SPENDKEYS) {
      spend[k] += (p.spend && Number(p.spend[k])) || 0;
      runs[k] += (p.runs && Number(p.runs[k])) || 0;
    }
  }
  const o = S._orphan && typeof S._orphan === 'object' ? S._orphan : {};
  for (const k of SPENDKEYS) {
    spend[k] += Math.max(0, (o.spend && Number(o.spend[k])) || 0);
    runs[k] += (o.runs && Number(o.runs[k])) || 0;
  }
  return { spend, runs };
}

// The interface's own rate refresh has no feed to ask (the bridge replaces
// it): the held rate stays, marked as last known.
function fetchFx(force) {
  S.fx = Object.assign({}, S.fx, { live: false, offline: true });
  if (force) toast('Could not reach the rate feed — using last known rate');
  renderTokens();
  const app = $('app');
  if (app && !app.hidden) {
    renderHeader();
    renderMain();
  }
  return Promise.resolve(S.fx);
}
