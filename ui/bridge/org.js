// The organisation against the service: the organisation reload (billing
// history, organisation, members, then the project list and the ledger, which
// reloads the signed-in user and the credit bar), member changes, joining
// from links, checkout and confirmation, and the billing history.

// Reloads the billing history; a failure empties the receipt list.
async function ovLoadBillingSrv() {
  try {
    S.receipts = receiptsFrom(await API.billingHistory());
  } catch (e) {
    S.receipts = [];
  }
  return S.receipts;
}
REPLACE.ovLoadBilling = ovLoadBillingSrv;

// The organisation reload, in its order; any failure ends it and reaches the caller.
async function ovLoadOrgSrv() {
  await ovLoadBillingSrv();
  const r = await API.org();
  const org = (r && r.org) || {};
  S.spentTHB = Number(org.spentTHB) || 0;
  S.org.name = org.name || S.org.name;
  S.org.plan = org.plan || S.org.plan;
  if (org.keys && typeof org.keys === 'object') {
    S.org.keys = { gemini: keyText(org.keys.gemini), openai: keyText(org.keys.openai), seedance: keyText(org.keys.seedance) };
  }
  S.org.members = (Array.isArray(r && r.members) ? r.members : []).map(memberRecord);
  if (typeof window.ovLoadProjects === 'function') await window.ovLoadProjects();
  // The ledger reload ends with the signed-in user and the credit bar.
  await ovLoadLedger();
  return S.org;
}
REPLACE.ovLoadOrg = ovLoadOrgSrv;

REPLACE.orgSend = async function orgSend(op, id, body) {
  let r;
  if (op === 'invite') r = await API.invite(body);
  else if (op === 'update') r = await API.updateMember(id, body);
  else if (op === 'remove') r = await API.removeMember(id);
  else if (op === 'resetLink') return API.resetLink(id);
  else throw new Error('Unknown change');
  await ovLoadOrgSrv();
  return r;
};

REPLACE.joinSend = async function joinSend(kind, token, body) {
  let r;
  if (kind === 'invite') r = await API.acceptInvite(token, body);
  else if (kind === 'link') r = await API.linkInvite(token, body);
  else r = await API.acceptOrgInvite(token, body);
  await API.setToken(r.token, { keep: true });
  return r;
};

REPLACE.joinEnter = async function joinEnter() {
  await window.ovEnterApp();
};

REPLACE.payCheckout = function payCheckout(amount) {
  return API.checkout({ thb: amount, returnUrl: API.base + '/pay/return' });
};

REPLACE.payConfirm = function payConfirm(purchaseId) {
  return API.confirmPurchase({ purchaseId });
};
