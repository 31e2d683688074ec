// renderMain: paints the page after every state change. Labels first, then
// the account bar and the assistant drawer, then the page itself into `main`
// (patched in place), then the after-render steps of the areas that need
// them. Views and steps that an area has not defined are skipped.

// True while one of the account-level pages (platform, organisation, usage) shows.
function onAccountPage() {
  return !!(S.showPlatform || S.showOrg || S.showUsage);
}

// The page's markup, chosen in order: platform, organisation, usage, project, dashboard.
function pageMarkup() {
  const view = (name) => callOpt(name) || '';
  if (S.showPlatform) return html`<div class="wrap">${raw(view('viewPlatform'))}</div>`;
  if (S.showOrg) return html`<div class="wrap">${raw(view('viewOrg'))}</div>`;
  if (S.showUsage) return html`<div class="wrap">${viewUsage()}</div>`;
  if (S.pid && P()) return view('viewWorkspace');
  return viewDash();
}

// The assistant drawer: shown only inside a project with no account page.
function renderDrawerState() {
  const dock = $('dock');
  const app = $('app');
  const shown = !!(S.pid && !onAccountPage());
  const open = shown && !!S.dockOpen;
  document.body.classList.toggle('inproj', shown);
  document.body.classList.toggle('asst', open);
  if (app) app.classList.toggle('chat', open);
  if (!dock) return;
  dock.hidden = !shown;
  dock.classList.toggle('min', !open);
  if (open && !dock.dataset.live) {
    dock.dataset.live = '1';
    callOpt('seedChat', S.chatTab);
    callOpt('renderDock');
  } else if (!shown && dock.dataset.live) {
    delete dock.dataset.live;
  }
}

// Watches the wall's end marker; the first time it comes near, the wall grows by one set.
let wallWatch = null;
function watchWallMore() {
  if (wallWatch) {
    wallWatch.disconnect();
    wallWatch = null;
  }
  const more = $('wallMore');
  if (!more || typeof IntersectionObserver !== 'function') return;
  wallWatch = new IntersectionObserver(
    (entries) => {
      if (!entries.some((e) => e.isIntersecting)) return;
      if (wallWatch) wallWatch.disconnect();
      wallWatch = null;
      callOpt('growWall');
    },
    { rootMargin: '420px' },
  );
  wallWatch.observe(more);
}

function afterRender() {
  const inProject = !!(S.pid && P());
  const usage = onAccountPage();
  if (S.editId) callOpt('edMount');
  document.body.classList.toggle('stagemode', inProject && !usage && (S.appMode || 'gen') !== 'gen');
  for (const b of document.querySelectorAll('#pagebar [data-pg]')) {
    b.classList.toggle('on', b.getAttribute('data-pg') === (S.appMode || 'gen'));
  }
  if (inProject && !usage && S.appMode === 'stage') callOpt('stBoot');
  if (inProject && !usage && S.appMode === 'style') callOpt('syDrawWheel');
  const entbar = document.querySelector('.entbar');
  document.documentElement.style.setProperty('--ebh', entbar ? entbar.offsetHeight + 'px' : '0px');
  if (inProject && !usage) callOpt('drawComp');
  S.activePrompt = inProject && !usage && S.tab !== 'usage' ? 'pb-prompt' : null;
  if (S.activePrompt) callOpt('updCost');
  watchWallMore();
  callOpt('placeRefPanel');
  callOpt('mountTileVids');
  callOpt('warmClips');
  callOpt('renderDockSub');
}

function renderMain() {
  applyKindLabels();
  renderAccBar();
  renderDrawerState();
  setHTML($('main'), pageMarkup());
  if (S.pid && P() && !onAccountPage() && (!S.appMode || S.appMode === 'gen')) ovMarkSeen();
  afterRender();
  callOpt('updDockRefs');
}
