#!/usr/bin/env bash
# Size of the stripped Windows executable (assets compiled in, libraries linked statically)
# against the stripped Linux one (system libraries shared), and against the 3 MB target.
# usage: run.sh [linux exe] [windows exe]   (defaults: build/ and build-windows/ of the repo)
set -euo pipefail
cd "$(dirname "$0")/../.."
linux=${1:-build/src/app/velkin-fonts}
windows=${2:-build-windows/src/app/velkin-fonts.exe}
target=$((3 * 1000 * 1000))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
strip -o "$work/linux" "$linux"
x86_64-w64-mingw32-strip -o "$work/windows.exe" "$windows"
linux_bytes=$(stat -c %s "$work/linux")
windows_bytes=$(stat -c %s "$work/windows.exe")
loader_bytes=$(stat -c %s "$(dirname "$windows")/WebView2Loader.dll" 2>/dev/null || echo 0)
awk -v l="$linux_bytes" -v w="$windows_bytes" -v d="$loader_bytes" -v t="$target" 'BEGIN {
  printf "stripped Linux executable:    %9d bytes (%.2f MB)\n", l, l / 1e6
  printf "stripped Windows executable:  %9d bytes (%.2f MB)\n", w, w / 1e6
  printf "WebView2Loader.dll beside it: %9d bytes (%.2f MB)\n", d, d / 1e6
  printf "Windows / Linux:              %9.2f\n", w / l
  printf "Windows / 3 MB target:        %9.2f  (%s)\n", w / t, w <= t ? "within" : "over"
}'
