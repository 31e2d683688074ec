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
  return baht(cur) + '<span class="ofamt"> / ' + baht(total) + '</span>';
}

// A local identifier for records the interface makes before the server names them.
function uid() {
  const n = S.pcount;
  S.pcount += 1;
  return 'x' + n + Math.floor(Math.random() * 1000000).toString(36);
}

// The open project record.
function P() {
  if (S.pid === null || S.pid === undefined) return undefined;
  return S.projects.find((p) => p.id === S.pid);
}

const MONTHS3 = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const pad2 = (n) => String(n).padStart(2, '0');

// Local date and time: "16 Aug 11:48".
function stamp(d) {
  const t = d instanceof Date ? d : new Date();
  return pad2(t.getDate()) + ' ' + MONTHS3[t.getMonth()] + ' ' + pad2(t.getHours()) + ':' + pad2(t.getMinutes());
}

// Page heading: subtitle markup, a spacer and actions, then the escaped title.
// Callers escape whatever they interpolate into `sub` and `actions`.
function bigHead(title, sub, actions) {
  return (
    '<div class="bighead"><div class="bhrow"><div class="bhsub">' +
    (sub || '') +
    '</div><span class="bhsp"></span>' +
    (actions || '') +
    '</div><h1 class="bh">' +
    esc(title) +
    '</h1></div>'
  );
}
