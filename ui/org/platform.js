// The platform owner's console: every organisation and user with credits and
// spend, server storage, the provider keys, the tester wait-list, the
// organisation invites, grants, and users' e-mail and reset links. Every change
// goes through platformSend, which works on the held records here (the local
// preview) and which the bridge replaces with the service call; each change
// then reopens the console (openPlatform) to refresh the page.

// Where each provider issues keys, for the hint under its field.
const KEY_SOURCES = {
  gemini: "Google Gemini's developer console",
  openai: "OpenAI's API key settings",
  seedance: "the BytePlus Ark console",
};

// A key text as the console shows it: never more than the first and last four characters.
function mask(text) {
  const s = String(text === null || text === undefined ? '' : text);
  if (s.length < 9) return '••••';
  return s.slice(0, 4) + '••••' + s.slice(-4);
}

// A platform organisation from an overview row.
function platformOrg(row) {
  const r = row || {};
  return {
    id: String(r.id || ''),
    name: String(r.name || ''),
    plan: String(r.plan || ''),
    creditsTHB: Number(r.balanceTHB) || 0,
    spentTHB: Number(r.spentTHB) || 0,
    self: r.self === true,
    users: (Array.isArray(r.users) ? r.users : []).map((u) => ({
      id: u && u.id ? String(u.id) : '',
      nick: String((u && u.nick) || ''),
      role: u && u.role === 'manager' ? 'manager' : 'member',
      status: u && u.status === 'invited' ? 'invited' : 'active',
      email: u && u.email ? String(u.email) : null,
      spentTHB: Number(u && u.spentTHB) || 0,
      capTHB: Number(u && u.capTHB) || 0,
    })),
  };
}

// The local form of the console's data: the signed-in organisation alone,
// from the held records. The bridge loads the service's overview instead.
async function ovLoadPlatform() {
  const members = orgMembers();
  S.platformOrgs = [
    platformOrg({
      id: (S.org && S.org.id) || 'local',
      name: S.org && S.org.name,
      plan: S.org && S.org.plan,
      balanceTHB: Number(S.balanceTHB) || 0,
      spentTHB: Number(S.spentTHB) || 0,
      self: true,
      users: members.map((m) => ({ id: m.id, nick: m.nick, role: m.role, status: m.status, email: m.email, spentTHB: m.spent, capTHB: m.quota })),
    }),
  ];
  S.platformDisk = null;
  return S.platformOrgs;
}

// The local form of a console change: applies it to the held records. The
// bridge sends it to the service. Failures throw with the message to show.
async function platformSend(op, id, body) {
  const b = body || {};
  if (op === 'setKey') S.org.keys = Object.assign({}, S.org.keys, { [id]: mask(b.key) });
  else if (op === 'clearKey') S.org.keys = Object.assign({}, S.org.keys, { [id]: '' });
  else if (op === 'grant') {
    const o = S.platformOrgs.find((x) => x.id === id);
    if (o) o.creditsTHB += Number(b.thb) || 0;
  } else if (op === 'newInvite') {
    const token = 'local' + uid();
    S.orgInvites.unshift({ token, link: orgOrigin() + '/neworg/' + token, note: '', created: new Date().toISOString(), used: false, orgName: '' });
    return { token };
  } else if (op === 'revokeInvite') S.orgInvites = S.orgInvites.filter((x) => x.token !== id);
  else if (op === 'applicant') {
    // the row changes locally after the call (setApplicant)
  } else if (op === 'email') {
    for (const o of S.platformOrgs) for (const u of o.users) if (u.id === id) u.email = b.email;
  } else if (op === 'resetLink') {
    throw new Error('Reset links need the server');
  } else throw new Error('Unknown change');
  return {};
}

// ---- the page ----

function platformFigure(label, value, under, extra) {
  return html`<div class="ufig"><div class="micro">${label}</div><div class="ufval">${value}</div>${extra || ''}<div class="ufsub">${under}</div></div>`;
}

// Used share of the disk, as a fraction; the bar is red above 85 % and amber above 70 %.
function diskState(disk) {
  const total = Number(disk.totalGB) || 0;
  const free = Number(disk.freeGB) || 0;
  const used = (total - free) / Math.max(1, total);
  return { used, level: used > 0.85 ? 'red' : used > 0.7 ? 'amber' : 'ok' };
}

function platformBar(fraction, level) {
  const w = Math.max(0, Math.min(100, fraction * 100));
  return html`<div class="pfbar"><i class="${level}" style="width:${w.toFixed(1)}%"></i></div>`;
}

function serverHost() {
  try {
    return new URL(orgOrigin()).host;
  } catch (e) {
    return '';
  }
}

function platformFigures(orgs) {
  const users = orgs.reduce((n, o) => n + o.users.length, 0);
  const credits = orgs.reduce((n, o) => n + o.creditsTHB, 0);
  const spent = orgs.reduce((n, o) => n + o.spentTHB, 0);
  // The owner's own organisation is charged at cost and earns no margin.
  const charged = orgs.filter((o) => !o.self).reduce((n, o) => n + o.spentTHB, 0);
  const figs = [
    platformFigure('Organisations', String(orgs.length), users + ' users across the platform'),
    platformFigure('Credits outstanding', '฿' + fmt(credits), 'prepaid, not yet spent'),
    platformFigure('Generated to date', '฿' + fmt(spent), 'charged to organisations'),
    platformFigure('Platform margin', '฿' + fmt(Math.round(charged * (1 - 1 / MARKUP))), '10% over provider cost'),
    platformFigure('Your organisation', baht(left()), 'credits · generates at provider cost — grant more below'),
  ];
  const disk = S.platformDisk;
  if (disk && typeof disk === 'object') {
    const st = diskState(disk);
    const media = disk.mediaGB !== undefined && disk.mediaGB !== null ? 'media library ' + (Number(disk.mediaGB) || 0).toFixed(1) + ' GB · ' : '';
    figs.push(
      platformFigure(
        'Server storage',
        (Number(disk.freeGB) || 0).toFixed(1) + ' GB free of ' + Math.round(Number(disk.totalGB) || 0) + ' GB',
        media + (st.level === 'red' ? 'running low — prune old renders or upgrade the disk' : 'healthy'),
        platformBar(st.used, st.level),
      ),
    );
  }
  return html`<div class="ufigs pfigs">${figs}</div>`;
}

function panelKeys() {
  const keys = (S.org && S.org.keys) || {};
  const rows = PROVIDERS.map((p) => {
    const held = typeof keys[p.key] === 'string' ? keys[p.key] : '';
    const on = held !== '';
    return html`<div class="pkey" data-key="pk-${p.key}"><div class="pkrow"><i class="pdot${on ? ' on' : ''}"></i><b>${p.name}</b><span class="dim2">${p.what}</span><span class="bhsp"></span><span class="${
      on ? 'pkon' : 'dim2'
    }">${on ? 'connected · ' + mask(held) : 'not connected'}</span></div><div class="pkrow"><input class="inp" type="password" autocomplete="off" id="key-${p.key}" placeholder="${
      on ? 'Replace key…' : 'Paste your ' + p.name + ' key'
    }"><button class="primary" onclick="saveKey(${idArg(p.key)})">${on ? 'Replace' : 'Connect'}</button>${
      on ? html`<button class="ghost" onclick="clearKey(${idArg(p.key)})">Remove</button>` : ''
    }</div><div class="faint">Get one at ${KEY_SOURCES[p.key] || ''}</div></div>`;
  });
  return usagePanel(
    'Model keys',
    'Only you, the platform owner, connect provider keys. Every organisation generates through them and pays with prepaid credits.',
    rows,
  );
}

function panelApplicants() {
  const host = serverHost();
  const list = Array.isArray(S.applicants) ? S.applicants : [];
  let body;
  if (list.length) {
    const rows = list.map((a) => {
      const invited = a.status === 'invited';
      return html`<tr data-key="ap-${a.id}"><td class="dim2">${String(a.created_at || '').slice(0, 10)}</td><td><b>${a.name}</b></td><td>${a.email}${
        a.phone ? html`<div class="dim2">${a.phone}</div>` : ''
      }</td><td>${a.company}</td><td>${a.ctype}</td><td><div class="pintent">${a.intention}</div></td><td><span class="chip${invited ? ' acc' : ''}">${
        invited ? 'invited' : 'waiting'
      }</span></td><td>${
        invited
          ? html`<button class="ghost sm" onclick="setApplicant(${idArg(a.id)},'waiting')">Back to queue</button>`
          : html`<button class="ghost sm" onclick="setApplicant(${idArg(a.id)},'invited')">Mark invited</button>`
      }</td></tr>`;
    });
    body = html`<div class="ltable"><table><thead><tr><th>Applied</th><th>Name</th><th>Email</th><th>Company</th><th>Type</th><th>Intention</th><th>Status</th><th></th></tr></thead><tbody>${rows}</tbody></table></div>`;
  } else {
    body = html`<p class="uempty">No applications yet — share ${host}/apply</p>`;
  }
  return usagePanel(
    'Tester wait-list',
    'People who applied at ' + host + "/apply — waiting for the next testing batch. Mark a row Invited once you've sent them an organisation invite.",
    body,
  );
}

function panelInvites() {
  const list = Array.isArray(S.orgInvites) ? S.orgInvites : [];
  const parts = [html`<div class="pact"><button class="primary" onclick="newOrgInvite()">Create invite link</button></div>`];
  if (list.length) {
    const rows = list.map(
      (v) =>
        html`<tr data-key="oi-${v.token}"><td><span class="plink">${v.link}</span></td><td>${v.note || '—'}</td><td class="dim2">${String(v.created || '').slice(0, 10)}</td><td>${
          v.used ? html`<span class="chip">used${v.orgName ? ' · ' + v.orgName : ''}</span>` : html`<span class="chip acc">pending</span>`
        }</td><td>${
          v.used
            ? ''
            : html`<button class="ghost sm" onclick="copyOrgInvite(${idArg(v.token)})">Copy link</button><button class="ghost sm danger" onclick="revokeOrgInvite(${idArg(
                v.token,
              )})">Revoke</button>`
        }</td></tr>`,
    );
    parts.push(
      html`<div class="ltable"><table><thead><tr><th>Link</th><th>Note</th><th>Created</th><th>Status</th><th></th></tr></thead><tbody>${rows}</tbody></table></div>`,
    );
  } else {
    parts.push(html`<p class="uempty">No invites yet — create one to bring an organisation onto the platform.</p>`);
  }
  return usagePanel(
    'Organisation invites',
    'Send one link to a new studio — opening it creates their organisation and its manager account. Each link works once.',
    parts,
  );
}

function panelOrgs(orgs) {
  const rows = orgs.map((o) => {
    const health = o.creditsTHB / Math.max(1, o.creditsTHB + o.spentTHB);
    const low = health * 100 < 20;
    return html`<tr data-key="po-${o.id}"><td><b>${o.name}</b>${o.self ? html`<span class="dim2"> · yours</span>` : ''}</td><td>${o.plan}</td><td>${o.users.length}</td><td>฿${fmt(
      o.creditsTHB,
    )}</td><td>฿${fmt(o.spentTHB)}</td><td class="phealth">${platformBar(health, low ? 'red' : 'ok')}<span class="${low ? 'pred' : 'dim2'}">${
      low ? 'running low' : 'healthy'
    }</span></td><td><button class="ghost sm" onclick="grantCredits(${idArg(o.id)})">Grant credits</button></td></tr>`;
  });
  return usagePanel(
    'Organisations',
    'Each prepays credits and generates through your platform keys.',
    html`<div class="ltable"><table><thead><tr><th>Organisation</th><th>Plan</th><th>Members</th><th>Credits</th><th>Spent</th><th>Credit health</th><th></th></tr></thead><tbody>${rows}</tbody></table></div>`,
  );
}

function panelUsers(orgs) {
  const rows = [];
  for (const o of orgs) {
    for (const u of o.users) {
      const actions = u.id
        ? html`<button class="ghost sm" data-nick="${u.nick}" data-email="${u.email || ''}" onclick="masterUserEmail(${idArg(
            u.id,
          )}, this.dataset.nick, this.dataset.email)">Change email</button>${
            u.status === 'invited' ? '' : html`<button class="ghost sm" onclick="masterUserReset(${idArg(u.id)})">Reset password</button>`
          }`
        : '';
      rows.push(
        html`<tr data-key="pu-${o.id}-${u.id || u.nick}"><td><b>${u.nick}</b></td><td>${u.email ? u.email : html`<span class="amber">not set</span>`}</td><td>${o.name}</td><td>${
          u.role === 'manager' ? 'Manager' : 'Member'
        }</td><td><span class="chip${u.status === 'invited' ? '' : ' acc'}">${u.status === 'invited' ? 'invited' : 'active'}</span></td><td>${
          u.capTHB > 0 ? '฿' + fmt(u.capTHB) : '—'
        }</td><td>฿${fmt(u.spentTHB)}</td><td class="pacts">${actions}</td></tr>`,
      );
    }
  }
  return usagePanel(
    'All users',
    'Everyone on the platform, by organisation.',
    html`<div class="ltable"><table><thead><tr><th>User</th><th>Email</th><th>Organisation</th><th>Role</th><th>Status</th><th>Cap</th><th>Spent this month</th><th></th></tr></thead><tbody>${rows}</tbody></table></div>`,
  );
}

function viewPlatform() {
  const orgs = Array.isArray(S.platformOrgs) ? S.platformOrgs : [];
  const head = bigHead('Platform', 'Every organisation and user on your Orvane — visible only to you', [
    html`<button class="ghost" onclick="callOpt('exportReport','platform')">${ic('arrowDown')}Export PDF</button>`,
  ]);
  return html`<div class="usage platform">${[
    head,
    platformFigures(orgs),
    panelKeys(),
    panelApplicants(),
    panelInvites(),
    panelOrgs(orgs),
    panelUsers(orgs),
  ]}</div>`;
}

// ---- actions ----

async function platformDo(op, id, body, done) {
  try {
    const r = await platformSend(op, id, body);
    if (done) await done(r);
    return r;
  } catch (e) {
    toast(errMsg(e));
    return null;
  }
}

async function saveKey(provider) {
  const el = $('key-' + provider);
  const key = el ? el.value.trim() : '';
  if (key.length < 8) {
    toast('That does not look like a key');
    return;
  }
  const sending = platformSend('setKey', provider, { key });
  if (el) el.value = '';
  try {
    await sending;
    await callOpt('ovLoadOrg');
  } catch (e) {
    toast(errMsg(e));
    return;
  }
  renderMain();
  toast('Connected');
}

async function clearKey(provider) {
  await platformDo('clearKey', provider, null, async () => {
    await callOpt('ovLoadOrg');
    renderMain();
    toast('Key removed');
  });
}

function grantCredits(orgId) {
  const o = (S.platformOrgs || []).find((x) => x.id === orgId);
  if (!o) return;
  modal(
    html`<h3>Grant credits · ${o.name}</h3><p class="s">Adds credits without an invoice — for goodwill, refunds or testing.</p><label class="lbl">Amount (฿)</label><input class="inp" id="grAmt" type="number" min="0" value="500"><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="doGrant(${idArg(
      orgId,
    )})">Grant</button></div>`,
  );
  focusSoon('grAmt');
}

// The dialog closes only once the grant went through.
async function doGrant(orgId) {
  const el = $('grAmt');
  const amount = Number(el && el.value) || 0;
  const r = await platformDo('grant', orgId, { thb: amount });
  if (!r) return;
  closeModal();
  await openPlatform();
  try {
    await callOpt('ovReloadMe');
  } catch (e) {
    // the account bar keeps its figures until the next reload
  }
  ovCalcTokens();
  renderTokens();
  toast('฿' + amount.toLocaleString('en-US') + ' granted');
}

async function newOrgInvite() {
  const r = await platformDo('newInvite', null, { note: '' });
  if (!r) return;
  await openPlatform();
  const list = S.orgInvites || [];
  const inv = list.find((v) => v.token === r.token) || list.find((v) => !v.used);
  if (inv) await copyOrgInvite(inv.token);
}

function showOrgInvite(token) {
  const inv = (S.orgInvites || []).find((v) => v.token === token);
  if (!inv) return;
  modal(
    html`<h3>Organisation invite</h3><p class="s">Send this link to the new studio — opening it in any browser creates their organisation and its Manager account. It works exactly once.</p><div class="linkrow">${linkField(
      'oiLink',
      inv.link,
    )}<button class="primary" onclick="orgCopy(document.getElementById('oiLink').value,'Invite link copied — send it to the new organisation')">Copy</button></div><div class="rowend"><button class="ghost" onclick="closeModal()">Done</button></div>`,
    'wide',
  );
}

async function copyOrgInvite(token) {
  const inv = (S.orgInvites || []).find((v) => v.token === token);
  if (!inv) return false;
  showOrgInvite(token);
  return orgCopy(inv.link, 'Invite link copied — send it to the new organisation');
}

async function revokeOrgInvite(token) {
  await platformDo('revokeInvite', token, null, async () => {
    await openPlatform();
    toast('Invite revoked');
  });
}

async function setApplicant(id, status) {
  await platformDo('applicant', id, { status }, () => {
    const a = (S.applicants || []).find((x) => x.id === id);
    if (a) a.status = status;
    renderMain();
  });
}

function masterUserEmail(id, nick, email) {
  modal(
    html`<h3>Change email · ${nick || ''}</h3><label class="lbl">New email</label><input class="inp" id="muEmail" type="email" value="${email || ''}"><p class="err" id="muErr"></p><div class="rowend"><button class="ghost" onclick="closeModal()">Cancel</button><button class="primary" onclick="doMasterUserEmail(${idArg(
      id,
    )})">Save</button></div>`,
  );
  focusSoon('muEmail');
}

async function doMasterUserEmail(id) {
  const el = $('muEmail');
  const email = el ? el.value.trim() : '';
  try {
    await platformSend('email', id, { email });
  } catch (e) {
    const line = $('muErr');
    if (line) line.textContent = errMsg(e);
    return;
  }
  closeModal();
  toast('Email updated');
  await openPlatform();
}

async function masterUserReset(id) {
  const r = await platformDo('resetLink', id);
  if (!r) return;
  modal(
    html`<h3>Password reset · ${r.nick || ''}</h3><p class="s">One-time reset link — send it to them, it expires in 7 days.</p><textarea class="inp" id="muLink" rows="3" readonly onclick="this.select()">${
      r.link || ''
    }</textarea><div class="rowend"><button class="ghost" onclick="closeModal()">Close</button><button class="primary" onclick="copyAndClose('muLink','Reset link copied')">Copy link</button></div>`,
  );
}
