// The interface's line icons, drawn on a 16-unit view box and stroked in the
// current text colour; ic(name, extraClass) returns one as inline markup, so
// no icon ever loads from the network. Only `dot` is filled.

const ICONS = {
  person: '<circle cx="8" cy="5.2" r="2.7"/><path d="M2.8 14c.5-3 2.6-4.6 5.2-4.6s4.7 1.6 5.2 4.6"/>',
  pin: '<path d="M8 14.5S3.5 10.1 3.5 6.5a4.5 4.5 0 0 1 9 0c0 3.6-4.5 8-4.5 8z"/><circle cx="8" cy="6.4" r="1.6"/>',
  box: '<path d="M8 1.8l5.6 3v6.4L8 14.2l-5.6-3V4.8z"/><path d="M2.4 4.8L8 7.8l5.6-3M8 7.8v6.4"/>',
  mountain: '<path d="M1.5 13.5l4.5-7 3 4.2 2-2.7 3.5 5.5z"/><circle cx="11.6" cy="4" r="1.7"/>',
  image: '<rect x="2" y="3" width="12" height="10" rx="1.5"/><circle cx="5.8" cy="6.4" r="1.2"/><path d="M2.5 12l3.6-3.4 2.6 2.2 2.2-1.8 2.7 2.6"/>',
  folder: '<path d="M1.8 4.2c0-.7.5-1.2 1.2-1.2h3.1l1.5 1.6H13c.7 0 1.2.5 1.2 1.2v6.9c0 .7-.5 1.2-1.2 1.2H3c-.7 0-1.2-.5-1.2-1.2z"/>',
  film: '<rect x="2" y="2.5" width="12" height="11" rx="1.5"/><path d="M5 2.5v11M11 2.5v11M2 5.5h3M2 8h3M2 10.5h3M11 5.5h3M11 8h3M11 10.5h3"/>',
  chart: '<path d="M2.5 13.5h11M4.5 11V8M8 11V4.5M11.5 11V6.5"/>',
  shield: '<path d="M8 1.8l5 1.9v4c0 3.2-2.1 5.6-5 6.6-2.9-1-5-3.4-5-6.6v-4z"/>',
  pencil: '<path d="M10.6 2.6l2.8 2.8-7.9 7.9-3.4.6.6-3.4z"/><path d="M9.3 3.9l2.8 2.8"/>',
  arrowLeft: '<path d="M13 8H3M7 4L3 8l4 4"/>',
  arrowRight: '<path d="M3 8h10M9 4l4 4-4 4"/>',
  arrowUp: '<path d="M8 13V3M4 7l4-4 4 4"/>',
  arrowDown: '<path d="M8 3v10M4 9l4 4 4-4"/>',
  arrowUR: '<path d="M4.5 11.5l7-7M6 4.5h5.5V10"/>',
  grid: '<rect x="2.5" y="2.5" width="4.5" height="4.5" rx="1"/><rect x="9" y="2.5" width="4.5" height="4.5" rx="1"/><rect x="2.5" y="9" width="4.5" height="4.5" rx="1"/><rect x="9" y="9" width="4.5" height="4.5" rx="1"/>',
  rows: '<path d="M2.5 4h11M2.5 8h11M2.5 12h11"/>',
  power: '<path d="M8 2v5.5"/><path d="M4.6 4.4a5 5 0 1 0 6.8 0"/>',
  target: '<circle cx="8" cy="8" r="5.8"/><circle cx="8" cy="8" r="3"/><circle cx="8" cy="8" r=".6"/>',
  heart: '<path d="M8 13.4S2.2 10 2.2 6A3 3 0 0 1 8 4.6 3 3 0 0 1 13.8 6c0 4-5.8 7.4-5.8 7.4z"/>',
  x: '<path d="M4 4l8 8M12 4l-8 8"/>',
  plus: '<path d="M8 3v10M3 8h10"/>',
  sparkle: '<path d="M7.5 1.8c.5 3.2 1.9 4.7 5.2 5.2-3.3.5-4.7 2-5.2 5.2-.5-3.2-1.9-4.7-5.2-5.2 3.3-.5 4.7-2 5.2-5.2z"/><path d="M13 11.2v3M11.5 12.7h3"/>',
  layers: '<path d="M8 2.2l6 3.2-6 3.2-6-3.2z"/><path d="M2 8.2l6 3.2 6-3.2M2 11l6 3.2 6-3.2"/>',
  ratio: '<rect x="1.8" y="4" width="12.4" height="8" rx="1.2"/><path d="M4.5 9.5v-3h2M11.5 6.5v3h-2"/>',
  hd: '<rect x="1.8" y="3.5" width="12.4" height="9" rx="1.5"/><path d="M4.5 6v4M4.5 8H7M7 6v4M9.3 6v4h1.1a2 2 0 0 0 0-4z"/>',
  clock: '<circle cx="8" cy="8" r="6"/><path d="M8 4.5V8l2.5 1.6"/>',
  aperture: '<circle cx="8" cy="8" r="6"/><path d="M9.7 2.2L7 7M13.9 7.4L8.6 7.6M12 12.6L9.3 8M6.3 13.8L9 9M2.1 8.6l5.3-.2M4 3.4L6.7 8"/>',
  play: '<path d="M5 3.2v9.6L12.6 8z"/>',
  pause: '<path d="M5.5 3.5v9M10.5 3.5v9"/>',
  cloud: '<path d="M4.5 12.5a3 3 0 0 1-.3-6 4 4 0 0 1 7.7-1 3.5 3.5 0 0 1 .1 7z"/>',
  check: '<path d="M3 8.5l3.2 3.2L13 4.8"/>',
  sort: '<path d="M5 3v10M2.8 5.2L5 3l2.2 2.2M11 13V3M8.8 10.8L11 13l2.2-2.2"/>',
  copy: '<rect x="5.5" y="5.5" width="8" height="8" rx="1.5"/><path d="M10.5 5.5V4A1.5 1.5 0 0 0 9 2.5H4A1.5 1.5 0 0 0 2.5 4v5A1.5 1.5 0 0 0 4 10.5h1.5"/>',
  info: '<circle cx="8" cy="8" r="6"/><path d="M8 7.2v4M8 4.8v.1"/>',
  comment: '<path d="M2.5 4A1.5 1.5 0 0 1 4 2.5h8A1.5 1.5 0 0 1 13.5 4v5.5A1.5 1.5 0 0 1 12 11H7l-3 2.5V11A1.5 1.5 0 0 1 2.5 9.5z"/>',
  chevron: '<path d="M4.5 6.2L8 9.8l3.5-3.6"/>',
  lock: '<rect x="3.2" y="7" width="9.6" height="6.8" rx="1.5"/><path d="M5.3 7V5a2.7 2.7 0 0 1 5.4 0v2"/>',
  refresh: '<path d="M13 8a5 5 0 1 1-1.5-3.6"/><path d="M11.8 1.8v2.9H8.9"/>',
  expand: '<path d="M9.5 2.5h4v4M6.5 13.5h-4v-4M13.5 2.5L9 7M2.5 13.5L7 9"/>',
  volume: '<path d="M2.5 6H5l3.5-3v10L5 10H2.5z"/><path d="M11 5.5a3.5 3.5 0 0 1 0 5M12.8 3.8a6 6 0 0 1 0 8.4"/>',
  trash: '<path d="M2.8 4.2h10.4M6.2 4.2V2.8h3.6v1.4M4.2 4.2l.7 9h6.2l.7-9M6.8 6.8v4M9.2 6.8v4"/>',
  at: '<circle cx="8" cy="8" r="2.6"/><path d="M10.6 8v1.1a1.9 1.9 0 0 0 3.8 0V8a6.4 6.4 0 1 0-2.5 5.1"/>',
  dots: '<circle cx="3.5" cy="8" r=".9"/><circle cx="8" cy="8" r=".9"/><circle cx="12.5" cy="8" r=".9"/>',
  tag: '<path d="M2.5 2.5h5l6 6-5 5-6-6z"/><circle cx="5.3" cy="5.3" r="1"/>',
  minus: '<path d="M3 8h10"/>',
  wand: '<path d="M2.5 13.5l8-8M9 4l1.5 1.5"/><path d="M12.4 1.8v2.4M11.2 3h2.4M13.6 6.4v1.8M12.7 7.3h1.8"/>',
  frame: '<path d="M2.5 5.5v-3h3M10.5 2.5h3v3M13.5 10.5v3h-3M5.5 13.5h-3v-3"/>',
  quote: '<path d="M3 10.5c0-3 1.2-5 3.5-6M3 10.5a1.8 1.8 0 1 0 3.6 0 1.8 1.8 0 0 0-3.6 0zM9 10.5c0-3 1.2-5 3.5-6M9 10.5a1.8 1.8 0 1 0 3.6 0 1.8 1.8 0 0 0-3.6 0z"/>',
  dot: '<circle cx="8" cy="8" r="3" fill="currentColor" stroke="none"/>',
  circle: '<circle cx="8" cy="8" r="5.5"/>',
};

// One icon as inline markup; an unknown name gives an empty icon.
function ic(name, extraClass) {
  const body = Object.prototype.hasOwnProperty.call(ICONS, name) ? ICONS[name] : '';
  return html`<svg class="ic${extraClass ? ' ' + extraClass : ''}" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.15" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${raw(body)}</svg>`;
}
