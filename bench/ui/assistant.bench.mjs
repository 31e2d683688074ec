// Prompt assistant benchmark in headless Chromium with the interface's own
// code (no service needed). Figures, each with its baseline measured in the
// same run:
//   - one typewriter tick (the card's text, the thread scrolled to its end,
//     then a layout) with a 200-message thread against a 2-message thread
//     (target ≤ 1.5×: a tick touches only the card);
//   - a redraw of the drawer as a reply arrives, with 200 messages against
//     10 (target ≤ 4×).
//   node bench/ui/assistant.bench.mjs      (ORV_BUILD selects the build folder)
import { launchBrowser, serveDocs, appPolicy } from '../../tests/e2e/harness.mjs';

const browser = await launchBrowser();
const docs = await serveDocs({ policy: appPolicy('http://127.0.0.1:8787') });
const page = await browser.newPage({ viewport: { width: 1440, height: 940 } });
await page.goto(docs.origin + '/');
await page.waitForFunction(() => typeof renderDock === 'function');

const r = await page.evaluate(() => {
  document.getElementById('auth').hidden = true;
  document.getElementById('app').hidden = false;
  S.projects = [mapProject({ id: 'b1', name: 'Bench', entities: [], assets: [], renders: [] }, null, (p) => p)];
  S.pid = 'b1';
  S.tab = 'stills';
  S.chatTab = 'stills';
  S.dockOpen = true;
  renderMain();
  const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
  const words = 'Still: a night market under paper lanterns, steam rising from the stalls. Framing: medium-wide shot. ';
  const thread = (n, typing) => {
    const t = [{ role: 'a', text: 'Still prompts. Describe the frame.' }];
    for (let i = 1; i < n; i += 1) {
      t.push(i % 2 ? { role: 'u', text: 'A night market, take ' + i } : { role: 'a', text: 'Wrote a still prompt.', prompt: words.repeat(3), typed: true });
    }
    if (typing) t.push({ role: 'a', text: 'Wrote a still prompt.', prompt: words.repeat(40), fresh: Date.now() + 3600e3 });
    return t;
  };
  const dock = document.getElementById('dock');

  const ticks = (n) => {
    S.chats = { stills: thread(n - 1, true) };
    renderDock();
    const run = twRun;
    clearInterval(run.timer);
    dock.offsetHeight;
    const times = [];
    for (let round = 0; round < 30; round += 1) {
      const t0 = performance.now();
      for (let k = 0; k < 200; k += 1) {
        if (run.msg.tw >= run.msg.prompt.length - 3) run.msg.tw = 0;
        twTick(run);
        dock.offsetHeight;
      }
      times.push((performance.now() - t0) / 200);
    }
    twStop();
    return median(times);
  };
  // As when a reply arrives: the pending entry goes, the reply is appended, the drawer is drawn.
  const redraws = (n) => {
    S.chats = { stills: thread(n, false) };
    renderDock();
    const t = S.chats.stills;
    const times = [];
    for (let round = 0; round < 40; round += 1) {
      t.push({ typing: true });
      renderDock();
      dock.offsetHeight;
      const t0 = performance.now();
      t.pop();
      t.push({ role: 'a', text: 'Wrote a still prompt.', prompt: words.repeat(3), typed: true });
      renderDock();
      dock.offsetHeight;
      times.push(performance.now() - t0);
      t.pop();
    }
    return median(times);
  };
  ticks(2);
  const t200 = ticks(200);
  const t2 = ticks(2);
  redraws(10);
  const d200 = redraws(200);
  const d10 = redraws(10);
  return { t200, t2, d200, d10 };
});

const f = (ms) => ms.toFixed(3) + ' ms';
console.log(`typewriter tick: ${f(r.t200)} with 200 messages, ${f(r.t2)} with 2 — ratio ${(r.t200 / r.t2).toFixed(2)}× (target ≤ 1.5×)`);
console.log(`drawer redraw: ${f(r.d200)} with 200 messages, ${f(r.d10)} with 10 — ratio ${(r.d200 / r.d10).toFixed(2)}× (target ≤ 4×)`);
await page.close();
await browser.close();
await docs.close();
