// Downloads in the real window: the usage log's CSV (a data: address) and the
// local report (a blob: address released 4 s later) become downloads saved
// through the save dialog (answered from ORV_DIALOG_ANSWERS) with the page's
// exact bytes, Cancel leaves nothing behind, and a server report is fetched
// into the cache folder and handed to the viewer (recorded under automation)
// without the token ever reaching a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { existsSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from './driver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, check, ms) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(20);
  }
}

// A stand-in for the report endpoint: answers a small PDF to the right token.
function reportServer() {
  const server = http.createServer((req, res) => {
    if (req.url === '/api/reports/usage.pdf?t=tok%2Ben') return res.writeHead(200, { 'content-type': 'application/pdf' }).end('%PDF-1.4 stand-in');
    res.writeHead(404, { 'access-control-allow-origin': '*' }).end();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, origin: `http://127.0.0.1:${server.address().port}` })));
}

test('page downloads save through the dialog with the page bytes; Cancel leaves nothing', async () => {
  const srv = await reportServer();
  const dir = mkdtempSync(join(tmpdir(), 'orv-dl-'));
  const answers = join(dir, 'answers');
  const opened = join(dir, 'opened');
  let app;
  try {
    app = await startApp({ env: { ORVANE_SERVER: srv.origin, ORV_DIALOG_ANSWERS: answers, ORV_OPENED_DOCUMENTS: opened } });
    await app.ready();
    await app.waitFor("typeof exportLog === 'function'", 15000);
    const csvOut = join(app.home, 'log.csv');
    const pdfOut = join(app.home, 'report.pdf');
    writeFileSync(answers, [csvOut, pdfOut, ''].join('\n') + '\n');
    const expected = await app.exec(`
      S.ledger = [{ id: 'a', ts: '16 Aug, 11:48', user: 'ann', pname: 'ทะเล "cut"', model: 'gemini', action: '=SUM(A1)', qty: 4, tokens: 596 }];
      exportLog();
      return csvText(S.ledger);`);
    await until('the CSV to be saved', () => existsSync(csvOut), 10000);
    assert.equal(readFileSync(csvOut, 'utf8'), expected);

    const pdf = await app.exec(`downloadPDF([[16, 'Orvane · Usage report'], [9, 'a (b) c']], 'orvane-usage-2026-08-16.pdf'); return pdfBytes([[16, 'Orvane · Usage report'], [9, 'a (b) c']]);`);
    await until('the report to be saved', () => existsSync(pdfOut), 10000);
    assert.equal(readFileSync(pdfOut, 'latin1'), pdf);

    // Cancel: nothing saved, and no temporary file left in the cache.
    await app.exec(`exportLog(); return 1;`);
    await until('the answers to be used up', () => readFileSync(answers, 'utf8') === '', 10000);
    const cache = join(app.home, 'cache', 'orvane', 'downloads');
    await until('the temporary file to go', () => !existsSync(cache) || readdirSync(cache).length === 0, 5000);
    assert.deepEqual(readdirSync(app.home).filter((f) => f.endsWith('.csv')), ['log.csv']);
    // The app still shows its own document.
    assert.equal(await app.exec('return typeof exportLog'), 'function');

    // A server report: fetched by the host into the cache and handed to the viewer.
    const viewed = await app.run(
      `const done = arguments[arguments.length - 1]; ovHost.invoke('view_report', { url: arguments[0], name: 'orvane-usage-2026-08-16.pdf' }).then((v) => done({ v }), (e) => done({ e: String(e) }));`,
      [srv.origin + '/api/reports/usage.pdf?t=tok%2Ben'],
    );
    const file = join(app.home, 'cache', 'orvane', 'reports', 'orvane-usage-2026-08-16.pdf');
    assert.deepEqual(viewed, { v: file });
    assert.equal(readFileSync(file, 'utf8'), '%PDF-1.4 stand-in');
    assert.equal(readFileSync(opened, 'utf8'), file + '\n');
    for (const [url, name] of [
      ['https://elsewhere.example/api/reports/usage.pdf', 'orvane-usage-2026-08-16.pdf'],
      [srv.origin + '/api/reports/usage.pdf?t=x', '../../evil.pdf'],
      [srv.origin + '/media/x.pdf', 'orvane-usage-2026-08-16.pdf'],
    ]) {
      const r = await app.run(
        `const done = arguments[arguments.length - 1]; ovHost.invoke('view_report', { url: arguments[0], name: arguments[1] }).then((v) => done({ v }), (e) => done({ e: String(e) }));`,
        [url, name],
      );
      assert.ok(r.e, JSON.stringify([url, name, r]));
    }
  } finally {
    if (app) await app.close();
    srv.server.close();
  }
});
