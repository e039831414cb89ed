// A loopback stand-in for the font repository: serves the generated test fonts and licence
// files under a revision path like the real raw-file service, readable from any origin.
//
//   const repo = await startFontRepo();
//   catalogue.src = repo.src;              // or: await testCatalogue(repo.src)
//   repo.failPaths.add('ofl/arvo/Arvo-Bold.ttf');       // answers 404
//   repo.hangPaths.add('apache/roboto/Roboto[wdth,wght].ttf');  // never answers
//   ... repo.requests  -> [{ method, url, path, origin, status }]
//   await repo.close();
//
// Paths in failPaths / hangPaths are relative to `src` and decoded ("ofl/x/A[wght].ttf");
// the raw, still encoded request path is in requests[].url.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { readFile, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { dirname, extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
const FIXTURES = resolve(HERE, '../fixtures');
export const TEST_CATALOGUE = join(FIXTURES, 'catalogues/test-catalogue.json');
export const DEFAULT_ROOT = join(FIXTURES, 'generated/font-repo');
export const DEFAULT_REVISION = '0123456789abcdef0123456789abcdef01234567';

const TYPES = { '.ttf': 'font/ttf', '.txt': 'text/plain; charset=utf-8' };

let generated = false;
// Makes the test fonts once per process; the script itself skips work when they are current.
export function ensureTestFonts() {
  if (generated) return;
  const python = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
  execFileSync(python, [join(FIXTURES, 'make_test_fonts.py')], { stdio: ['ignore', 'inherit', 'inherit'] });
  generated = true;
}

// The test catalogue as an object, with its placeholder `src` replaced.
export async function testCatalogue(src) {
  const catalogue = JSON.parse(await readFile(TEST_CATALOGUE, 'utf8'));
  if (src !== undefined) catalogue.src = src;
  return catalogue;
}

export async function startFontRepo({
  root = DEFAULT_ROOT,
  revision = DEFAULT_REVISION,
  host = '127.0.0.1',
  generate = root === DEFAULT_ROOT,
} = {}) {
  if (generate) ensureTestFonts();
  const base = resolve(root);
  const prefix = `/google/fonts/${revision}/`;
  const failPaths = new Set();
  const hangPaths = new Set();
  const requests = [];
  const hanging = new Set();

  const server = createServer(async (req, res) => {
    const entry = { method: req.method, url: req.url, path: null, origin: req.headers.origin ?? null, status: null };
    requests.push(entry);
    const answer = (status, body, type = 'text/plain; charset=utf-8') => {
      entry.status = status;
      res.writeHead(status, { 'Content-Type': type, 'Content-Length': body.length });
      res.end(req.method === 'HEAD' ? undefined : body);
    };
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Cache-Control', 'no-store');
    try {
      if (req.method === 'OPTIONS') {
        res.setHeader('Access-Control-Allow-Methods', 'GET, HEAD');
        res.setHeader('Access-Control-Allow-Headers', req.headers['access-control-request-headers'] ?? '*');
        return answer(204, Buffer.alloc(0));
      }
      const rawPath = new URL(req.url, 'http://x').pathname;
      if (!rawPath.startsWith(prefix)) return answer(404, Buffer.from('404: Not Found'));
      const path = decodeURIComponent(rawPath.slice(prefix.length));
      entry.path = path;
      if (hangPaths.has(path)) {
        hanging.add(res);
        res.on('close', () => hanging.delete(res));
        return;
      }
      if (failPaths.has(path) || (req.method !== 'GET' && req.method !== 'HEAD')) {
        return answer(404, Buffer.from('404: Not Found'));
      }
      const file = resolve(base, path);
      if (!file.startsWith(base + sep) || !(await stat(file).catch(() => null))?.isFile()) {
        return answer(404, Buffer.from('404: Not Found'));
      }
      return answer(200, await readFile(file), TYPES[extname(file)] || 'application/octet-stream');
    } catch {
      if (!res.headersSent) return answer(404, Buffer.from('404: Not Found'));
      res.destroy();
    }
  });
  await new Promise((ok) => server.listen(0, host, ok));
  const { port } = server.address();
  const url = `http://${host}:${port}`;
  return {
    src: `${url}${prefix}`,
    url,
    port,
    failPaths,
    hangPaths,
    requests,
    close: () =>
      new Promise((ok) => {
        for (const res of hanging) res.destroy();
        server.closeAllConnections?.();
        server.close(() => ok());
      }),
  };
}
