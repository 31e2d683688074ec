// Where the built documents and programs are: the build folder comes from
// ORV_BUILD (set by scripts/test) or is `build` in this checkout.
import path from 'node:path';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const BUILD = process.env.ORV_BUILD || path.join(ROOT, 'build');
export const WWW = path.join(BUILD, 'generated', 'www');
export const SERVER_BIN = path.join(BUILD, 'bin', 'orvane-server');
export const POLICY_BIN = path.join(BUILD, 'bin', 'orvane-policy');
export const OUTPUT = path.join(ROOT, 'test-output');

export const hasService = () => existsSync(SERVER_BIN);
export const NO_SERVICE = `the stand-in service is not built (${SERVER_BIN} is missing)`;
