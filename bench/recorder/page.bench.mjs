// The page's frame time while the host records its canvas, against the same
// drawing without recording, in the real app window (Xvfb). The canvas has
// the stage's take size (1280 × 720); each animation frame draws a scene of
// moving shapes and, while recording, hands the frame to the recorder.
// Prints both mean frame intervals, their ratio (target at most 1.5×) and
// how many frames reached the encoder (target at least 90%).
import { startApp } from '../../tests/host/driver.mjs';

const SECONDS = Number(process.env.SECONDS_PER_RUN || 4);

const PAGE = `
  const done = arguments[arguments.length - 1];
  const [recording, seconds] = arguments;
  const canvas = document.createElement('canvas');
  canvas.width = 1280; canvas.height = 720;
  canvas.style.cssText = 'position:fixed;left:0;top:40px;width:640px;height:360px;z-index:99999';
  document.body.appendChild(canvas);
  const g = canvas.getContext('2d');
  const rec = recording ? new MediaRecorder(canvas.captureStream(30), { mimeType: 'video/webm' }) : null;
  const stopped = rec ? new Promise((r) => { rec.onstop = r; rec.onerror = r; }) : null;
  if (rec) rec.start();
  const draw = (t) => {
    g.fillStyle = '#1b2533';
    g.fillRect(0, 0, 1280, 720);
    for (let i = 0; i < 60; i++) {
      g.fillStyle = 'hsl(' + ((i * 37 + t * 40) % 360) + ',70%,55%)';
      const x = (i * 97 + t * 120) % 1280, y = (i * 53 + t * 60) % 720;
      g.fillRect(x, y, 60, 40);
    }
  };
  const t0 = performance.now();
  const stamps = [];
  let handing = 0;
  const tick = () => {
    const now = performance.now();
    const t = (now - t0) / 1000;
    stamps.push(now);
    draw(t);
    if (rec) {
      rec.captureFrame(t);
      handing += performance.now() - now;
    }
    if (t < seconds) requestAnimationFrame(tick);
    else finish();
  };
  const finish = async () => {
    let frames = null;
    if (rec) {
      rec.stop();
      await stopped;
      frames = rec.frames;
    }
    canvas.remove();
    const gaps = stamps.slice(1).map((s, i) => s - stamps[i]);
    done({
      mean: gaps.reduce((a, b) => a + b, 0) / gaps.length,
      count: stamps.length,
      frames,
      take: rec && rec.take,
      handing: handing / stamps.length,
    });
  };
  requestAnimationFrame(tick);
`;

const app = await startApp();
try {
  await app.waitFor("document.readyState === 'complete'", 15000);
  await app.s('POST', '/timeouts', { script: (SECONDS + 60) * 1000 });
  const plain = await app.run(PAGE, [false, SECONDS]);
  const rec = await app.run(PAGE, [true, SECONDS]);
  const ratio = rec.mean / plain.mean;
  const f = rec.frames;
  const reached = f.sent / (f.sent + f.skipped + f.refused);
  console.log(`page: not recording ${plain.mean.toFixed(1)} ms a frame (${plain.count} frames)`);
  console.log(`page: recording     ${rec.mean.toFixed(1)} ms a frame (${rec.count} frames) -> ${ratio.toFixed(2)}x (target <= 1.5x)`);
  console.log(`page: drawing and handing over a frame takes ${rec.handing.toFixed(1)} ms on average (JPEG encoding included)`);
  console.log(
    `page: frames to the encoder ${f.sent} of ${f.sent + f.skipped + f.refused} (${(reached * 100).toFixed(0)}%, target >= 90%), ` +
      `skipped ${f.skipped}, refused ${f.refused}; take ${JSON.stringify(rec.take)}`,
  );
} finally {
  await app.close();
}
