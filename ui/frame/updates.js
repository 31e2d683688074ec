// App updates as the window shows them: the pending-update indicator, the two
// update dialogs and the install screen. The check itself is the bridge's
// (ovUpdCheck replaces the local form below); without the bridge a user check
// only says where update checks run.

function ovUpdCheck() {
  toast('Update checks run in ' + platformWord('app'));
  return false;
}

// A version's parts as numbers: each part read from its leading digits (0 when
// it has none).
function ovVerParts(v) {
  return String(v === null || v === undefined ? '' : v)
    .split('.')
    .map((p) => (/^\d/.test(p) ? parseInt(p, 10) : 0));
}

// Compares two versions part by part; a missing part counts 0, so "1.2"
// equals "1.2.0" and "0.1" is newer than "0.0.170". Answers -1, 0 or 1.
function ovVerCmp(a, b) {
  const x = ovVerParts(a);
  const y = ovVerParts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const p = x[i] || 0;
    const q = y[i] || 0;
    if (p !== q) return p < q ? -1 : 1;
  }
  return 0;
}

// The amber "Update x.y.z" pill, present only while an update is pending.
function ovUpdIndicator() {
  const u = window._ovUpd;
  let b = document.getElementById('ovUpdInd');
  if (!u) {
    if (b) b.remove();
    return;
  }
  if (!b) {
    b = document.createElement('button');
    b.id = 'ovUpdInd';
    b.type = 'button';
    b.onclick = () => ovUpdDialog();
    document.body.appendChild(b);
  }
  b.innerHTML = String(html`<span class="dot"></span>Update ${u.latest}`);
}

// The update dialog: one-click install when the host offers it, else the
// download page.
function ovUpdDialog() {
  const u = window._ovUpd;
  if (!u) return;
  if (u.up) {
    const current = u.up.currentVersion || u.up.current_version || 'an older build';
    modal(
      html`<h3>Update available</h3><p class="s">Orvane ${u.up.version} is ready — you're on ${current}. The download takes a moment and the app restarts itself when it finishes.</p><div class="rowend"><button onclick="closeModal()">Later</button><button class="primary" onclick="ovUpdateGo()">Download &amp; install</button></div>`,
    );
    return;
  }
  const pkg = platformWord('updPackage');
  const how = u.err
    ? html`The in-app installer hit a problem (<i>${String(u.err).slice(0, 160)}</i>), so grab the fresh ${pkg} instead.`
    : html`Download the fresh ${pkg} and ${platformWord('updInstall')}.`;
  modal(
    html`<h3>Update available</h3><p class="s">Orvane ${u.latest} is out — you're on ${APP_VERSION}. ${how}</p><div class="rowend"><button onclick="closeModal()">Later</button><button class="primary" onclick="ovUpdDmg()">Download Orvane</button></div>`,
  );
}

// The install screen over the whole window.
function ovUpdScreen(version) {
  let g = document.getElementById('upgate');
  if (g) g.remove();
  g = document.createElement('div');
  g.id = 'upgate';
  g.innerHTML = String(
    html`<div class="upCol"><h2>Updating Orvane</h2><p>Downloading version ${version} — the app restarts itself when it finishes.</p><div class="uptrack"><div id="upbar" style="width:0%"></div></div><p id="upnote">Downloading…</p></div>`,
  );
  document.body.appendChild(g);
  return g;
}

function ovUpdBar(percent) {
  const bar = document.getElementById('upbar');
  if (bar) bar.style.width = percent + '%';
}

function ovUpdNote(text) {
  const note = document.getElementById('upnote');
  if (note) note.textContent = text;
}
