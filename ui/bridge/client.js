// The API client (window.API): server origin, sign-in token, media addresses,
// the request wrapper with its time limits and connectivity indicators, and
// library uploads with progress. Every failed call rejects with an Error whose
// message is the text to show, plus `status`, `data` and `transport`.

// The default server origin (the host's built-in API origin, filled in from
// the build settings when packed) and the build number that the server's
// minBuild is compared with.
const DEFAULT_ORIGIN = '@ORV_API_ORIGIN@';
const OV_BUILD = 20260909;

const MSG_SLOW = 'The server is taking too long to answer — slow connection?';
const MSG_OFFLINE = 'No connection to the server — check your internet and try again';
const MSG_UP_OFFLINE = 'Upload failed — check your connection';
const MSG_UP_SLOW = 'Upload timed out — try a smaller file';

const API = {
  base: DEFAULT_ORIGIN,
  // An upload's time limit in milliseconds.
  uploadLimit: 300000,
  token: null,
  localMap: {},
  _inflight: 0,
};
window.API = API;

// True when the native host's command channel is present.
function hasHost() {
  return !!(window.ovHost && typeof window.ovHost.invoke === 'function');
}

function apiError(message, extra) {
  const e = new Error(message);
  if (extra) Object.assign(e, extra);
  return e;
}

// The text of a failure, whether an Error or the host's plain text.
function errText(e) {
  if (typeof e === 'string') return e;
  return String((e && e.message) || e);
}

// An empty answer is an empty object; a body that is not JSON becomes {error: <first 200 characters>}.
function parseAnswer(text) {
  if (!text) return {};
  try {
    return JSON.parse(text);
  } catch (e) {
    return { error: text.slice(0, 200) };
  }
}

function failureOf(status, statusText, data, fallback) {
  const msg = data && data.error ? String(data.error) : fallback;
  return apiError(msg, { status, data });
}

function serverHost() {
  try {
    return new URL(API.base).hostname;
  } catch (e) {
    return API.base;
  }
}

// The red banner: down after a network failure or a time-out, up at the next answer.
function setNetDown(down) {
  const body = document.body;
  if (!body) return;
  if (down) {
    const b = document.getElementById('netBanner');
    if (b) {
      b.textContent =
        'No connection to the server — check your internet. Orvane will recover as soon as it can reach ' +
        serverHost() +
        '.';
    }
    body.classList.add('netdown');
  } else {
    body.classList.remove('netdown');
  }
}

// A media path of the server as an address image and video elements can load:
// the synced local copy when there is one, else the server with the token as `t`.
API.media = function media(path) {
  if (!path) return null;
  const p = String(path);
  const bare = p.split('?')[0];
  if (Object.prototype.hasOwnProperty.call(API.localMap, bare)) return API.localMap[bare];
  return API.base + p + (p.includes('?') ? '&' : '?') + 't=' + encodeURIComponent(API.token || '');
};

API.req = async function req(path, opts) {
  const { method = 'GET', body, timeout = 25000 } = opts || {};
  API._inflight += 1;
  const busy = setTimeout(() => document.body.classList.add('netbusy'), OV_WAIT.busy);
  const ctl = new AbortController();
  let timedOut = false;
  const limit = setTimeout(() => {
    timedOut = true;
    ctl.abort();
  }, timeout);
  try {
    const headers = {};
    const init = { method, headers, signal: ctl.signal };
    if (body !== undefined && body !== null && method !== 'GET' && method !== 'HEAD') {
      headers['content-type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    if (API.token) headers.authorization = 'Bearer ' + API.token;
    let res;
    try {
      res = await fetch(API.base + path, init);
    } catch (e) {
      // A time-out is a transport failure like any other: the banner says so
      // until the next answer, also on the sign-in screen.
      setNetDown(true);
      throw apiError(timedOut ? MSG_SLOW : MSG_OFFLINE, { transport: true });
    }
    setNetDown(false);
    let text;
    try {
      text = await res.text();
    } catch (e) {
      if (!timedOut) throw e;
      setNetDown(true);
      throw apiError(MSG_SLOW, { transport: true });
    }
    const data = parseAnswer(text);
    if (res.status < 200 || res.status > 299) {
      throw failureOf(res.status, res.statusText, data, res.status + ' ' + res.statusText);
    }
    return data;
  } finally {
    clearTimeout(busy);
    clearTimeout(limit);
    API._inflight -= 1;
    if (API._inflight <= 0) {
      API._inflight = 0;
      document.body.classList.remove('netbusy');
    }
  }
};

// One library upload (JSON body) with progress as sent ÷ total. Uploads do not
// count in _inflight; callers show the upload pill instead.
API.upload = function upload(projectId, body, progress) {
  return new Promise((resolve, reject) => {
    const x = new XMLHttpRequest();
    x.open('POST', API.base + '/api/projects/' + encodeURIComponent(projectId) + '/assets');
    x.timeout = API.uploadLimit;
    x.setRequestHeader('content-type', 'application/json');
    if (API.token) x.setRequestHeader('authorization', 'Bearer ' + API.token);
    x.upload.onprogress = (e) => {
      if (e.lengthComputable && e.total > 0 && typeof progress === 'function') progress(e.loaded / e.total);
    };
    x.onload = () => {
      setNetDown(false);
      const data = parseAnswer(x.responseText);
      if (x.status >= 200 && x.status <= 299) resolve(data);
      else reject(failureOf(x.status, x.statusText, data, 'upload failed (' + x.status + ')'));
    };
    x.onerror = () => {
      setNetDown(true);
      reject(apiError(MSG_UP_OFFLINE, { transport: true }));
    };
    x.ontimeout = () => reject(apiError(MSG_UP_SLOW, { transport: true, timeout: true }));
    x.send(JSON.stringify(body === undefined ? {} : body));
  });
};
