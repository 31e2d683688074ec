// A test double of the native host's window.ovHost. The function is
// self-contained so the browser suite can pass it to an init script as is.
// Options: serverUrl, token (already stored), refuseSave (the credential store
// refuses writes), copy ('ok' | 'refuse' | 'fail'), failOpen, platform,
// updateCheck (the answer of update_check: an object, an error text to
// refuse with, or a function giving either), updateInstall(args, emit) (the
// install: may send "update" events through emit(event, data) and answer a
// value or a promise; absent, the install is refused), saveAnswer and
// folderAnswer (the paths the save dialog and the folder picker answer; null,
// the default, is Cancel), downloads (download_to answers: 'ok' records the
// call and, when the page has window.__ovWriteFile — a playwright binding
// that really writes the file — hands it {url, path}; 'fail' or a function
// of the args that throws refuses), copyImage ('ok' | 'refuse' | 'fail', the
// copied address in window.__copiedImage) and clipboardImage (what
// read_clipboard_image answers: [base64, mime], null, or 'fail').
// listen(event, handler) works: window.__hostEmit(event, payload) calls the
// handlers with {event, payload}, as the host's events do.
// Its command names are the host registry's (window.__hostCommandNames);
// names the host does not register are refused as the host refuses them.
// The store survives a reload (local storage key "__ovhostdouble"); every call
// is recorded in window.__hostCalls.
export function installHostDouble(win, opts) {
  const o = opts || {};
  const KEY = '__ovhostdouble';
  const load = () => {
    try {
      return JSON.parse(win.localStorage.getItem(KEY) || 'null');
    } catch (e) {
      return null;
    }
  };
  let store = load();
  if (!store) {
    store = { token: o.token || null };
  }
  const save = () => {
    try {
      win.localStorage.setItem(KEY, JSON.stringify(store));
    } catch (e) {
      /* ignore */
    }
  };
  save();
  const calls = [];
  win.__hostCalls = calls;
  const listeners = new Map();
  const emit = (event, payload) => {
    for (const h of listeners.get(event) || []) h({ event, payload });
  };
  win.__hostEmit = emit;
  win.__hostOpened = [];
  const commands = {
    server_url: () => o.serverUrl || 'https://api.ostrandfilms.co',
    load_token: () => store.token,
    save_token: (a) => {
      if (o.refuseSave) throw 'Cannot create an item in a locked collection';
      store.token = a.token;
      save();
      return null;
    },
    clear_token: () => {
      store.token = null;
      save();
      return null;
    },
    copy_text: (a) => {
      if (o.copy === 'fail') throw 'the pasteboard could not be reached because the main thread is busy right now';
      if (o.copy === 'refuse') return false;
      win.__copied = a.text;
      return true;
    },
    // Fetching the report is the host's; the double records what it was asked to open.
    view_report: (a) => {
      win.__viewedReports = win.__viewedReports || [];
      win.__viewedReports.push(a);
      return '/cache/orvane/reports/' + a.name;
    },
    app_version: () => '0.0.169',
    update_check: () => {
      const a = typeof o.updateCheck === 'function' ? o.updateCheck() : o.updateCheck;
      if (typeof a === 'string') throw a;
      return a === undefined ? { available: false } : a;
    },
    update_install: (a) => {
      if (!o.updateInstall) throw 'update_install is not answered by the test double';
      return o.updateInstall(a, (event, data) => emit('update', { event, data }));
    },
  };
  if (o.downloads) {
    commands.download_to = (a) => {
      if (o.downloads === 'fail') throw 'download failed (500 Internal Server Error)';
      if (typeof win.__ovWriteFile === 'function') return Promise.resolve(win.__ovWriteFile({ url: a.url, path: a.path })).then(() => null);
      return null;
    };
  }
  if (o.copyImage) {
    commands.copy_image = (a) => {
      if (o.copyImage === 'fail') throw 'could not fetch the image (403 Forbidden)';
      if (o.copyImage === 'refuse') return false;
      win.__copiedImage = a.url;
      return true;
    };
  }
  if (o.clipboardImage !== undefined) {
    commands.read_clipboard_image = () => {
      if (o.clipboardImage === 'fail') throw 'the pasteboard could not be reached';
      return o.clipboardImage;
    };
  }
  // The host's other commands exist here too (the list must match the host's
  // registry; a test compares them) but answer only with a refusal until a
  // suite needs them doubled.
  for (const name of [
    'copy_image',
    'copy_image_bytes',
    'download_to',
    'ensure_dir',
    'local_files_base',
    'path_exists',
    'paths_exist',
    'read_clipboard_image',
    'rec_abort',
    'rec_close',
    'rec_open',
    'rename_path',
  ]) {
    if (commands[name]) continue;
    commands[name] = () => {
      throw name + ' is not answered by the test double';
    };
  }
  win.__hostCommandNames = Object.keys(commands);
  const host = {
    invoke(name, args) {
      calls.push({ name, args: args || {} });
      return new Promise((resolve, reject) => {
        setTimeout(() => {
          const fn = commands[name];
          if (!fn) return reject('unknown command ' + name);
          try {
            resolve(fn(args || {}));
          } catch (e) {
            reject(typeof e === 'string' ? e : String(e));
          }
        }, 1);
      });
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    openUrl(url) {
      calls.push({ name: 'openUrl', args: { url } });
      if (o.failOpen) return Promise.reject('no handler for ' + url);
      win.__hostOpened.push(url);
      return Promise.resolve(null);
    },
    pickFolder: (a) => {
      calls.push({ name: 'pickFolder', args: a || {} });
      return Promise.resolve(o.folderAnswer === undefined ? null : o.folderAnswer);
    },
    saveDialog: (a) => {
      calls.push({ name: 'saveDialog', args: a || {} });
      return Promise.resolve(o.saveAnswer === undefined ? null : o.saveAnswer);
    },
    restart: () => {
      calls.push({ name: 'restart', args: {} });
      return Promise.resolve(null);
    },
    startWindowDrag: () => Promise.resolve(null),
    platform: o.platform || 'linux',
  };
  Object.defineProperty(win, 'ovHost', { value: Object.freeze(host), configurable: true });
}
