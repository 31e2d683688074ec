// The organisation page and its member operations: member and organisation
// records, the page itself (account, members, shared projects, credits, caps),
// quota, cap mode, cap reset, role, removal and password-reset links, and the
// invite dialogs. Every change goes through orgSend, which works on the held
// records here (the local preview) and which the bridge replaces with the
// service call followed by the organisation reload.

// A member record from a row of the service.
function memberRecord(row) {
  const r = row || {};
  const token = r.inviteToken ? String(r.inviteToken) : '';
  const capUsed = r.capUsedTHB !== undefined && r.capUsedTHB !== null ? r.capUsedTHB : r.spentTHB;
  return {
    id: String(r.id || ''),
    nick: String(r.nick || ''),
    role: r.role === 'manager' ? 'manager' : 'member',
    status: r.status === 'invited' ? 'invited' : 'active',
    email: r.email ? String(r.email) : null,
    quota: Number(r.capTHB) || 0,
    quotaMode: r.capMode === 'monthly' ? 'monthly' : 'manual',
    capUsed: Number(capUsed) || 0,
    spent: Number(r.spentTHB) || 0,
    link: token ? orgOrigin() + '/join/' + token : null,
    joined: String(r.joined || '').slice(0, 10),
  };
}

// The origin join links start with: the service's in the app, the page's own
// in the preview.
function orgOrigin() {
  const api = window.API;
  if (api && api.base) return String(api.base);
  return (window.location && window.location.origin) || '';
}

function orgMembers() {
  return (S.org && Array.isArray(S.org.members) && S.org.members) || [];
}

function memberById(id) {
  return orgMembers().find((m) => m.id === id);
}

// The sum of every member's cap, in baht.
function allocated() {
  return orgMembers().reduce((sum, m) => sum + (Number(m.quota) || 0), 0);
}

// The local form of a member change: applies it to the held records. The
// bridge sends it to the service and reloads the organisation instead.
// Failures throw with the message to show.
async function orgSend(op, id, body) {
  const members = orgMembers();
  if (op === 'invite') {
    const nick = String(body.nick || '');
    if (nick.length < 3) throw new Error('Username must be at least 3 characters.');
    if (members.some((m) => m.nick.toLowerCase() === nick.toLowerCase())) throw new Error('That username is taken');
    const token = uid();
    members.push(memberRecord({ id: uid(), nick, role: body.role, status: 'invited', capTHB: body.capTHB, inviteToken: token }));
    return { nick, inviteToken: token };
  }
  const m = members.find((x) => x.id === id);
  if (!m) throw new Error('No such member');
  if (op === 'update') {
    if (body.capTHB !== undefined) {
      m.quota = Number(body.capTHB) || 0;
      m.capUsed = 0;
    } else if (body.capMode) m.quotaMode = body.capMode;
    else if (body.resetCap) m.capUsed = 0;
    else if (body.role) m.role = body.role;
    if (m.nick === S.me) {
      S.myQuota = m.quota;
      S.myCapMode = m.quotaMode;
      S.myCapUsed = m.capUsed;
      S.myRole = m.role;
    }
    return {};
  }
  if (op === 'remove') {
    S.org.members = members.filter((x) => x.id !== id);
    return {};
  }
  if (op === 'resetLink') return { link: orgOrigin() + '/reset/' + uid(), nick: m.nick };
  throw new Error('Unknown change');
}

// ---- the page ----

// The account dialogs of the sign-in area, when it has installed them.
function orgAcct(name) {
  if (!['emailGate', 'changeNickModal', 'mergeAccountModal'].includes(name)) return;
  const fn = window[name];
  if (typeof fn === 'function') fn();
}

// Copies through the bridge's copy operation; answers true only when copied.
async function orgCopy(text, message) {
  const fn = window.copyText;
  if (typeof fn !== 'function') {
    toast('Copying needs the app');
    return false;
  }
  return (await fn(text, message)) === true;
}

function orgRoleWord(role) {
  return role === 'manager' ? 'Manager' : 'Member';
}

function orgBar(fraction, warn) {
  const w = Math.max(0, Math.min(100, fraction * 100));
  const style = 'width:' + w.toFixed(1) + '%' + (warn ? ';background:linear-gradient(90deg,#e08d72,#f0b39f)' : '');
  return html`<div class="obar"><div class="obarfill${warn ? ' warn' : ''}" style="${style}"></div></div>`;
}

function orgAccountPanel() {
  const cur = S.org && S.org.id;
  let orgs = Array.isArray(S.myOrgs) && S.myOrgs.length ? S.myOrgs : null;
  if (!orgs) orgs = [{ org: S.org && S.org.name, nick: S.me, role: S.myRole, orgId: cur, userId: null }];
  const rows = orgs.map(
    (o) =>
      html`<div class="orow" data-key="${'o-' + (o.userId || o.orgId || o.org)}"><span>${o.org || ''} · ${o.nick || ''} · ${orgRoleWord(o.role)}</span><span class="bhsp"></span>${
        o.orgId === cur || !o.userId
          ? html`<span class="badge">current</span>`
          : html`<button class="ghost sm" onclick="switchOrgTo(${raw(idArg(o.userId))})">Switch</button>`
      }</div>`,
  );
  const email = S.myEmail
    ? html`<b>${S.myEmail}</b>`
    : html`<span class="amber">not set</span> <a class="link" onclick="orgAcct('emailGate')">add email</a>`;
  return usagePanel(
    'Your account',
    'One sign-in for everything — your email works at the door and can carry several organisations.',
    html`<div class="oacct"><div class="orow"><span class="micro">Signed in as</span><b>${S.me}</b><a class="link" onclick="orgAcct('changeNickModal')">change username</a></div><div class="orow"><span class="micro">Email</span>${email}</div><div class="micro">Your organisations</div>${rows}<a class="link" onclick="orgAcct('mergeAccountModal')">Have another Orvane account? Link it to this sign-in</a></div>`,
  );
}

// The "Against quota" cell of one member.
function quotaCell(m) {
  const q = Number(m.quota) || 0;
  if (q <= 0) return html`<span class="faint">unlimited</span>`;
  const u = capUsedOf(m);
  const leftFrac = (q - u) / q;
  const near = u >= 0.9 * q;
  return html`${orgBar(leftFrac, leftFrac < 0.1)}<span class="oqtext">฿${fmt(Math.max(0, q - u))} of ฿${fmt(q)} left${
    near ? ' — nearly out, Reset cap refills it' : ''
  }</span>`;
}

function memberRow(m, mgr) {
  const id = raw(idArg(m.id));
  const dis = mgr ? '' : ' disabled';
  const q = Number(m.quota) || 0;
  const quota = mgr
    ? html`<input class="inp qinp" type="number" min="0" id="${'q-' + m.id}" value="${q}"><button class="ghost sm" onclick="setQuota(${id}, document.getElementById('q-'+${id}).value)">Change quota</button>`
    : html`฿${fmt(q)}`;
  const modeLink =
    q > 0
      ? html`<button class="linkbtn" title="How this cap renews" onclick="toggleCapMode(${id})"${raw(dis)}>${
          m.quotaMode === 'monthly' ? 'resets monthly' : 'until reset'
        }</button>`
      : '';
  const actions = [
    m.link && mgr ? html`<button class="ghost sm" onclick="showLink(${id})">Copy invite</button>` : '',
    q > 0 ? html`<button class="ghost sm" title="Full allowance again" onclick="resetCap(${id})"${raw(dis)}>Reset cap</button>` : '',
    m.status !== 'invited' ? html`<button class="ghost sm" onclick="memberResetLink(${id})"${raw(dis)}>Reset password</button>` : '',
    html`<button class="ghost sm" onclick="setRole(${id})"${raw(dis)}>${m.role === 'manager' ? 'Make member' : 'Make manager'}</button>`,
    html`<button class="ghost sm danger" onclick="removeMember(${id})"${raw(dis)}>Remove</button>`,
  ];
  return html`<tr data-key="${'m-' + m.id}"><td><b>${m.nick}</b>${m.nick === S.me ? ' · you' : ''}${
    m.email ? html`<div class="faint">${m.email}</div>` : ''
  }</td><td>${orgRoleWord(m.role)}</td><td>${quota}<div>${modeLink}</div></td><td>฿${(Number(m.spent) || 0).toFixed(2)}</td><td>${quotaCell(m)}</td><td class="${
    m.status === 'invited' ? 'acc' : ''
  }">${m.status}</td><td><div class="oacts">${actions}</div></td></tr>`;
}

function orgMembersPanel(mgr) {
  const rows = orgMembers().map((m) => memberRow(m, mgr));
  return usagePanel(
    'Members',
    "Caps limit what each person can spend from the shared balance — they run until you reset them, or flip one to reset monthly.",
    html`<table class="otable"><thead><tr><th>User</th><th>Role</th><th>Quota</th><th>Total spent</th><th>Against quota<div class="faint">since cap set / reset</div></th><th>Status</th><th>Actions</th></tr></thead><tbody>${rows}</tbody></table>${
      mgr ? '' : html`<p class="faint">Members can't top up, invite, or change quotas — switch the view above to see the manager side.</p>`
    }`,
  );
}

// Distinct ledger users whose entries name the project.
function workedOn(p) {
  const seen = [];
  for (const e of S.ledger || []) {
    if (e && e.user && (e.projectId === p.id || (!e.projectId && e.pname === p.name)) && !seen.includes(e.user)) seen.push(e.user);
  }
  return seen;
}

function projectAssetCount(p) {
  let n = 0;
  for (const k of CATKEYS) n += (p.assets && Array.isArray(p.assets[k]) && p.assets[k].length) || 0;
  return n;
}

function orgProjectsPanel() {
  const rows = S.projects.map((p) => {
    const who = workedOn(p);
    return html`<tr data-key="${'p-' + p.id}"><td><a class="link" onclick="openProject(${raw(idArg(p.id))})">${p.name}</a></td><td>${
      who.length ? who.map((u) => html`<span class="chip">${u}</span>`) : html`<span class="faint">nobody yet</span>`
    }</td><td>${projectAssetCount(p)}</td><td>${(p.renders && p.renders.length) || 0}</td><td>${baht(pUsed(p))}</td></tr>`;
  });
  return usagePanel(
    'Shared projects',
    'Everyone in ' + ((S.org && S.org.name) || '') + ' sees every project. Spend is attributed per person.',
    html`<table class="otable"><thead><tr><th>Project</th><th>Worked on by</th><th>Assets</th><th>Renders</th><th>Spend</th></tr></thead><tbody>${rows}</tbody></table>`,
  );
}

function viewOrg() {
  const mgr = isManager();
  const members = orgMembers();
  const t = S.tokens || { total: 0, used: 0 };
  const l = left();
  const capped = members.filter((m) => Number(m.quota) > 0).length;
  const managers = members.filter((m) => m.role === 'manager').length;
  const pending = members.filter((m) => m.status === 'invited').length;
  const sub = ((S.org && S.org.name) || '') + ' · ' + ((S.org && S.org.plan) || '') + ' plan' + (mgr ? ' · you are a Manager' : ' · you are a Member');
  const actions = [
    html`<button class="ghost" onclick="callOpt('exportReport','organization')">${ic('arrowDown')}Export PDF</button>`,
    html`<button class="primary" onclick="inviteMember()"${raw(mgr ? '' : ' disabled')}>${ic('plus')}New member</button>`,
  ];
  return html`<div class="orgpage">${bigHead('Organisation', sub, actions)}<div class="ufigs">${[
    usageFigure('Spend · this month', baht(t.used), 'provider cost ≈ ' + dollars(providerCost(t.used))),
    usageFigure('Credits left', baht(l), orgBar(l / Math.max(1, t.total), false)),
    usageFigure('Caps set', '฿' + fmt(allocated()), 'across ' + capped + ' of ' + members.length + ' members'),
    usageFigure('Members', String(members.length), managers + ' manager · ' + pending + ' pending'),
  ]}</div>${orgAccountPanel()}${orgMembersPanel(mgr)}${orgProjectsPanel()}${creditsPanel()}${usagePanel(
    'Spend caps',
    "Optional. A cap stops one person draining the organisation's credits.",
    html`<p class="faint">Set each person's cap in the members table above. Leave it at 0 for no cap.</p>`,
  )}</div>`;
}

// The organisation reload of the local preview: nothing to fetch.
async function ovLoadOrg() {
  return S.org;
}

// ---- member operations ----

// Sends one change, then repaints; a refusal shows its message and changes nothing.
async function orgChange(op, id, body, message) {
  try {
    const r = await orgSend(op, id, body);
    renderTokens();
    renderMain();
    if (message) toast(message);
    return r || {};
  } catch (e) {
    toast(errMsg(e));
    return null;
  }
}

function setQuota(id, value) {
  const n = Number(value);
  if (!Number.isFinite(n) || n < 0) {
    toast('Enter a quota of 0 or more');
    return Promise.resolve(null);
  }
  return orgChange('update', id, { capTHB: n }, 'Quota updated');
}

function toggleCapMode(id) {
  const m = memberById(id);
  if (!m) return Promise.resolve(null);
  const mode = m.quotaMode === 'monthly' ? 'manual' : 'monthly';
  return orgChange(
    'update',
    id,
    { capMode: mode },
    mode === 'monthly' ? 'Cap now resets on the 1st of each month' : 'Cap now runs until a manager resets it',
  );
}

function resetCap(id) {
  return orgChange('update', id, { resetCap: true }, 'Cap counter reset — full allowance again');
}

function setRole(id) {
  const m = memberById(id);
  if (!m) return Promise.resolve(null);
  return orgChange('update', id, { role: m.role === 'manager' ? 'member' : 'manager' }, '');
}

function removeMember(id) {
  const m = memberById(id);
  if (!m) return;
  modal(
    html`<h3>Remove ${m.nick}?</h3><p class="s">Their work stays in the shared projects — only access is revoked.</p><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="danger" onclick="doDeleteMember(${raw(idArg(id))})">Remove</button></div>`,
  );
}

async function doDeleteMember(id) {
  try {
    await orgSend('remove', id);
  } catch (e) {
    toast(errMsg(e));
    return;
  }
  closeModal();
  renderTokens();
  renderMain();
  toast('Access revoked');
}

// A read-only field that selects itself on click, with a copy button; the
// dialog closes only when the copy succeeded.
function linkField(id, link) {
  return html`<input class="inp" id="${id}" readonly value="${link}" onclick="this.select()">`;
}

async function copyAndClose(fieldId, message) {
  const el = $(fieldId);
  const ok = await orgCopy(el ? el.value : '', message);
  if (ok) closeModal();
  return ok;
}

async function memberResetLink(id) {
  let r;
  try {
    r = await orgSend('resetLink', id);
  } catch (e) {
    toast(errMsg(e));
    return;
  }
  const nick = r.nick || (memberById(id) || {}).nick || '';
  modal(
    html`<h3>Password reset · ${nick}</h3><p class="s">Send this link to ${nick} however you like — it lets them set a new password once, expires in 7 days, and signs their old sessions out.</p>${linkField(
      'rlLink',
      r.link,
    )}<div class="rowend"><button class="ghost" onclick="closeModal()">Close</button><button class="primary" onclick="copyAndClose('rlLink','Reset link copied')">Copy link</button></div>`,
  );
}

function inviteMember() {
  if (!isManager()) {
    toast('Only managers can invite people');
    return;
  }
  modal(
    html`<h3>New member</h3><p class="s">Give them a username and a quota — you'll get a link to send them.</p><label class="lbl">Username</label><input class="inp" id="ivNick" placeholder="e.g. mali"><label class="lbl">Monthly quota (฿)</label><input class="inp" id="ivQuota" type="number" min="0" value="150"><label class="lbl">Role</label><select class="inp" id="ivRole"><option value="member">Member — generates, spends against quota</option><option value="manager">Manager — can top up, set quotas, invite</option></select><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="createInvite()">Create link</button></div>`,
  );
  focusSoon('ivNick');
}

function inviteDialog(nick, line, link, hint) {
  modal(
    html`<h3>Invite link for ${nick}</h3><p class="s">${line}</p><div class="linkrow">${linkField('ivLink', link)}<button class="primary" onclick="orgCopy(document.getElementById('ivLink').value)">Copy</button></div><p class="faint">${hint}</p><div class="rowend"><button class="ghost" onclick="closeModal();renderMain()">Done</button></div>`,
    'wide',
  );
}

async function createInvite() {
  const nick = (($('ivNick') && $('ivNick').value) || '').trim();
  const role = ($('ivRole') && $('ivRole').value) === 'manager' ? 'manager' : 'member';
  const raw0 = ($('ivQuota') && $('ivQuota').value) || '';
  const capTHB = raw0.trim() === '' ? 0 : Number(raw0);
  let r;
  try {
    r = await orgSend('invite', null, { nick, role, capTHB });
  } catch (e) {
    toast(errMsg(e));
    return;
  }
  renderMain();
  inviteDialog(
    r.nick || nick,
    'Single use · expires in 7 days',
    orgOrigin() + '/join/' + r.inviteToken,
    'They set their own password when they open it — opening the link in any browser works.',
  );
}

function showLink(id) {
  const m = memberById(id);
  if (!m || !m.link) return;
  inviteDialog(
    m.nick,
    orgRoleWord(m.role) + ' · quota ฿' + fmt(m.quota || 0) + ' · single use, expires in 7 days',
    m.link,
    'They set their own password when they open it — the username and quota are already attached.',
  );
}
