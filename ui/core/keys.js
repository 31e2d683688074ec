// Document-wide handlers: the capture-phase key handler (viewer arrows, the
// Escape order), dismissal of menus and pop-ups by pointer, and the guard that
// swaps a broken image for an inline placeholder exactly once.

// The menus are shown by the class `open` on their hosts.
function hideMenus() {
  for (const id of ['accMenu', 'chromeMenu']) {
    const m = $(id);
    if (m) m.classList.remove('open');
  }
}

const inTextField = (t) => !!(t && t.closest && t.closest('input, textarea, select, [contenteditable="true"]'));

function onStagePage() {
  return !!(S.pid && !S.showPlatform && !S.showOrg && !S.showUsage && S.appMode === 'stage');
}

function escapeKey() {
  hideMenus();
  // The mention list of a prompt closes first, on its own.
  if ($('atPop')) {
    callOpt('atClose');
    return;
  }
  if (onStagePage()) {
    // The stage closes its own layers; otherwise only a dialog closes here.
    if (callOpt('stEsc')) return;
    if (modalOpen() && !modalStays()) closeModal();
    return;
  }
  const closeViewer = S.view ? opFn('closeViewer') : null;
  if (closeViewer) {
    closeViewer();
  } else if (modalOpen()) {
    // An undismissable dialog (the e-mail gate) stays; nothing behind it closes either.
    if (modalStays()) return;
    closeModal();
  } else if (S.rigPopOpen) {
    S.rigPopOpen = false;
  } else if (S.afOpen) {
    S.afOpen = false;
  } else if (S.refOpen) {
    S.refOpen = false;
  } else {
    return;
  }
  renderMain();
}

function onKeyDown(e) {
  if (S.view && (e.key === 'ArrowLeft' || e.key === 'ArrowRight') && !inTextField(e.target)) {
    e.preventDefault();
    e.stopPropagation();
    callOpt('vNav', e.key === 'ArrowLeft' ? -1 : 1);
    return;
  }
  if (e.key !== 'Escape') return;
  // Consumed, so it never leaves full screen; other handlers still see it.
  e.preventDefault();
  escapeKey();
}

const outside = (t, ...els) => els.every((el) => !el || !el.contains(t));

function onDocClick(e) {
  const t = e.target;
  const acc = $('accMenu');
  if (acc && acc.classList.contains('open') && outside(t, acc, $('accChip'))) acc.classList.remove('open');
  const cm = $('chromeMenu');
  if (cm && cm.classList.contains('open') && outside(t, cm) && !(t.closest && t.closest('.menus'))) {
    cm.classList.remove('open');
  }
}

// Pointer presses outside the camera-rig pop-up or the wall filter panel close them.
function onPointerDown(e) {
  const t = e.target;
  let changed = false;
  if (S.rigPopOpen && outside(t, $('rigPop'), $('rigBtn'))) {
    S.rigPopOpen = false;
    changed = true;
  }
  if (S.afOpen && outside(t, $('afPanel'), $('afBtn'))) {
    S.afOpen = false;
    changed = true;
  }
  if (changed) renderMain();
}

const BROKEN_IMG =
  'data:image/svg+xml;charset=utf-8,' +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="320" height="180" viewBox="0 0 320 180">' +
      '<rect width="320" height="180" fill="#1a1d24"/>' +
      '<g fill="none" stroke="#3a3f4c" stroke-width="2">' +
      '<rect x="130" y="60" width="60" height="46" rx="6"/>' +
      '<circle cx="148" cy="76" r="5"/>' +
      '<path d="M134 100l20-18 14 12 12-10 16 16"/></g></svg>',
  );

// The first failure swaps in the placeholder; a marked image that fails again is left alone.
function onImgError(e) {
  const img = e.target;
  if (!img || img.nodeName !== 'IMG' || img.dataset.fbk) return;
  img.dataset.fbk = '1';
  img.removeAttribute('srcset');
  img.src = BROKEN_IMG;
}

function installDocHandlers() {
  document.addEventListener('click', onDocClick);
  document.addEventListener('error', onImgError, true);
  document.addEventListener('pointerdown', onPointerDown, true);
  document.addEventListener('keydown', onKeyDown, true);
}
