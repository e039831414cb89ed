#!/usr/bin/env bash
# Builds the Debian package and checks it: its files with their modes, the computed dependencies,
# the validators, then installs it on this machine with apt, starts the installed program under
# a private display in automation mode, removes the package and checks that nothing of it is
# left. This machine's package set is the same afterwards as before.
#   bash scripts/test-package.sh        (as root; prints "N passed, N failed" last)
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build-package
PACKAGE=velkin-fonts
DEB=$BUILD_DIR/${PACKAGE}_1.0.0-1_amd64.deb
WORK=$BUILD_DIR/test-package
export DEBIAN_FRONTEND=noninteractive

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok - $1"; }
fail() { failed=$((failed + 1)); echo "not ok - $1"; shift; for line in "$@"; do echo "    $line"; done; }
finish() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
  exit
}

# --- Build -----------------------------------------------------------------------------------
mkdir -p "$BUILD_DIR"
if ! bash scripts/package-linux.sh >"$BUILD_DIR/package.log" 2>&1 || [ ! -f "$DEB" ]; then
  tail -30 "$BUILD_DIR/package.log"
  fail "the package builds as $DEB" "(full output: $BUILD_DIR/package.log)"
  finish
fi
pass "the package builds as $DEB"
rm -rf "$WORK" && mkdir -p "$WORK/root"
dpkg-deb -x "$DEB" "$WORK/root"

# --- Contents --------------------------------------------------------------------------------
# Every entry of the data archive: mode, owner and path. Directories are checked apart.
dpkg-deb -c "$DEB" | awk '{ print $1, $2, $6 }' >"$WORK/contents"
expected_files=(
  "-rwxr-xr-x ./usr/bin/velkin-fonts"
  "-rw-r--r-- ./usr/share/applications/de.korvanta.VelkinFonts.desktop"
  "-rw-r--r-- ./usr/share/metainfo/de.korvanta.VelkinFonts.metainfo.xml"
  "-rw-r--r-- ./usr/share/man/man1/velkin-fonts.1.gz"
  "-rw-r--r-- ./usr/share/doc/velkin-fonts/copyright"
  "-rw-r--r-- ./usr/share/doc/velkin-fonts/changelog.Debian.gz"
  "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/velkin-fonts.svg"
)
for size in 16 24 32 48 64 128 256 512; do
  expected_files+=("-rw-r--r-- ./usr/share/icons/hicolor/${size}x${size}/apps/velkin-fonts.png")
done
printf '%s\n' "${expected_files[@]}" | sort >"$WORK/expected"
awk '$1 !~ /^d/ { print $1, $3 }' "$WORK/contents" | sort >"$WORK/actual"
if diff -u "$WORK/expected" "$WORK/actual" >"$WORK/contents.diff"; then
  pass "the package holds exactly the program, desktop entry, metainfo, icons, man page and docs"
else
  mapfile -t lines <"$WORK/contents.diff"
  fail "the package holds exactly the expected files with their modes" "${lines[@]}"
fi
# Each theme folder holds the icon at its own size: the theme scales nothing it finds there.
wrong_sizes=()
for size in 16 24 32 48 64 128 256 512; do
  png=$WORK/root/usr/share/icons/hicolor/${size}x${size}/apps/velkin-fonts.png
  [ -f "$png" ] || continue
  file -b "$png" | grep -q "^PNG image data, $size x $size," || wrong_sizes+=("${size}x${size}: $(file -b "$png")")
done
if ((${#wrong_sizes[@]} == 0)); then pass "every icon has the size of its theme folder"; else
  fail "every icon has the size of its theme folder" "${wrong_sizes[@]}"
fi
odd=$(awk '$2 != "root/root" || ($1 ~ /^d/ && $1 != "drwxr-xr-x")' "$WORK/contents")
if [ -z "$odd" ]; then pass "every entry belongs to root and every directory is 0755"; else
  fail "every entry belongs to root and every directory is 0755" "$odd"
fi
# Only the package's own places: its program, its doc folder and the shared desktop folders.
outside=$(awk '{ print $3 }' "$WORK/contents" | grep -vxE '\./|\./usr/|\./usr/bin/|\./usr/bin/velkin-fonts|\./usr/share/(|applications/.*|metainfo/.*|man/|man/man1/.*|doc/|doc/velkin-fonts/.*|icons/|icons/hicolor/.*)')
if [ -z "$outside" ]; then pass "nothing is installed outside the package's own paths"; else
  fail "nothing is installed outside the package's own paths" "$outside"
fi

# --- Control data ----------------------------------------------------------------------------
field() { dpkg-deb -f "$DEB" "$1"; }
control_ok=1
for pair in "Package=$PACKAGE" "Version=1.0.0-1" "Architecture=amd64" "Section=graphics"; do
  [ "$(field "${pair%%=*}")" = "${pair#*=}" ] || { control_ok=0; fail "control field ${pair%%=*}" "got: $(field "${pair%%=*}")"; }
done
((control_ok)) && pass "control fields name the package, version, architecture and section"

# The control archive holds no maintainer scripts: Debian's file triggers refresh the caches.
members=$(dpkg-deb --ctrl-tarfile "$DEB" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
if [ "$members" = "control md5sums " ]; then pass "the control archive has no maintainer scripts"; else
  fail "the control archive has only control and md5sums" "got: $members"
fi

# Every shared library the program needs comes from a package its Depends names, as
# dpkg-shlibdeps writes them (with a minimum version where the library's package sets one).
depends=$(field Depends)
echo "    Depends: $depends"
depends_names=$(tr ',|' '\n\n' <<<"$depends" | awk 'NF { print $1 }')
missing_deps=()
while read -r soname; do
  path=$(ldd "$WORK/root/usr/bin/velkin-fonts" | awk -v so="$soname" '$1 == so { print $3 }')
  owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)
  [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)
  if [ -z "$owner" ] || ! grep -qFx "$owner" <<<"$depends_names"; then
    missing_deps+=("$soname from ${owner:-no package}")
  fi
done < <(readelf -d "$WORK/root/usr/bin/velkin-fonts" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if ((${#missing_deps[@]} == 0)) && grep -q 'libwebkitgtk-6.0-4' <<<"$depends"; then
  pass "Depends covers every library the program links"
else
  fail "Depends covers every library the program links" "${missing_deps[@]}"
fi

# --- The program file ------------------------------------------------------------------------
program=$WORK/root/usr/bin/velkin-fonts
hardening=$(readelf -W -d -l "$program")
problems=()
file -b "$program" | grep -q ', stripped' || problems+=("not stripped")
grep -q 'GNU_RELRO' <<<"$hardening" || problems+=("no read-only relocations")
grep -qE 'BIND_NOW|FLAGS.*NOW' <<<"$hardening" || problems+=("no immediate binding")
grep -q 'DYN (' <<<"$(readelf -h "$program")" || problems+=("not position-independent")
if ((${#problems[@]} == 0)); then pass "the program is stripped, position-independent, with full RELRO"; else
  fail "the program is stripped and hardened" "${problems[@]}"
fi

# --- Validators ------------------------------------------------------------------------------
if out=$(desktop-file-validate "$WORK/root/usr/share/applications/de.korvanta.VelkinFonts.desktop" 2>&1) && [ -z "$out" ]; then
  pass "desktop-file-validate finds nothing"
else
  fail "desktop-file-validate finds nothing" "$out"
fi
# The one hint left is about the upper-case letters of the application id, which must match
# the desktop file's name and the running program's id.
out=$(appstreamcli validate --pedantic --no-net "$WORK/root/usr/share/metainfo/de.korvanta.VelkinFonts.metainfo.xml" 2>&1)
status=$?
issues=$(grep -E '^[EWIP]: ' <<<"$out" | grep -v '^P: de\.korvanta\.VelkinFonts:[0-9]*: cid-contains-uppercase-letter')
if ((status == 0)) && [ -z "$issues" ]; then pass "appstreamcli validate --pedantic finds nothing else"; else
  fail "appstreamcli validate --pedantic finds nothing else" "$out"
fi
if out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$WORK/root/usr/share/man/man1/velkin-fonts.1.gz" 2>&1 >"$WORK/man.txt") &&
  [ -z "$out" ] && grep -q -- '--automation' "$WORK/man.txt" && grep -qi 'tests only' "$WORK/man.txt"; then
  pass "the man page renders without warnings and marks --automation as for tests only"
else
  fail "the man page renders without warnings and marks --automation as for tests only" "$out"
fi
out=$(lintian --tag-display-limit 0 "$DEB" 2>&1)
if ! grep -qE '^E: ' <<<"$out"; then pass "lintian reports no error"; else
  mapfile -t lines < <(grep -E '^E: ' <<<"$out")
  fail "lintian reports no error" "${lines[@]}"
fi
# initial-upload-closes-no-bugs asks for the bug that requests a package in Debian's own
# archive; this package is shipped by its maker, so there is none.
warnings=$(grep -E '^W: ' <<<"$out" | grep -v ' initial-upload-closes-no-bugs ')
if [ -z "$warnings" ]; then pass "lintian reports no warning but the missing archive bug"; else
  mapfile -t lines <<<"$warnings"
  fail "lintian reports no warning but the missing archive bug" "${lines[@]}"
fi

# --- Install, start, remove on this machine --------------------------------------------------
if dpkg-query -W -f='${db:Status-Status}' "$PACKAGE" 2>/dev/null | grep -q '^installed$'; then
  fail "$PACKAGE is not installed before the test" "remove it first: apt-get purge $PACKAGE"
  finish
fi
package_set() { dpkg-query -W -f='${Package}:${Architecture} ${Version} ${db:Status-Status}\n' | sort; }
package_set >"$WORK/packages.before"
icon_cache=/usr/share/icons/hicolor/icon-theme.cache
installed=0
cleanup() {
  if ((installed)); then apt-get -o DPkg::Lock::Timeout=1200 purge -y "$PACKAGE" >/dev/null 2>&1; fi
}
trap cleanup EXIT

if apt-get -o DPkg::Lock::Timeout=1200 install -y --no-install-recommends "./$DEB" >"$WORK/install.log" 2>&1; then
  installed=1
  pass "apt-get installs the package"
else
  mapfile -t lines < <(tail -20 "$WORK/install.log")
  fail "apt-get installs the package" "${lines[@]}"
  finish
fi
dpkg -L "$PACKAGE" >"$WORK/installed-paths"
if [ -f "$icon_cache" ] && command -v gtk-update-icon-cache >/dev/null; then
  if grep -q velkin-fonts "$icon_cache"; then pass "the icon cache names the icon after installing"; else
    fail "the icon cache names the icon after installing" "hicolor-icon-theme's trigger did not run"
  fi
fi

# The program runs with a home of its own, so the web view's caches stay out of root's home.
home=$(mktemp -d)
if seen=$(HOME=$home XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
  LIBGL_ALWAYS_SOFTWARE=1 bash scripts/with-display.sh node tests/package/see_catalogue.mjs /usr/bin/velkin-fonts \
  2>"$WORK/run.log") && grep -q '"cards":[1-9]' <<<"$seen"; then
  pass "the installed program shows the catalogue page"
  echo "    $(tail -1 <<<"$seen")"
else
  mapfile -t lines < <(echo "$seen"; tail -20 "$WORK/run.log")
  fail "the installed program shows the catalogue page" "${lines[@]}"
fi
rm -rf "$home"

if apt-get -o DPkg::Lock::Timeout=1200 purge -y "$PACKAGE" >"$WORK/remove.log" 2>&1; then
  installed=0
  pass "apt-get removes the package"
else
  mapfile -t lines < <(tail -20 "$WORK/remove.log")
  fail "apt-get removes the package" "${lines[@]}"
fi

mapfile -t left < <(sh scripts/package-leftovers.sh "$WORK/installed-paths")
if ((${#left[@]} == 0)); then pass "nothing of the package is left after removal"; else
  fail "nothing of the package is left after removal" "${left[@]}"
fi
if [ -f "$icon_cache" ] && grep -q velkin-fonts "$icon_cache"; then
  fail "the icon cache no longer names the icon"
elif [ -f "$icon_cache" ]; then
  pass "the icon cache no longer names the icon"
fi

# Whatever apt brought in for the package goes again, so the machine is as it was.
package_set >"$WORK/packages.after"
added=$(comm -13 <(cut -d' ' -f1 "$WORK/packages.before") <(cut -d' ' -f1 "$WORK/packages.after"))
if [ -n "$added" ]; then
  echo "    apt brought in: $(tr '\n' ' ' <<<"$added"); removing them again"
  # shellcheck disable=SC2086
  apt-get -o DPkg::Lock::Timeout=1200 purge -y $added >>"$WORK/remove.log" 2>&1
  package_set >"$WORK/packages.after"
fi
if diff -u "$WORK/packages.before" "$WORK/packages.after" >"$WORK/packages.diff"; then
  pass "the machine's package set is as before"
else
  mapfile -t lines <"$WORK/packages.diff"
  fail "the machine's package set is as before" "${lines[@]}"
fi

finish
