// Interface boot: the version stamp on "Alpha" tags, and the boot block that
// runs while the document is parsed (this file is last in the script): brand
// images, title strip, document-wide handlers, the sign-in form and the
// assistant settings. The bridge starts later, on the ready event.

// Every "Alpha" tag gets the version: those of the document when it has been
// parsed, and any drawn later as soon as it is added (no polling).
function stampVer() {
  for (const el of document.querySelectorAll('.alphatag')) {
    if (el.textContent.trim() === 'Alpha') el.textContent = 'Alpha ' + APP_VERSION;
  }
}

// Stamps only when an added element is, or holds, an "Alpha" tag.
function watchAlphaTags() {
  if (typeof MutationObserver !== 'function' || !document.documentElement) return;
  const holdsTag = (n) => n.nodeType === 1 && (n.classList.contains('alphatag') || !!n.querySelector('.alphatag'));
  new MutationObserver((records) => {
    for (const r of records) {
      for (const n of r.addedNodes) {
        if (holdsTag(n)) return stampVer();
      }
    }
    return undefined;
  }).observe(document.documentElement, { childList: true, subtree: true });
}

// Puts a brand image into a host: an <img> takes it as its source, any other
// element gets an image inside.
function putBrand(id, src, alt) {
  const el = $(id);
  if (!el) return;
  if (el.nodeName === 'IMG') {
    el.src = src;
    if (!el.alt) el.alt = alt;
    return;
  }
  el.innerHTML = String(html`<img src="${src}" alt="${alt}" draggable="false">`);
}

// Sign-in fields also answer real listeners, so signing in works where
// inline attributes are stripped; the operations are looked up when used.
function bindSignInFields() {
  const onEnter = (ids, op) => {
    for (const id of ids) {
      const el = $(id);
      if (!el) continue;
      el.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') callOpt(op, e);
      });
    }
  };
  onEnter(['liUser', 'liPass'], 'doLogin');
  onEnter(['ruOrg', 'ruUser', 'ruMail', 'ruPass', 'ruPass2'], 'doRegister');
  const rp = $('ruPass');
  if (rp) rp.addEventListener('input', () => pwMeter());
}

function showSignInForm() {
  setAuthTab('in');
  pwMeter();
}

// The sizes the user dragged (splitters, the tile-size slider) come back from
// local storage: a stored number of pixels overrides the style sheet's value.
const LAYOUT_KEYS = { ov_railw: '--railw', ov_vcolw: '--vcolw', ov_dockw: '--dockw', ov_comph: '--comph', ov_inspw: '--inspw', ov_tilew: '--tilew' };
function restoreLayoutSizes() {
  for (const [key, name] of Object.entries(LAYOUT_KEYS)) {
    const v = storageGet('localStorage', key);
    const px = parseFloat(v);
    if (v !== null && Number.isFinite(px) && px > 0) document.documentElement.style.setProperty(name, px + 'px');
  }
}

function bootInterface() {
  restoreLayoutSizes();
  const sprk = $('dockSprk');
  if (sprk) sprk.innerHTML = String(ic('sparkle'));
  const wt = $('wtitle');
  if (wt) {
    wt.innerHTML = String(html`<img class="wmark" src="${BRAND_STACK}" alt="Orvane" draggable="false"><span class="alphatag">Alpha</span>`);
  }
  const wtg = $('winToggle');
  if (wtg) wtg.addEventListener('click', () => document.body.classList.toggle('win'));
  installDocHandlers();
  const dock = $('dock');
  if (dock) dock.classList.add('min');
  putBrand('brandStack', BRAND_STACK, 'OR/VANE');
  putBrand('brandLine', BRAND_STACK, 'OR/VANE');
  putBrand('brandPower', BRAND_POWER, 'Powered by Ostrand Films');
  putBrand('poweredMark', BRAND_POWER, 'Powered by Ostrand Films');
  putBrand('pbygfMark', BRAND_POWER, 'Powered by Ostrand Films');
  showSignInForm();
  const lang = $('asstLangBtn');
  if (lang) lang.textContent = S.asstLang === 'th' ? 'ไทย' : 'EN';
  const sw = $('syTogSw');
  if (sw) sw.classList.toggle('on', !!S.styleOn);
  bindSignInFields();
}

bootInterface();
document.addEventListener('DOMContentLoaded', () => {
  stampVer();
  watchAlphaTags();
});
