#!/usr/bin/env bash
# A second build of the program, in build-e2e-backend/, whose relay points at the loopback HTTPS
# backend of the end-to-end tests and trusts only that backend's test certificate authority; its
# font installer fetches from the loopback HTTPS font repository of those tests (port 47444).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-e2e-backend -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELKIN_BACKEND_BASE_URL=https://127.0.0.1:47443 \
  -DVELKIN_CA_BUNDLE="$PWD/tests/e2e/fixtures/backend_tls/ca.pem" \
  -DVELKIN_FONT_SOURCE_URL=https://127.0.0.1:47444/google/fonts/0123456789abcdef0123456789abcdef01234567/ \
  -DVELKIN_BUILD_TESTS=OFF -DVELKIN_BUILD_BENCH=OFF
cmake --build build-e2e-backend --target velkin-fonts -j"$(nproc)"
