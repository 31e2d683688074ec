// Video reference clearance: the video model refuses references that appear
// to show real people unless the picture is registered as a synthetic face.
// A video request the provider refuses comes back with a real-person report;
// the reference is then cleared (asking the person whether the face is
// AI-generated when the service needs to know) and the shot sent again. The
// eligibility of attached references is watched while a registration runs,
// and the video strip marks references being checked or cleared.
// `eligAsk` and `synSend` are the service calls: here they answer from the
// local record; the bridge replaces them.

const ELIG_TRIES = 40; // a clear-then-retry gives up after this many answers
const ELIG_BLOCKED = 'famous faces cannot be registered';

// The question's asset while it is open, the asset whose shot waits for the
// answer, and whether a clear-then-retry runs (one at a time).
const CLR = { asked: null, retryFor: null, looping: false, watching: new Set() };

const eligWait = () => new Promise((r) => setTimeout(r, OV_WAIT.eligEvery));
const eligName = (it, p) => (it && (it.name || itemLabel(it, p))) || 'Reference';

function eligAsk(assetId) {
  const it = findAsset(assetId);
  return Promise.resolve({ status: it && it.bp === 'active' ? 'active' : 'ok' });
}

function synSend(assetId, yes) {
  const it = findAsset(assetId);
  if (it && yes) it.bp = 'active';
  return Promise.resolve({});
}

// The video references of an asset.
function videoRefsOf(assetId) {
  return refsOf('video').filter((r) => r.assetId === String(assetId));
}

// Marks the asset's video references; the strip follows at once, and the
// wall is redrawn when the video section shows and the check is over.
function eligMark(assetId, state) {
  const refs = videoRefsOf(assetId);
  if (!refs.length) return;
  let changed = false;
  for (const r of refs) {
    if (r.elig !== state) changed = true;
    r.elig = state;
  }
  if (!changed) return;
  refreshRefStrip('video');
  if (state !== 'checking' && S.tab === 'video' && !S.editId && P()) renderMain();
}

function setBp(assetId, bp) {
  const it = findAsset(assetId);
  if (it) it.bp = bp;
}

// A library item attached to the video scope: a registration already running
// is watched until it ends.
function eligKick(scope, assetId) {
  if (scope !== 'video') return;
  const it = findAsset(assetId);
  if (!it || it.bp !== 'processing') return;
  eligMark(assetId, 'checking');
  watchElig(assetId);
}

// Asks for eligibility while the asset stays attached to the video scope.
async function watchElig(assetId) {
  const id = String(assetId);
  if (CLR.watching.has(id)) return;
  CLR.watching.add(id);
  try {
    while (videoRefsOf(id).length) {
      let r;
      try {
        r = await eligAsk(id);
      } catch {
        eligMark(id, 'ok');
        return;
      }
      const st = r && r.status;
      if (st === 'checking') {
        eligMark(id, 'checking');
        await eligWait();
        continue;
      }
      if (st === 'active') {
        setBp(id, 'active');
        eligMark(id, 'active');
        return;
      }
      eligMark(id, 'ok');
      if (st === 'ask') askSynthetic(id);
      else if (st === 'blocked') toast('Not cleared: ' + ((r && r.why) || ELIG_BLOCKED));
      else if (st === 'failed') toast('That reference could not be cleared for Seedance — it will be sent the normal way');
      return;
    }
  } finally {
    CLR.watching.delete(id);
  }
}

// The question whether the picture shows an AI-generated person; not asked
// again for the same asset while it is open.
function askSynthetic(assetId) {
  const id = String(assetId);
  if (CLR.asked === id) return;
  CLR.asked = id;
  const name = eligName(findAsset(id));
  const mask = modal(
    html`<h3>Does this show an AI-generated person?</h3>
<p>${'Seedance rejects references that appear to show real people. If the person in “' + name + '” is fully AI-generated and you hold the rights, Orvane can register it in your virtual library — after that, Seedance accepts it permanently.'}</p>
<p class="dim">Only confirm for synthetic faces — registering a real person this way would breach your BytePlus agreement. If there's no person in it at all, choose “No” and it's sent normally.</p>
<div class="mbtns"><button class="ghost" id="synNo" onclick="${raw('confirmSyn(' + idArg(id) + ',false)')}">No — real person, or no people</button><button class="primary" id="synYes" onclick="${raw('confirmSyn(' + idArg(id) + ',true)')}">Yes — AI-generated, clear it</button></div>`,
    'synq',
  );
  // Dismissing the dialog answers nothing: the question may come again.
  if (mask)
    mask.onclick = (e) => {
      if (e.target !== mask) return;
      CLR.asked = null;
      CLR.retryFor = null;
      closeModal();
    };
}

async function confirmSyn(assetId, yes) {
  const id = String(assetId);
  closeModal();
  CLR.asked = null;
  const retry = CLR.retryFor === id;
  CLR.retryFor = null;
  try {
    await synSend(id, !!yes);
  } catch (e) {
    toast(errMsg(e));
    return;
  }
  if (yes) {
    toast('Registering with your virtual library — a few seconds');
    if (retry) {
      clearThenRetry(id);
    } else {
      eligMark(id, 'checking');
      watchElig(id);
    }
  } else if (retry) {
    toast('Understood — real people need the QR consent flow before Seedance will accept them.');
  }
}

// A video request refused for showing a real person: `report` is the error
// (or its body, or the report itself) carrying realPerson {assetId, kind}.
function handleRealPerson(report) {
  const rp = (report && (report.realPerson || (report.data && report.data.realPerson))) || report || {};
  const id = rp.assetId === undefined || rp.assetId === null ? '' : String(rp.assetId);
  const p = P();
  const it = id ? findAsset(id, p) : null;
  if (!it || rp.kind === 'render' || isRenderOf(p, it)) {
    toast('Seedance sees a real person in that reference clip and generated clips cannot be cleared automatically yet — recreate the clip using a cleared face instead.');
    return;
  }
  if (it.gen || (it.meta && it.meta.model) || it.bp === 'processing') {
    toast('Seedance flagged “' + eligName(it, p) + '” as a person — registering it with your virtual library, then retrying');
    clearThenRetry(id);
    return;
  }
  CLR.retryFor = id;
  askSynthetic(id);
}

// Waits for the asset's clearance, then sends the video request again.
async function clearThenRetry(assetId) {
  if (CLR.looping) return;
  CLR.looping = true;
  const id = String(assetId);
  try {
    eligMark(id, 'checking');
    for (let i = 0; i < ELIG_TRIES; i++) {
      let r;
      try {
        r = await eligAsk(id);
      } catch {
        r = { status: 'checking' };
      }
      const st = r && r.status;
      if (st === 'active') {
        setBp(id, 'active');
        eligMark(id, 'active');
        toast('“' + eligName(findAsset(id)) + '” cleared — retrying your shot');
        callOpt('doVideo');
        return;
      }
      if (st === 'failed') break;
      if (st === 'blocked') {
        eligMark(id, 'ok');
        toast('Not cleared: ' + ((r && r.why) || ELIG_BLOCKED));
        return;
      }
      if (st === 'ask') {
        eligMark(id, 'ok');
        CLR.retryFor = id;
        askSynthetic(id);
        return;
      }
      if (i < ELIG_TRIES - 1) await eligWait();
    }
    eligMark(id, 'ok');
    toast('That reference could not be cleared — BytePlus did not accept it. The full detail is in the server journal.');
  } finally {
    CLR.looping = false;
  }
}
