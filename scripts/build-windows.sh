#!/usr/bin/env bash
# Cross-builds the Windows program and its Wine-run tests into build-windows/, then packs it:
# build-windows/VelkinFonts-<version>-win64.zip and the per-user installer
# build-windows/VelkinFonts-<version>-setup.exe. Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${WINDOWS_BUILD_DIR:-build-windows}
DEPS_DIR=${WIN_DEPS_DIR:-$PWD/build-win-deps}
bash scripts/install.sh --for test
WIN_DEPS_DIR=$DEPS_DIR bash scripts/build-win-deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-Release} -DVELKIN_WIN_DEPS_DIR="$DEPS_DIR" "$@"
cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}"
bash packaging/windows/package.sh "$BUILD_DIR" "$DEPS_DIR"
