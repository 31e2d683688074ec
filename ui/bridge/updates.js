// Update checks and the one-click install. A check asks the service for the
// newest interface version and the native host for a signed build; either
// one makes an update pending (window._ovUpd), with the indicator and, for a
// user's check, the dialog. Checks run once after start, every 4 hours, and
// when the window is shown again after more than 4 hours.

REPLACE.ovUpdCheck = async function ovUpdCheck(interactive) {
  let latest = null;
  try {
    const res = await fetch(API.base + '/api/appver');
    if (res.ok) {
      const body = parseAnswer(await res.text());
      if (body && typeof body.latest === 'string' && body.latest) latest = body.latest;
    }
  } catch (e) {
    latest = null;
  }
  let up = null;
  let err = null;
  if (hasHost()) {
    try {
      up = await hostCall('update_check');
    } catch (e) {
      err = (e && e.message) || (e ? String(e) : '') || 'unknown error';
      console.log('[update] check failed:', e);
    }
  } else {
    err = 'updates install from ' + platformWord('app');
  }
  if (!window.document) return false; // the window closed meanwhile
  const oneClick = !!(up && up.available !== false && up.rid);
  const download = !!latest && ovVerCmp(latest, APP_VERSION) > 0;
  if (oneClick || download) {
    window._ovUpd = { up: oneClick ? up : null, latest: oneClick ? up.version : latest, err };
    console.log('[update]', window._ovUpd.latest, 'is available', oneClick ? '(one-click)' : '(dmg fallback)');
    ovUpdIndicator();
    if (interactive) ovUpdDialog();
    return true;
  }
  window._ovUpd = null;
  ovUpdIndicator();
  if (interactive) toast(err && !latest ? 'Could not check — ' + err : 'You are on the newest version — ' + APP_VERSION);
  return false;
};

// "Download Orvane": the download page in the browser.
function ovUpdDmg() {
  closeModal();
  openDownload();
}
window.ovUpdDmg = ovUpdDmg;

// "Download & install": the install screen while the host downloads, checks
// and installs the build; then pending saves are flushed and the host
// restarts into the new build. A failure shows on the screen for 4 seconds
// and the app goes on with this version.
async function ovUpdateGo() {
  const u = window._ovUpd;
  if (!u || !u.up || !hasHost()) return;
  closeModal();
  const screen = ovUpdScreen(u.up.version);
  let total = 0;
  let received = 0;
  const stop = window.ovHost.listen('update', (m) => {
    const p = (m && m.payload) || {};
    const d = p.data || {};
    if (p.event === 'Started') {
      total = Number(d.contentLength) || 0;
    } else if (p.event === 'Progress') {
      received += Number(d.chunkLength) || 0;
      if (total > 0) ovUpdBar(Math.min(100, Math.floor((received * 100) / total)));
    } else if (p.event === 'Finished') {
      ovUpdNote('Installing…');
      ovUpdBar(100);
    }
  });
  try {
    await hostCall('update_install', { rid: u.up.rid });
    ovUpdNote('Restarting…');
    try {
      await callOpt('ovFlushAll');
    } catch (e) {
      console.log('[update] saving before the restart failed:', e);
    }
    await window.ovHost.restart();
  } catch (e) {
    ovUpdNote('Update failed: ' + ((e && e.message) || e) + ' — continuing with this version');
    setTimeout(() => screen.remove(), OV_WAIT.updFail);
  } finally {
    if (typeof stop === 'function') stop();
  }
}
window.ovUpdateGo = ovUpdateGo;

// The checks' schedule, started once the bridge knows its server origin. The
// first check opens the dialog by itself when a one-click update is found.
function ovUpdSchedule() {
  window._ovUpdT = Date.now();
  window.ovUpdCheck(false).then((found) => {
    if (found && window._ovUpd && window._ovUpd.up && window.document && document.getElementById('modalHost')) ovUpdDialog();
  });
  setInterval(() => window.ovUpdCheck(false), OV_WAIT.updEvery);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState !== 'visible') return;
    if (Date.now() - window._ovUpdT <= OV_WAIT.updEvery) return;
    window._ovUpdT = Date.now();
    window.ovUpdCheck(false);
  });
}
