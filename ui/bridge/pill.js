// The upload pill: ovUpPill.show(label, fraction) slides it up with the label
// and the bar at the fraction as a whole percentage; hide() slides it away.
// The baht text of the bridge's messages: ovBahtText(baht).

const ovUpPill = {
  show(label, fraction) {
    const lbl = document.getElementById('upLbl');
    const bar = document.getElementById('upBar');
    if (lbl) lbl.textContent = label === null || label === undefined ? '' : String(label);
    const f = Math.max(0, Math.min(1, Number(fraction) || 0));
    if (bar) bar.style.width = Math.round(f * 100) + '%';
    document.body.classList.add('uploading');
  },
  hide() {
    document.body.classList.remove('uploading');
  },
};
window.ovUpPill = ovUpPill;

// "฿" with two decimals under 100, else whole baht with "," separators.
function ovBahtText(amount) {
  return moneyText('฿', Number(amount) || 0);
}
window.ovBahtText = ovBahtText;
