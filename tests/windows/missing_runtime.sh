#!/usr/bin/env bash
# The program under Wine, where no WebView2 runtime exists: it must show exactly one top-level
# window, the task dialog "Error" with the three texts and the download link; OK ends the
# process with a failure status and the start-up failure message on standard error.
# usage: missing_runtime.sh <Windows build folder> [screenshot.png]    (needs an X display)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
screenshot=${2:-}
exe=$build/src/app/velkin-fonts.exe
report_exe=$build/tests/windows/window_report.exe
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
wine() { "$root/scripts/wine-run.sh" "$@"; }
cleanup() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {  # check <description> <command...>
  local what=$1
  shift
  if "$@"; then echo "ok - $what"; else echo "not ok - $what"; failures=$((failures + 1)); fi
}
# Polls a condition until it holds or the deadline (seconds) passes.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

wine --init
wine "$exe" 2>"$work/stderr" &
program=$!

dialog_id() { xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -n1; }
dialog_shown() { [ -n "$(dialog_id)" ]; }
if ! wait_for 120 dialog_shown; then
  echo "not ok - the task dialog appears (stderr: $(cat "$work/stderr"))"
  kill "$program" 2>/dev/null
  exit 1
fi
echo "ok - the task dialog appears"
id=$(dialog_id)

wine "$report_exe" | tr -d '\r' >"$work/windows.txt"
titles=$(awk -F'\t' '$1 == "window" && $2 != "" { print $2 }' "$work/windows.txt")
texts=$(awk -F'\t' '$1 == "control" { print $3 }' "$work/windows.txt")
check "exactly one top-level window, titled Error (seen: $(echo "$titles" | paste -sd'|'))" \
  [ "$titles" = "Error" ]
for expected in \
  "Could not find the WebView2 Runtime." \
  "Make sure it is installed or download it from " \
  "https://developer.microsoft.com/microsoft-edge/webview2/" \
  "You may have it installed on another user account, but it is not available for this one."; do
  check "the dialog says: $expected" grep -qF -- "$expected" <<<"$texts"
done
check "the dialog has one button, OK" \
  [ "$(awk -F'\t' '$1 == "control" && $2 == "Button" { print $3 }' "$work/windows.txt")" = "OK" ]

if [ -n "$screenshot" ]; then
  mkdir -p "$(dirname "$screenshot")"
  import -window "$id" "$screenshot"
fi

xdotool key --window "$id" Return
ended() { ! kill -0 "$program" 2>/dev/null; }
check "OK ends the process" wait_for 60 ended
wait "$program"
status=$?
check "the process ends with a failure status (got $status)" [ "$status" -ne 0 ]
check "the start-up failure message is on standard error" \
  grep -qF "Velkin App konnte nicht gestartet werden: Could not find the WebView2 Runtime." \
  "$work/stderr"

if ((failures)); then
  echo "windows and controls seen:"
  cat "$work/windows.txt"
fi
exit $((failures > 0))
