// The loopback HTTPS backend of the end-to-end relay tests, and the build of the program that
// relays to it. That build has the backend's address compiled in, so the port is fixed: only
// relay.test.mjs starts the backend, once for all its tests, and a taken port is an error.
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
export async function startBackend(listener) {
  const tls = join(repoRoot, 'tests/e2e/fixtures/backend_tls');
  const server = createServer({ key: readFileSync(join(tls, 'server.key')), cert: readFileSync(join(tls, 'server.pem')) },
    listener);
  await new Promise((ok, fail) => {
    server.once('error', (e) => fail(e.code === 'EADDRINUSE'
      ? new Error(`port ${BACKEND_PORT} of the test backend is taken: another run of the relay tests or another program holds it`)
      : e));
    server.listen(BACKEND_PORT, '127.0.0.1', ok);
  });
  return server;
}

export async function stopBackend(server) {
  if (!server) return;
  server.closeAllConnections?.();
  await new Promise((ok) => server.close(ok));
}
