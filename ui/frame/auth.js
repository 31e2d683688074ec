// The sign-in screen's own operations: switching between the sign-in form and
// the first-run owner form, and the password-strength meter. Signing in,
// registering and the account dialogs are the bridge's.

function setAuthTab(tab) {
  const up = tab === 'up';
  const fi = $('formIn');
  const fu = $('formUp');
  if (fi) fi.hidden = up;
  if (fu) fu.hidden = !up;
  const si = $('segIn');
  const su = $('segUp');
  if (si) si.classList.toggle('on', !up);
  if (su) su.classList.toggle('on', up);
}

// One point each: 8 characters or more, an upper-case A–Z, a digit, and a
// character that is neither a letter nor a digit.
function pwScore(pw) {
  const s = String(pw || '');
  return (s.length >= 8 ? 1 : 0) + (/[A-Z]/.test(s) ? 1 : 0) + (/[0-9]/.test(s) ? 1 : 0) + (/[^\p{L}\p{N}]/u.test(s) ? 1 : 0);
}

// Colour of the lit bars by score (a score of 0 lights none).
const PW_COLOURS = ['#e5654f', '#e5654f', '#e5a04f', '#e5d24f', '#4ec98a'];
const PW_OFF = '#2f3446';

function pwMeter() {
  const f = $('ruPass');
  const score = pwScore(f ? f.value : '');
  const bars = document.querySelectorAll('#pwBars i');
  bars.forEach((b, i) => {
    b.style.background = i < score ? PW_COLOURS[score] : PW_OFF;
  });
  return score;
}
