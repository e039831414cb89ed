#!/usr/bin/env bash
# Runs Node.js test files (page and end-to-end tests) with a display: two files at a time where
# this Node.js can be told so (Node 18 has no --test-concurrency and picks its own number).
#   bash scripts/node-tests.sh tests/page/*.test.mjs tests/e2e/*.test.mjs
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/utf8-locale.sh
(($#)) || exit 0
flags=()
node --test-concurrency=2 -e 0 >/dev/null 2>&1 && flags+=(--test-concurrency=2)
export LIBGL_ALWAYS_SOFTWARE=1
exec bash scripts/with-display.sh node --test "${flags[@]}" "$@"
