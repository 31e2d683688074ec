// Organisation page benchmark: the page with 300 members and 200 projects
// painted in headless Chromium by the interface's own renderMain, against
// the 16 ms frame budget and against the dashboard painted over the same 200
// projects in the same run. Each figure is the median time of the paint plus
// the style and layout it causes.
//   node bench/ui/org.bench.mjs      (ORV_BUILD selects the build folder)
import { launchBrowser, serveDocs, appPolicy } from '../../tests/e2e/harness.mjs';

const MEMBERS = 300;
const PROJECTS = 200;
const RUNS = 21;
const BUDGET_MS = 16;

const browser = await launchBrowser();
const docs = await serveDocs({ policy: appPolicy('http://127.0.0.1:8787') });
const page = await browser.newPage({ viewport: { width: 1440, height: 940 } });
await page.goto(docs.origin + '/');
await page.waitForFunction(() => typeof viewOrg === 'function');

const result = await page.evaluate(
  ({ MEMBERS, PROJECTS, RUNS }) => {
    document.getElementById('auth').hidden = true;
    document.getElementById('app').hidden = false;
    const members = Array.from({ length: MEMBERS }, (_, i) =>
      memberRecord({
        id: 'u' + i,
        nick: 'member' + i,
        role: i % 20 === 0 ? 'manager' : 'member',
        status: i % 15 === 0 ? 'invited' : 'active',
        email: 'member' + i + '@example.com',
        capTHB: i % 3 ? 500 : 0,
        capUsedTHB: (i * 7) % 500,
        spentTHB: i * 3.5,
        inviteToken: i % 15 === 0 ? 'tok' + i : null,
        joined: '2026-09-09T11:48:00.000Z',
      }),
    );
    Object.assign(S, { me: 'member0', myRole: 'manager', spentTHB: 1200, balanceTHB: 8800 });
    S.org = { id: 'o1', name: 'Lumen Works', plan: 'Studio', keys: {}, members };
    S.projects = Array.from({ length: PROJECTS }, (_, i) => projectRecord({ id: 'p' + i, name: 'Project ' + i }));
    S.ledger = Array.from({ length: 2000 }, (_, i) => ({ user: 'member' + (i % MEMBERS), projectId: 'p' + (i % PROJECTS), pname: '' }));
    ovCalcTokens();

    const host = document.getElementById('main');
    const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
    // A fresh paint each run (the page opened anew), with style and layout.
    const measure = (show) => {
      const xs = [];
      for (let k = 0; k < RUNS; k++) {
        host.innerHTML = '';
        host._ovHTML = undefined;
        show();
        const t0 = performance.now();
        renderMain();
        void host.offsetHeight;
        xs.push(performance.now() - t0);
      }
      return median(xs);
    };
    const org = measure(() => Object.assign(S, { showOrg: true }));
    const dash = measure(() => Object.assign(S, { showOrg: false, pid: null }));
    const rows = document.querySelectorAll('tr').length;
    return { org, dash, rows };
  },
  { MEMBERS, PROJECTS, RUNS },
);

console.log(`organisation page, ${MEMBERS} members and ${PROJECTS} projects: ${result.org.toFixed(2)} ms (median of ${RUNS})`);
console.log(`dashboard over the same projects (baseline, same run): ${result.dash.toFixed(2)} ms`);
console.log(`ratio to the ${BUDGET_MS} ms budget: ${(result.org / BUDGET_MS).toFixed(2)}x (target <= 1x)`);
console.log(`ratio to the dashboard: ${(result.org / result.dash).toFixed(2)}x`);
await browser.close();
await docs.close();
