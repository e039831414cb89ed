#!/usr/bin/env bash
# Installs the Debian packages that building and running need (--for run), or those and
# everything the tests need, npm packages included (--for test, the default). Installs nothing
# that is already in place, so a second run only checks and is quick.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: $0 [--for run|test]"
purpose=test
case "${1:-}" in
  '') ;;
  --for) purpose=${2:-} ;;
  --for=*) purpose=${1#--for=} ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
[[ $purpose == run || $purpose == test ]] || { echo "$usage" >&2; exit 2; }

export DEBIAN_FRONTEND=noninteractive

DEB_BUILD=(
  build-essential cmake ninja-build pkg-config clang-format
  libwebkitgtk-6.0-dev libgtk-4-dev
  libcurl4-openssl-dev zlib1g-dev libbrotli-dev nlohmann-json3-dev
  libfontconfig-dev  # the font installer asks fontconfig directly
  libepoxy-dev  # the GL renderer's name, for the rendering chosen at start
  libprotobuf-dev protobuf-compiler
  ca-certificates python3
  googletest libgtest-dev libgmock-dev
  clang-14 libclang-rt-14-dev lld-14
)
DEB_TEST=(
  xvfb xauth webkit2gtk-driver chromium
  python3-fonttools openssl unzip xdg-utils dbus-x11 curl
  imagemagick
  fonts-league-spartan librsvg2-bin x11-utils
  fonts-dejavu-core fonts-dejavu-extra  # faces the page tests serve as repository fonts
  fontconfig  # fc-list: the font installer tests ask as another program would
)
# The Windows program: cross toolchain, Wine to run it, installer maker, PE reader, the icon
# tools, and dpkg-dev for `apt-get source` of the libraries built for it.
DEB_WINDOWS=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev
  wine64 nsis python3-pefile xdotool imagemagick librsvg2-bin dpkg-dev
)
# The Debian package of the Linux program and its checks: dependencies from the binary, icons
# from the vector art, the validators, and a clean Debian root for bench/package/fresh-root.sh.
DEB_PACKAGE=(
  dpkg-dev file librsvg2-bin desktop-file-utils appstream lintian man-db mmdebstrap
)

# Debian's source packages of curl and brotli are built for MinGW (scripts/build-win-deps.sh).
add_deb_src() {
  grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/ && return 1
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      >/etc/apt/sources.list.d/velkin-deb-src.sources
  elif [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >/etc/apt/sources.list.d/velkin-deb-src.list
  fi
}
refresh=0
wanted=("${DEB_BUILD[@]}")
if [[ $purpose == test ]]; then
  wanted+=("${DEB_TEST[@]}" "${DEB_WINDOWS[@]}" "${DEB_PACKAGE[@]}")
  add_deb_src && refresh=1
fi
# The npm packages serve the tests only; Debian's Node.js (18 on Debian 12) runs them.
if [[ $purpose == test ]]; then
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then wanted+=(nodejs npm); fi
fi

# One dpkg query for the whole list: a fork per package would slow down every start.
declare -A installed=()
while read -r name state; do
  if [[ $state == installed ]]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null || true)
need=()
for p in "${wanted[@]}"; do
  [[ -n ${installed[$p]:-} ]] || need+=("$p")
done
if ((${#need[@]})) || ((refresh)); then
  apt-get update
fi
if ((${#need[@]})); then
  apt-get install -y --no-install-recommends "${need[@]}"
fi

# npm ci empties node_modules first, so it runs only when node_modules differs from the lock.
if [[ $purpose == test ]]; then
  node scripts/npm-lock-matches.mjs || npm ci --no-audit --no-fund
fi
