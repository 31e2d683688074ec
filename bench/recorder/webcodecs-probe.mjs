// One-off probe, not part of the app: does WebCodecs' VideoEncoder work in
// this web view? Runs in a throwaway instance of the app window (fresh home,
// Xvfb) and prints what is exposed, which configurations are supported, and
// what happens when 30 canvas frames are encoded with each; a web process
// that dies shows as a lost page. The findings are recorded in
// docs/ARCHITECTURE.md; the app itself never calls VideoEncoder.
import { startApp } from '../../tests/host/driver.mjs';

const CODECS = ['vp8', 'vp09.00.10.08', 'avc1.42001f'];

// Each step runs as its own script, so a web process that dies shows which
// step killed it.
const STEPS = [
  ['exposed', `return { VideoEncoder: typeof VideoEncoder, VideoFrame: typeof VideoFrame };`],
  [
    'isConfigSupported',
    `const done = arguments[arguments.length - 1];
    window.probeConfig = { codec: arguments[0], width: 1280, height: 720, bitrate: 4000000, framerate: 30 };
    VideoEncoder.isConfigSupported(window.probeConfig).then((r) => done(r.supported), (e) => done(String(e)));`,
  ],
  [
    'configure',
    `window.probeOut = { chunks: 0, bytes: 0, errors: [] };
    window.probeEnc = new VideoEncoder({
      output: (c) => { probeOut.chunks++; probeOut.bytes += c.byteLength; },
      error: (e) => probeOut.errors.push(String(e)),
    });
    probeEnc.configure(window.probeConfig);
    return probeEnc.state;`,
  ],
  [
    'frame from a canvas',
    `const canvas = document.createElement('canvas');
    canvas.width = 1280; canvas.height = 720;
    const g = canvas.getContext('2d');
    g.fillStyle = '#c33'; g.fillRect(0, 0, 1280, 720);
    window.probeFrame = new VideoFrame(canvas, { timestamp: 0 });
    return [probeFrame.codedWidth, probeFrame.codedHeight, probeFrame.format];`,
  ],
  ['encode one frame', `probeEnc.encode(probeFrame, { keyFrame: true }); probeFrame.close(); return probeEnc.encodeQueueSize;`],
  [
    'flush',
    `const done = arguments[arguments.length - 1];
    probeEnc.flush().then(() => done(probeOut), (e) => done({ ...probeOut, flush: String(e) }));`,
  ],
];

for (const codec of CODECS) {
  const app = await startApp();
  const seen = [];
  try {
    await app.waitFor("document.readyState === 'complete'", 15000);
    for (const [name, body] of STEPS) {
      let result;
      try {
        result = body.includes('arguments[arguments.length - 1]') ? await app.run(body, [codec]) : await app.exec(body, [codec]);
      } catch (e) {
        result = 'failed: ' + String(e).slice(0, 160);
      }
      seen.push(`${name} -> ${JSON.stringify(result)}`);
      if (typeof result === 'string' && result.startsWith('failed')) {
        // The driver tells a crashed or hung page apart from a script error.
        try {
          await app.s('GET', '/url');
          seen.push('the page is still there');
        } catch (e) {
          seen.push('the page is gone: ' + String(e).slice(-120));
        }
        break;
      }
      if (name === 'isConfigSupported' && result !== true) break;
    }
  } finally {
    await app.close();
  }
  console.log(`webcodecs ${codec}:\n  ${seen.join('\n  ')}`);
}
