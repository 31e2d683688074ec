// The live events stream: GET /api/events read as a stream of UTF-8 text,
// cut into messages at "\n\n"; the first "data: " line of a message is one
// JSON notice. Storyboard notices go to the storyboard, credit notices reload
// the signed-in user, project notices reload what they name after a short
// pause (OV_WAIT.evSettle, 700 ms) that gathers a burst into one reload per
// project. The stream reconnects OV_WAIT.evRetry (4 s) after every end or
// failure, silently, until its cancel handle (window._evAbort) is used.

// The notice of one message, or null (no "data: " line, or not JSON).
function evNotice(message) {
  for (const raw of message.split('\n')) {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    if (!line.startsWith('data: ')) continue;
    try {
      return JSON.parse(line.slice(6));
    } catch (e) {
      return null;
    }
  }
  return null;
}

// Hands every complete message of the buffer to `handle`; answers the rest.
function evCut(buffer, handle) {
  let buf = buffer;
  let at;
  while ((at = buf.indexOf('\n\n')) >= 0) {
    const msg = buf.slice(0, at);
    buf = buf.slice(at + 2);
    const n = evNotice(msg);
    if (n === null) continue;
    try {
      handle(n);
    } catch (e) {
      /* a failing handler never stops the reading */
    }
  }
  return buf;
}
window.ovEvCut = evCut;

// Project notices gathered while the settle timer runs.
const evPending = new Set();
let evTimer = null;

function evProject(projectId) {
  const id = String(projectId);
  evPending.add(id);
  callOpt('ovSyncSchedule', id);
  if (evTimer) return;
  evTimer = setTimeout(evSettled, OV_WAIT.evSettle);
}

// The open project is reloaded when it was named; the list once for the rest.
async function evSettled() {
  evTimer = null;
  const ids = [...evPending];
  evPending.clear();
  const open = S.pid ? String(S.pid) : null;
  if (open && ids.includes(open)) {
    try {
      const p = await window.ovReloadProject(open, { fromEvent: true });
      ovWatchProject(p);
      if (String(S.pid) === open) {
        renderMain();
        renderHeader();
      }
    } catch (e) {
      /* caught up by the next notice or the Refresh button */
    }
  }
  if (ids.some((id) => id !== open)) {
    try {
      await window.ovLoadProjects();
      if (!S.pid) renderMain();
    } catch (e) {
      /* as above */
    }
  }
}

async function evCredits() {
  try {
    await window.ovReloadMe();
    ovCalcTokens();
    renderTokens();
    renderAccBar();
    callOpt('renderCredits');
    if (S.showOrg) {
      await callOpt('ovLoadBilling');
      renderMain();
    }
  } catch (e) {
    /* silent: the next notice or reload catches up */
  }
}

function evDispatch(n) {
  if (!n || typeof n !== 'object') return;
  if (n.type === 'sb') callOpt('sbRemoteRefresh', n);
  else if (n.type === 'credits') evCredits();
  else if (n.projectId !== undefined && n.projectId !== null && n.projectId !== '') evProject(n.projectId);
}
window.ovEvDispatch = evDispatch;

// One connection: read until the body ends. Throws when the stream cannot be had.
async function evAttempt(signal) {
  if (!API.token) throw new Error('events unavailable');
  const res = await fetch(API.base + '/api/events', {
    headers: { authorization: 'Bearer ' + API.token },
    signal,
    cache: 'no-store',
  });
  if (res.status < 200 || res.status > 299 || !res.body) throw new Error('events unavailable');
  const reader = res.body.getReader();
  const dec = new TextDecoder('utf-8');
  let buf = '';
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    buf = evCut(buf + dec.decode(value, { stream: true }), evDispatch);
  }
  evCut(buf + dec.decode(), evDispatch);
}

function evWait(ms, signal) {
  return new Promise((resolve) => {
    if (signal.aborted) return resolve();
    const t = setTimeout(resolve, ms);
    signal.addEventListener(
      'abort',
      () => {
        clearTimeout(t);
        resolve();
      },
      { once: true },
    );
    return undefined;
  });
}

async function evLoop(ctl) {
  while (!ctl.signal.aborted) {
    try {
      await evAttempt(ctl.signal);
    } catch (e) {
      /* silent: try again shortly */
    }
    if (ctl.signal.aborted) break;
    await evWait(OV_WAIT.evRetry, ctl.signal);
  }
}

// Opens the stream, ending any earlier one for good.
function ovEventsOpen() {
  if (window._evAbort) window._evAbort.abort();
  const ctl = new AbortController();
  window._evAbort = ctl;
  evLoop(ctl);
  return ctl;
}
window.ovEventsOpen = ovEventsOpen;
