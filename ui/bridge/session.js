// The sign-in token and the server origin at start (API.boot) and when the
// token changes (API.setToken). With the host, the token lives in the
// desktop's credential store; without it, in per-tab storage. A token that an
// earlier build left in local storage ("ov_tok") is moved into the credential
// store and deleted at once.
//
// A token kept in memory only ("Remember me" off) survives one document
// reload when the organisation switch hands it over in per-tab storage
// ("ov_token_next"): the start takes it and deletes it at once, and every
// token change (sign-out included) deletes it too.

// Storage goes through the interface's storageGet and storageSet (core/store.js).

API.boot = async function boot() {
  if (hasHost()) {
    try {
      const url = await hostCall('server_url');
      if (typeof url === 'string' && url) API.base = url;
    } catch (e) {
      /* keep the default origin */
    }
    try {
      const t = await hostCall('load_token');
      API.token = typeof t === 'string' && t ? t : null;
    } catch (e) {
      API.token = null;
    }
    API.tokenStored = !!API.token;
    const next = storageGet('sessionStorage', 'ov_token_next');
    storageSet('sessionStorage', 'ov_token_next', null);
    if (!API.token && next) API.token = next;
    const legacy = storageGet('localStorage', 'ov_tok');
    if (legacy !== null) {
      storageSet('localStorage', 'ov_tok', null);
      if (!API.token && legacy) {
        API.token = legacy;
        try {
          await hostCall('save_token', { token: legacy });
          API.tokenStored = (await hostCall('load_token')) === legacy;
        } catch (e) {
          /* the credential store refused: the token lives in memory for this run */
        }
      }
    }
  } else {
    API.base = storageGet('localStorage', 'ov_server') || API.base;
    API.token = storageGet('sessionStorage', 'ov_token') || null;
  }
  return API.token;
};

// Stores or clears the token. `opts.keep === false` keeps a token in memory
// only and clears any stored one (sign-in without "Remember me").
// API.tokenStored tells whether the credential store holds the token.
API.tokenStored = false;
API.setToken = async function setToken(token, opts) {
  API.token = token || null;
  const keep = !(opts && opts.keep === false);
  if (hasHost()) {
    API.tokenStored = false;
    if (API.token && keep) {
      try {
        await hostCall('save_token', { token: API.token });
      } catch (e) {
        /* refused: memory only */
      }
      try {
        API.tokenStored = (await hostCall('load_token')) === API.token;
      } catch (e) {
        API.tokenStored = false;
      }
    } else {
      try {
        await hostCall('clear_token');
      } catch (e) {
        /* nothing stored */
      }
    }
    storageSet('localStorage', 'ov_tok', null);
    storageSet('sessionStorage', 'ov_token_next', null);
  } else {
    storageSet('sessionStorage', 'ov_token', API.token && keep ? API.token : null);
  }
};

// Keeps the current memory-only token for the next document start only (the
// reload after an organisation switch). Without the host the per-tab token
// already survives a reload.
API.keepTokenForReload = function keepTokenForReload() {
  if (hasHost() && API.token && !API.tokenStored) storageSet('sessionStorage', 'ov_token_next', API.token);
};
