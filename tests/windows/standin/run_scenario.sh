#!/usr/bin/env bash
# Runs the cross-built program under Wine on a scenario of the stand-in engine and prints the
# stand-in's log, followed by what the runner saw (dialogs when no stand-in is loaded, the exit
# status, standard error). The format is in SCENARIOS.md.
# usage: run_scenario.sh <Windows build folder> <scenario file>
# Environment: VELKIN_STANDIN_PREFIX reuses a Wine prefix (made when missing) instead of a
# private one; VELKIN_STANDIN_TIMEOUT (seconds, default 90) ends a program that hangs.
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "$1" && pwd)
scenario=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
timeout_s=${VELKIN_STANDIN_TIMEOUT:-90}
work=$(mktemp -d)
# "screen WxH": a display of that size of our own, and so a prefix of our own (a Wine session
# keeps the display it started with).
screen=$(sed -n 's/^screen \([0-9]*x[0-9]*\).*/\1/p' "$scenario" | head -n1)
shared=${VELKIN_STANDIN_PREFIX:-}
[ -z "$screen" ] || shared=
prefix=${shared:-$work/prefix}
# A home of its own: Wine links its user folders (Downloads among them) to the home's.
home=$(dirname "$prefix")/home
mkdir -p "$home"
export WINEPREFIX=$prefix HOME=$home WINEDEBUG=-all
# The open-URL service's hand-off fails instead of reaching a browser of this machine.
export WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe=d"
wine() { "$root/scripts/wine-run.sh" "$@"; }
xvfb_pid=
cleanup() {
  [ -n "$shared" ] || /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

if [ -n "$screen" ] || [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 150 220); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { num=$n; break; }
  done
  Xvfb ":$num" -screen 0 "${screen:-1920x1080}x24" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$num" ] && break; sleep 0.1; done
  export DISPLAY=":$num"
fi

wine --init
app=$work/app
mkdir -p "$app"
cp "$build/src/app/velkin-fonts.exe" "$app/"
if ! grep -q '^loader absent' "$scenario"; then
  cp "$build/tests/windows/standin/WebView2Loader.dll" "$app/"
fi
# Files that exist before the start: "existing <name>" in the user's Downloads folder.
downloads=$prefix/drive_c/users/$(id -un)/Downloads
mkdir -p "$downloads"
sed -n 's/^existing \(.*\)$/\1/p' "$scenario" | while IFS= read -r name; do
  printf 'existing %s\n' "$name" >"$downloads/$name"
done

log=$work/standin.log
: >"$log"
echo "launched wall_us=$(date +%s%6N)" >"$work/launched"
VELKIN_STANDIN_SCENARIO="Z:$scenario" VELKIN_STANDIN_LOG="Z:$log" \
  timeout "$timeout_s" "$root/scripts/wine-run.sh" "$app/velkin-fonts.exe" 2>"$work/stderr" &
program=$!

# Without the stand-in nobody in the process answers a dialog: read and close it from outside.
if grep -q '^loader absent' "$scenario"; then
  deadline=$((SECONDS + timeout_s))
  while kill -0 "$program" 2>/dev/null && ((SECONDS < deadline)); do
    id=$(xdotool search --onlyvisible --name '.' 2>/dev/null | head -n1)
    if [ -n "$id" ]; then
      texts=$(wine "$build/tests/windows/window_report.exe" | tr -d '\r' |
        awk -F'\t' '$1 == "control" && $3 != "" { print $3 }' | paste -sd'|')
      title=$(xdotool getwindowname "$id")
      printf 'dialog title="%s" texts="%s"\n' "$title" "$texts" >>"$log"
      xdotool key --window "$id" Return
      break
    fi
    sleep 0.3
  done
fi
wait "$program"
status=$?
cat "$work/launched" "$log"
echo "status $status"
tr -d '\r' <"$work/stderr" | grep -v '^$' | sed 's/^/stderr /'
# Downloads as they are after the run: "file <name> <first line>".
for file in "$downloads"/*; do
  [ -f "$file" ] && printf 'file %s %s\n' "$(basename "$file")" "$(head -n1 "$file")"
done
exit 0
