// Model registry and generation settings: the built-in video and image
// capability tables, the service's registry installed over them at sign-in,
// the delivered frame sizes, choosing a model (which retunes the prompt bar in
// place), the saved generation settings ("ov_gen") restored before the first
// paint, and the two assistant switches.

const VIDCAPS = {
  'Seedance 2.5': {
    dur: { min: 4, max: 30, step: 1 },
    res: ['480p', '720p', '1080p', '4K'],
    satangPerSec: { '480p': 337, '720p': 766, '1080p': 1724, '4K': 6897 },
  },
};
// The built-in per-second rates, for fixed price examples.
const RES_COST = { '480p': 337, '720p': 766, '1080p': 1724, '4K': 6897 };

const DEFAULT_IMODEL = 'Seedream 5';
const IMGCAPS = {
  'Seedream 5': { q: ['2K', '2.8K'], usd: { '2K': 0.045, '2.8K': 0.09 } },
  'Nano Banana 2': { q: ['1K', '2K', '4K'], usd: { '1K': 0.067, '2K': 0.101, '4K': 0.151 } },
  'GPT Image': { q: ['Med', 'High'], usd: { Med: 0.063, High: 0.25 } },
};

// Satang per prompt-assistant reply; the service's figure replaces it.
let PROMPT_SATANG = 25;

const VID_RATIOS = ['21:9', '16:9', '4:3', '1:1', '3:4', '9:16'];
const VID_AR_LEGACY = { '2.39:1': '21:9', '4:5': '3:4' };

// Width and height each video resolution delivers at each ratio.
const SEED_PX = {
  '480p': { '16:9': [864, 480], '4:3': [736, 544], '1:1': [640, 640], '21:9': [960, 416], '3:4': [544, 736], '9:16': [480, 864] },
  '720p': { '16:9': [1248, 704], '4:3': [1120, 832], '1:1': [960, 960], '21:9': [1504, 640], '3:4': [832, 1120], '9:16': [704, 1248] },
  '1080p': { '16:9': [1920, 1088], '4:3': [1664, 1248], '1:1': [1440, 1440], '21:9': [2176, 928], '3:4': [1248, 1664], '9:16': [1088, 1920] },
  '4K': { '16:9': [3840, 2160], '4:3': [3328, 2496], '1:1': [2880, 2880], '21:9': [4352, 1856], '3:4': [2496, 3328], '9:16': [2160, 3840] },
};

// The service's registries once installed (null until then).
let SRV_VIDCAPS = null;
let SRV_IMGCAPS = null;

const isMap = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

function vidCaps() {
  const m = SRV_VIDCAPS;
  if (isMap(m)) {
    const entries = Object.values(m);
    const whole = entries.length > 0 && entries.every((e) => isMap(e) && isMap(e.dur) && Array.isArray(e.res) && e.res.length > 0);
    if (whole) return m;
  }
  return VIDCAPS;
}

function vcap(model) {
  const caps = vidCaps();
  return Object.prototype.hasOwnProperty.call(caps, model) ? caps[model] : Object.values(caps)[0];
}

function imgCaps() {
  const m = SRV_IMGCAPS;
  if (isMap(m)) {
    const entries = Object.values(m);
    if (entries.length > 0 && entries.every((e) => isMap(e) && Array.isArray(e.q))) return m;
  }
  return IMGCAPS;
}

function icap(model) {
  const caps = imgCaps();
  const own = Object.prototype.hasOwnProperty.call(caps, model) ? caps[model] : null;
  if (own && Array.isArray(own.q)) return own;
  const first = Object.values(caps).find((e) => isMap(e) && Array.isArray(e.q));
  return first || IMGCAPS[DEFAULT_IMODEL];
}

// Installs GET /api/models' answer; the chosen models move to the first
// offered ones when the service does not offer them.
function installModels(reg) {
  if (!isMap(reg)) return;
  SRV_VIDCAPS = isMap(reg.video) ? reg.video : null;
  SRV_IMGCAPS = isMap(reg.image) ? reg.image : null;
  const p = Number(reg.prompt);
  PROMPT_SATANG = reg.prompt !== null && reg.prompt !== undefined && reg.prompt !== '' && Number.isFinite(p) ? p : 25;
  const vk = Object.keys(vidCaps());
  if (vk.length && !vk.includes(S.vmodel)) S.vmodel = vk[0];
  const ik = Object.keys(imgCaps());
  if (ik.length && !ik.includes(S.imodel)) S.imodel = ik[0];
}

// "1920×1088" for a resolution and ratio (the current video ratio by default);
// empty when the table has no such cell.
function vidPx(res, ratio) {
  const row = SEED_PX[res];
  const cell = row && row[ratio || S.vaspect || '16:9'];
  return cell ? cell[0] + '×' + cell[1] : '';
}

function resLabel(res) {
  const px = vidPx(res);
  return px ? res + ' · ' + px : res;
}

function updVidPx() {
  const sel = $('pb-res');
  if (!sel) return;
  for (const o of sel.options) o.textContent = resLabel(o.value);
}

function fillSelect(sel, values, current, label) {
  sel.innerHTML = values
    .map((v) => String(html`<option value="${v}"${v === current ? ' selected' : ''}>${label(v)}</option>`))
    .join('');
  sel.value = current;
}

// Chooses a video model: the duration snaps to the model's step and range,
// the resolution falls back to 1080p (or the last offered), and the prompt
// bar's controls are retuned in place rather than repainted.
function setVModel(model) {
  S.vmodel = model;
  const c = vcap(model);
  const { min, max, step } = c.dur;
  let d = S.vdur === null || S.vdur === undefined || S.vdur === '' ? min : Number(S.vdur);
  if (!Number.isFinite(d)) d = min;
  d = step > 0 ? Math.round(d / step) * step : d;
  if (d === 0) d = min;
  d = Math.min(max, Math.max(min, d));
  S.vdur = d;
  if (!c.res.includes(S.vres)) S.vres = c.res.includes('1080p') ? '1080p' : c.res[c.res.length - 1];
  const slider = $('pb-dur');
  if (slider) {
    slider.min = String(min);
    slider.max = String(max);
    slider.step = String(step);
    slider.value = String(d);
  }
  const lbl = $('pb-durLbl');
  if (lbl) lbl.textContent = d + 's';
  const sel = $('pb-res');
  if (sel) fillSelect(sel, c.res, S.vres, resLabel);
  saveGenPrefs();
  callOpt('updCost');
}

function setIModel(model) {
  S.imodel = model;
  const c = icap(model);
  if (!c.q.includes(S.iq)) S.iq = c.q.includes('1K') ? '1K' : c.q[0];
  saveGenPrefs();
  const sel = $('pb-q');
  if (sel) fillSelect(sel, c.q, S.iq, (q) => q);
  callOpt('updCost');
}

const GEN_KEYS = ['n', 'iq', 'imodel', 'vdur', 'vres', 'vmodel', 'asstLang', 'iar', 'vaspect'];

function saveGenPrefs() {
  const g = {};
  for (const k of GEN_KEYS) g[k] = S[k];
  g.audm = !(S.aud && S.aud.music === false);
  g.auds = !(S.aud && S.aud.sound === false);
  storeJson('ov_gen', g);
}

// Restores the saved settings before anything is painted.
function restoreGenPrefs() {
  const g = storedJson('ov_gen');
  if (isMap(g)) {
    for (const k of GEN_KEYS) if (g[k] !== undefined && g[k] !== null) S[k] = g[k];
    if (g.audm !== undefined) S.aud.music = !!g.audm;
    if (g.auds !== undefined) S.aud.sound = !!g.auds;
  }
  S.vaspect = VID_AR_LEGACY[S.vaspect] || S.vaspect;
  if (!VID_RATIOS.includes(S.vaspect)) S.vaspect = '16:9';
  if (storageGet('localStorage', 'ov_sd5_default') === null) {
    // One-time switch to the house default; a later choice of another model sticks.
    S.imodel = 'Seedream 5';
    if (S.iq === '1K') S.iq = '2K';
    storageSet('localStorage', 'ov_sd5_default', '1');
  }
  if (S.imodel === 'Seedream 5') {
    if (S.iq === '1K') S.iq = '2K';
    else if (S.iq === '4K') S.iq = '2.8K';
  }
  S.styleOn = storageGet('localStorage', 'ov_styleon') !== '0';
}

function toggleStyleOn() {
  S.styleOn = !S.styleOn;
  storageSet('localStorage', 'ov_styleon', S.styleOn ? '1' : '0');
  const sw = $('syTogSw');
  if (sw) sw.classList.toggle('on', S.styleOn);
  toast(S.styleOn ? 'Assistant writes inside the confirmed project style' : 'Assistant ignores the project style');
}

function toggleAsstLang() {
  S.asstLang = S.asstLang === 'th' ? 'en' : 'th';
  saveGenPrefs();
  const b = $('asstLangBtn');
  if (b) b.textContent = S.asstLang === 'th' ? 'ไทย' : 'EN';
  toast(S.asstLang === 'th' ? 'ผู้ช่วยจะตอบเป็นภาษาไทย — แต่ prompt จะเป็นภาษาอังกฤษเสมอ' : 'Assistant replies in English');
}

restoreGenPrefs();
