#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: native (CTest), the page tests in
# Chromium and the end-to-end tests of the real application, with a private Xvfb display.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/utf8-locale.sh
bash scripts/install.sh --for test
bash scripts/build.sh
bash scripts/build-e2e-backend.sh
export LIBGL_ALWAYS_SOFTWARE=1
status=0
bash scripts/with-display.sh ctest --test-dir build --output-on-failure -j2 || status=1
shopt -s nullglob
bash scripts/node-tests.sh tests/servers/*.test.mjs tests/page/*.test.mjs tests/e2e/*.test.mjs || status=1
bash scripts/test-hardening.sh || status=1
bash scripts/test-package.sh || status=1
bash scripts/test-windows.sh || status=1
exit $status
