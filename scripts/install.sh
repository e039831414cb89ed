#!/usr/bin/env bash
# Installs every Debian and npm package that building, running and testing need.
# Idempotent: safe to run again; apt and npm skip what is already present.
set -euo pipefail
cd "$(dirname "$0")/.."

export DEBIAN_FRONTEND=noninteractive

DEB_BUILD=(
  build-essential cmake ninja-build pkg-config clang-format
  libwebkitgtk-6.0-dev libgtk-4-dev
  libcurl4-openssl-dev zlib1g-dev libbrotli-dev nlohmann-json3-dev
  libprotobuf-dev protobuf-compiler
  ca-certificates
  googletest libgtest-dev libgmock-dev
  clang-14 libclang-rt-14-dev lld-14
)
DEB_TEST=(
  xvfb xauth webkit2gtk-driver chromium
  python3 python3-fonttools openssl unzip xdg-utils dbus-x11 curl
  imagemagick
  fonts-league-spartan librsvg2-bin x11-utils
)

need=()
for p in "${DEB_BUILD[@]}" "${DEB_TEST[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if ((${#need[@]})); then
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  apt-get update
  apt-get install -y --no-install-recommends nodejs npm
fi

if [ -f package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
