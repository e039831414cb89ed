#!/usr/bin/env bash
# Installs what building and running need, builds the program, and starts it. On a machine that
# is already set up this only checks: no package is installed and nothing is rebuilt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh --for run
# Once configured, Ninja re-runs CMake by itself when a list file has changed.
[[ -f build/build.ninja ]] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target velkin-fonts -j"$(nproc)"
exec ./build/src/app/velkin-fonts "$@"
