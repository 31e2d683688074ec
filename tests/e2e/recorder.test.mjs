// Outside the Linux host the page keeps the browser's own MediaRecorder: in
// Chromium, with no host channel and with a host of another platform, the
// built bridge leaves it in place and it records a canvas.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openApp } from './harness.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

for (const [name, host] of [
  ['no host channel', null],
  ['a host on another platform', { platform: 'macos' }],
]) {
  test(`Chromium with ${name} keeps its own recorder`, async () => {
    const app = await openApp(browser, { host });
    try {
      await app.page.waitForFunction(() => document.readyState === 'complete');
      const out = await app.page.evaluate(async () => {
        const canvas = document.createElement('canvas');
        canvas.width = 160;
        canvas.height = 90;
        const g = canvas.getContext('2d');
        const rec = new MediaRecorder(canvas.captureStream(30), { mimeType: 'video/webm' });
        const chunks = [];
        rec.ondataavailable = (e) => chunks.push(e.data);
        const stopped = new Promise((r) => (rec.onstop = r));
        rec.start();
        for (let i = 0; i < 20; i++) {
          g.fillStyle = i % 2 ? '#c33' : '#33c';
          g.fillRect(0, 0, 160, 90);
          await new Promise((r) => requestAnimationFrame(r));
        }
        rec.stop();
        await stopped;
        return {
          name: MediaRecorder.name,
          shim: 'ovNativeMediaRecorder' in window,
          capture: typeof rec.captureFrame,
          size: chunks.reduce((n, c) => n + c.size, 0),
        };
      });
      assert.equal(out.name, 'MediaRecorder');
      assert.equal(out.shim, false);
      assert.equal(out.capture, 'undefined');
      assert.ok(out.size > 0, 'the browser recorded the canvas');
    } finally {
      await app.close();
    }
  });
}
