#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: native (CTest, including the
# end-to-end tests of the real application under Xvfb) and the page tests in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
bash scripts/build.sh
# A second build of the program whose relay points at the loopback HTTPS backend of the
# end-to-end tests, trusting only that backend's test certificate authority.
cmake -S . -B build-e2e-backend -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELKIN_BACKEND_BASE_URL=https://127.0.0.1:47443 \
  -DVELKIN_CA_BUNDLE="$PWD/tests/e2e/fixtures/backend_tls/ca.pem" \
  -DVELKIN_BUILD_TESTS=OFF -DVELKIN_BUILD_BENCH=OFF
cmake --build build-e2e-backend --target velkin-fonts -j"$(nproc)"
export LIBGL_ALWAYS_SOFTWARE=1
status=0
bash scripts/with-display.sh ctest --test-dir build --output-on-failure -j2 || status=1
shopt -s nullglob
node_tests=(tests/page/*.test.mjs tests/e2e/*.test.mjs)
if ((${#node_tests[@]})); then
  bash scripts/with-display.sh node --test --test-concurrency=2 "${node_tests[@]}" || status=1
fi
exit $status
