// Shared set-up for the page bridge tests: Chromium, two loopback servers (the application's
// own origin under .localhost and an "outside" origin), the bridge script with test values
// filled in, and a recording stand-in for the command bridge.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './chromium.mjs';
import { startStaticServer } from './static_server.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const DIST = join(ROOT, 'dist');

export const GH = 'https://backend.example.test';
export const SITE = 'https://maker.example.test/';
export const PLATFORM = 'Linux';

const SOURCE = readFileSync(join(ROOT, 'src', 'bridge', 'page_bridge.js'), 'utf8');

// The script as the build fills it in (configure_file @ONLY).
export function bridgeScript({ gh = GH, site = SITE, platform = PLATFORM } = {}) {
  return SOURCE.replaceAll('@VELKIN_BACKEND_BASE_URL@', gh)
    .replaceAll('@VELKIN_MAKER_SITE_URL@', site)
    .replaceAll('@VELKIN_PLATFORM_NAME@', platform);
}

// Stand-in for the shell's command bridge: every call is recorded in the page. The answer
// comes from window.__velkinReply when the test has set one; otherwise open-URL calls
// resolve with null and gh_fetch with an empty 200 answer.
const STAND_IN = `
  window.__calls = [];
  window.__velkin = {
    invoke(cmd, args) {
      const copy = JSON.parse(JSON.stringify(args === undefined ? null : args));
      window.__calls.push({ cmd, args: copy });
      if (typeof window.__velkinReply === 'function') return window.__velkinReply(cmd, args);
      if (cmd === 'gh_fetch') return Promise.resolve({ status: 200, headers: {}, body: '' });
      return Promise.resolve(null);
    },
  };
`;

export function html(body, head = '') {
  return `<!doctype html><html><head><meta charset="utf-8">${head}</head><body>${body}</body></html>`;
}

// Starts the browser and both servers. `pages` maps a path to the HTML (or a handler
// (req, res)) served on both origins; other paths come from `root`. `hits` records every
// request the servers saw, as "<port> <path>".
export async function startBridgeEnv({ root = DIST } = {}) {
  const browser = await launchChromium({
    args: ['--autoplay-policy=no-user-gesture-required', '--mute-audio'],
  });
  const hits = [];
  const pages = {};
  const routesFor = (name) => new Proxy({}, {
    get(_, path) {
      if (typeof path !== 'string') return undefined;
      hits.push(`${name} ${path}`);
      const page = pages[path];
      if (page === undefined) return undefined;
      if (typeof page === 'function') return page;
      return (req, res) => res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(page);
    },
  });
  const app = await startStaticServer(root, { routes: routesFor('app') });
  const outside = await startStaticServer(root, { routes: routesFor('outside') });
  const appOrigin = `http://app.localhost:${app.port}`;
  const outsideOrigin = `http://127.0.0.1:${outside.port}`;

  // A fresh context: the stand-in (unless standIn is false), then `before`, then the bridge,
  // all as init scripts that run before the page's own scripts.
  async function newPage({ standIn = true, before = '', bridge = {}, bridgeTwice = false, clock = false } = {}) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    // Nothing may leave the machine: only the two loopback servers answer.
    await context.route('**/*', (route) => {
      const u = new URL(route.request().url());
      if (u.origin === appOrigin || u.origin === outsideOrigin) return route.continue();
      return route.abort();
    });
    if (standIn) await context.addInitScript({ content: STAND_IN });
    if (before) await context.addInitScript({ content: before });
    await context.addInitScript({ content: bridgeScript(bridge) });
    if (bridgeTwice) await context.addInitScript({ content: bridgeScript(bridge) });
    const page = await context.newPage();
    if (clock) await page.clock.install({ time: 0 });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    // The calls the stand-in has seen in the current document.
    const calls = () => page.evaluate(() => window.__calls || []);
    const opens = async () => (await calls()).filter((c) => c.cmd === 'launcher.open_url').map((c) => c.args.url);
    const relays = async () => (await calls()).filter((c) => c.cmd === 'gh_fetch').map((c) => c.args);
    return { context, page, errors, calls, opens, relays };
  }

  return {
    browser,
    pages,
    hits,
    appOrigin,
    outsideOrigin,
    newPage,
    async close() {
      await browser.close();
      await app.close();
      await outside.close();
    },
  };
}
