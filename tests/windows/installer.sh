#!/usr/bin/env bash
# The per-user installer under Wine: a silent install puts the program, the WebView2 loader (the
# SDK's, by hash), the licences, a Start-menu entry and an uninstaller in place; the silent
# uninstall removes them.
# usage: installer.sh <setup.exe>
set -uo pipefail
setup=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source "$(dirname "$0")/wine_helpers.sh"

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
loader_hash=$(awk '{print $1}' "$root/packaging/windows/webview2-sdk/WebView2Loader.dll.sha256")
check "the installed loader is the SDK's (SHA-256)" \
  [ "$(sha256sum "$app/WebView2Loader.dll" | awk '{print $1}')" = "$loader_hash" ]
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
