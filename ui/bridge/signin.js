// Signing in and the account dialogs, against the service: the sign-in form
// (with the organisation chooser), the first-run owner form, switching
// organisation, signing out, the password-reset mail, the e-mail gate, linking
// another account and changing the username. "Remember me" unticked keeps the
// token in memory only (and clears a stored one).

// Where a reset request goes when the service names no one (a build setting).
const SUPPORT_EMAIL = 'support@ostrandfilms.co';
const EMAIL_RE = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;

// Sign-in and registration share one guard against double submission.
let authAt = -Infinity;
function authBusy() {
  const now = Date.now();
  if (now - authAt < OV_WAIT.authGuard) return true;
  authAt = now;
  return false;
}

const fieldVal = (id) => {
  const el = document.getElementById(id);
  return el ? String(el.value || '') : '';
};
const fieldOn = (id) => {
  const el = document.getElementById(id);
  return !!(el && el.checked);
};
function errLine(id, text) {
  const el = document.getElementById(id);
  if (el) el.textContent = text || '';
}

// Reloads the whole document (a separate operation so tests can observe it).
window.ovReloadDoc = () => window.location.reload();

// A token from a sign-in: stored (or kept in memory only), the login
// remembered, then the application entered.
async function signedIn(token, keep, login) {
  await API.setToken(token, { keep });
  if (login) storageSet('localStorage', 'ov_last_user', login);
  await window.ovEnterApp();
}

REPLACE.doLogin = async function doLogin(e) {
  if (e && typeof e.preventDefault === 'function') e.preventDefault();
  if (authBusy()) return;
  const login = fieldVal('liUser').trim();
  const password = fieldVal('liPass');
  const remember = fieldOn('liRemember');
  errLine('liErr', '');
  try {
    const r = await API.login({ login, nick: login, password, remember });
    if (r && Array.isArray(r.choose)) {
      window._loginPick = { login, password, remember };
      openOrgChooser(r.choose);
      return;
    }
    await signedIn(r.token, remember, login);
  } catch (err) {
    errLine('liErr', errText(err));
  }
};

function roleWord(role) {
  return role === 'manager' ? 'Manager' : 'Member';
}

function openOrgChooser(choices) {
  const rows = choices.map(
    (c) =>
      html`<button class="orgopt" data-uid="${c.userId}" onclick="doLoginChoose(this.dataset.uid)"><b>${c.org}</b><span class="dim"> · ${c.nick} · ${roleWord(
        c.role,
      )}</span></button>`,
  );
  const mask = modal(
    html`<h3>Choose your organisation</h3><p class="s">Your sign-in belongs to more than one organisation. Where are you working today?</p><div class="orgpick">${rows}</div><div class="rowend"><button class="ghost" onclick="ovLoginPickCancel()">Cancel</button></div>`,
  );
  // Leaving the chooser by any way drops the remembered password.
  if (mask) mask.onclick = (ev) => ev.target === mask && window.ovLoginPickCancel();
}

window.ovLoginPickCancel = () => {
  window._loginPick = null;
  closeModal();
};

REPLACE.doLoginChoose = async function doLoginChoose(userId) {
  const pick = window._loginPick;
  if (!pick) {
    closeModal();
    return;
  }
  try {
    const r = await API.login({ login: pick.login, password: pick.password, remember: pick.remember, userId });
    window._loginPick = null;
    closeModal();
    await signedIn(r.token, pick.remember, pick.login);
  } catch (err) {
    closeModal();
    errLine('liErr', errText(err));
  }
};

// The same person in another organisation: a new token, then a fresh document.
// The new token is kept as the old one was: in the credential store when the
// sign-in was remembered (in this run or an earlier one), else for the reload only.
REPLACE.switchOrgTo = async function switchOrgTo(userId) {
  try {
    const r = await API.switchOrg({ userId });
    callOpt('ovFlushAll');
    if (window._evAbort) window._evAbort.abort();
    await API.setToken(r.token, { keep: API.tokenStored || !hasHost() });
    API.keepTokenForReload();
    window.ovReloadDoc();
  } catch (err) {
    toast(errText(err));
  }
};

REPLACE.doRegister = async function doRegister(e) {
  if (e && typeof e.preventDefault === 'function') e.preventDefault();
  if (authBusy()) return;
  const orgName = fieldVal('ruOrg').trim();
  const nick = fieldVal('ruUser').trim();
  const email = fieldVal('ruMail').trim();
  const password = fieldVal('ruPass');
  const again = fieldVal('ruPass2');
  const keep = fieldOn('ruRemember');
  errLine('ruErr', '');
  if (orgName.length < 2) return errLine('ruErr', 'Name your organisation.');
  if (password !== again) return errLine('ruErr', 'Passwords do not match.');
  try {
    const r = await API.register({ orgName, nick, email, password });
    await API.setToken(r.token, { keep });
    await window.ovEnterApp();
  } catch (err) {
    errLine('ruErr', errText(err));
  }
  return undefined;
};

// Stops the live stream, ends the session on the service, forgets the token
// (waiting for the store) and starts the document afresh.
REPLACE.logout = async function logout() {
  if (window._evAbort) window._evAbort.abort();
  callOpt('ovFlushAll');
  try {
    await API.logoutServer();
  } catch (e) {
    /* signed out locally whatever the service says */
  }
  await API.setToken(null);
  window.ovReloadDoc();
};

REPLACE.forgotPassword = function forgotPassword() {
  modal(
    '<h3>Reset your password</h3>' +
      '<p class="s">Password resets are personal: your manager (or Ostrand Films, if you are a manager) ' +
      "sends you a one-time reset link. Tell us who you are and we'll open an email to the right person.</p>" +
      '<div class="field"><label for="fgLogin">Your username or email</label><input id="fgLogin" class="inp"></div>' +
      '<div id="fgErr" class="err"></div>' +
      '<div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button>' +
      '<button class="primary" onclick="doForgot()">Email for a reset link</button></div>',
  );
  const f = document.getElementById('fgLogin');
  if (f) {
    f.value = fieldVal('liUser').trim();
    f.addEventListener('keydown', (ev) => ev.key === 'Enter' && window.doForgot());
  }
  focusSoon('fgLogin');
};

// The mail link of a reset request; every address is encoded on its own.
function resetMailLink(recipients, login) {
  const to = recipients.map((a) => encodeURIComponent(String(a)).replace(/%40/g, '@')).join(',');
  const subject = 'Orvane password reset for ' + login;
  const body = [
    'Hi,',
    '',
    "I've forgotten my Orvane password. My sign-in is \"" + login + '" — could you send me a password reset link?',
    '',
    'Thanks!',
  ].join('\n');
  return 'mailto:' + to + '?subject=' + encodeURIComponent(subject) + '&body=' + encodeURIComponent(body);
}
window.ovResetMailLink = resetMailLink;

REPLACE.doForgot = async function doForgot() {
  const login = fieldVal('fgLogin').trim();
  if (!login) return errLine('fgErr', 'Enter your username or email.');
  try {
    const r = await API.forgot({ login });
    const contacts = Array.isArray(r && r.contacts) ? r.contacts.filter((c) => typeof c === 'string' && c) : [];
    const recipients = contacts.length ? contacts : [SUPPORT_EMAIL];
    ovOpenUrl(resetMailLink(recipients, login));
    closeModal();
    toast('Opening an email to ' + recipients[0]);
  } catch (err) {
    errLine('fgErr', errText(err));
  }
  return undefined;
};

// The e-mail gate: no Cancel, no click-outside, no Escape.
REPLACE.emailGate = function emailGate() {
  const mask = modal(
    '<h3>Add your email</h3>' +
      '<p class="s">Your account needs an email address: it becomes your sign-in everywhere, ' +
      'lets a manager send you password resets, and links your organisations together.</p>' +
      '<div class="field"><label for="egMail">Email</label><input id="egMail" class="inp" type="email" autocomplete="email"></div>' +
      '<div id="egErr" class="err"></div>' +
      '<div class="rowend"><button class="primary" onclick="saveGateEmail()">Save email</button></div>',
  );
  if (mask) {
    mask.onclick = null;
    mask.dataset.stay = '1';
  }
  const f = document.getElementById('egMail');
  if (f) f.addEventListener('keydown', (ev) => ev.key === 'Enter' && window.saveGateEmail());
  focusSoon('egMail');
};

REPLACE.saveGateEmail = async function saveGateEmail() {
  const email = fieldVal('egMail').trim();
  if (!EMAIL_RE.test(email)) return errLine('egErr', 'Enter a valid email address.');
  try {
    await API.setEmail({ email });
    S.myEmail = email;
    S.needEmail = false;
    closeModal();
    toast('Email saved — you can now sign in with it');
    renderMain();
  } catch (err) {
    errLine('egErr', errText(err));
  }
  return undefined;
};

REPLACE.mergeAccountModal = function mergeAccountModal() {
  if (S.needEmail) return window.emailGate();
  modal(
    '<h3>Link another account</h3>' +
      '<p class="s">If you have a second Orvane account in another organisation, link it here: ' +
      "it takes on this account's email and password, and signing in offers both organisations.</p>" +
      '<div class="field"><label for="mgLogin">Other account\'s username or email</label><input id="mgLogin" class="inp"></div>' +
      '<div class="field"><label for="mgPass">Its password</label><input id="mgPass" class="inp" type="password"></div>' +
      '<div id="mgErr" class="err"></div>' +
      '<div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button>' +
      '<button class="primary" onclick="doMerge()">Link account</button></div>',
  );
  focusSoon('mgLogin');
  return undefined;
};

REPLACE.doMerge = async function doMerge() {
  try {
    const r = await API.mergeAccount({ login: fieldVal('mgLogin').trim(), password: fieldVal('mgPass') });
    if (r && Array.isArray(r.orgs)) S.myOrgs = r.orgs;
    const names = (r && Array.isArray(r.merged) ? r.merged : []).map((m) => m && m.org).filter(Boolean);
    closeModal();
    renderMain();
    toast('Linked — ' + names.join(', ') + ' now shares this sign-in');
  } catch (err) {
    errLine('mgErr', errText(err));
  }
};

REPLACE.changeNickModal = function changeNickModal() {
  modal(
    '<h3>Change your username</h3>' +
      '<p class="s">One username for you everywhere — it changes in every organisation you belong to.</p>' +
      '<div class="field"><label for="cnNick">New username</label><input id="cnNick" class="inp"></div>' +
      '<div id="cnErr" class="err"></div>' +
      '<div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button>' +
      '<button class="primary" onclick="doChangeNick()">Change</button></div>',
  );
  const f = document.getElementById('cnNick');
  if (f) f.value = S.me || '';
  focusSoon('cnNick');
};

REPLACE.doChangeNick = async function doChangeNick() {
  try {
    const r = await API.setNick({ nick: fieldVal('cnNick').trim() });
    S.me = r.nick;
    S.user = r.nick;
    closeModal();
    renderHeader();
    renderAccBar();
    renderMain();
    toast('You are now ' + r.nick + ' everywhere');
  } catch (err) {
    errLine('cnErr', errText(err));
  }
};
