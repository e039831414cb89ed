#!/usr/bin/env bash
# Builds the Linux program in Release with Debian's hardening flags and makes its Debian package:
#   build-package/velkin-fonts_<version>-1_amd64.deb
# Needs dpkg-dev (dpkg-shlibdeps), file and librsvg2-bin (scripts/install.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-package}

missing=()
for tool in cmake ninja dpkg-shlibdeps dpkg-buildflags file rsvg-convert gzip; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "package-linux: missing ${missing[*]} (run: bash scripts/install.sh)" >&2
  exit 1
fi

# The flags a Debian package build uses: optimisation, stack protector, fortified functions,
# read-only relocations and immediate binding.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# Given on every run, so a build folder configured before gets them too; the build type's own
# -O3 would override Debian's -O2.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DVELKIN_BUILD_TESTS=OFF -DVELKIN_BUILD_BENCH=OFF "$@"
cmake --build "$BUILD_DIR" -j"$(nproc)"
rm -f "$BUILD_DIR"/velkin-fonts_*.deb
(cd "$BUILD_DIR" && cpack -G DEB)
ls "$BUILD_DIR"/velkin-fonts_*.deb
