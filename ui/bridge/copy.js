// copyText(text, message): copies through the host's verified pasteboard
// write; when that is impossible or refused, a rescue dialog holds the text
// selected for the platform's copy key, with a diagnostic. Answers true only
// when the pasteboard holds the text.

function copyRescue(text, diagnostic) {
  const key = platformWord('copyKey');
  modal(
    html`<h3>Copy</h3><p class="s">Press <b>${key}</b> now — the text below is already selected.</p><textarea id="cpRescue" class="inp cprescue" rows="3" readonly></textarea><p class="faint">diagnostic ${diagnostic}</p><div class="rowend"><button class="primary" onclick="closeModal()">Done</button></div>`,
  );
  const ta = document.getElementById('cpRescue');
  if (!ta) return;
  ta.value = text;
  const pick = () => {
    ta.focus();
    ta.select();
  };
  pick();
  setTimeout(pick, OV_WAIT.focus);
}

async function copyText(text, message) {
  const t = text === null || text === undefined ? '' : String(text);
  if (!hasHost()) {
    copyRescue(t, 'B1: bridge offline');
    return false;
  }
  let ok;
  try {
    ok = await hostCall('copy_text', { text: t });
  } catch (e) {
    copyRescue(t, 'B2: ' + errText(e).slice(0, 60));
    return false;
  }
  if (ok === true) {
    toast(message || 'Copied to clipboard');
    return true;
  }
  copyRescue(t, 'B3: pasteboard refused');
  return false;
}
window.copyText = copyText;
