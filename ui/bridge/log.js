// logSrv(text): diagnostic lines to the server, at most 26 per page load, each
// cut to 500 characters with every `t=` value blanked (no token leaves in a
// log). Uncaught script errors and unhandled rejections are reported too.

const LOG_MAX = 26;
let logCount = 0;

function blankTokens(text) {
  return text.replace(/(^|[^A-Za-z0-9_])t=[^&#\s"'<>]*/g, '$1t=');
}

function logSrv(text) {
  if (logCount >= LOG_MAX) return;
  logCount += 1;
  const msg = blankTokens(text === null || text === undefined ? '' : String(text)).slice(0, 500);
  API.log({ msg }).catch(() => {});
}
window.logSrv = logSrv;

window.addEventListener('error', (e) => {
  if (!e || typeof e.message !== 'string' || !e.message) return;
  const file = String(e.filename || '').split('?')[0].split('/').pop();
  logSrv('js: ' + e.message + ' @ ' + file + ':' + (e.lineno || 0));
});
window.addEventListener('unhandledrejection', (e) => {
  const r = e ? e.reason : undefined;
  logSrv('promise: ' + (r && r.message ? r.message : String(r)));
});
