// Buying credits: the Credits panel of the organisation page, the top-up
// dialog, the purchase with its two polling loops (the waiting dialog's and
// the quiet one after "Hide"), applying a payment, the billing history and
// receipts. The checkout and confirmation go through payCheckout/payConfirm,
// which settle at once here (the local preview) and which the bridge replaces
// with the service calls.

const PACKS = [200, 500, 1000, 5000, 10000, 20000, 50000];
// The dialog polls every 2 s up to 300 times; after "Hide", every 4 s up to 150.
const PAY_POLL = { every: 2000, tries: 300, quietEvery: 4000, quietTries: 150 };

function payWait(ms) {
  const f = Number(window.OV_TIME_SCALE);
  return new Promise((r) => setTimeout(r, ms * (Number.isFinite(f) && f > 0 ? f : 1)));
}

// The local preview's checkout: a purchase that needs no payment page.
async function payCheckout(amount) {
  return { purchaseId: uid(), _thb: amount };
}

// The local preview's confirmation: paid at once, the balance grows.
async function payConfirm(purchaseId) {
  const held = (S._localPaid = S._localPaid || {});
  if (!held[purchaseId]) {
    held[purchaseId] = true;
    S.balanceTHB = (Number(S.balanceTHB) || 0) + (Number(S._lastPack) || 0);
  }
  return { status: 'paid', balanceTHB: S.balanceTHB };
}

function creditsPanel() {
  const t = S.tokens || { total: 0, used: 0 };
  const l = left();
  const r1080 = vidSatPerSec('Seedance 2.5', '1080p');
  const r4k = vidSatPerSec('Seedance 2.5', '4K');
  const a = Math.round((r1080 * 5 * MARKUP) / 100);
  const b = Math.round((r1080 * 15 * MARKUP) / 100);
  const c = Math.round((r4k * 15 * MARKUP) / 100);
  const d = Math.round((COST_STILL_PACK_F() * MARKUP) / 100);
  const mgr = isManager();
  const cards = PACKS.map(
    (p) =>
      html`<div class="pack" data-key="${'pk-' + p}"><div class="packamt">฿${fmt(p)} credits</div>${
        mgr
          ? html`<button class="primary sm" onclick="purchaseCredits(${p})">Purchase</button>`
          : html`<button class="ghost sm" disabled>Manager only</button>`
      }</div>`,
  );
  return usagePanel(
    'Credits',
    "Generation runs on the platform's model accounts. Your organisation prepays credits and every render draws them down — no API keys to manage.",
    html`<div class="credbig">${baht(l)}</div><div class="faint">of ${baht(t.total)} purchased · ${baht(t.used)} used</div>${orgBar(
      l / Math.max(1, t.total),
      false,
    )}<p class="s">What video really costs. On Seedance 2.5, one 5s clip at 1080p is ≈ ฿${fmt(a)}, a 15s clip ≈ ฿${fmt(
      b,
    )}, and 4K roughly ฿${fmt(c)} for 15s. A 4-image still pack is ≈ ฿${fmt(d)}. Budget accordingly.</p><div class="packs">${cards}</div>${receiptList()}<p class="faint">Payments run through the platform's card gateway.</p>`,
  );
}

function receiptList() {
  const list = Array.isArray(S.receipts) ? S.receipts : [];
  if (!list.length) return '';
  return html`<table class="otable receipts"><tbody>${list.map(
    (r) =>
      html`<tr data-key="${'rc-' + r.id}"><td>No. ${r.no}</td><td>฿${fmt(r.thb)}</td><td>${r.by}</td><td>${r.when}</td><td>${r.method}</td><td><a class="link" onclick="downloadReceipt(${raw(
        idArg(r.id),
      )})">Receipt</a></td></tr>`,
  )}</tbody></table>`;
}

// Repaints the page when the organisation page shows (after a live credit change).
function renderCredits() {
  if (S.showOrg) renderMain();
}

// A history row as a receipt.
function receiptRecord(row) {
  const r = row || {};
  return {
    id: String(r.id || ''),
    no: r.receiptNo,
    thb: Number(r.thb) || 0,
    by: r.by ? String(r.by) : '—',
    when: ledgerStamp(r.when),
    method: r.method === 'stripe' ? 'Card via Stripe' : 'Dev gateway',
    receiptUrl: r.receiptUrl ? String(r.receiptUrl) : '',
  };
}

// Paid purchases of a history answer, in its order.
function receiptsFrom(rows) {
  return (Array.isArray(rows) ? rows : []).filter((r) => r && r.kind === 'purchase' && r.status === 'paid').map(receiptRecord);
}

// The billing history of the local preview: what is held.
async function ovLoadBilling() {
  return S.receipts;
}

function purchaseCredits(amount) {
  const n = Number(amount);
  if (!PACKS.includes(n)) return;
  modal(
    html`<h3>Top up · ฿${fmt(n)} pack</h3><p class="s">฿${fmt(n)} of credits for ${(S.org && S.org.name) || ''}. You'll be taken to the payment page; credits land the moment the payment clears.</p><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="doPurchase(${n})">Continue to payment</button></div>`,
  );
}

// Payment addresses the app may open: https, or the service's own origin
// (the stand-in's checkout page may be on loopback http).
function payUrlAllowed(url) {
  let u;
  try {
    u = new URL(String(url));
  } catch (e) {
    return false;
  }
  if (u.protocol === 'https:') return true;
  try {
    return u.origin === new URL(orgOrigin()).origin;
  } catch (e) {
    return false;
  }
}

async function applyPayment(r) {
  if (r && r.balanceTHB !== undefined && r.balanceTHB !== null) S.balanceTHB = Number(r.balanceTHB) || 0;
  ovCalcTokens();
  try {
    await ovLoadBilling();
  } catch (e) {
    S.receipts = [];
  }
  try {
    if (typeof window.ovReloadMe === 'function') await window.ovReloadMe();
    ovCalcTokens();
  } catch (e) {
    /* the bars keep the figures just applied */
  }
  renderTokens();
  renderAccBar();
  renderMain();
  toast('Payment received — credits added');
}

async function doPurchase(amount) {
  S._lastPack = amount;
  let r;
  try {
    r = await payCheckout(amount);
  } catch (e) {
    toast(errMsg(e));
    return;
  }
  const id = r && r.purchaseId;
  if (!r || !r.url) {
    let c;
    try {
      c = await payConfirm(id);
    } catch (e) {
      toast(errMsg(e));
      return;
    }
    closeModal();
    await applyPayment(c);
    return;
  }
  if (!payUrlAllowed(r.url)) {
    toast('That payment page address is not allowed');
    return;
  }
  if (typeof window.ovOpenUrl === 'function') window.ovOpenUrl(r.url);
  S._payWait = id;
  const mask = modal(
    html`<h3>Waiting for your payment</h3><p class="s">Finish the ฿${fmt(amount)} payment in the browser tab that just opened. This window updates itself the moment Stripe confirms — you don't need to do anything here.</p><div class="waitdots"><span></span><span></span><span></span></div><div class="rowend"><button class="ghost" onclick="cancelPayWait()">Hide</button></div>`,
  );
  if (mask) mask.onclick = null;
  for (let i = 0; i < PAY_POLL.tries; i++) {
    await payWait(PAY_POLL.every);
    if (S._payWait !== id) return;
    let c = null;
    try {
      c = await payConfirm(id);
    } catch (e) {
      c = null;
    }
    // Hidden or replaced while the answer was on its way: the quiet loop
    // (or the purchase that replaced this one) takes over.
    if (S._payWait !== id) return;
    if (c && c.status === 'paid') {
      S._payWait = null;
      await applyPayment(c);
      modal(
        html`<h3>Payment received</h3><p class="s">฿${fmt(amount)} of credits added — your balance is now ฿${fmt(
          Math.round(Number(c.balanceTHB) || 0),
        )}.</p><div class="rowend"><button class="primary" onclick="closeModal()">Done</button></div>`,
      );
      return;
    }
  }
  if (S._payWait === id) {
    S._payWait = null;
    closeModal();
    toast('Still waiting on Stripe — credits land automatically once the payment clears');
  }
}

async function cancelPayWait() {
  const id = S._payWait;
  S._payWait = null;
  closeModal();
  if (!id) return;
  toast('Finish the payment anytime — credits land automatically');
  for (let i = 0; i < PAY_POLL.quietTries; i++) {
    await payWait(PAY_POLL.quietEvery);
    let c = null;
    try {
      c = await payConfirm(id);
    } catch (e) {
      c = null;
    }
    if (c && c.status === 'paid') {
      await applyPayment(c);
      return;
    }
  }
}

function downloadReceipt(id) {
  const r = (S.receipts || []).find((x) => x.id === id);
  if (!r || !r.receiptUrl) {
    toast('No receipt for that entry');
    return;
  }
  const api = window.API;
  const url = orgOrigin() + r.receiptUrl + '?t=' + encodeURIComponent((api && api.token) || '');
  if (typeof window.ovOpenUrl === 'function') window.ovOpenUrl(url);
}
