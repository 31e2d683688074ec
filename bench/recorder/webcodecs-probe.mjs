// One-off probe, not part of the app: does WebCodecs' VideoEncoder work in
// this web view? Runs in a throwaway instance of the app window (fresh home,
// Xvfb) and prints what is exposed, which configurations are supported, and
// what happens when 30 canvas frames are encoded with each; a web process
// that dies shows as a lost page. The findings are recorded in
// docs/ARCHITECTURE.md; the app itself never calls VideoEncoder.
import { startApp } from '../../tests/host/driver.mjs';

const CODECS = ['vp8', 'vp09.00.10.08', 'avc1.42001f'];

const PROBE = `
  const done = arguments[arguments.length - 1];
  const [codec] = arguments;
  (async () => {
    const out = { VideoEncoder: typeof VideoEncoder, VideoFrame: typeof VideoFrame };
    if (typeof VideoEncoder !== 'function') return done(out);
    const config = { codec, width: 1280, height: 720, bitrate: 4000000, framerate: 30 };
    try {
      out.supported = (await VideoEncoder.isConfigSupported(config)).supported;
    } catch (e) { out.supported = String(e); }
    if (out.supported !== true) return done(out);
    const canvas = document.createElement('canvas');
    canvas.width = 1280; canvas.height = 720;
    const g = canvas.getContext('2d');
    let chunks = 0, bytes = 0;
    const errors = [];
    const enc = new VideoEncoder({ output: (c) => { chunks++; bytes += c.byteLength; }, error: (e) => errors.push(String(e)) });
    try {
      enc.configure(config);
      for (let i = 0; i < 30; i++) {
        g.fillStyle = 'hsl(' + i * 12 + ',70%,50%)';
        g.fillRect(0, 0, 1280, 720);
        const frame = new VideoFrame(canvas, { timestamp: Math.round(i * 1e6 / 30) });
        enc.encode(frame, { keyFrame: i === 0 });
        frame.close();
      }
      await enc.flush();
    } catch (e) { errors.push(String(e)); }
    Object.assign(out, { chunks, bytes, errors });
    done(out);
  })().catch((e) => done({ error: String(e) }));
`;

for (const codec of CODECS) {
  const app = await startApp();
  try {
    await app.waitFor("document.readyState === 'complete'", 15000);
    await app.exec('window.__probeMark = 1; return 1;');
    let result;
    try {
      result = await app.run(PROBE, [codec]);
    } catch (e) {
      result = { failed: String(e).slice(0, 200) };
    }
    let alive;
    try {
      alive = await app.exec('return window.__probeMark === 1;');
    } catch (e) {
      alive = 'no answer: ' + String(e).slice(0, 120);
    }
    console.log(`webcodecs ${codec}: ${JSON.stringify(result)}; page kept: ${alive}`);
  } finally {
    await app.close();
  }
}
