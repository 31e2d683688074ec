// Payment-wait benchmark: 100 clients each waiting on its own unpaid
// purchase poll POST /api/org/credits/confirm every 2 s (as the waiting
// dialog does) for 20 s, while GET /api/health is asked every 100 ms. Prints
// the 99th-percentile latency of each and their ratio (target: confirm p99
// <= 2x health p99).
//   node bench/server/confirm.bench.mjs      (ORV_BUILD selects the build folder)
import { startService, call } from '../../tests/ui/service.mjs';

const CLIENTS = 100;
const EVERY_MS = 2000;
const DURATION_MS = 20000;

const svc = await startService();
if (!svc) {
  console.log('confirm bench: build the service first');
  process.exit(1);
}
try {
  const reg = await call(svc.origin, 'POST', '/api/register', {
    orgName: 'Bench Films',
    nick: 'owner',
    email: 'owner@example.com',
    password: 'Secret-123',
  });
  const token = reg.data.token;
  const purchases = [];
  for (let i = 0; i < CLIENTS; i++) purchases.push((await call(svc.origin, 'POST', '/api/org/credits/checkout', { thb: 500 }, token)).data.purchaseId);

  const timed = async (fn) => {
    const t0 = performance.now();
    await fn();
    return performance.now() - t0;
  };
  const confirmMs = [];
  const healthMs = [];
  const end = Date.now() + DURATION_MS;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  const client = async (id, offset) => {
    await sleep(offset);
    while (Date.now() < end) {
      confirmMs.push(await timed(() => call(svc.origin, 'POST', '/api/org/credits/confirm', { purchaseId: id }, token)));
      await sleep(EVERY_MS);
    }
  };
  const prober = async () => {
    while (Date.now() < end) {
      healthMs.push(await timed(() => fetch(svc.origin + '/api/health').then((r) => r.text())));
      await sleep(100);
    }
  };
  // The clients start spread over one polling interval, as dialogs opened at different times.
  await Promise.all([...purchases.map((id, i) => client(id, (i * EVERY_MS) / CLIENTS)), prober()]);

  const p99 = (xs) => xs.slice().sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.99))];
  const c = p99(confirmMs);
  const h = p99(healthMs);
  console.log(`confirm: ${confirmMs.length} polls from ${CLIENTS} clients, p99 ${c.toFixed(2)} ms`);
  console.log(`health (baseline, same run): ${healthMs.length} requests, p99 ${h.toFixed(2)} ms`);
  console.log(`ratio confirm p99 / health p99: ${(c / h).toFixed(2)}x (target <= 2x)`);
} finally {
  await svc.stop();
}
