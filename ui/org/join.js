// Joining from a link, before anyone is signed in: the redeem dialog, the
// member join form, sign-in-and-join and the organisation-invite form. The
// calls go through joinSend (the local preview has no invites to redeem;
// the bridge sends them to the service and stores the session token) and
// joinEnter (starts the signed-in session; the bridge's).

// One or more characters other than "@" and white space, "@", the same, a
// full stop, the same.
const JOIN_EMAIL_RE = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;

async function joinSend() {
  throw new Error('Invite links work only with the Orvane service');
}

async function joinEnter() {
  return undefined;
}

function joinErr(id, text) {
  const el = $(id);
  if (el) el.textContent = text || '';
}

function joinVal(id) {
  const el = $(id);
  return el ? String(el.value || '') : '';
}

function redeemInvite() {
  modal(
    html`<h3>Redeem an invite</h3><p class="s">Paste the link you were sent — either a member invite or an organisation invite.</p><div class="field"><label for="rdLink">Invite link</label><input id="rdLink" class="inp"></div><div id="rdErr" class="err"></div><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="doRedeem()">Continue</button></div>`,
  );
  focusSoon('rdLink');
}

function doRedeem() {
  const text = joinVal('rdLink').trim();
  if (!text) {
    joinErr('rdErr', 'Paste the invite link.');
    return;
  }
  const token = text.slice(text.lastIndexOf('/') + 1);
  if (text.includes('neworg')) openOrgInviteForm(token);
  else openJoinForm(token);
}

// Tokens travel into handlers only in the checked id form.
function joinTok(token) {
  return raw(idArg(token));
}

function openJoinForm(token) {
  modal(
    html`<h3>Join your organisation</h3><p class="s">Create your account — your email becomes your sign-in, and a password keeps it yours.</p><div class="field"><label for="jnMail">Email</label><input id="jnMail" class="inp" type="email" autocomplete="email"></div><div class="field"><label for="jnPass">Password</label><input id="jnPass" class="inp" type="password" placeholder="At least 8 characters"></div><div id="jnErr" class="err"></div><div class="rowend"><a class="link" onclick="openLinkJoin(${joinTok(
      token,
    )})">I already have a Orvane account</a><span class="bhsp"></span><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="acceptJoin(${joinTok(token)})">Join</button></div>`,
  );
  focusSoon('jnMail');
}

async function acceptJoin(token) {
  const email = joinVal('jnMail').trim();
  const password = joinVal('jnPass');
  joinErr('jnErr', '');
  if (!JOIN_EMAIL_RE.test(email)) return joinErr('jnErr', 'Enter a valid email address.');
  if (password.length < 8) return joinErr('jnErr', 'Password must be at least 8 characters.');
  try {
    await joinSend('invite', token, email ? { password, email } : { password });
  } catch (e) {
    if (e && e.data && e.data.code === 'have-account') {
      openLinkJoin(token, email, errMsg(e));
      return undefined;
    }
    return joinErr('jnErr', errMsg(e));
  }
  closeModal();
  await joinEnter();
  toast('Welcome aboard');
  return undefined;
}

function openLinkJoin(token, login, message) {
  modal(
    html`<h3>Sign in &amp; join</h3><p class="s">Sign in with your existing Orvane account — this organisation is added to it, and one sign-in then reaches all your organisations.</p><div class="field"><label for="ljLogin">Username or email</label><input id="ljLogin" class="inp" value="${
      login || ''
    }"></div><div class="field"><label for="ljPass">Password</label><input id="ljPass" class="inp" type="password"></div><div id="ljErr" class="err">${
      message || ''
    }</div><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="acceptLinkJoin(${joinTok(
      token,
    )})">Sign in &amp; join</button></div>`,
  );
  focusSoon(login ? 'ljPass' : 'ljLogin');
}

async function acceptLinkJoin(token) {
  const login = joinVal('ljLogin').trim();
  const password = joinVal('ljPass');
  joinErr('ljErr', '');
  try {
    await joinSend('link', token, { login, password });
  } catch (e) {
    return joinErr('ljErr', errMsg(e));
  }
  closeModal();
  await joinEnter();
  toast('Welcome aboard — this organisation now shares your sign-in');
  return undefined;
}

function openOrgInviteForm(token) {
  modal(
    html`<h3>Found your organisation</h3><p class="s">This invite creates a new organisation on Orvane with you as its manager.</p><div class="field"><label for="oiOrg">Organisation name</label><input id="oiOrg" class="inp"></div><div class="field"><label for="oiNick">Your username</label><input id="oiNick" class="inp"></div><div class="field"><label for="oiMail">Email</label><input id="oiMail" class="inp" type="email"></div><div class="field"><label for="oiPass">Password</label><input id="oiPass" class="inp" type="password" placeholder="At least 8 characters"></div><div id="oiErr" class="err"></div><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="acceptOrgInvite(${joinTok(
      token,
    )})">Create organisation</button></div>`,
  );
  focusSoon('oiOrg');
}

async function acceptOrgInvite(token) {
  const orgName = joinVal('oiOrg').trim();
  const nick = joinVal('oiNick').trim();
  const email = joinVal('oiMail').trim();
  const password = joinVal('oiPass');
  joinErr('oiErr', '');
  if (orgName.length < 2) return joinErr('oiErr', 'Name your organisation.');
  if (nick.length < 3) return joinErr('oiErr', 'Username must be at least 3 characters.');
  if (password.length < 8) return joinErr('oiErr', 'Password must be at least 8 characters.');
  try {
    await joinSend('org', token, { orgName, nick, email, password });
  } catch (e) {
    return joinErr('oiErr', errMsg(e));
  }
  closeModal();
  await joinEnter();
  toast('Organisation created — welcome to Orvane');
  return undefined;
}
