// Section tables: the library's categories in their fixed order with labels,
// icons, singular nouns and prompt placeholders; the derived lists (named
// sub-item categories, spend keys, section and spend labels and icons); and
// the relabelling for game projects (applyKindLabels).

const CATS = {
  characters: { label: 'Characters', icon: 'person', one: 'Character', ph: 'Describe a character — look, wardrobe, age, mood…' },
  locations: { label: 'Locations', icon: 'pin', one: 'Location', ph: 'Describe a location — place, time of day, weather, light…' },
  props: { label: 'Props', icon: 'box', one: 'Prop', ph: 'Describe a prop — material, size, wear, era…' },
  envs: { label: 'Environment Assets', icon: 'mountain', one: 'Environment', ph: 'Describe an environment asset — terrain, structure, biome…' },
  stills: { label: 'Stills', icon: 'image', one: 'Scene', ph: 'Describe the shot — who, where, action, framing, light… use @ to mention' },
  other: { label: 'Other Assets', icon: 'folder', one: 'Asset', ph: 'Describe what you need…' },
};
const CATKEYS = ['characters', 'locations', 'props', 'envs', 'stills', 'other'];
// Categories that hold named sub-items.
const ENT = ['characters', 'locations', 'props', 'stills', 'other'];
const SPENDKEYS = [...CATKEYS, 'video', 'assistant'];

// The film wording, kept so a film project (or none) restores it.
const FILM_CATS = JSON.parse(JSON.stringify(CATS));
const GAME_CATS = {
  stills: { label: 'Concepts', one: 'Concept', ph: 'Describe the concept — subject, setting, mood, palette… use @ to mention' },
  locations: { label: 'Location Concepts', one: 'Location Concept' },
};

const SECLBL = {};
const SPENDLBL = {};
const SECICON = {};
const SPENDICON = {};

// Rebuilds the section and spend labels from CATS.
function syncSectionLabels() {
  for (const k of CATKEYS) {
    SECLBL[k] = CATS[k].label;
    SPENDLBL[k] = CATS[k].label;
    SECICON[k] = CATS[k].icon;
    SPENDICON[k] = CATS[k].icon;
  }
  SECLBL.other = 'Assets';
  SECLBL.video = 'Video';
  SECLBL.trash = 'Trash';
  SPENDLBL.video = 'Video Generation';
  SPENDLBL.assistant = 'Prompt Assistant';
  SECICON.video = 'film';
  SECICON.assistant = 'comment';
  SECICON.trash = 'trash';
  SPENDICON.video = 'film';
  SPENDICON.assistant = 'comment';
}
syncSectionLabels();

// Applied before every render: game projects get their own labels, the body
// class `gamemode`, and the lists their views expect.
function applyKindLabels() {
  const p = P();
  const game = !!(p && p.kind === 'game');
  for (const k of CATKEYS) Object.assign(CATS[k], FILM_CATS[k]);
  if (game) {
    for (const k of Object.keys(GAME_CATS)) Object.assign(CATS[k], GAME_CATS[k]);
  }
  syncSectionLabels();
  document.body.classList.toggle('gamemode', game);
  if (game) {
    p.assets = p.assets || {};
    for (const k of CATKEYS) if (!Array.isArray(p.assets[k])) p.assets[k] = [];
    p.entities = p.entities || {};
    if (!Array.isArray(p.entities.envs)) p.entities.envs = [];
    p.refsBy = p.refsBy || {};
    if (!Array.isArray(p.refsBy.envs)) p.refsBy.envs = [];
  }
}

// Texts that name the desktop platform, one row per platform; every other
// text of the interface is the same on every platform.
const PLATFORM_WORDS = {
  macos: {
    app: 'the macOS app',
    computer: 'this Mac',
    yourComputer: 'your Mac',
    copyKey: '⌘C',
    undoKey: '⌘Z',
    installPre: 'Download the new version, open the file, and drag Orvane into',
    installWord: 'Applications',
    installPost: 'to replace this one.',
    updPackage: 'dmg',
    updInstall: 'drop it into Applications',
  },
  linux: {
    app: 'the desktop app',
    computer: 'this computer',
    yourComputer: 'your computer',
    copyKey: 'Ctrl+C',
    undoKey: 'Ctrl+Z',
    installPre: 'Download the new version, open the file, and install it with your',
    installWord: 'software installer',
    installPost: 'to replace this one.',
    updPackage: 'build',
    updInstall: 'put it in place of the app in its folder',
  },
};
const OV_PLATFORM = (window.ovHost && PLATFORM_WORDS[window.ovHost.platform] && window.ovHost.platform) || 'linux';
// The wording of this build's platform.
function platformWord(key) {
  return PLATFORM_WORDS[OV_PLATFORM][key];
}
