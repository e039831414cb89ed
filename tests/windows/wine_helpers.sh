# Shared by the Wine test scripts (source it): a private Wine prefix in a fresh work folder,
# removed with its server at the end; `wine`, `check` and `wait_for`.
# After sourcing: $root (the repository), $work (the work folder), $WINEPREFIX, $failures.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
wine() { "$root/scripts/wine-run.sh" "$@"; }
wine_cleanup() {
  WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap wine_cleanup EXIT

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
# The id of the first visible window whose title matches the regular expression, if any.
window_id() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
window_shown() { [ -n "$(window_id "$1")" ]; }

wine --init
