// Canvas recording on Linux. The web view's own MediaRecorder delivers empty
// recordings there, so the host records instead: this class takes the
// canvas behind a canvas-capture stream, sends each frame the page blits as
// a JPEG to the host's recorder path, and on stop reads the finished WebM
// back as one Blob. It is installed as window.MediaRecorder only when the
// page runs in the Linux host; the web view's recorder stays reachable as
// window.ovNativeMediaRecorder, and browsers keep their own.

const REC_TYPE = 'video/webm;codecs=vp9';
const REC_TYPES = ['video/webm;codecs=vp9', 'video/webm'];
const REC_IN_FLIGHT = 2;
const REC_QUALITY = 0.9;

function recFire(target, type, extra) {
  const ev = new Event(type);
  if (extra) Object.assign(ev, extra);
  const handler = target['on' + type];
  if (typeof handler === 'function') {
    try {
      handler.call(target, ev);
    } catch (e) {
      console.error(e);
    }
  }
  target.dispatchEvent(ev);
}

function recError(message) {
  return new DOMException(String(message || 'Recording failed'), 'NotSupportedError');
}

class HostMediaRecorder extends EventTarget {
  static isTypeSupported(type) {
    return REC_TYPES.includes(String(type).toLowerCase().replace(/\s+/g, ''));
  }

  constructor(stream, options) {
    super();
    const tracks = stream && typeof stream.getVideoTracks === 'function' ? stream.getVideoTracks() : [];
    const canvas = tracks.length ? tracks[0].canvas : null;
    if (!(canvas instanceof HTMLCanvasElement)) throw recError('Only a canvas stream can be recorded here');
    const asked = options && options.mimeType;
    if (asked && !HostMediaRecorder.isTypeSupported(asked)) throw recError('Cannot record ' + asked);
    this.stream = stream;
    this.mimeType = REC_TYPE;
    this.state = 'inactive';
    this.ondataavailable = null;
    this.onstop = null;
    this.onerror = null;
    this.onstart = null;
    // What happened to the frames: sent and accepted, skipped in the page
    // (too many in flight), refused by the host; `take` is the host's account.
    this.frames = { sent: 0, skipped: 0, refused: 0 };
    this.take = null;
    this._canvas = canvas;
    this._id = null;
    this._opening = null;
    this._seq = 0;
    this._inFlight = 0;
    this._pending = new Set();
  }

  start() {
    if (this.state !== 'inactive') throw new DOMException('The recorder is already recording', 'InvalidStateError');
    this.state = 'recording';
    const c = this._canvas;
    this._opening = hostCall('rec_open', { width: c.width, height: c.height, fps: 30 }).then(
      (id) => {
        this._id = id;
        recFire(this, 'start');
      },
      (e) => {
        this.state = 'inactive';
        recFire(this, 'error', { error: recError(e && e.message ? e.message : e) });
      },
    );
  }

  // Sends the canvas as it is now, stamped `t` seconds into the take. With
  // two frames still on their way the frame is skipped (the host repeats
  // the previous one). True when the frame was sent.
  captureFrame(t) {
    if (this.state !== 'recording') return false;
    if (this._inFlight >= REC_IN_FLIGHT) {
      this.frames.skipped++;
      return false;
    }
    const ms = Math.max(0, Number(t) * 1000);
    if (!Number.isFinite(ms)) return false;
    const seq = this._seq++;
    this._inFlight++;
    const sent = new Promise((resolve) => this._canvas.toBlob(resolve, 'image/jpeg', REC_QUALITY))
      // Posting a Blob crashes the web view's host process: send its bytes.
      .then((blob) => (blob ? blob.arrayBuffer() : Promise.reject(new Error('no frame'))))
      // Frames taken while the host is still opening the recording wait for it.
      .then((bytes) =>
        this._opening.then(() => {
          if (!this._id) throw new Error('no recording');
          return fetch('/__rec/' + this._id + '/' + seq + '?t=' + ms.toFixed(3), { method: 'POST', body: bytes });
        }),
      )
      .then((res) => {
        if (res.ok) this.frames.sent++;
        else this.frames.refused++;
      })
      .catch(() => {
        this.frames.refused++;
      })
      .finally(() => {
        this._inFlight--;
        this._pending.delete(sent);
      });
    this._pending.add(sent);
    return true;
  }

  stop() {
    if (this.state === 'inactive') return;
    this.state = 'inactive';
    this._finish();
  }

  async _finish() {
    await this._opening;
    const id = this._id;
    if (!id) return; // the host refused to open; onerror has fired
    try {
      await Promise.all([...this._pending]);
      this.take = await hostCall('rec_close', { id });
      const res = await fetch('/__rec/' + id + '/take.webm');
      if (!res.ok) throw new Error('the take could not be read back');
      const data = new Blob([await res.arrayBuffer()], { type: 'video/webm' });
      recFire(this, 'dataavailable', { data });
    } catch (e) {
      recFire(this, 'error', { error: recError(e && e.message ? e.message : e) });
    }
    recFire(this, 'stop');
  }
}

function installHostRecorder() {
  if (!window.ovHost || window.ovHost.platform !== 'linux') return;
  if (window.MediaRecorder === HostMediaRecorder) return;
  window.ovNativeMediaRecorder = window.MediaRecorder;
  window.MediaRecorder = HostMediaRecorder;
}
installHostRecorder();
