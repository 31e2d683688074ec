// Placeholder art and preview tables: pixel sizes of preview images, the
// creation stamp items carry, the 32-bit FNV-1a hash that seeds the
// placeholder pictures, the deterministic placeholder pictures themselves,
// and the default project cover. All pictures are inline vector images
// (data addresses), so nothing loads from the network.

const AR = { '16:9': 16 / 9, '2.39:1': 2.39, '4:3': 4 / 3, '1:1': 1, '4:5': 0.8, '9:16': 9 / 16 };
const IMGW = { '1K': 1024, '2K': 2048, '4K': 5504 };
const VIDPX = { '480p': '854x480', '720p': '1280x720', '1080p': '1920x1080', '2K': '2560x1440', '4K': '3840x2160' };
const HUES = [64, 76, 88, 100, 120, 42, 30, 150, 186];

// "2048x1152": the width of the quality and an even height for the ratio.
function pxFor(quality, ratio) {
  const w = Object.prototype.hasOwnProperty.call(IMGW, quality) ? IMGW[quality] : 2048;
  const r = Object.prototype.hasOwnProperty.call(AR, ratio) ? AR[ratio] : 16 / 9;
  return w + 'x' + Math.round(w / r / 2) * 2;
}

const MONTHS_FULL = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

// "August 16, 2026 at 11:48 AM" in local time.
function nowStamp(d) {
  const t = d instanceof Date ? d : new Date();
  const h = t.getHours();
  const h12 = h % 12 === 0 ? 12 : h % 12;
  return (
    MONTHS_FULL[t.getMonth()] + ' ' + t.getDate() + ', ' + t.getFullYear() + ' at ' + h12 + ':' +
    String(t.getMinutes()).padStart(2, '0') + ' ' + (h < 12 ? 'AM' : 'PM')
  );
}

// 32-bit FNV-1a over the text's UTF-16 code units, read as a signed integer,
// absolute value. An empty text answers the offset basis itself.
function hsh(text) {
  const s = String(text);
  if (s.length === 0) return 2166136261;
  let h = 2166136261 | 0;
  for (let i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  return Math.abs(h | 0);
}

const hsl = (h, s, l) => 'hsl(' + h + ',' + s + '%,' + l + '%)';
const int = Math.trunc;

// A deterministic 640 × 400 picture for a kind and a seed text.
function art(kind, seed) {
  const h = hsh(String(seed));
  // The shift is a 32-bit arithmetic shift, so its count is taken modulo 32.
  const r = (n, m) => (((h >> (3 * n)) % 1000) / 1000) * m;
  const hue = HUES[h % 9];
  const hue2 = HUES[(h + 3) % 9];
  const defs =
    '<defs>' +
    '<linearGradient id="a" x1="0" y1="0" x2="0" y2="1">' +
    '<stop offset="0" stop-color="' + hsl(hue, int(26 + r(1, 16)), int(19 + r(1, 13))) + '"/>' +
    '<stop offset="1" stop-color="' + hsl(hue2, int(18 + r(2, 12)), 7) + '"/>' +
    '</linearGradient>' +
    '<radialGradient id="s" cx="' + int(30 + r(3, 45)) + '%" cy="' + int(20 + r(4, 40)) + '%" r="62%">' +
    '<stop offset="0" stop-color="' + hsl((hue + 18) % 360, int(44 + r(3, 26)), int(58 + r(4, 14))) + '" stop-opacity="0.55"/>' +
    '<stop offset="1" stop-color="' + hsl(hue, 40, 26) + '" stop-opacity="0"/>' +
    '</radialGradient>' +
    '<radialGradient id="v" cx="50%" cy="50%" r="72%">' +
    '<stop offset="0.5" stop-color="#000" stop-opacity="0"/>' +
    '<stop offset="1" stop-color="#000" stop-opacity="0.6"/>' +
    '</radialGradient>' +
    '<filter id="bl" x="-20%" y="-20%" width="140%" height="140%">' +
    '<feGaussianBlur stdDeviation="' + int(5 + r(13, 9)) + '"/>' +
    '</filter>' +
    '</defs>';
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" width="640" height="400" viewBox="0 0 640 400">\n' +
    defs +
    '\n  <rect width="640" height="400" fill="url(#a)"/>' +
    '\n  <rect width="640" height="400" fill="url(#s)"/>' +
    '\n  <g filter="url(#bl)">' + artBody(kind, r, hue, hue2) + '</g>' +
    '\n  <rect width="640" height="400" fill="url(#v)"/>\n</svg>';
  return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg.replace(/\s+/g, ' '));
}

function artBody(kind, r, hue, hue2) {
  if (kind === 'characters') {
    const cx = 200 + r(5, 60) - 30;
    return (
      '<ellipse cx="' + cx + '" cy="330" rx="150" ry="60" fill="' + hsl(hue, 60, int(8 + r(6, 8))) + '"/>' +
      '<circle cx="' + cx + '" cy="150" r="46" fill="' + hsl(hue, 22, int(10 + r(7, 10))) + '"/>' +
      '<path d="M' + (cx - 84) + ' 400 Q' + (cx - 72) + ' 218 ' + cx + ' 206 Q' + (cx + 72) + ' 218 ' + (cx + 84) + ' 400 Z" fill="' +
      hsl(hue, 26, int(9 + r(8, 9))) + '"/>' +
      '<circle cx="' + (cx - 16) + '" cy="142" r="4" fill="' + hsl(hue, 45, 68) + '" opacity="0.55"/>'
    );
  }
  if (kind === 'locations') {
    const hz = 250 + r(5, 70);
    return (
      '<circle cx="' + int(120 + r(9, 400)) + '" cy="' + (hz - 90) + '" r="' + int(26 + r(10, 26)) + '" fill="' +
      hsl((hue + 20) % 360, 42, 62) + '" opacity="0.38"/>' +
      '<path d="M0 ' + hz + ' L120 ' + (hz - 80) + ' L230 ' + (hz - 16) + ' L330 ' + (hz - 98) + ' L470 ' + (hz - 30) + ' L640 ' +
      (hz - 70) + ' L640 400 L0 400 Z" fill="' + hsl(hue, 40, 10) + '" opacity="0.9"/>' +
      '<path d="M0 ' + (hz + 44) + ' L160 ' + (hz + 6) + ' L300 ' + (hz + 56) + ' L470 ' + (hz + 14) + ' L640 ' + (hz + 46) +
      ' L640 400 L0 400 Z" fill="' + hsl(hue2, 44, 6) + '"/>' +
      '<rect x="0" y="' + (hz + 120) + '" width="640" height="280" fill="' + hsl(hue, 40, 5) + '" opacity="0.7"/>'
    );
  }
  if (kind === 'props') {
    return (
      '<ellipse cx="320" cy="330" rx="180" ry="42" fill="#000" opacity="0.45"/>' +
      '<rect x="' + int(240 + r(5, 60)) + '" y="' + int(150 + r(6, 40)) + '" width="' + int(110 + r(7, 70)) + '" height="' +
      int(110 + r(8, 60)) + '" rx="18" fill="' + hsl(hue, 34, int(16 + r(9, 14))) + '" stroke="' + hsl((hue + 30) % 360, 34, 58) +
      '" stroke-opacity="0.3" stroke-width="2"/>' +
      '<circle cx="' + int(300 + r(10, 60)) + '" cy="' + int(210 + r(11, 40)) + '" r="' + int(16 + r(12, 20)) + '" fill="' +
      hsl((hue + 45) % 360, 38, 56) + '" opacity="0.22"/>'
    );
  }
  if (kind === 'other') {
    let grid = '';
    for (let i = 0; i < 7; i++) grid += '<line x1="' + i * 92 + '" y1="0" x2="' + i * 92 + '" y2="400"/>';
    for (let i = 0; i < 5; i++) grid += '<line x1="0" y1="' + i * 90 + '" x2="640" y2="' + i * 90 + '"/>';
    return (
      '<g opacity="0.5" stroke="' + hsl(hue, 26, 54) + '" stroke-opacity="0.22">' + grid + '</g>' +
      '<rect x="' + int(190 + r(5, 80)) + '" y="' + int(130 + r(6, 50)) + '" width="200" height="130" rx="14" fill="' +
      hsl(hue, 40, 14) + '" stroke="' + hsl(hue, 32, 58) + '" stroke-opacity="0.32"/>'
    );
  }
  // Stills, renders and anything else: a horizon, a figure, a light and its shafts.
  const hz = 230 + r(5, 90);
  const q = r(6, 300);
  let shafts = '';
  for (let i = 0; i < 5; i++) {
    shafts += '<rect x="' + (130 * i + r(9, 60)) + '" y="0" width="' + int(8 + r(10, 30)) + '" height="400" transform="skewX(-12)"/>';
  }
  return (
    '<path d="M0 ' + hz + ' L200 ' + (hz - 70) + ' L420 ' + (hz - 20) + ' L640 ' + (hz - 90) + ' L640 400 L0 400 Z" fill="' +
    hsl(hue, 42, 9) + '"/>' +
    '<path d="M' + int(150 + q) + ' 400 L' + int(180 + q) + ' ' + (hz - 40) + ' L' + int(230 + q) + ' ' + (hz - 40) + ' L' +
    int(260 + q) + ' 400 Z" fill="' + hsl(hue2, 30, 5) + '" opacity="0.85"/>' +
    '<circle cx="' + int(240 + r(7, 260)) + '" cy="' + (hz - 120) + '" r="' + int(30 + r(8, 30)) + '" fill="' +
    hsl((hue + 25) % 360, 44, 64) + '" opacity="0.26"/>' +
    '<g opacity="0.09" fill="' + hsl((hue + 25) % 360, 40, 78) + '">' + shafts + '</g>'
  );
}

// The default project cover, drawn once: a dark diagonal gradient, a faint
// central glow and, at 20 % white, a film-strip clapper mark (two perforated
// rails and three rounded plates) turned a quarter turn.
let DEF_COV = null;
function defCov() {
  if (DEF_COV) return DEF_COV;
  let rails = '';
  for (const y of [-62, 44]) {
    let d = 'M-130 ' + y + 'h260v18h-260z';
    for (let i = 0; i < 5; i++) d += 'M' + (-104 + i * 50) + ' ' + (y + 5) + 'h8v8h-8z';
    rails += '<path fill-rule="evenodd" d="' + d + '"/>';
  }
  let plates = '';
  for (let i = 0; i < 3; i++) plates += '<rect x="' + (-124 + i * 84) + '" y="-36" width="80" height="72" rx="9"/>';
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" width="640" height="360" viewBox="0 0 640 360">' +
    '<defs>' +
    '<linearGradient id="g" x1="0" y1="0" x2="0.85" y2="1">' +
    '<stop offset="0" stop-color="#212327"/><stop offset="0.55" stop-color="#121316"/><stop offset="1" stop-color="#060708"/>' +
    '</linearGradient>' +
    '<radialGradient id="w" cx="0.5" cy="0.42" r="0.55">' +
    '<stop offset="0" stop-color="#fff" stop-opacity="0.05"/><stop offset="1" stop-color="#fff" stop-opacity="0"/>' +
    '</radialGradient>' +
    '</defs>' +
    '<rect width="640" height="360" fill="url(#g)"/>' +
    '<rect width="640" height="360" fill="url(#w)"/>' +
    '<g fill="#fff" fill-opacity="0.2" transform="translate(320 180) rotate(90) scale(0.68)">' + rails + plates + '</g>' +
    '</svg>';
  DEF_COV = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
  return DEF_COV;
}
