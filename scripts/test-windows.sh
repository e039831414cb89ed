#!/usr/bin/env bash
# Builds and tests the Windows program on this Debian machine, under Wine and Xvfb: the native
# suites of the platform-neutral core (CTest), the relay and the font installer through Schannel
# against the loopback HTTPS backend, the executable's form, the missing-runtime dialog, the
# program against the stand-in engine (tests/windows/standin), the installer and the ZIP archive.
# Closes with "N passed, N failed" over these groups. Needs root (installs packages).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${WINDOWS_BUILD_DIR:-build-windows}
passed=0
failed=0
group() {  # group <name> <command...>
  local name=$1
  shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
    echo "ok - $name"
  else
    failed=$((failed + 1))
    echo "not ok - $name"
  fi
}

if ! bash scripts/build-windows.sh; then
  echo "0 passed, 1 failed"
  exit 1
fi
version=$(sed -n 's/^project(velkin_fonts VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# The loopback HTTPS backend for the relay suite: a throw-away root and a certificate for the
# DNS name localhost (Schannel matches no IP-address names). It ends when its input closes.
# It also serves the generated test font repository under /files/ for the font installer suite.
certs=$(mktemp -d)
bash tests/servers/https_backend_certs.sh "$certs"
/usr/bin/python3 tests/fixtures/make_test_fonts.py
coproc BACKEND { exec /usr/bin/python3 tests/servers/https_backend.py "$certs" "$root/tests/fixtures/generated/font-repo"; }
read -r ready port _ <&"${BACKEND[0]}"
if [ "${ready:-}" = READY ]; then
  export VELKIN_TEST_BACKEND=https://localhost:$port VELKIN_TEST_CERTS=$certs
else
  echo "the loopback HTTPS backend did not start; the Schannel suite skips"
fi

unit_tests() {
  local status=0
  WINEPREFIX=$root/$build/wine/unit bash scripts/wine-run.sh --init
  WINEPREFIX=$root/$build/wine/unit WINEDEBUG=-all \
    ctest --test-dir "$build" --output-on-failure --timeout 300 || status=1
  WINEPREFIX=$root/$build/wine/unit /usr/lib/wine/wineserver -k 2>/dev/null
  return $status
}
group "native suites under Wine" unit_tests
exec {BACKEND[1]}>&-
rm -rf "$certs"

group "form of the executable" /usr/bin/python3 tests/windows/check_executable.py "$build/src/app/velkin-fonts.exe"
group "missing WebView2 runtime: task dialog, status and message" \
  bash scripts/with-display.sh bash tests/windows/missing_runtime.sh "$build" \
  "$build/screenshots/windows-missing-runtime.png"
group "the program against the stand-in engine: start, scripts, scheme, bridge, downloads" \
  bash scripts/with-display.sh /usr/bin/python3 tests/windows/standin/run_scenarios.py "$build"
group "per-user installer: silent install and uninstall" \
  bash tests/windows/installer.sh "$build/VelkinFonts-$version-setup.exe"
# The SDK's loader, by its hash, never the stand-in that sits in the same build folder.
loader_hash=$(awk '{print $1}' packaging/windows/webview2-sdk/WebView2Loader.dll.sha256)
# The listing is read whole before it is searched: unzip writes it line by line, and a grep -q
# that stops at the first match would end unzip with SIGPIPE, which pipefail counts as failure.
zip_holds() {
  local zip=$build/VelkinFonts-$version-win64.zip listing
  listing=$(unzip -l "$zip") &&
    grep -qF 'VelkinFonts/velkin-fonts.exe' <<<"$listing" &&
    grep -qF 'VelkinFonts/licenses/libcurl.txt' <<<"$listing" &&
    [ "$(unzip -p "$zip" VelkinFonts/WebView2Loader.dll | sha256sum | awk '{print $1}')" = "$loader_hash" ]
}
group "ZIP archive holds the program, the SDK's loader (by hash) and the licences" zip_holds

echo "$passed passed, $failed failed"
exit $((failed > 0))
