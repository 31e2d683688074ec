// Injected at document start in the app's top frame: window.ovHost, the
// page's only way to the native host, plus the link-click and window-drag
// handlers of the host.
(() => {
  'use strict';
  if (window.ovHost || location.origin !== 'orvane://app') return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ovhost;
  if (!channel) return;
  // Signs every call: the host answers only calls carrying this launch's key,
  // which no other frame and no page code can read.
  const key = '__OV_CHANNEL_KEY__';

  // Only plain data crosses the channel: a value that cannot be copied would
  // leave the call pending forever.
  const plain = (v, depth) => {
    if (v === null || typeof v === 'string' || typeof v === 'boolean') return true;
    if (typeof v === 'number') return Number.isFinite(v);
    if (depth > 32 || typeof v !== 'object') return false;
    if (Array.isArray(v)) return v.every((x) => plain(x, depth + 1));
    const proto = Object.getPrototypeOf(v);
    if (proto !== Object.prototype && proto !== null) return false;
    return Object.values(v).every((x) => plain(x, depth + 1));
  };
  // A failure arrives as an Error from the channel; callers get its text.
  const call = (kind, name, args) => {
    if (typeof name !== 'string' || !name) return Promise.reject('a command needs a name');
    if (args === undefined) args = {};
    if (args === null || typeof args !== 'object' || Array.isArray(args) || !plain(args, 0)) {
      return Promise.reject('the arguments of ' + name + ' must be an object of plain data');
    }
    let sent;
    try {
      sent = channel.postMessage({ kind, name, args, key });
    } catch (e) {
      return Promise.reject(String((e && e.message) || e));
    }
    return Promise.resolve(sent).catch((e) => {
      throw String((e && e.message) || e);
    });
  };

  const listeners = new Map();
  const host = {
    invoke: (name, args) => call('cmd', name, args),
    listen(event, handler) {
      if (typeof handler !== 'function') return () => {};
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    openUrl: (url) => call('host', 'open_url', { url: String(url) }),
    pickFolder: (opts) => call('host', 'pick_folder', { title: String((opts && opts.title) || '') }),
    saveDialog: (opts) =>
      call('host', 'save_dialog', {
        name: String((opts && (opts.defaultPath || opts.defaultName)) || ''),
        title: String((opts && opts.title) || ''),
      }),
    restart: () => call('host', 'restart', {}),
    startWindowDrag: () => call('host', 'start_drag', {}),
    platform: 'linux',
  };
  // Host → page: application events ("menu", ...).
  Object.defineProperty(host, '_emit', {
    value(event, payload) {
      for (const h of listeners.get(event) || []) {
        try {
          h({ event, payload });
        } catch (e) {
          console.error(e);
        }
      }
    },
  });
  Object.defineProperty(window, 'ovHost', { value: Object.freeze(host) });

  // Links: a primary click nothing handled, on an anchor with target _blank
  // (or any anchor with Ctrl or Shift held), to http(s), mailto or tel, opens
  // in the system's handler instead of the web view.
  window.addEventListener('click', (ev) => {
    if (ev.defaultPrevented || ev.button !== 0 || ev.metaKey || ev.altKey) return;
    const a = ev.target && ev.target.closest ? ev.target.closest('a[href]') : null;
    if (!a) return;
    if (a.target !== '_blank' && !ev.ctrlKey && !ev.shiftKey) return;
    let url;
    try {
      url = new URL(a.href, location.href);
    } catch (e) {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    ev.preventDefault();
    host.openUrl(url.href);
  });

  // Undo and redo in text fields: WebKitGTK binds cut, copy, paste and
  // select-all to their keys itself, but not undo and redo, which a desktop
  // app's Edit menu gives elsewhere.
  window.addEventListener('keydown', (ev) => {
    if (!ev.ctrlKey || ev.altKey || ev.metaKey || ev.defaultPrevented) return;
    const t = ev.target;
    if (!t || !t.closest || !t.closest('input, textarea, [contenteditable="true"]')) return;
    const k = (ev.key || '').toLowerCase();
    const command = k === 'z' ? (ev.shiftKey ? 'redo' : 'undo') : k === 'y' ? 'redo' : null;
    if (!command) return;
    ev.preventDefault();
    document.execCommand(command);
  });

  // The .chrome bar is the window's drag handle.
  window.addEventListener(
    'mousedown',
    (ev) => {
      if (ev.button === 0 && ev.target && ev.target.classList && ev.target.classList.contains('chrome')) {
        ev.preventDefault();
        host.startWindowDrag();
      }
    },
    true,
  );
})();
