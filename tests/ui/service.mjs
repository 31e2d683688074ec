// Starts the real stand-in service on an ephemeral loopback port with a fresh
// data folder, and stops it. With `demo` it reads the demo sign-ins it prints;
// `bin` runs another build's service.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { SERVER_BIN } from './paths.mjs';

export async function startService({ demo = false, args = [], bin = SERVER_BIN } = {}) {
  if (!existsSync(bin)) return null;
  const data = mkdtempSync(path.join(os.tmpdir(), 'orv-svc-'));
  const argv = ['--host', '127.0.0.1', '--port', '0', '--data', data, ...(demo ? ['--demo'] : []), ...args];
  const child = spawn(bin, argv, { stdio: ['ignore', 'pipe', 'pipe'] });
  const logins = [];
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => {
    err += d;
  });
  const origin = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('service did not start in 20 s\n' + out + err)), 20000);
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`service exited with ${code}\n${out}${err}`));
    });
    child.stdout.on('data', (d) => {
      out += d;
      let nl;
      while ((nl = out.indexOf('\n')) >= 0) {
        const line = out.slice(0, nl).trim();
        out = out.slice(nl + 1);
        const demoLine = /^demo sign-in: login=(\S+) password=(\S+) role=(\S+) org=(.*)$/.exec(line);
        if (demoLine) logins.push({ login: demoLine[1], password: demoLine[2], role: demoLine[3], org: demoLine[4] });
        const ready = /listening on (http:\/\/\S+)/.exec(line);
        if (ready) {
          clearTimeout(timer);
          resolve(ready[1].replace(/\/$/, ''));
        }
      }
    });
  });
  child.removeAllListeners('exit');
  return {
    origin,
    logins,
    data,
    async stop() {
      if (child.exitCode === null) {
        const gone = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        const t = setTimeout(() => child.kill('SIGKILL'), 3000);
        await gone;
        clearTimeout(t);
      }
      rmSync(data, { recursive: true, force: true });
    },
  };
}

// A JSON call to the service from the test itself (set-up, not under test).
export async function call(origin, method, p, body, token) {
  const headers = {};
  if (body !== undefined) headers['content-type'] = 'application/json';
  if (token) headers.authorization = 'Bearer ' + token;
  const res = await fetch(origin + p, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await res.text();
  return { status: res.status, data: text ? JSON.parse(text) : {} };
}
