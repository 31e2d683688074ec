// A tiny purpose-built http server for the transport tests: answers the
// shapes the real service cannot produce on demand (HTML error pages, empty
// answers, slow answers) and records what it was sent. Not a stand-in for the API.
import http from 'node:http';

export async function startFixture() {
  const seen = { logs: [], requests: [] };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    const cors = {
      'access-control-allow-origin': req.headers.origin || '*',
      'access-control-allow-headers': 'authorization, content-type',
      'access-control-allow-methods': 'GET, POST, PUT, PATCH, DELETE',
    };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors);
      res.end();
      return;
    }
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      seen.requests.push({ method: req.method, path: url.pathname, headers: req.headers, body });
      const json = (status, value, extra = {}) => {
        res.writeHead(status, { 'content-type': 'application/json', ...cors, ...extra });
        res.end(value === undefined ? '' : JSON.stringify(value));
      };
      const p = url.pathname;
      if (p === '/api/health') return json(200, { fresh: true, stub: true });
      if (p === '/api/err500') return json(500, { error: 'Quota exceeded for this month', code: 'cap' });
      if (p === '/api/err404') return json(404, {});
      if (p === '/api/err502') {
        res.writeHead(502, { 'content-type': 'text/html', ...cors });
        res.end('<html><head><title>502 Bad Gateway</title></head><body>' + 'x'.repeat(400) + '</body></html>');
        return;
      }
      if (p === '/api/empty') {
        res.writeHead(204, cors);
        res.end();
        return;
      }
      if (p === '/api/slow') {
        setTimeout(() => json(200, { ok: true }), Number(url.searchParams.get('ms') || 1000));
        return;
      }
      if (p === '/api/echo') {
        return json(200, {
          method: req.method,
          authorization: req.headers.authorization || null,
          contentType: req.headers['content-type'] || null,
          body,
        });
      }
      if (p === '/api/log') {
        seen.logs.push(JSON.parse(body || '{}').msg);
        return json(200, {});
      }
      if (p === '/api/me') {
        if (req.headers.authorization === 'Bearer good') return json(200, { user: { nick: 'ana' }, minBuild: 0 });
        return json(401, { error: 'Your session has ended — sign in again' });
      }
      const up = /^\/api\/projects\/([^/]+)\/assets$/.exec(p);
      if (up && req.method === 'POST') {
        if (up[1] === 'full') return json(413, {});
        if (up[1] === 'refused') return json(403, { error: 'Not your project' });
        return json(200, { id: 'as1', bytes: body.length, project: decodeURIComponent(up[1]) });
      }
      json(404, { error: 'no route ' + p });
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    seen,
    close: () =>
      new Promise((r) => {
        server.closeAllConnections();
        server.close(r);
      }),
  };
}

// An origin where nothing listens (connection refused).
export async function deadOrigin() {
  const s = http.createServer();
  await new Promise((r) => s.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${s.address().port}`;
  await new Promise((r) => s.close(r));
  return origin;
}
