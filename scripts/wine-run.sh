#!/usr/bin/env bash
# Runs a Windows program under Wine: `wine-run.sh <program.exe> [args...]`; `wine-run.sh --init`
# only makes the prefix. The prefix is $WINEPREFIX if set, else build-windows/wine/default; it
# is made on first use. Wine's own messages are off, and its offers to install Mono and Gecko
# are declined.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build-windows/wine/default}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64
WINE=${WINE:-/usr/lib/wine/wine64}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$WINE" wineboot --init >/dev/null 2>&1 || true
fi
[ "${1:-}" = --init ] && exit 0
exec "$WINE" "$@"
