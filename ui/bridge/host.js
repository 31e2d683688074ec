// The native host as the bridge uses it: commands through window.ovHost, the
// open-in-browser operation (system handler, else a new browser window) and
// the installer download page.

function hostCall(name, args) {
  return Promise.resolve().then(() => window.ovHost.invoke(name, args || {}));
}

// Opens a web or mail address outside the app. Only http(s), mailto and tel
// addresses leave the page; anything else is refused.
function ovOpenUrl(url) {
  let u;
  try {
    u = new URL(String(url), location.href);
  } catch (e) {
    return false;
  }
  if (!['http:', 'https:', 'mailto:', 'tel:'].includes(u.protocol)) return false;
  const inBrowser = () => {
    window.open(u.href, '_blank');
  };
  if (window.ovHost && typeof window.ovHost.openUrl === 'function') {
    Promise.resolve()
      .then(() => window.ovHost.openUrl(u.href))
      .catch(inBrowser);
  } else {
    inBrowser();
  }
  return true;
}
window.ovOpenUrl = ovOpenUrl;

function openDownload() {
  ovOpenUrl(API.base + '/download');
}
window.openDownload = openDownload;
