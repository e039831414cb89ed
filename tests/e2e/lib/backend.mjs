// The loopback HTTPS backend of the end-to-end relay tests, and the build of the program that
// relays to it. That build has the backend's address compiled in, so every test file that needs
// the backend uses the same fixed port; startBackend waits while another test file holds it.
//
// Configure the build with
//   -DVELKIN_BACKEND_BASE_URL=https://127.0.0.1:47443
//   -DVELKIN_CA_BUNDLE=<repo>/tests/e2e/fixtures/backend_tls/ca.pem
// and name its program in VELKIN_BACKEND_APP (default build-e2e-backend/src/app/velkin-fonts).
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join, resolve } from 'node:path';

import { repoRoot } from './webdriver.mjs';

export const BACKEND_PORT = 47443;
export const BACKEND_ORIGIN = `https://127.0.0.1:${BACKEND_PORT}`;

export const backendApp = process.env.VELKIN_BACKEND_APP
  ? resolve(process.env.VELKIN_BACKEND_APP)
  : join(repoRoot, 'build-e2e-backend/src/app/velkin-fonts');

// Starts an HTTPS server with the test certificate on 127.0.0.1:BACKEND_PORT that answers with
// `listener`. Resolves with the listening server; close it with stopBackend.
export async function startBackend(listener, { waitMs = 170_000 } = {}) {
  const tls = join(repoRoot, 'tests/e2e/fixtures/backend_tls');
  const server = createServer({ key: readFileSync(join(tls, 'server.key')), cert: readFileSync(join(tls, 'server.pem')) },
    listener);
  const end = Date.now() + waitMs;
  for (;;) {
    try {
      await new Promise((ok, fail) => {
        server.once('error', fail);
        server.listen(BACKEND_PORT, '127.0.0.1', () => {
          server.off('error', fail);
          ok();
        });
      });
      return server;
    } catch (e) {
      // Another test file's backend holds the port until its tests end.
      if (e.code !== 'EADDRINUSE' || Date.now() > end) throw e;
      await new Promise((ok) => setTimeout(ok, 250));
    }
  }
}

export async function stopBackend(server) {
  if (!server) return;
  server.closeAllConnections?.();
  await new Promise((ok) => server.close(ok));
}
