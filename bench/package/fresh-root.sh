#!/usr/bin/env bash
# The Debian package on a clean Debian 12: makes a minimal bookworm root (cached as a tarball),
# installs the package there with apt resolving its dependencies, checks that the program finds
# every library, starts it under Xvfb in automation mode and sees the catalogue page, removes
# the package and checks that nothing of it is left. Reports each step's time and the package's
# sizes. Slow (downloads the GTK and WebKit stack into the root): not part of the test command.
#   bash bench/package/fresh-root.sh [--rebuild-root]     (as root; after scripts/package-linux.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
DEB=$repo/build-package/velkin-fonts_1.0.0-1_amd64.deb
CACHE=$repo/build-package/fresh-root-cache
BASE=$CACHE/bookworm-minbase.tar
# Tools the check itself needs in the root, installed only after the program's own libraries
# have been checked, so they cannot hide a missing dependency.
TEST_TOOLS=(xvfb xauth webkit2gtk-driver dbus)

[ "$(id -u)" = 0 ] || { echo "fresh-root: run as root (it mounts and changes root)" >&2; exit 1; }
[ -f "$DEB" ] || { echo "fresh-root: $DEB is missing (bash scripts/package-linux.sh)" >&2; exit 1; }
for tool in mmdebstrap unshare node; do
  command -v "$tool" >/dev/null || { echo "fresh-root: $tool is missing (bash scripts/install.sh)" >&2; exit 1; }
done
[[ ${1:-} == --rebuild-root ]] && rm -f "$BASE"

declare -a report=()
step() { # step NAME COMMAND...: runs the command and notes its time
  local name=$1 start end
  shift
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  report+=("$(awk -v n="$name" -v s="$start" -v e="$end" 'BEGIN { printf "%-52s %7.1f s", n, e - s }')")
}

mkdir -p "$CACHE/archives/partial"
if [ ! -f "$BASE" ]; then
  # The same Debian mirrors as this machine; apt's package lists stay in the root.
  sources=$(mktemp)
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    cp /etc/apt/sources.list.d/debian.sources "$sources"
  else
    grep '^deb ' /etc/apt/sources.list >"$sources"
  fi
  step "make the bookworm root (cached afterwards)" \
    mmdebstrap --variant=minbase --format=tar --skip=cleanup/apt/lists --quiet bookworm "$BASE.part" - <"$sources"
  mv "$BASE.part" "$BASE"
  rm -f "$sources"
fi

root=$(mktemp -d /var/tmp/velkin-fresh-root.XXXXXX)
cleanup() { rm -rf --one-file-system "$root"; rm -rf "${wrapper_dir:-}"; }
trap cleanup EXIT
step "unpack the clean root" tar -C "$root" -xf "$BASE"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$DEB" "$root/tmp/"
cp scripts/package-leftovers.sh "$root/tmp/"

# Every command in the root runs in namespaces of its own (bench/package/in-root.sh).
in_root() { bash bench/package/in-root.sh "$root" "$CACHE/archives" "$@"; }
# apt's own output goes to apt.log in the cache folder; a failure shows its end.
apt_in_root() {
  in_root apt-get "$@" >>"$CACHE/apt.log" 2>&1 || { tail -20 "$CACHE/apt.log" >&2; return 1; }
}

deb_name=$(basename "$DEB")
packages_before=$(in_root dpkg-query -W -f='${Package}\n' | wc -l)
: >"$CACHE/apt.log"
step "apt-get install the package (with its dependencies)" \
  apt_in_root install -y --no-install-recommends "/tmp/$deb_name"
unresolved=$(in_root ldd /usr/bin/velkin-fonts | grep 'not found' || true)
if [ -n "$unresolved" ]; then
  echo "fresh-root: the installed program misses libraries:" >&2
  echo "$unresolved" >&2
  exit 1
fi
in_root dpkg -L velkin-fonts >"$root/tmp/installed-paths"
installed_kb=$(in_root dpkg-query -W -f='${Installed-Size}' velkin-fonts)
pulled=$(($(in_root dpkg-query -W -f='${Package}\n' | wc -l) - packages_before))

step "apt-get install the check's tools (Xvfb, driver)" \
  apt_in_root install -y --no-install-recommends "${TEST_TOOLS[@]}"

# WebKitWebDriver runs in the root under its own Xvfb and session bus, found on PATH by the
# check, which runs here; what it and the program say goes to driver.log in the cache folder.
wrapper_dir=$(mktemp -d)
cat >"$wrapper_dir/WebKitWebDriver" <<EOF
#!/usr/bin/env bash
exec bash "$repo/bench/package/in-root.sh" "$root" "$CACHE/archives" \\
  dbus-run-session -- xvfb-run -a -s '-screen 0 1920x1080x24' WebKitWebDriver "\$@" \\
  2> >(tee "$CACHE/driver.log" >&2)
EOF
chmod +x "$wrapper_dir/WebKitWebDriver"
seen=""
check_page() { seen=$(PATH="$wrapper_dir:$PATH" node tests/package/see_catalogue.mjs /usr/bin/velkin-fonts | tail -1); }
step "start the program and see the catalogue page" check_page
grep -q '"cards":[1-9]' <<<"$seen" || { echo "fresh-root: the catalogue page showed no cards" >&2; exit 1; }

step "apt-get purge the package" apt_in_root purge -y velkin-fonts
left=$(in_root sh /tmp/package-leftovers.sh /tmp/installed-paths)
if [ -n "$left" ]; then
  echo "fresh-root: left after removal:" >&2
  echo "$left" >&2
  exit 1
fi

program_bytes=$(dpkg-deb --fsys-tarfile "$DEB" | tar -xO ./usr/bin/velkin-fonts | wc -c)
echo
echo "Fresh Debian 12 root: install, start, remove"
printf '  %s\n' "${report[@]}"
echo "  packages apt installed with it             $pulled (root had $packages_before)"
echo "  package file                               $(stat -c %s "$DEB") bytes"
echo "  installed size (control field)             ${installed_kb} KiB"
verdict=over
((program_bytes < 3000000)) && verdict=under
echo "  program with its compiled-in assets        $program_bytes bytes ($verdict 3 MB)"
echo "  the catalogue page                         $seen"
echo "  nothing of the package left after removal"
