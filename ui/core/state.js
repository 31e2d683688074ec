// Interface state: the record S that every view reads and every handler
// writes, created with its defaults when the script loads, plus the
// interface version and the patching switch.

// Interface version shown on "Alpha" tags; the bridge compares it with the
// server's latest release. Filled in from the build settings when packed.
const APP_VERSION = '@ORV_VERSION@';
window.APP_VERSION = APP_VERSION;

// Patching is on unless local storage "ov_snappy" holds '0'; a store that
// cannot be read counts as on.
function readSnappy() {
  return storageGet('localStorage', 'ov_snappy') !== '0';
}

const S = {
  // Identity (sign-in and account, roles)
  user: '',
  me: '',
  isMasterFlag: false,
  myRole: 'member',
  myQuota: 0,
  myCapMode: 'manual',
  myCapUsed: 0,
  mySpent: 0,
  myEmail: '',
  needEmail: false,
  myOrgs: [],
  viewAs: 'owner',

  // Money: integer satang internally; *THB fields are baht from the server.
  tokens: { total: 0, used: 0 },
  spentTHB: 0,
  balanceTHB: 0,
  barTHB: null,
  fx: { rate: 33.025, date: '', source: '', checked: '', live: false, fetchedOn: '', offline: false },
  ledger: [],
  logFilter: 'all',
  _catSpend: {},
  _orphan: 0,
  receipts: [],
  _payWait: null,

  // Organisation
  org: { id: null, name: '', plan: '', keys: { gemini: '', openai: '', seedance: '' }, members: [] },

  // Platform console
  platformOrgs: [],
  orgInvites: [],
  applicants: [],
  platformDisk: null,

  // Navigation
  pid: null,
  showUsage: false,
  showAdmin: false,
  showOrg: false,
  showPlatform: false,
  tab: 'stills',
  eid: null,
  lastImg: 'stills',
  appMode: 'gen',
  wtabs: [],
  wti: 0,
  _seen: {},
  editId: null,

  // Dashboard
  projects: [],
  pfolders: [],
  projFolder: null,
  projSel: null,
  _dragProj: null,
  _npKind: 'film',

  // Rendering
  snappy: readSnappy(),
  _morphFail: 0,
  _morphErr: '',
  pcount: 0,

  // Generation settings (restored from local storage at load)
  n: 1,
  iq: '2K',
  imodel: 'Seedream 5',
  iar: '16:9',
  vdur: 5,
  vres: '1080p',
  vmodel: 'Seedance 2.5',
  vaspect: '16:9',
  asstLang: 'en',
  aud: { music: true, sfx: true, dialogue: true, sound: true },
  look: { feature: '', camera: '', lens: '', focal: '', ap: '' },
  vlook: { cam: '', bitrate: '', motion: '' },
  styleOn: true,

  // Workspace
  compOpen: true,
  big: false,
  wallLim: 30,
  wallOld: false,
  afOpen: false,
  assetShow: 'all',
  markF: null,
  wview: 'grid',
  galId: null,
  inspOn: false,
  showRemoved: false,
  sel: new Set(),
  activePrompt: null,
  grpId: null,
  grpOpen: {},
  foldSel: null,
  refOpen: false,
  refTop: 'refs',
  refSub: 'recent',
  refElem: '',
  refDesc: false,
  pickTab: 'characters',
  pickerOpen: false,
  view: null,
  dockOpen: true,
  chatTab: 'stills',
  chats: {},

  // Pages
  _sb: null,
  _stage: null,
  _sy: null,
  _rig: null,
  rigOn: false,
  rigPopOpen: false,
};
