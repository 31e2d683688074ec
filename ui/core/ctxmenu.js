// The context menu: one menu at a time (element `ctxMenu`), opened at the
// pointer and kept at least 10 px inside the window. Entries:
//   { label, icon, act, danger }   an action; choosing it closes the menu, then runs act()
//   { sep: true }                  a separator
//   { row: [{ title, html, act }], label, icon }
//                                  a custom row of small buttons (swatches); a click
//                                  closes the menu and runs that button's act()
// A pointer press outside the menu, or Escape, closes it.

function ctxClose() {
  const m = $('ctxMenu');
  if (!m) return;
  m.classList.remove('open');
  m.innerHTML = '';
}

function ctxIsOpen() {
  const m = $('ctxMenu');
  return !!(m && m.classList.contains('open'));
}

function ctxButton(cls, run) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = cls;
  b.addEventListener('click', (e) => {
    e.stopPropagation();
    ctxClose();
    if (typeof run === 'function') run();
  });
  return b;
}

function ctxEntry(entry) {
  if (!entry || entry.sep) {
    const hr = document.createElement('div');
    hr.className = 'ctxsep';
    return hr;
  }
  if (Array.isArray(entry.row)) {
    const row = document.createElement('div');
    row.className = 'ctxrow';
    const head = document.createElement('span');
    head.className = 'ctxlbl';
    head.innerHTML = entry.icon ? String(ic(entry.icon)) : '';
    head.appendChild(document.createTextNode(entry.label || ''));
    row.appendChild(head);
    for (const s of entry.row) {
      const b = ctxButton('ctxsw', s.act);
      if (s.title) b.title = s.title;
      b.innerHTML = String(s.html || '');
      row.appendChild(b);
    }
    return row;
  }
  const b = ctxButton('ctxi' + (entry.danger ? ' danger' : ''), entry.act);
  b.innerHTML = String(entry.icon ? ic(entry.icon) : html`<span class="ic"></span>`);
  const t = document.createElement('span');
  t.textContent = entry.label || '';
  b.appendChild(t);
  return b;
}

function ctxOpen(event, entries) {
  if (event) {
    if (typeof event.preventDefault === 'function') event.preventDefault();
    if (typeof event.stopPropagation === 'function') event.stopPropagation();
  }
  ctxClose();
  let m = $('ctxMenu');
  if (!m) {
    m = document.createElement('div');
    m.id = 'ctxMenu';
    m.setAttribute('role', 'menu');
    document.body.appendChild(m);
  }
  for (const e of entries || []) m.appendChild(ctxEntry(e));
  m.classList.add('open');
  const x = event && Number.isFinite(event.clientX) ? event.clientX : 0;
  const y = event && Number.isFinite(event.clientY) ? event.clientY : 0;
  const w = m.offsetWidth;
  const h = m.offsetHeight;
  m.style.left = Math.max(10, Math.min(x, window.innerWidth - w - 10)) + 'px';
  m.style.top = Math.max(10, Math.min(y, window.innerHeight - h - 10)) + 'px';
  return m;
}

document.addEventListener(
  'pointerdown',
  (e) => {
    const m = $('ctxMenu');
    if (m && m.classList.contains('open') && !m.contains(e.target)) ctxClose();
  },
  true,
);
// Escape closes an open menu and nothing else.
window.addEventListener(
  'keydown',
  (e) => {
    if (e.key !== 'Escape' || !ctxIsOpen()) return;
    e.preventDefault();
    e.stopPropagation();
    ctxClose();
  },
  true,
);
