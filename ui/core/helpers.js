// Shared helpers every view uses: element lookup, escaping, number and money
// formatting, local identifiers, date stamps, the open project, the page
// heading block.

function $(id) {
  return document.getElementById(id);
}

const ESC_MAP = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
// Every user or server text placed into markup (text or attribute) goes through esc.
function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"']/g, (c) => ESC_MAP[c]);
}

// Markup made by the html tag or raw(): placed into other markup as it is.
// Anything else placed into markup is text and gets escaped.
class Markup {
  constructor(text) {
    this.text = text;
  }
  toString() {
    return this.text;
  }
}

// Marks text as markup on purpose (icons, brand images, tested fragments).
function raw(text) {
  if (text instanceof Markup) return text;
  return new Markup(text === null || text === undefined ? '' : String(text));
}

function markupOf(value) {
  if (value instanceof Markup) return value.text;
  if (Array.isArray(value)) return value.map(markupOf).join('');
  if (value === null || value === undefined || value === false) return '';
  return esc(value);
}

// The tag every view builds markup with: html`<b>${name}</b>` escapes every
// interpolated value unless it is html output or raw(); arrays are joined
// item by item under the same rule; null, undefined and false place nothing.
function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i++) out += markupOf(values[i]) + strings[i + 1];
  return new Markup(out);
}

// Ids go into inline handlers only in a checked form (letters, digits, '_',
// '-' and ':', as in the wall's "job:<id>:<n>" items); anything else becomes
// an empty id, which names nothing.
function idArg(id) {
  const s = String(id === null || id === undefined ? '' : id);
  return "'" + (/^[A-Za-z0-9_:-]{1,96}$/.test(s) ? s : '') + "'";
}

// Rounded to an integer with "," between groups of three digits.
function fmt(n) {
  const r = Math.round(Number(n) || 0);
  return String(r === 0 ? 0 : r).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}


function thb(sat) {
  return viaHook('thb', (s) => (Number(s) || 0) / 100, sat);
}

function usd(sat) {
  return viaHook('usd', (s) => (Number(s) || 0) / 100 / ((S.fx && S.fx.rate) || 33), sat);
}

// Two decimals under 100, whole amounts with thousands separators from 100 on.
function moneyText(sign, amount) {
  return sign + (amount < 100 ? amount.toFixed(2) : fmt(amount));
}

function baht(sat) {
  return moneyText('฿', thb(sat));
}

function dollars(sat) {
  return moneyText('$', usd(sat));
}

// What is left over the full amount: "฿62.00 / ฿100".
function ofPair(cur, total) {
  return html`${baht(cur)}<span class="ofamt"> / ${baht(total)}</span>`;
}

// A local identifier for records the interface makes before the server names them.
function uid() {
  const n = S.pcount;
  S.pcount += 1;
  return 'x' + n + Math.floor(Math.random() * 1000000).toString(36);
}

// A project record with every field the views read: the given fields (a row
// of the service, or the preview's own id, name and kind) over empty lists and
// zero spend. `created` is the day as YYYY-MM-DD, today when the field is absent.
function projectRecord(row) {
  const r = row || {};
  const lists = () => Object.fromEntries([...CATKEYS, 'scenes'].map((k) => [k, []]));
  const zero = () => Object.fromEntries(SPENDKEYS.map((k) => [k, 0]));
  const d = new Date();
  const today = d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
  return {
    id: String(r.id),
    name: String(r.name === null || r.name === undefined ? '' : r.name),
    created: String(r.created === undefined ? today : r.created || '').slice(0, 10),
    kind: r.kind === 'game' ? 'game' : 'film',
    folderId: r.folderId || null,
    thumbId: null,
    thumbUrl: null,
    entities: lists(),
    egroups: lists(),
    assets: Object.fromEntries(CATKEYS.map((k) => [k, []])),
    renders: [],
    spend: zero(),
    runs: zero(),
    refsBy: {},
    draft: {},
    dname: {},
    refTab: 'characters',
  };
}

// The open project record.
function P() {
  if (S.pid === null || S.pid === undefined) return undefined;
  return S.projects.find((p) => p.id === S.pid);
}

const MONTHS3 = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const pad2 = (n) => String(n).padStart(2, '0');

// Local time, 24-hour hours and minutes: "09:30" (now when no date is given).
function clockNow(d) {
  const t = d instanceof Date ? d : new Date();
  return pad2(t.getHours()) + ':' + pad2(t.getMinutes());
}

// Local date and time: "16 Aug 11:48".
function stamp(d) {
  const t = d instanceof Date ? d : new Date();
  return pad2(t.getDate()) + ' ' + MONTHS3[t.getMonth()] + ' ' + pad2(t.getHours()) + ':' + pad2(t.getMinutes());
}

// Page heading: the subtitle, a spacer and actions, then the title. Each part
// is text or html output.
function bigHead(title, sub, actions) {
  return html`<div class="bighead"><div class="bhrow"><div class="bhsub">${sub}</div><span class="bhsp"></span>${actions}</div><h1 class="bh">${title}</h1></div>`;
}
