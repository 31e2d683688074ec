// Clip players: a pool of at most 10 persistent video elements shared by the
// wall's tiles and the viewer, so a clip that buffered on the wall opens at
// once in the viewer and a wall of hundreds of clips keeps only a few players
// alive. Also the hover players, the warm-up check and its title-bar chip.

const POOL_MAX = 10;
// Tiles get their player when they come this close to the visible area.
const TILE_NEAR_PX = 260;
// Item id → player, least recently used first (a Map keeps insertion order).
const clipPool = new Map();

// The hidden container players wait in while they are not mounted anywhere.
function clipPark() {
  let park = $('clipPark');
  if (!park) {
    park = document.createElement('div');
    park.id = 'clipPark';
    park.hidden = true;
    park.setAttribute('aria-hidden', 'true');
    document.body.appendChild(park);
  }
  return park;
}

// Readable MediaError text with any address or token left out.
function mediaErrorText(v) {
  const e = v && v.error;
  const msg = String((e && e.message) || '')
    .replace(/[a-z][a-z0-9+.-]*:\/\/\S*/gi, '…')
    .replace(/(^|[^A-Za-z0-9_])t=[^&#\s]*/g, '$1t=');
  return (e ? e.code : 0) + ' ' + msg;
}

function makePlayer(id, src, poster) {
  const v = document.createElement('video');
  v.preload = 'auto';
  v.playsInline = true;
  v.muted = true;
  v.dataset.clip = id;
  v._born = Date.now();
  if (poster) v.poster = poster;
  v.addEventListener('error', () => callOpt('logSrv', 'media error ' + mediaErrorText(v) + ' clip ' + id));
  v.addEventListener('loadeddata', () => tileWaitOff(v));
  v.src = src;
  return v;
}

// The viewer's player is never released while the viewer shows it.
const inViewer = (v) => !!(v && v.id === 'vEl');

function releaseClip(id) {
  const v = clipPool.get(id);
  if (!v) return;
  clipPool.delete(id);
  tileWaitOff(v);
  try {
    v.pause();
    v.removeAttribute('src');
    v.load();
  } catch (e) {
    /* a player that cannot be reset is dropped all the same */
  }
  v.remove();
}

// The item's player: the existing one becomes the most recently used; a new
// one is created and parked. Over the limit the least recently used go,
// except the viewer's own, which moves to the recent end instead.
function clipEl(id, src, poster) {
  const key = String(id);
  let v = clipPool.get(key);
  if (v) {
    clipPool.delete(key);
    clipPool.set(key, v);
    return v;
  }
  v = makePlayer(key, src, poster);
  clipPark().appendChild(v);
  clipPool.set(key, v);
  let guard = clipPool.size;
  while (clipPool.size > POOL_MAX && guard-- > 0) {
    const [oldId, old] = clipPool.entries().next().value;
    if (inViewer(old) || oldId === key) {
      clipPool.delete(oldId);
      clipPool.set(oldId, old);
      continue;
    }
    releaseClip(oldId);
  }
  return v;
}

function pauseOtherClips(id) {
  for (const [k, v] of clipPool) if (k !== String(id) && !v.paused) v.pause();
}

// The wall tile of a clip, when drawn.
function clipTile(id) {
  const wall = $('wall');
  if (!wall) return null;
  for (const t of wall.querySelectorAll('.tile2[data-vid]')) if (t.getAttribute('data-vid') === String(id)) return t;
  return null;
}

// Puts a player into a tile as its muted cover; the tile waits until it has data.
function mountInTile(tile, v) {
  const stray = tile.querySelector('video.tilevid');
  if (stray && stray !== v) stray.remove();
  v.className = 'tilevid';
  v.removeAttribute('style');
  v.muted = true;
  v.loop = false;
  v.controls = false;
  const pad = tile.querySelector('.pad');
  if (v.parentNode !== tile) {
    if (pad && pad.nextSibling) tile.insertBefore(v, pad.nextSibling);
    else tile.appendChild(v);
  }
  tile.classList.toggle('vwait', !(v.readyState >= 2));
}

function tileWaitOff(v) {
  const tile = v && v.parentNode && v.parentNode.closest ? v.parentNode.closest('.tile2') : null;
  if (tile) tile.classList.remove('vwait');
}

// Gives the viewer's player back: paused, then the muted cover of its tile
// when that tile is on screen without a player, else parked.
function stashClip(id) {
  const v = clipPool.get(String(id));
  if (!v) return;
  v.pause();
  if (v.id === 'vEl') v.removeAttribute('id');
  v.removeAttribute('style');
  const tile = clipTile(id);
  if (tile && !tile.querySelector('video.tilevid[data-clip]')) mountInTile(tile, v);
  else clipPark().appendChild(v);
}

// The render behind a Video tile, when it has a playable file.
function tileClip(id) {
  const it = findAsset(id);
  return it && it.video && (it.status === 'done' || !it.status) && !it.draft ? it : null;
}

function mountTile(tile) {
  if (!tile || !tile.isConnected || tile.querySelector('video.tilevid[data-clip]')) return;
  const id = tile.getAttribute('data-vid');
  const it = tileClip(id);
  if (!it) return;
  mountInTile(tile, clipEl(id, it.video, it.tn || it.img));
}

let tileWatch = null;

// After every draw of the wall: players that fell out of the page wait in the
// park again; tiles near the visible area get theirs.
function mountTileVids() {
  for (const v of clipPool.values()) {
    if (!v.isConnected) clipPark().appendChild(v);
    // A redraw resets the tile's classes: the waiting look follows the player again.
    const tile = v.parentNode && v.parentNode.closest ? v.parentNode.closest('.tile2') : null;
    if (tile) tile.classList.toggle('vwait', !playerReady(v));
  }
  if (tileWatch) {
    tileWatch.disconnect();
    tileWatch = null;
  }
  const wall = $('wall');
  if (!wall || S.tab !== 'video') return;
  const tiles = [...wall.querySelectorAll('.tile2.tclip[data-vid]')].filter((t) => tileClip(t.getAttribute('data-vid')));
  if (typeof IntersectionObserver !== 'function') {
    tiles.slice(0, POOL_MAX).forEach(mountTile);
    return;
  }
  tileWatch = new IntersectionObserver(
    (entries) => {
      for (const e of entries) if (e.isIntersecting) mountTile(e.target);
    },
    { rootMargin: TILE_NEAR_PX + 'px' },
  );
  for (const t of tiles) tileWatch.observe(t);
}

// Hover on a Video tile: mount at once when missing, play muted and looping;
// leaving pauses and rewinds.
function vHover(tile, id, on) {
  if (!tile) return;
  if (on) mountTile(tile);
  const v = tile.querySelector('video.tilevid[data-clip]');
  if (!v || inViewer(v)) return;
  if (on) {
    clipEl(id);
    v.muted = true;
    v.loop = true;
    const pr = v.play();
    if (pr && pr.catch) pr.catch(() => {});
  } else {
    v.pause();
    v.loop = false;
    try {
      v.currentTime = 0;
    } catch (e) {
      /* no metadata yet */
    }
  }
}

// Hover on an uploaded clip in a stills section: a temporary muted loop over
// the picture, removed when the pointer leaves.
function hovPlay(tile, src, on) {
  if (!tile) return;
  const old = tile.querySelector('video.hovvid');
  if (!on) {
    if (old) {
      old.pause();
      old.removeAttribute('src');
      old.load();
      old.remove();
    }
    return;
  }
  if (old || !src) return;
  const v = document.createElement('video');
  v.className = 'tilevid hovvid';
  v.muted = true;
  v.loop = true;
  v.playsInline = true;
  v.src = src;
  tile.appendChild(v);
  const pr = v.play();
  if (pr && pr.catch) pr.catch(() => {});
}

// ---- warm-up

let warmTimer = null;
let warmPid = null;
let warmShown = false;
let warmHide = null;

// Buffered seconds from the start of the clip.
function bufferedAhead(v) {
  const b = v.buffered;
  return b && b.length ? b.end(0) : 0;
}

function playerReady(v) {
  if (v.error || v.readyState >= 2) return true;
  const d = Number(v.duration);
  const need = Number.isFinite(d) && d > 0 ? Math.min(d, 3) : 3;
  return bufferedAhead(v) >= need;
}

// One check of the wall players: releases the ones that never got data and
// answers the counts for the chip.
function warmCheck() {
  let done = 0;
  let total = 0;
  const now = Date.now();
  for (const [id, v] of [...clipPool]) {
    if (inViewer(v) || !v.isConnected || !v.closest('.tile2')) continue;
    if (playerReady(v)) {
      tileWaitOff(v);
      done += 1;
      total += 1;
      continue;
    }
    if (v.readyState === 0 && bufferedAhead(v) === 0 && now - v._born >= OV_WAIT.clipGiveUp) {
      releaseClip(id);
      continue;
    }
    total += 1;
  }
  updWarmPill(done, total);
  return { done, total };
}

function updWarmPill(done, total) {
  const chip = $('warmChip');
  if (!chip) return;
  if (total > 0 && done < total) {
    if (warmHide) {
      clearTimeout(warmHide);
      warmHide = null;
    }
    warmShown = true;
    chip.className = 'warm on';
    chip.title = 'Wall players are still buffering';
    chip.innerHTML = String(html`<span class="spin"></span>Preparing clips · ${fmt(done)}/${fmt(total)}`);
    return;
  }
  if (!warmShown) return;
  warmShown = false;
  chip.className = 'warm on done';
  chip.title = '';
  chip.textContent = 'Clips ready';
  warmHide = setTimeout(() => {
    warmHide = null;
    chip.className = '';
    chip.textContent = '';
  }, OV_WAIT.clipReady);
}

// The project's done, non-removed clips that have a file.
function playableClips(p) {
  return listOf(p && p.renders).filter((r) => r && r.status === 'done' && !r.removed && !r.draft && r.video);
}

// Called after every draw: logs each newly opened project once and keeps one
// check running every 900 ms for the rest of the run.
function warmClips(projectOpened) {
  const p = P();
  // Leaving the project (the dashboard, another page) lets the next open log again.
  if (!p) warmPid = null;
  if (p && (projectOpened || p.id !== warmPid)) {
    warmPid = p.id;
    const build = String(APP_VERSION).split('.').pop();
    callOpt('logSrv', 'project open (v' + APP_VERSION + ' build ' + build + ') · ' + playableClips(p).length + ' clips');
  }
  if (p && !warmTimer) {
    warmCheck();
    warmTimer = setInterval(warmCheck, OV_WAIT.clipWarm);
  }
}
