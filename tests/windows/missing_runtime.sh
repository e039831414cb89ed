#!/usr/bin/env bash
# The program under Wine, where no WebView2 runtime exists: it must show exactly one top-level
# window, the task dialog "Error" with the three texts and the download link; OK ends the
# process with a failure status and the start-up failure message on standard error.
# usage: missing_runtime.sh <Windows build folder> [screenshot.png]    (needs an X display)
set -uo pipefail
build=$(cd "$1" && pwd)
screenshot=${2:-}
source "$(dirname "$0")/wine_helpers.sh"
exe=$build/src/app/velkin-fonts.exe
report_exe=$build/tests/windows/window_report.exe

wine "$exe" 2>"$work/stderr" &
program=$!

if ! wait_for 120 window_shown '^Error$'; then
  echo "not ok - the task dialog appears (stderr: $(cat "$work/stderr"))"
  kill "$program" 2>/dev/null
  exit 1
fi
echo "ok - the task dialog appears"
id=$(window_id '^Error$')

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
