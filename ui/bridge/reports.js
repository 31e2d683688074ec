// Branded reports from the service. In the app the host fetches the document
// (the session token stays between the app and the service) into its cache
// folder and opens it with the system's document viewer; without the host the
// report's address is opened in the browser.

REPLACE.exportReport = function exportReport(kind) {
  const k = reportKind(kind);
  const url = API.base + '/api/reports/' + k + '.pdf?t=' + encodeURIComponent(API.token || '');
  if (window.ovHost && typeof window.ovHost.invoke === 'function') {
    const name = 'orvane-' + k + '-' + new Date().toISOString().slice(0, 10) + '.pdf';
    return hostCall('view_report', { url, name }).catch((e) => toast(errMsg(e)));
  }
  ovOpenUrl(url);
  return Promise.resolve();
};
