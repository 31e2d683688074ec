// Start-up of the bridge on the document's ready event: install the
// replacements and the hook table, restore the origin and the token, pre-fill
// the sign-in field, check the server's health, and with a stored token enter
// the application. A stored token is forgotten only when the service rejects
// it (401/403); while the service cannot be reached it is kept and entering is
// retried once the service answers.

let retryTimer = null;

function installBridge() {
  Object.assign(window, REPLACE);
  window.HOOKS = Object.assign(window.HOOKS || {}, HOOK_TABLE);
  S.tokens = { total: 0, used: 0 };
}

function prefillLogin() {
  const f = document.getElementById('liUser');
  if (!f || f.value) return;
  const last = storageGet('localStorage', 'ov_last_user');
  if (last) f.value = last;
}

function cannotReach() {
  const err = document.getElementById('liErr');
  if (err) {
    err.textContent =
      'Cannot reach the server at ' + API.base + ' — start it with make run, or build/bin/orvane-server --demo.';
  }
}

// GET /api/health directly: no token, no time limit. Answers the parsed
// health record, or null when the request or the parse failed.
async function ovHealth() {
  let h;
  try {
    const res = await fetch(API.base + '/api/health');
    h = JSON.parse(await res.text());
  } catch (e) {
    cannotReach();
    return null;
  }
  if (h && h.fresh === true) {
    const b = document.getElementById('btnFirstRun');
    if (b) b.hidden = false;
  }
  if (h && h.stub === true) {
    const wt = document.getElementById('wtitle');
    if (wt && !wt.querySelector('.rehearsal')) {
      const note = document.createElement('span');
      note.className = 'rehearsal';
      note.textContent = 'rehearsal mode — no real generations';
      wt.appendChild(note);
    }
  }
  return h || {};
}

// Enters the application with the stored token (window.ovEnterApp, from the
// sign-in area). Answers true when the application was entered.
async function ovResumeSession() {
  if (!API.token) return false;
  try {
    await window.ovEnterApp();
    return true;
  } catch (e) {
    if (e && (e.status === 401 || e.status === 403)) {
      await API.setToken(null);
    } else if (e && e.transport) {
      retryWhenUp();
    } else {
      const err = document.getElementById('liErr');
      if (err) err.textContent = errText(e);
    }
    return false;
  }
}

// Polls the health check while the service is unreachable, then enters.
function retryWhenUp() {
  if (retryTimer) return;
  retryTimer = setTimeout(async () => {
    retryTimer = null;
    let up = false;
    try {
      const res = await fetch(API.base + '/api/health');
      up = !!res;
    } catch (e) {
      up = false;
    }
    if (!up) {
      retryWhenUp();
      return;
    }
    document.body.classList.remove('netdown');
    const err = document.getElementById('liErr');
    if (err) err.textContent = '';
    ovResumeSession();
  }, OV_WAIT.bootRetry);
}

async function ovBridgeStart() {
  installBridge();
  const token = await API.boot();
  prefillLogin();
  ovUpdSchedule();
  const health = ovHealth();
  if (token) await ovResumeSession();
  await health;
}
window.ovBridgeStart = ovBridgeStart;

// The start's promise stays on the window (window.ovBridgeReady) so that
// later areas and tests can wait for it.
document.addEventListener('DOMContentLoaded', () => {
  window.ovBridgeReady = ovBridgeStart();
});
