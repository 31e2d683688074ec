// The real app window against the real service: the sign-in screen, signing
// in, the dashboard header, the account menu and a window menu opened by a
// real pointer click on its title in the title strip. Screenshots of the X
// screen go to test-output/host/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { startApp, APP } from './driver.mjs';
import { startService } from '../ui/service.mjs';
import { existsSync } from 'node:fs';

const OUT = 'test-output/host';
const skip = existsSync(APP) ? false : 'the app is not built';
let svc;
let app;
before(async () => {
  if (skip) return;
  mkdirSync(OUT, { recursive: true });
  svc = await startService({ demo: true });
  app = await startApp({ env: { ORVANE_SERVER: svc.origin } });
  await app.ready();
});
after(async () => {
  if (app) await app.close();
  if (svc) await svc.stop();
});

const pw = (nick) => svc.logins.find((l) => l.login === nick).password;

const click = (css) => app.click(css);

test('sign-in screen, dashboard header, account menu and a window menu in the real window', { skip }, async () => {
  assert.equal(await app.exec('return window.API.base'), svc.origin);
  assert.equal(await app.exec("return getComputedStyle(document.getElementById('formIn')).display"), 'block');
  await app.settled();
  app.screenshot(`${OUT}/signin-screen.png`);

  await app.exec(
    `document.getElementById('liUser').value = arguments[0];
     document.getElementById('liPass').value = arguments[1];`,
    ['mali', pw('mali')],
  );
  await click('#btnLogin');
  await app.waitFor("!document.getElementById('app').hidden", 10000);
  await app.waitFor("document.querySelector('#accChip b') && document.querySelector('#accChip b').textContent === 'mali'", 5000);
  await app.settled();
  app.screenshot(`${OUT}/dashboard.png`);

  await click('#accChip');
  assert.equal(await app.exec("return document.getElementById('accMenu').classList.contains('open')"), true);
  await app.settled();
  app.screenshot(`${OUT}/account-menu.png`);
  await click('#crumbs');
  assert.equal(await app.exec("return document.getElementById('accMenu').classList.contains('open')"), false, 'a click outside closes it');

  // The title strip drags the window, yet its menu titles take the pointer.
  await click('.chrome .menus .mt[data-menu="project"]');
  assert.equal(await app.exec("return document.getElementById('chromeMenu').dataset.menu"), 'project');
  const items = await app.exec("return [...document.querySelectorAll('#chromeMenu .cmitem')].map((b) => b.textContent + (b.disabled ? ' (off)' : ''))");
  assert.deepEqual(items, ['All projects', 'Usage & cost (off)', 'Organisation', 'Admin Panel']);
  await app.settled();
  app.screenshot(`${OUT}/window-menu.png`);
  await click('#chromeMenu .cmitem:nth-child(1)');
  assert.equal(await app.exec("return document.getElementById('chromeMenu').classList.contains('open')"), false);
});
