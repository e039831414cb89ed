#!/usr/bin/env bash
# The per-user installer under Wine: a silent install puts the program, the WebView2 loader, the
# licences, a Start-menu entry and an uninstaller in place; the silent uninstall removes them.
# usage: installer.sh <setup.exe>
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
setup=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
wine() { "$root/scripts/wine-run.sh" "$@"; }
cleanup() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok - $what"; else echo "not ok - $what"; failures=$((failures + 1)); fi
}
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

wine --init
profile=$WINEPREFIX/drive_c/users/$(id -un)
app="$profile/AppData/Local/Programs/Velkin Fonts"
shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Velkin Fonts.lnk"

wine "$setup" /S
check "the silent install ends with status 0" [ $? -eq 0 ]
for file in velkin-fonts.exe WebView2Loader.dll uninstall.exe licenses/libcurl.txt \
  licenses/Benzin-font.txt; do
  check "installed: $file" [ -f "$app/$file" ]
done
check "the Start-menu entry exists" [ -f "$shortcut" ]
registered() {
  wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\de.korvanta.VelkinFonts' \
    /v UninstallString >/dev/null
}
check "the uninstaller is registered for this user" registered

# The uninstaller copies itself away and goes on in the background: wait for its work.
wine "$app/uninstall.exe" /S
gone() { [ ! -e "$app" ] && [ ! -e "$shortcut" ]; }
check "the silent uninstall removes the program folder and the Start-menu entry" wait_for 60 gone

exit $((failures > 0))
