#!/usr/bin/env bash
# Packs the cross-built Windows program: the ZIP archive and the per-user installer.
# usage: package.sh <build folder> <folder of scripts/build-win-deps.sh>
# Writes <build>/VelkinFonts-<version>-win64.zip and <build>/VelkinFonts-<version>-setup.exe.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
deps=$(cd "$2" && pwd)
version=$(sed -n 's/^project(velkin_fonts VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
exe=$build/src/app/velkin-fonts.exe
[ -f "$exe" ] || { echo "no $exe: build the Windows program first" >&2; exit 1; }

stage=$build/package/VelkinFonts
rm -rf "$build/package"
mkdir -p "$stage/licenses"
x86_64-w64-mingw32-strip -o "$stage/velkin-fonts.exe" "$exe"
cp "$deps/webview2/x64/WebView2Loader.dll" "$stage/"

# The licences of everything the program carries: the compiled-in fonts, the libraries linked
# in statically, the WebView2 loader, and the MinGW-w64 and GCC runtimes.
licence() { cp "$2" "$stage/licenses/$1"; }
licence Benzin-font.txt "$root/dist/assets/benzin-LICENSE.txt"
licence libcurl.txt "$(ls -d "$deps"/src/curl-*/ | head -n1)COPYING"
licence brotli.txt "$(ls -d "$deps"/src/brotli-*/ | head -n1)LICENSE"
licence zlib.txt /usr/share/doc/libz-mingw-w64-dev/copyright
licence nlohmann-json.txt /usr/share/doc/nlohmann-json3-dev/copyright
licence WebView2-SDK.txt "$deps/webview2/../../LICENSE.txt"
licence mingw-w64-runtime.txt /usr/share/doc/mingw-w64-x86-64-dev/copyright
licence gcc-runtime.txt /usr/share/doc/gcc-mingw-w64-base/copyright

name=VelkinFonts-$version-win64
rm -f "$build/$name.zip"
(cd "$build/package" && python3 -m zipfile -c "$build/$name.zip" VelkinFonts)

makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$build/VelkinFonts-$version-setup.exe" \
  "$here/installer.nsi"
echo "$build/$name.zip"
echo "$build/VelkinFonts-$version-setup.exe"
