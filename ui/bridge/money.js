// Money against the service: the model registry (GET /api/models, installed
// over the built-in tables; a failure keeps them), the usage ledger reload
// with the per-project spend rebuilt from it, and the exchange-rate refresh
// from the public rate feed.
//
// The rate feed's origin is a build setting (FX_FEED). Against a loopback
// server (development and tests) the feed is asked on the server's own origin,
// which stands it in; otherwise the build's feed is asked first and the
// server's origin only when the feed cannot be reached. An answer marked
// `live: false` (the stand-in service's fixed rate) is never shown as live:
// its rate is taken as the last known one, under the answer's own source.

const FX_FEED = { origin: '@ORV_FX_ORIGIN@', label: new URL('@ORV_FX_ORIGIN@').host };
const FX_TIMEOUT_MS = 10000;

async function ovLoadModels() {
  try {
    installModels(await API.models());
  } catch (e) {
    /* the built-in registries stay */
  }
}
window.ovLoadModels = ovLoadModels;

// Reloads the ledger (newest first), rebuilds the per-project spend, puts it
// on the held projects, then reloads the signed-in user and the credit bar.
// A failure keeps the previous ledger and is thrown to the caller.
async function ovLoadLedger() {
  const rows = await API.ledger();
  const list = Array.isArray(rows) ? rows : [];
  S.ledger = list.map(ledgerEntry);
  rebuildCatSpend(list);
  applyCatSpend();
  const reloadMe = window.ovReloadMe;
  if (typeof reloadMe === 'function') await reloadMe();
  ovCalcTokens();
  return S.ledger;
}
window.ovLoadLedger = ovLoadLedger;

function isLoopbackOrigin(origin) {
  try {
    const h = new URL(origin).hostname;
    return h === '127.0.0.1' || h === 'localhost' || h === '[::1]' || h === '::1' || /^127\./.test(h);
  } catch (e) {
    return false;
  }
}

// The feeds to ask, in order, as { origin, label }.
function fxFeeds() {
  let own = null;
  try {
    own = { origin: new URL(API.base).origin, label: new URL(API.base).host };
  } catch (e) {
    own = null;
  }
  if (own && isLoopbackOrigin(own.origin)) return [own];
  return own && own.origin !== FX_FEED.origin ? [FX_FEED, own] : [FX_FEED];
}

// The THB rate and date of one feed ({rate, date, live, source}), or null
// when it cannot be reached or gives no rate. The answer is never taken from a
// cache.
async function askFeed(feed) {
  const ctl = new AbortController();
  const limit = setTimeout(() => ctl.abort(), FX_TIMEOUT_MS);
  try {
    const res = await fetch(feed.origin + '/v1/latest?from=USD&to=THB', { cache: 'no-store', signal: ctl.signal });
    if (!res.ok) return null;
    const data = JSON.parse(await res.text());
    const rate = Number(data && data.rates && data.rates.THB);
    if (!(rate > 0)) return null;
    const live = data.live !== false;
    return { rate, date: String(data.date || ''), live, source: live ? '' : String(data.source || feed.label) };
  } catch (e) {
    return null;
  } finally {
    clearTimeout(limit);
  }
}

async function fetchFx(force) {
  const today = new Date().toISOString().slice(0, 10);
  if (!force && S.fx && S.fx.fetchedOn === today) return S.fx;
  let got = null;
  let feed = null;
  let fixed = null;
  for (const f of fxFeeds()) {
    const a = await askFeed(f);
    if (a && a.live) {
      got = a;
      feed = f;
      break;
    }
    if (a && !fixed) fixed = a;
  }
  if (got) {
    S.fx = {
      rate: got.rate,
      date: got.date,
      source: feed.label + ' · ECB reference',
      checked: clockNow(),
      live: true,
      fetchedOn: today,
      offline: false,
    };
    if (force) toast('Rate updated · 1 USD = ฿' + got.rate.toFixed(3));
  } else {
    const known = fixed ? { rate: fixed.rate, date: fixed.date, source: fixed.source, checked: clockNow() } : {};
    S.fx = Object.assign({}, S.fx, known, { live: false, offline: true });
    if (force) toast('Could not reach the rate feed — using last known rate');
  }
  renderTokens();
  const app = document.getElementById('app');
  if (app && !app.hidden) {
    renderHeader();
    renderMain();
  }
  return S.fx;
}
REPLACE.fetchFx = fetchFx;
