// Notices and the single dialog layer: toast(message) stacks a plain-text
// notice that fades after 2.3 s; modal(markup, cls) puts one dialog box over a
// mask into `modalHost` (replacing any other); closeModal() closes the media
// viewer first when one is open, else empties the layer.

function toast(message) {
  const host = $('toasts');
  if (!host) return;
  const t = document.createElement('div');
  t.className = 'toast';
  t.textContent = message === null || message === undefined ? '' : String(message);
  host.appendChild(t);
  setTimeout(() => {
    t.classList.add('out');
    setTimeout(() => t.remove(), OV_WAIT.toastFade);
  }, OV_WAIT.toast);
}

// Opens a dialog; a click on the mask itself (not inside the box) closes it.
// Answers the mask, so a dialog that must stay can drop its click action.
function modal(markup, cls) {
  const host = $('modalHost');
  if (!host) return null;
  host.innerHTML = String(html`<div class="mask"><div class="modal${cls ? ' ' + cls : ''}">${raw(markup)}</div></div>`);
  const mask = host.firstElementChild;
  mask.onclick = (e) => {
    if (e.target === mask) closeModal();
  };
  return mask;
}

function modalOpen() {
  const host = $('modalHost');
  return !!(host && host.firstElementChild);
}

// True while the open dialog must not be dismissed (its mask carries data-stay).
function modalStays() {
  const host = $('modalHost');
  const mask = host && host.firstElementChild;
  return !!(mask && mask.dataset && mask.dataset.stay);
}

function closeModal() {
  const closeViewer = S.view ? opFn('closeViewer') : null;
  if (closeViewer) {
    closeViewer();
    return;
  }
  const host = $('modalHost');
  if (host) host.innerHTML = '';
  S.pickerOpen = false;
}

// Focuses a dialog's field once the dialog has been drawn.
function focusSoon(id) {
  setTimeout(() => {
    const el = $(id);
    if (el) el.focus();
  }, OV_WAIT.focus);
}
