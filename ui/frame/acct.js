// The account block (organisation credit bar, personal cap bar, the account
// chip), the account bar that shows it at the bottom of the rail inside a
// project, the in-place bar update renderTokens, the account menu and the
// platform owner's lenses. Money figures come from the money model
// (org/money.js: left, mySpentSat, ovCalcTokens).

// Bar colours: red under 12 %, amber under 28 %, else the accent.
function barColour(pct) {
  if (pct < 12) return 'linear-gradient(90deg, #f0705c, #ff9c8a)';
  if (pct < 28) return 'linear-gradient(90deg, #e0a24f, #f5c98a)';
  return 'linear-gradient(90deg, var(--acc), var(--acc2))';
}
const NOCAP_FILL = 'rgba(255,255,255,.22)';
const clampPct = (v) => Math.max(0, Math.min(100, Number.isFinite(v) ? v : 0));

// Everything the block shows, as text, widths and colours.
function tokenFigures() {
  const total = Number((S.tokens || {}).total) || 0;
  const l = left();
  const tkPct = Math.min(100, (l / Math.max(1, total)) * 100);
  const me = meMember();
  const cap = Number(me.quota) || 0;
  const f = { tkText: ofPair(l, total), tkPct, tkColour: barColour(tkPct), hasCap: cap > 0 };
  if (f.hasCap) {
    const capLeft = Number(quotaLeftOf(me)) || 0;
    f.pkPct = clampPct((capLeft / cap) * 100);
    f.pkText = ofPair(Math.round(capLeft * 100), cap * 100);
    f.pkColour = barColour(f.pkPct);
    f.pkTitle = 'Your personal monthly cap — resets on the 1st';
    f.note = 'personal cap · ' + (me.mode === 'monthly' ? 'resets monthly' : 'until your Manager resets it');
  } else {
    f.pkPct = 100;
    f.pkText = baht(mySpentSat());
    f.pkColour = NOCAP_FILL;
    f.pkTitle = 'You have no personal cap — this is your spend this month';
    f.note = isMaster() ? 'Platform Owner · No personal cap' : 'No personal cap · Spent this month';
  }
  return f;
}

function accOrgLine() {
  return ((S.org && S.org.name) || '') + (isManager() ? ' · Manager' : '');
}

function accBlock() {
  const f = tokenFigures();
  const bar = (id, pct, colour) =>
    html`<div class="tkbar"><i id="${id}" style="width:${pct.toFixed(2)}%;background:${colour}"></i></div>`;
  return html`<div class="accblk"><div class="tkrow" title="Prepaid credits — the whole organisation draws on them"><div class="tkhead"><span class="tklbl">Organisation</span><span id="tkText" class="tktext">${f.tkText}</span></div>${bar(
    'tkFill',
    f.tkPct,
    f.tkColour,
  )}</div><div class="tkrow" id="pkRow" title="${f.pkTitle}"><div class="tkhead"><span class="tklbl">Personal</span><span id="pkText" class="tktext">${f.pkText}</span></div>${bar(
    'pkFill',
    f.pkPct,
    f.pkColour,
  )}<div class="tknote" id="pkNote">${f.note}</div></div><button id="accChip" class="accchip" title="Account, organisation &amp; admin" onclick="toggleAccMenu(event)"><span class="accwho"><b>${S.me}</b><span>${accOrgLine()}</span></span>${ic(
    'chevron',
  )}</button></div>`;
}

function onProjectPage() {
  return !!(S.pid && P() && !S.showOrg && !S.showAdmin && !S.showUsage && !S.showPlatform);
}

// The bar at the bottom of the rail: only inside a project.
function renderAccBar() {
  const bar = $('accBar');
  if (!bar) return;
  if (onProjectPage()) {
    bar.hidden = false;
    bar.innerHTML = String(accBlock());
  } else {
    bar.hidden = true;
    bar.innerHTML = '';
  }
}

// Updates the two bars in place, without a repaint.
function renderTokens() {
  const tt = $('tkText');
  const tf = $('tkFill');
  if (!tt || !tf) return;
  const f = tokenFigures();
  tt.innerHTML = String(f.tkText);
  tf.style.width = f.tkPct.toFixed(2) + '%';
  tf.style.background = f.tkColour;
  const pt = $('pkText');
  const pf = $('pkFill');
  if (pt) pt.innerHTML = String(f.pkText);
  if (pf) {
    pf.style.width = f.pkPct.toFixed(2) + '%';
    pf.style.background = f.pkColour;
  }
  const row = $('pkRow');
  if (row) row.title = f.pkTitle;
  const note = $('pkNote');
  if (note) note.textContent = f.note;
}

// The account menu's entries, in order, for the user and lens.
function accMenuEntries() {
  const out = [];
  if (realMaster() && viewAs() === 'owner') out.push({ label: 'Platform', go: 'platform', icon: 'shield' });
  if (isManager()) {
    out.push({ label: 'Organisation', go: 'org', icon: 'grid' }, { label: 'Usage Log', go: 'usage', icon: 'chart' });
    out.push({ divider: true }, { label: 'Export usage PDF', go: 'pdf', icon: 'arrowDown' }, { divider: true });
  }
  if (realMaster()) {
    out.push({ heading: 'View as' });
    const cur = viewAs();
    for (const [lens, label] of [['owner', 'Platform owner'], ['manager', 'Organisation manager'], ['member', 'Member']]) {
      out.push({ label, lens, on: cur === lens });
    }
    out.push({ divider: true });
  }
  out.push({ label: 'Check for updates', go: 'updates', icon: 'refresh' }, { label: 'Sign out', go: 'signout', icon: 'power' });
  return out;
}

function accMenuMarkup() {
  const lens = viewAs();
  const who = ((S.org && S.org.name) || '') + ' · ' + (isManager() ? 'Manager' : 'Member');
  const lensNote = lens && lens !== 'owner' ? ' · viewing as ' + lens.charAt(0).toUpperCase() + lens.slice(1) : '';
  const head = html`<div class="amhead"><b>${S.me}</b><span>${who}${lensNote}</span></div>`;
  const rows = accMenuEntries().map((e) => {
    if (e.divider) return html`<div class="amdiv"></div>`;
    if (e.heading) return html`<div class="amlabel">${e.heading}</div>`;
    if (e.lens) {
      const mark = e.on ? ic('check') : html`<span class="amsp"></span>`;
      return html`<button class="amitem amlens${e.on ? ' on' : ''}" onclick="setViewAs('${e.lens}')">${mark}<span>${e.label}</span></button>`;
    }
    return html`<button class="amitem" onclick="accGo('${e.go}')">${ic(e.icon)}<span>${e.label}</span></button>`;
  });
  return html`${head}${rows}`;
}

function closeAccMenu() {
  const m = $('accMenu');
  if (m) m.classList.remove('open');
}

function toggleAccMenu(e) {
  if (e && e.stopPropagation) e.stopPropagation();
  const m = $('accMenu');
  if (!m) return;
  if (m.classList.contains('open')) {
    closeAccMenu();
    return;
  }
  m.innerHTML = String(accMenuMarkup());
  const down = !onProjectPage();
  m.classList.toggle('down', down);
  const chip = (e && e.currentTarget && e.currentTarget.id === 'accChip' && e.currentTarget) || $('accChip');
  const r = chip ? chip.getBoundingClientRect() : { top: 0, bottom: 0, left: 0, right: 0 };
  m.style.left = m.style.right = m.style.top = m.style.bottom = '';
  if (down) {
    m.style.top = Math.round(r.bottom + 6) + 'px';
    m.style.right = Math.max(8, Math.round(window.innerWidth - r.right)) + 'px';
  } else {
    m.style.bottom = Math.max(8, Math.round(window.innerHeight - r.top + 6)) + 'px';
    m.style.left = Math.max(8, Math.round(r.left)) + 'px';
  }
  m.classList.add('open');
}

function accGo(what) {
  closeAccMenu();
  if (what === 'platform') openPlatform();
  else if (what === 'org') openOrg();
  else if (what === 'usage') openUsage();
  else if (what === 'pdf') callOpt('exportReport', 'usage');
  else if (what === 'updates') callOpt('ovUpdCheck', true);
  else if (what === 'signout') callOpt('logout');
}

// The platform owner's lens: what the interface shows, never what the server allows.
function setViewAs(lens) {
  if (!realMaster() || !LENSES.includes(lens)) return;
  S.viewAs = lens;
  closeAccMenu();
  goDash();
  renderHeader();
  renderAccBar();
  renderTokens();
  toast(lens === 'owner' ? 'Back to your own view' : 'Viewing Orvane as a ' + lens + ' sees it');
}
