// The operations one area calls in another, with the area that owns each and
// whether it is built yet. Every call across areas that may find nothing goes
// through callOpt, which consults this table:
//   - a name the table does not list is a fault: under an automated browser
//     (the test harnesses) it throws; in the app it sends one diagnostic line
//     to the service and does nothing;
//   - a listed operation that is not defined (a pending area, or the bridge
//     not loaded) does nothing and answers undefined;
//   - otherwise the operation runs and its answer is returned.
// The hook table the bridge installs (window.HOOKS) is listed here too, as the
// area 'hooks'; viaHook looks its entries up through the same check.
// Operations the interface always defines (renderHeader, renderMain, the
// navigation) are called directly, never through callOpt.

const OPS = {};
function opsArea(area, built, names) {
  for (const n of names) OPS[n] = { area, built };
}

// Built: the bridge (server-backed versions and loaders).
// ovReloadProject is the bridge's plain project loader until the workspace
// installs its own.
opsArea('bridge', true, ['doLogin', 'doRegister', 'logout', 'logSrv', 'ovReloadMe', 'ovReloadProject', 'ovLoadLedger', 'ovLoadModels']);
// Built: the library wall, the rail and the named sub-items.
opsArea('wall', true, [
  'viewWorkspace',
  'growWall',
  'findAsset',
  'allAssets',
  'itemLabel',
  'entImages',
  'folderMembers',
  'entLinkPicture',
  'goEntity',
  'setCover',
  'grpMoveAsk',
  'grpDelAsk',
  'newGroup',
  'renameEntity',
  'deleteEntity',
  'entMove',
  'entMoveOffered',
  'entDragStart',
  'clearSel',
]);
// Built: references, mentions and the composer.
opsArea('composer', true, [
  'drawComp',
  'placeRefPanel',
  'toggleComp',
  'pickFiles',
  'clearRefs',
  'openDraft',
  'atClose',
  'addFileRefs',
  'ovMentionSync',
  'ovRefElSync',
]);
// Built: tile actions (trash, rename, marks, export, share, copy and paste, moving, back into the composer).
opsArea('actions', true, [
  'delAsset',
  'delRender',
  'trashMany',
  'restoreAsset',
  'renameAsset',
  'doRenameAsset',
  'openMark',
  'setMarkN',
  'setMark',
  'dl',
  'dlMany',
  'shareLink',
  'vCopyImg',
  'ovCopyImage',
  'ovPasteImage',
  'ovUploadPasted',
  'setProjectThumb',
  'moveMenu',
  'sceneMenu',
  'moveAsset',
  'assetDragStart',
  'dropOnCat',
  'dropOnEnt',
  'recreateItem',
  'refFromViewer',
  'extendClip',
  'vStillCap',
  'vGoRef',
]);
// Pending: the project workspace.
opsArea('workspace', false, [
  'toggleBig',
  'ovFlushAll',
]);
// Built: image and video generation (estimate, requests, polls, status chip, failures).
opsArea('generate', true, [
  'updCost',
  'genGo',
  'doImages',
  'doVideo',
  'pollJobs',
  'ovWatchRenders',
  'failInfo',
  'dismissFail',
  'dismissRender',
  'recreateFailed',
  'ovScrub',
  'toggleMusic',
  'toggleSound',
]);
// Built: the prompt assistant drawer.
opsArea('assistant', true, ['sendAssist', 'toggleDock', 'seedChat', 'renderDock', 'renderDockSub', 'updDockRefs', 'setChatTab', 'chatTabsNow', 'curChat']);
// Built: brush edit.
opsArea('edit', true, ['editOpen', 'editView', 'editGo', 'edMount', 'editCancel']);
// Built: video reference clearance.
opsArea('clearance', true, ['eligKick', 'watchElig', 'askSynthetic', 'confirmSyn', 'handleRealPerson', 'clearThenRetry']);
// Built: the item viewer, the clip players and the workspace's right-click menus.
opsArea('viewer', true, ['openLight', 'renderViewer', 'closeViewer', 'vNav', 'vHover', 'mountTileVids', 'warmClips', 'clipEl', 'stashClip']);
opsArea('menus', true, ['tileMenu', 'vidMenu', 'draftMenu', 'batchMenu', 'railMenu', 'railEntMenu', 'railGrpMenu', 'sectionMenu', 'viewMenu']);
// Pending: the wizards' hand-offs.
opsArea('wizards', false, ['sbWizardVideo', 'stageWizard', 'stageWizardVideo']);
opsArea('bridge', true, ['copyText']);
// Pending: storyboard, stage and style pages.
opsArea('storyboard', false, ['sbSetTab', 'sbRefresh', 'sbRemoteRefresh']);
opsArea('stage', false, ['stBoot', 'stEsc', 'stUI', 'stMode', 'stWizTgl', 'stSetOut', 'stPaneTgl']);
opsArea('style', false, ['rigLine']);
opsArea('style', false, ['syLoad', 'syDrawWheel']);
// Pending: the library mirror of the bridge.
opsArea('sync', false, ['ovSyncBadge', 'ovSyncDirOf', 'ovSyncStart', 'ovSyncRun', 'ovSyncStop', 'ovSyncSchedule']);
// Built: the update check (local form in the frame, the bridge's with the service and host).
opsArea('updates', true, ['ovUpdCheck']);
// Built: the organisation page, joining from links, and billing.
opsArea('organisation', true, ['viewOrg', 'ovLoadOrg', 'openLinkJoin', 'redeemInvite']);
opsArea('billing', true, ['ovLoadBilling', 'renderCredits']);
// Built: reports and the platform console.
opsArea('reports', true, ['exportReport', 'exportLog', 'adminPanels']);
opsArea('platform', true, ['viewPlatform', 'ovLoadPlatform']);
// Pending: the accessors of the bridge's hook table.
opsArea('hooks', false, ['usd', 'thb', 'meMember', 'mySpentSat', 'isMaster', 'memberSpend', 'capUsedOf', 'quotaLeftOf']);

// Automated browsers (jsdom, or one driven through WebDriver) refuse loudly.
const OPS_STRICT = !!(navigator.webdriver || /\bjsdom\//.test(navigator.userAgent || ''));
const opsReported = new Set();

function opRefused(name) {
  const text = 'interface: no operation "' + String(name) + '" in the operation table';
  if (OPS_STRICT) throw new Error(text);
  if (opsReported.has(name)) return;
  opsReported.add(name);
  if (typeof window.logSrv === 'function') window.logSrv(text);
}

// The defined function of a listed operation, or null.
function opFn(name, table) {
  const fn = table ? table[name] : window[name];
  if (!Object.prototype.hasOwnProperty.call(OPS, name)) {
    opRefused(name);
    return null;
  }
  return typeof fn === 'function' ? fn : null;
}

// Calls an operation of another area when it is defined.
function callOpt(name, ...args) {
  const fn = opFn(name);
  return fn ? fn(...args) : undefined;
}

// A hook of the bridge's table when present, else the interface's own computation.
function viaHook(name, own, ...args) {
  const h = opFn(name, window.HOOKS || {});
  return h ? h(...args) : own(...args);
}
