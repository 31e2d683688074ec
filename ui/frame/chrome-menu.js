// The window's menus. This platform has no application menu bar, so the menu
// model (chromeMenuItems) is offered as a strip of titles in the `.chrome`
// title bar (class `menus`); a title opens its menu in the `chromeMenu` popup.
// The bar itself still drags the window: the host starts a move only for a
// press on the bar element, and the titles take the pointer.

const CHROME_MENUS = [
  ['app', 'Orvane'],
  ['file', 'File'],
  ['edit', 'Edit'],
  ['project', 'Project'],
  ['generate', 'Generate'],
  ['view', 'View'],
  ['help', 'Help'],
];

let chromeItems = [];

const item = (label, act, enabled) => ({ label, act, enabled: enabled === undefined ? true : !!enabled });
const DIVIDER = { divider: true };

function tileSizeToggle() {
  const own = opFn('toggleBig');
  if (own) return own();
  S.big = !S.big;
  renderMain();
  return undefined;
}

// The entries of one menu for the current state.
function chromeMenuItems(name) {
  const app = $('app');
  if (!app || app.hidden) {
    return name === 'app' || name === 'help' ? [item('About Orvane', aboutModal)] : [];
  }
  const inProj = !!(S.pid && P());
  const imgSec = CATKEYS.includes(S.tab) ? S.tab : S.lastImg || 'stills';
  const scope = S.tab === 'video' ? 'video' : imgSec;
  const viewing = !!S.view;
  switch (name) {
    case 'app':
      return [
        item('About Orvane', aboutModal),
        item('Check for updates…', () => callOpt('ovUpdCheck', true)),
        ...(isMaster() ? [item('Platform', openPlatform)] : []),
        DIVIDER,
        item('Sign out', () => callOpt('logout')),
      ];
    case 'file':
      return [
        item('New project…', async () => {
          await goDash();
          askNewProject();
        }),
        item('Import media…', () => callOpt('pickFiles', scope), inProj),
        DIVIDER,
        item('Export current item', () => callOpt('dl', S.view && S.view.id !== undefined ? S.view.id : S.view), viewing),
      ];
    case 'edit':
      return [item('Rename project…', askRename, inProj), item('Clear references', () => callOpt('clearRefs', scope), inProj)];
    case 'project':
      return [
        item('All projects', goDash),
        item('Usage & cost', () => goSection('usage'), inProj),
        DIVIDER,
        item('Organisation', openOrg),
        item('Admin Panel', openAdmin, isManager()),
      ];
    case 'generate':
      return [
        item('Go to stills', () => goSection(imgSec), inProj),
        item('Go to video', () => goSection('video'), inProj),
        DIVIDER,
        item(
          'Generate now',
          () => (S.tab === 'video' ? callOpt('doVideo') : callOpt('doImages', S.tab)),
          inProj && (S.tab === 'video' || CATKEYS.includes(S.tab)),
        ),
      ];
    case 'view': {
      const out = [
        item((S.dockOpen ? 'Hide' : 'Show') + ' Prompt Assistant', () => hdrToggle('dock'), inProj),
        item((S.big ? 'Smaller' : 'Larger') + ' tiles', tileSizeToggle, inProj),
      ];
      if ($('winToggle')) out.push(DIVIDER, item('Windowed / full screen', () => $('winToggle').click()));
      return out;
    }
    case 'help':
      return [
        item('About Orvane', aboutModal),
        ...(isManager() ? [item('What things cost', openOrg)] : []),
        item('Powered by Ostrand Films', () => toast('')),
      ];
    default:
      return [];
  }
}

// The strip of menu titles in the title bar.
function chromeMenuTitles() {
  const nav = document.querySelector('.chrome .menus');
  if (!nav) return;
  nav.innerHTML = String(
    html`${CHROME_MENUS.map(
      ([k, label]) =>
        html`<button class="mt" data-menu="${k}" onclick="chromeMenu(event,'${k}')" onmouseenter="chromeMenuHover(event,'${k}')">${label}</button>`,
    )}`,
  );
}

function closeChromeMenu() {
  const pop = $('chromeMenu');
  if (pop) {
    pop.classList.remove('open');
    delete pop.dataset.menu;
  }
}

function chromeMenu(e, name) {
  if (e && e.stopPropagation) e.stopPropagation();
  const pop = $('chromeMenu');
  if (!pop) return;
  // An undismissable dialog (the e-mail gate) keeps the menus shut.
  if (modalStays()) return;
  if (pop.classList.contains('open') && pop.dataset.menu === name) {
    closeChromeMenu();
    return;
  }
  const items = chromeMenuItems(name);
  if (!items.length) {
    closeChromeMenu();
    return;
  }
  chromeItems = items;
  pop.innerHTML = String(
    html`${items.map((it, i) =>
      it.divider
        ? html`<div class="cmdiv"></div>`
        : html`<button class="cmitem"${it.enabled ? html` onclick="chromeMenuPick(${i})"` : html` disabled`}>${it.label}</button>`,
    )}`,
  );
  pop.dataset.menu = name;
  const title = (e && e.currentTarget && e.currentTarget.getBoundingClientRect && e.currentTarget) ||
    document.querySelector('.chrome .menus [data-menu="' + name + '"]');
  const r = title ? title.getBoundingClientRect() : { left: 8, bottom: 32 };
  pop.style.left = Math.max(8, Math.round(r.left - 6)) + 'px';
  pop.style.top = Math.round(r.bottom + 2) + 'px';
  pop.classList.add('open');
}

// Moving across the titles while a menu is open opens the one under the pointer.
function chromeMenuHover(e, name) {
  const pop = $('chromeMenu');
  if (pop && pop.classList.contains('open') && pop.dataset.menu !== name) chromeMenu(e, name);
}

function chromeMenuPick(i) {
  const it = chromeItems[i];
  closeChromeMenu();
  if (it && it.enabled && typeof it.act === 'function') it.act();
}

chromeMenuTitles();
