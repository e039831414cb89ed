// WebDriver harness for end-to-end tests of the real application (WebKitWebDriver, W3C protocol
// over plain fetch on loopback).
//
//   import { appBinary, appMissing, startApp } from './lib/webdriver.mjs';
//
//   appBinary()            -> path of the program: $VELKIN_APP or build/src/app/velkin-fonts
//   appMissing()           -> a skip reason (string) when that program is not built, else false;
//                             use as `test('…', { skip: appMissing() }, …)`
//   sandboxMissing()       -> why the web view's sandbox cannot start here (string), else false
//   startApp(options)      -> Promise<Session>; starts WebKitWebDriver on a free loopback port and
//                             opens a session that launches the program with --automation.
//                             Fails at once with sandboxMissing()'s reason when there is one.
//       options.binary     program to launch (default appBinary())
//       options.args       arguments (default ['--automation'])
//       options.env        extra environment for the driver and so for the program
//       options.waitForUrl wait until the page address matches this RegExp before resolving
//
//   Session (all methods async unless noted):
//     navigate(url)                  load an address and wait for it (W3C "Navigate To")
//     url()                          the current top-level address
//     title()                        the document title
//     execute(fnOrSource, ...args)   run a function (or a function body string) in the page,
//                                    returns its JSON result; promises are awaited
//     executeAsync(fnOrSource, ...args)  the same, with the W3C async protocol: the last
//                                    argument is the callback to call with the result
//     historyLength()                history.length of the page
//     waitFor(fnOrSource, {timeout, interval, args})  polls execute() until it returns a truthy
//                                    value, which it returns; rejects after `timeout` ms
//     screenshot()                   PNG of the viewport, base64
//     closeWindow()                  closes the main window (the program then ends by itself)
//     quit()                         ends the session and the driver; safe to call twice
//     id, driverUrl                  session id and the driver's base address (not async)
//     launchedAt                     Date.now() just before the driver was asked to launch the
//                                    program (not async)
//     output()                       what the driver and the program wrote to stderr so far
//                                    (not async)
//     request(method, path, body)    raw W3C command relative to /session/{id}
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

export function appBinary() {
  return process.env.VELKIN_APP ? resolve(process.env.VELKIN_APP) : resolve(repoRoot, 'build/src/app/velkin-fonts');
}

export function appMissing(binary = appBinary()) {
  return existsSync(binary) ? false : `the application is not built (${binary} is missing; set VELKIN_APP or build it)`;
}

// WebKit runs its web and network processes inside bubblewrap. Where it cannot make the
// namespaces (a plain chroot, a container without user namespaces) the page never loads and
// every wait would only time out, so the same kind of sandbox is tried once up front.
let sandboxVerdict;
export function sandboxMissing() {
  if (sandboxVerdict !== undefined) return sandboxVerdict;
  sandboxVerdict = false;
  if (process.env.WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS) return sandboxVerdict;
  const probe = spawnSync('bwrap', ['--unshare-all', '--die-with-parent', '--new-session',
    '--ro-bind', '/', '/', '--proc', '/proc', '--dev', '/dev', 'true'], { encoding: 'utf8', timeout: 30_000 });
  if (probe.error?.code === 'ENOENT') {
    sandboxVerdict = 'the web view\'s sandbox cannot start: bwrap (package bubblewrap) is not installed';
  } else if (probe.status !== 0) {
    const why = (probe.stderr || probe.error?.message || `status ${probe.status}`).trim();
    sandboxVerdict = `the web view's sandbox cannot start here (bwrap: ${why}); the end-to-end tests need ` +
      'user namespaces and a real root file system, as on a normal Debian machine, not a plain chroot';
  }
  return sandboxVerdict;
}

// Lines of the driver's and the program's output that tell why the web view did not come up.
function sandboxLines(text) {
  return text.split('\n').filter((l) => /bwrap|dbus-proxy|sandbox/i.test(l)).slice(0, 5).join('\n');
}

async function freePort() {
  const server = createServer();
  await new Promise((ok, fail) => server.once('error', fail).listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  await new Promise((ok) => server.close(ok));
  return port;
}

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path} -> ${status} ${value?.error ?? ''}: ${value?.message ?? JSON.stringify(value)}`);
    this.status = status;
    this.error = value?.error;
  }
}

async function call(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new WebDriverError(method, path, res.status, { message: text });
  }
  if (!res.ok) throw new WebDriverError(method, path, res.status, json.value);
  return json.value;
}

function scriptBody(fnOrSource) {
  // W3C scripts are function bodies; a function is called with the arguments array.
  return typeof fnOrSource === 'function' ? `return (${fnOrSource}).apply(null, arguments);` : fnOrSource;
}

function startDriver(port, env) {
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  driver.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((ok) => driver.once('exit', (code, signal) => ok({ code, signal })));
  return { driver, exited, stderr: () => stderr };
}

export async function startApp({ binary = appBinary(), args = ['--automation'], env = {}, waitForUrl } = {}) {
  const missing = sandboxMissing();
  if (missing) throw new Error(missing);
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const { driver, exited, stderr } = startDriver(port, env);
  let dead = false;
  exited.then(() => (dead = true));

  const stopDriver = async () => {
    if (!dead) driver.kill('SIGTERM');
    const timer = setTimeout(() => !dead && driver.kill('SIGKILL'), 3000);
    await exited;
    clearTimeout(timer);
  };

  try {
    for (let i = 0; ; i++) {
      if (dead) throw new Error(`WebKitWebDriver ended at start: ${stderr()}`);
      try {
        await call(base, 'GET', '/status');
        break;
      } catch (e) {
        if (i > 100) throw e;
        await sleep(100);
      }
    }
    const launchedAt = Date.now();
    const created = await call(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    const session = new Session(base, created.sessionId, stopDriver);
    session.launchedAt = launchedAt;
    session.output = stderr;
    // A start on a busy machine can take long; the deadline only ends a start that hangs.
    if (waitForUrl) {
      await session.waitFor((re) => new RegExp(re).test(location.href), { args: [waitForUrl.source], timeout: 90_000 });
    }
    return session;
  } catch (e) {
    await stopDriver();
    const hint = sandboxLines(stderr());
    if (hint) e.message += `\nthe web view said:\n${hint}`;
    throw e;
  }
}

export class Session {
  constructor(driverUrl, id, stopDriver) {
    this.driverUrl = driverUrl;
    this.id = id;
    this.stopDriver = stopDriver;
    this.ended = false;
  }

  request(method, path, body) {
    return call(this.driverUrl, method, `/session/${this.id}${path}`, body);
  }

  navigate(url) {
    return this.request('POST', '/url', { url });
  }

  url() {
    return this.request('GET', '/url');
  }

  title() {
    return this.request('GET', '/title');
  }

  execute(fnOrSource, ...args) {
    return this.request('POST', '/execute/sync', { script: scriptBody(fnOrSource), args });
  }

  executeAsync(fnOrSource, ...args) {
    return this.request('POST', '/execute/async', { script: scriptBody(fnOrSource), args });
  }

  historyLength() {
    return this.execute('return history.length;');
  }

  async waitFor(fnOrSource, { timeout = 10000, interval = 100, args = [] } = {}) {
    const end = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        const value = await this.execute(fnOrSource, ...args);
        if (value) return value;
        last = value;
      } catch (e) {
        last = e; // the document may be between two loads
      }
      if (Date.now() > end) {
        const hint = this.output ? sandboxLines(this.output()) : '';
        throw new Error(`waitFor timed out; last: ${last?.message ?? JSON.stringify(last)}` +
          (hint ? `\nthe web view said:\n${hint}` : ''));
      }
      await sleep(interval);
    }
  }

  screenshot() {
    return this.request('GET', '/screenshot');
  }

  async closeWindow() {
    await this.request('DELETE', '/window');
  }

  async quit() {
    if (this.ended) return;
    this.ended = true;
    try {
      await this.request('DELETE', '');
    } catch {
      // the program may already have ended
    }
    await this.stopDriver();
  }
}
