// Image and video generation: the estimate in the prompt bar, assembling and
// sending stills and video requests, following image jobs and renders until
// they finish, the live status chip in the title strip, the failure dialog,
// the audio switches, and the prompt as people see it.
//
// Every service call goes through genSend(op, ...): its local form refuses
// (there is nothing to generate with offline); the bridge replaces it with
// the service calls. Polls are keyed so that each project's jobs and each
// render are followed by one loop at most, whoever starts it.

// The fixed instruction appended to a stills prompt of each section; never
// shown in the composer.
const OV_HIDDEN = {
  characters: "Create a professional character reference sheet on a pure clean white background, laid out the same way every time: the canvas divided into four equal quadrants separated only by clean white space — no divider lines, borders, frames, boxes, or shadows of any kind. Section one shows a wide full-body front view. Section two shows a wide full-body back view. Section three shows a close-up of the face straight on. Section four shows a close-up of the face at a 45-degree angle together with an exact side-profile view of the head. Keep the character identical in every view: the same facial structure, age, ethnicity, hairstyle, body proportions, costume, accessories, colors, materials, and distinguishing features. The sheet is purely visual. Apart from the character on the plain white background, the image stays completely blank — free of any writing, lettering, numbers, labels, captions, watermarks, logos, typography, lines, or graphic elements of any kind.",
  props: "Create a professional prop reference sheet on a pure clean white background, showing the exact same prop from five clearly separated viewpoints: front, back, top, bottom, and a 45-degree perspective view. The prop stays identical in every view: the same proportions, construction, materials, colors, surface details, wear, damage, markings, and design. Each view reads clearly and stands apart from the others, with no environment or decorative background. The sheet itself is purely visual — free of any added writing, viewpoint captions, titles, annotations, measurements, arrows, legends, numbering, watermarks, or typography introduced by the presentation. Text or markings that are physically part of the prop itself, such as engravings, serial numbers, branding, buttons, or displays, belong to the object and stay; markings that were not described or shown in a reference are not invented.",
  locations: "Create one single image divided into four equal sections, each showing the exact same location from a different side, so together the four views cover every side of the place — not a 360 panorama, but the distinct views of this one location, composed like frames from a film. Keep it the identical location in every section: the same architecture, geography, materials, weather, time of day, lighting, and production-design details throughout. Each section stays free of added captions, titles, annotations, or borders; text appears only where it physically exists in the environment, such as shop signs, road signs, posters, screens, or building signage.",
  envs: "Create a professional video-game environment asset sheet on a pure clean white background: the exact same environment piece shown from three clearly separated viewpoints — a wide three-quarter view, a straight front elevation, and a top-down view. The asset stays identical in every view: the same architecture or natural forms, proportions, materials, colors, weathering and design, with no ground or backdrop beyond what belongs to the asset itself. The sheet is purely visual — free of any added writing, captions, labels, arrows, measurements, watermarks or typography of any kind; text appears only where it physically exists on the asset, such as signage.",
  stills: "Create a single cinematic still that looks like an authentic frame taken directly from a film or video. Treat the description as a moment occurring within a scene rather than as a character sheet, concept-art presentation, poster, promotional image, or illustration layout. Use deliberate cinematic composition, believable blocking, lighting, lens behavior, depth, atmosphere, and visual storytelling. The result feels like one frame captured from a professionally shot film or video. The frame stays free of added captions, titles, subtitles, letterboxing text, watermarks, borders, or interface elements unless the description asks for them.",
};

// Openings of earlier wordings of the hidden lines: a prompt is cut where one begins.
const OV_OPENERS = [
  'Create a professional character reference sheet',
  'Create a professional prop reference sheet',
  'Create a professional video-game environment asset sheet',
  'Create a wide cinematic establishing shot',
  'Create one single image divided into four equal sections',
  'Create a single cinematic still',
];

// The camera rig sentence as the stills prompt carries it.
const CAMERA_SENTENCE = /Shot on an? [^.]{0,80} lens, \d+ mm at f\/[\d.]+\./g;

// A lost reply counts as gone through when the service has a matching run this recent.
const LOST_WINDOW_MS = 180000;

const MUSIC_OFF = ' The shot has no background music.';
const AUD_TITLES = {
  music: ['Music off — every clip is asked for no background music', 'Music on — Seedance scores the shot as it sees fit'],
  sound: ['Sound off — the clip is delivered silent, guaranteed (audio stripped on the server)', 'Sound on — the clip arrives with its generated audio'],
};

const errMessage = (e) => String((e && e.message) || e || 'provider error');

// ---- the prompt as people see it

function ovScrub(text) {
  let s = String(text === null || text === undefined ? '' : text);
  for (const line of Object.values(OV_HIDDEN)) s = s.split(line).join('');
  let cut = -1;
  for (const o of OV_OPENERS) {
    const i = s.indexOf(o);
    if (i >= 0 && (cut < 0 || i < cut)) cut = i;
  }
  if (cut >= 0) s = s.slice(0, cut);
  s = s.replace(CAMERA_SENTENCE, '');
  return s.replace(/\s+/g, ' ').trim();
}

// ---- the estimate

const genCount = () => Math.min(4, Math.max(1, Math.floor(Number(S.n) || 1)));

// The video duration the estimate prices: the slider (else the setting, else
// the model's minimum), stretched to an attached clip's whole seconds up to 30.
function costDuration() {
  const c = vcap(S.vmodel).dur;
  const sl = $('pb-dur');
  let d = sl && sl.value !== '' ? Number(sl.value) : Number(S.vdur);
  if (!Number.isFinite(d) || d <= 0) d = Number(S.vdur);
  if (!Number.isFinite(d) || d <= 0) d = c.min;
  const len = Math.round(Number(durClip()) || 0);
  if (len > 0) d = Math.min(30, Math.max(d, len));
  return d;
}

// The price of what the composer would generate now, in satang, for the current lens.
function curCost() {
  const scope = curScope();
  if (scope === 'edit') return withMargin(imgSat(S.imodel, curQuality()));
  if (scope === 'video') {
    const res = S.vres || vcap(S.vmodel).res[vcap(S.vmodel).res.length - 1];
    const rate = vidSatPerSec(S.vmodel, res, refsOf('video').length > 0);
    return withMargin(Math.round(costDuration() * rate * genCount()));
  }
  return withMargin(genCount() * imgSat(S.imodel, curQuality()));
}

function updCost() {
  const el = $('pb-cost');
  if (el) el.textContent = baht(curCost());
}

// ---- transport (the bridge replaces it)

// op: 'images' | 'video' (pid, body), 'jobs' (pid), 'render' (id), 'dropJob' | 'dropRender' (id).
function genSend(op) {
  if (op === 'dropJob' || op === 'dropRender') return Promise.resolve(null);
  return Promise.reject(new Error('Generation needs the connection to the server'));
}

// ---- shared steps

function takeSpent(r) {
  const v = r && Number(r.spentTHB);
  if (r && r.spentTHB !== undefined && r.spentTHB !== null && Number.isFinite(v)) S.spentTHB = v;
  ovCalcTokens();
  renderTokens();
}

// Reloads the signed-in user and repaints the credit bars; failures are ignored.
async function genAcct() {
  try {
    await callOpt('ovReloadMe');
  } catch (e) {
    /* the next reload catches up */
  }
  ovCalcTokens();
  renderTokens();
  renderAccBar();
}

async function genLedger() {
  if (!isManager()) return;
  try {
    await callOpt('ovLoadLedger');
  } catch (e) {
    /* a failed ledger load keeps the previous one */
  }
}

const heldProject = (pid) => S.projects.find((p) => p.id === String(pid)) || null;
const projShown = (pid) => String(S.pid) === String(pid) && !!P();
const madeRecently = (created) => !created || !(Date.now() - Date.parse(created) > LOST_WINDOW_MS);
const runActive = (status) => status === 'running' || status === 'queued' || status === 'rendering';

// ---- stills

// Assembles the section's prompt (hidden line, then the rig sentence in Stills)
// for the moment of sending, then sends it.
function genGo(section) {
  const p = P();
  if (!p) return Promise.resolve();
  const ta = $('pb-prompt');
  const typed = ta && compScope() === section ? ta.value : null;
  const stored = promptOf(section);
  const text = typed !== null && typed.trim() ? typed : stored;
  if (!text.trim()) return doImages(section);
  const adds = [];
  if (OV_HIDDEN[section]) adds.push(OV_HIDDEN[section]);
  if (section === 'stills' && S.rigOn) {
    const rig = callOpt('rigLine');
    if (rig) adds.push(String(rig));
  }
  if (!adds.length) {
    draft(section, text);
    return doImages(section);
  }
  const full = text.trim() + ' ' + adds.join(' ');
  const shownBefore = typed !== null ? typed : stored;
  draft(section, full);
  if (ta && typed !== null) ta.value = full;
  setTimeout(() => {
    const q = P();
    if (q && q.id === p.id && promptOf(section) === full) draft(section, stored);
    const now = $('pb-prompt');
    if (now && now.value === full) now.value = shownBefore;
  }, OV_WAIT.genPutBack);
  return doImages(section);
}

// The request found on the service after a lost reply: a running or queued
// job of this section by this user (or nobody), made within the window.
async function lostImages(pid, section) {
  await new Promise((r) => setTimeout(r, OV_WAIT.genLost));
  try {
    const jobs = listOf(await genSend('jobs', pid));
    return jobs.some((j) => j && j.category === section && runActive(j.status) && (!j.by || j.by === S.me) && madeRecently(j.created));
  } catch (e) {
    return false;
  }
}

function dropLocal(p, section, ids) {
  const list = listOf(p.assets && p.assets[section]);
  for (let i = list.length - 1; i >= 0; i -= 1) if (ids.includes(list[i].id)) list.splice(i, 1);
}

async function doImages(section) {
  const p = P();
  if (!p) return;
  callOpt('ovMentionSync', section);
  const prompt = promptOf(section).trim();
  if (prompt.length < 6) {
    toast('Describe what you want to create first');
    return;
  }
  const ent = compEntity(p, section);
  const refs = refsOf(section);
  const n = genCount();
  const tag = uid();
  const holders = Array.from({ length: n }, (_, i) => ({
    id: 'gen:' + tag + ':' + i,
    cat: section,
    eid: ent ? ent.id : null,
    pending: true,
    local: true,
    name: '…',
    prompt,
    refs: refs.map((r) => ({ id: r.assetId, name: r.name, img: r.img })),
  }));
  p.assets[section].push(...holders);
  renderMain();
  const body = {
    prompt,
    count: n,
    model: S.imodel || DEFAULT_IMODEL,
    quality: curQuality(),
    aspect: S.iar || '16:9',
    category: section,
    refIds: refs.map((r) => r.assetId).filter(Boolean),
  };
  if (ent) {
    body.entityId = ent.id;
    body.name = ent.name;
  }
  const ids = holders.map((h) => h.id);
  try {
    const r = await genSend('images', p.id, body);
    takeSpent(r);
    // The account figures and the project reload go out together.
    const acct = genAcct();
    try {
      const rec = await loadProjectRecord(p.id);
      if (rec && listOf(rec.jobs).length) pollJobs(p.id);
    } catch (e) {
      dropLocal(p, section, ids);
      pollJobs(p.id);
    }
    await acct;
    const queued = !!(r && r.job);
    const k = queued ? Number(r.job.count) || n : listOf(r && r.assets).length;
    toast(plural(k, 'image') + (queued ? ' queued · ' : ' ready · ') + baht(satang(r && r.costTHB) || 0));
  } catch (e) {
    if (e && e.transport && (await lostImages(p.id, section))) {
      dropLocal(heldProject(p.id) || p, section, ids);
      await genAcct();
      try {
        await loadProjectRecord(p.id);
      } catch (e2) {
        /* the poll below reloads when the job moves */
      }
      pollJobs(p.id);
      toast('The reply got lost, but the request went through — the images are on their way');
    } else {
      const msg = errMessage(e);
      const held = heldProject(p.id) || p;
      for (const it of listOf(held.assets[section])) {
        if (!ids.includes(it.id)) continue;
        it.pending = false;
        it.failed = true;
        it.error = msg;
      }
      toast(msg);
      await genAcct();
    }
  }
  if (projShown(p.id)) {
    renderHeader();
    renderMain();
  }
}

// ---- video

// The reference clips' total length in seconds.
function refClipSeconds(p, clips) {
  let total = 0;
  for (const r of clips) {
    const it = findAsset(r.assetId, p);
    const d = it && (it.meta && Number(it.meta.dur) > 0 ? Number(it.meta.dur) : Number(it.dur) > 0 ? Number(it.dur) : 0);
    total += d || 0;
  }
  return total;
}

function audSuffix() {
  return S.aud && S.aud.music === false ? MUSIC_OFF : '';
}

// After a lost reply: renders of this user made within the window that are still running.
async function lostRenders(pid) {
  await new Promise((r) => setTimeout(r, OV_WAIT.genLost));
  try {
    const rec = await loadProjectRecord(pid);
    return listOf(rec && rec.renders).filter((r) => r && !r.local && runActive(r.status) && (!r.meta.by || r.meta.by === S.me) && madeRecently(r.meta.created));
  } catch (e) {
    return [];
  }
}

async function doVideo() {
  const p = P();
  if (!p) return;
  callOpt('ovMentionSync', 'video');
  const text = promptOf('video').trim();
  if (text.length < 8) {
    toast('Describe the shot first');
    return;
  }
  const refs = refsOf('video');
  if (refs.some((r) => r.elig === 'checking')) {
    toast('Checking reference eligibility — a few seconds more');
    return;
  }
  const clips = refs.filter((r) => r.kind === 'video');
  const secs = refClipSeconds(p, clips);
  if (secs > 30) {
    toast('Your reference clips total ' + Math.round(secs) + ' s — Seedance allows at most 30 s of reference video per shot. Remove or shorten a clip.');
    return;
  }
  if (clips.length > 2) {
    toast('Seedance takes at most 2 reference clips per shot — remove one.');
    return;
  }
  const scene = S.tab === 'video' && S.eid ? findEnt(p, 'video', S.eid) : null;
  const duration = Number(S.vdur) || 5;
  const resolution = S.vres || '1080p';
  const local = {
    id: 'lr:' + uid(),
    local: true,
    name: '…',
    status: 'rendering',
    prog: 0,
    dur: duration,
    res: resolution,
    eid: scene ? scene.id : null,
    prompt: text,
    refs: refs.map((r) => ({ id: r.assetId, name: r.name, img: r.img })),
    marks: [],
    meta: { kind: 'video', by: S.me },
  };
  p.renders.unshift(local);
  renderMain();
  const body = {
    prompt: text + audSuffix(),
    duration,
    resolution,
    ratio: S.vaspect || '16:9',
    model: S.vmodel,
    audio: !(S.aud && S.aud.sound === false),
    count: genCount(),
    refIds: refs.map((r) => r.assetId).filter(Boolean),
  };
  if (scene) body.entityId = scene.id;
  const unlocal = (rec) => {
    const list = listOf(rec && rec.renders);
    const i = list.indexOf(local);
    if (i >= 0) list.splice(i, 1);
  };
  try {
    const r = await genSend('video', p.id, body);
    takeSpent(r);
    try {
      await loadProjectRecord(p.id);
    } catch (e) {
      unlocal(heldProject(p.id));
    }
    const made = listOf(r && r.renders).filter((x) => x && x.id !== undefined && x.id !== null);
    for (const x of made) pollRender(p.id, x.id);
    const adj = r && r.adjusted;
    const fitted = adj ? ' · fitted to ' + adj.dur + 's ' + adj.res + ' for this model' : '';
    toast(plural(made.length, 'clip') + ' queued · ' + baht(satang(r && r.costTHB) || 0) + fitted);
    if (projShown(p.id)) renderMain();
    return;
  } catch (e) {
    const report = e && e.data && e.data.realPerson;
    if (report && typeof report === 'object') {
      unlocal(heldProject(p.id) || p);
      if (projShown(p.id)) renderMain();
      const handle = opFn('handleRealPerson');
      if (handle) handle(report);
      else toast(errMessage(e));
      return;
    }
    if (e && e.transport) {
      const found = await lostRenders(p.id);
      if (found.length) {
        for (const x of found) pollRender(p.id, x.id);
        if (projShown(p.id)) renderMain();
        toast('The reply got lost, but the shot went through — it’s generating now');
        await genAcct();
        return;
      }
    }
    const held = heldProject(p.id) || p;
    if (!held.renders.includes(local)) held.renders.unshift(local);
    local.status = 'failed';
    local.error = errMessage(e);
    if (projShown(p.id)) renderMain();
    toast(local.error);
    await genAcct();
    if (projShown(p.id)) renderHeader();
  }
}
