#!/usr/bin/env bash
# Builds the Windows program's libraries that Debian does not package for MinGW: libcurl (HTTP
# only, TLS through Schannel) and the Brotli decoder, both static, from Debian's own source
# packages; and fetches the WebView2 SDK from NuGet, checked against the committed SHA-512.
# Everything lands in build-win-deps/ (or $WIN_DEPS_DIR); a second run skips finished parts.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
DEPS=${WIN_DEPS_DIR:-$ROOT/build-win-deps}
PREFIX=$DEPS/prefix
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
JOBS=${JOBS:-2}
mkdir -p "$DEPS/src" "$PREFIX"

# Source of one Debian package, unpacked once under $DEPS/src/<name>-<version>.
debian_source() {
  local package=$1 dir
  dir=$(find "$DEPS/src" -maxdepth 1 -type d -name "$package-[0-9]*" | head -n1)
  if [ -z "$dir" ]; then
    # The newest source first; where the mirror lacks it (security updates are not always
    # served as source), the release's own.
    (cd "$DEPS/src" && { apt-get source --quiet "$package" >/dev/null 2>&1 ||
      apt-get source --quiet "$package/$(. /etc/os-release && echo "$VERSION_CODENAME")" >/dev/null; })
    dir=$(find "$DEPS/src" -maxdepth 1 -type d -name "$package-[0-9]*" | head -n1)
  fi
  [ -n "$dir" ] || { echo "no source of $package (is a deb-src entry configured?)" >&2; exit 1; }
  echo "$dir"
}

build_brotli() {
  local stamp=$PREFIX/.brotli-built src build
  [ -f "$stamp" ] && return
  src=$(debian_source brotli)
  build=$DEPS/brotli-build
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DBROTLI_DISABLE_TESTS=ON -DCMAKE_CROSSCOMPILING_EMULATOR= >/dev/null
  # The program needs the decoder only; the encoder serves the asset tests, which build their
  # own tables.
  cmake --build "$build" --target brotlidec-static brotlienc-static brotlicommon-static \
    -j"$JOBS" >/dev/null
  mkdir -p "$PREFIX/lib" "$PREFIX/include"
  cp "$build"/libbrotli{dec,enc,common}-static.a "$PREFIX/lib/"
  cp -r "$src/c/include/brotli" "$PREFIX/include/"
  basename "$src" >"$stamp"
}

build_curl() {
  local stamp=$PREFIX/.curl-done src build
  [ -f "$stamp" ] && return
  src=$(debian_source curl)
  build=$DEPS/curl-build
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_CROSSCOMPILING_EMULATOR= \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DCURL_ZLIB=ON -DCURL_DISABLE_LDAP=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none >/dev/null
  cmake --build "$build" -j"$JOBS" >/dev/null
  cmake --install "$build" >/dev/null
  basename "$src" >"$stamp"
}

# The WebView2 SDK through a restore-only project (copied here so that restore leaves nothing
# in the source tree).
fetch_webview2_sdk() {
  local project=$ROOT/packaging/windows/webview2-sdk
  local version expected nupkg actual
  version=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\[\([^]]*\)\]".*/\1/p' \
    "$project/WebView2Sdk.csproj")
  expected=$(awk '{print $1}' "$project/microsoft.web.webview2.sha512")
  nupkg=$DEPS/nuget/microsoft.web.webview2/$version/microsoft.web.webview2.$version.nupkg
  if [ ! -f "$nupkg" ]; then
    mkdir -p "$DEPS/webview2-restore"
    cp "$project/WebView2Sdk.csproj" "$DEPS/webview2-restore/"
    dotnet restore "$DEPS/webview2-restore/WebView2Sdk.csproj" --packages "$DEPS/nuget" >/dev/null
  fi
  actual=$(sha512sum "$nupkg" | awk '{print $1}')
  if [ "$actual" != "$expected" ]; then
    echo "WebView2 SDK $version: SHA-512 $actual does not match the committed $expected" >&2
    exit 1
  fi
  ln -sfn "$DEPS/nuget/microsoft.web.webview2/$version/build/native" "$DEPS/webview2"
}

build_brotli
build_curl
fetch_webview2_sdk
echo "Windows dependencies ready in $DEPS"
