#!/usr/bin/env bash
# Tries the README's install, build and test steps as a newcomer would, on a fresh Debian 12:
# a minimal Debian 12 root (debootstrap --variant=minbase, plus git and ca-certificates) gets a
# clone of the committed HEAD, runs install, build, the native tests and the page tests, and
# then this machine runs the end-to-end tests against that clone's build (the web view's sandbox
# needs namespaces that a plain chroot lacks). Prints a summary with the time of each step.
#
#   bash scripts/check-fresh-debian.sh [--new-root | --reuse-root]
#
# Runs as root and needs debootstrap, and on this machine what the end-to-end tests need
# (bash scripts/install.sh --for test). The minimal root is made once and kept in
# $VELKIN_FRESH_CACHE (default /var/cache/velkin-fresh-debian); --new-root makes it again. Each
# run works on a new copy of it, so every run starts from a fresh system; --reuse-root keeps the
# system of the last run (with what it installed) and only clones again, to retry a failed step
# quickly. Certificate authorities this machine adds locally (/usr/local/share/ca-certificates,
# e.g. of a TLS-inspecting proxy) are trusted in the root too, by its system and by npm.
# Logs: $cache/logs/.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${VELKIN_FRESH_CACHE:-/var/cache/velkin-fresh-debian}

# apt_uri SUITE: the first address this machine's own apt sources give for SUITE (one-line and
# deb822 files alike), so no mirror's name is written here.
apt_uri() {
  local suite=$1
  {
    sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) \([^ ]*\) .*/\2 \3/p' \
      /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null
    awk '
      function flush() { if (deb) for (i in uris) for (j in suites) print uris[i], suites[j]
                         deb = 0; delete uris; delete suites }
      FNR == 1 || /^[[:space:]]*$/ { flush() }
      /^Types:/  { deb = / deb( |$)/ }
      /^URIs:/   { split(substr($0, 6), uris, " ") }
      /^Suites:/ { split(substr($0, 8), suites, " ") }
      END { flush() }
    ' /etc/apt/sources.list.d/*.sources 2>/dev/null
  } | awk -v s="$suite" '$2 == s { print $1; exit }'
}
mirror=${VELKIN_DEBIAN_MIRROR:-$(apt_uri bookworm)}
security_mirror=${VELKIN_DEBIAN_SECURITY_MIRROR:-$(apt_uri bookworm-security)}
base=$cache/base
root=$cache/root
logs=$cache/logs
# Inside the root the clone sits beside shared/, as here, for the catalogue check.
inside=/work/velkin-fonts
shared=$(dirname "$repo")/shared

new_root=0
reuse_root=0
case "${1:-}" in
  '') ;;
  --new-root) new_root=1 ;;
  --reuse-root) reuse_root=1 ;;
  *) echo "usage: $0 [--new-root | --reuse-root]" >&2; exit 2 ;;
esac
local_cas=(/usr/local/share/ca-certificates/*.crt)
[[ -e ${local_cas[0]} ]] || local_cas=()
if [[ $(id -u) != 0 ]]; then
  echo "check-fresh-debian: run as root (debootstrap and chroot need it)" >&2
  exit 2
fi
if [[ -z $mirror ]]; then
  echo "check-fresh-debian: no Debian 12 (bookworm) entry in this machine's apt sources;" \
    "name a mirror in VELKIN_DEBIAN_MIRROR" >&2
  exit 2
fi
if ! command -v debootstrap >/dev/null; then
  echo "check-fresh-debian: needs debootstrap (apt-get install debootstrap)" >&2
  exit 2
fi

mkdir -p "$cache"
rm -rf "$logs"
mkdir -p "$logs"
summary=()
status=0

# step NAME COMMAND...: runs the command with its output in a log named after NAME, shows its end
# when it fails, and adds the outcome and the time to the summary.
step() {
  local name=$1 start=$SECONDS outcome=ok log
  shift
  log=$logs/$(tr -cs 'a-z0-9' '-' <<<"${name,,}" | sed 's/-$//').log
  echo "== $name (log: $log)"
  "$@" >"$log" 2>&1 || outcome=FAILED
  if [[ $outcome != ok ]]; then
    status=1
    tail -n 40 "$log"
  fi
  summary+=("$(printf '%-28s %-7s %7s s' "$name" "$outcome" $((SECONDS - start)))")
  [[ $outcome == ok ]]
}

make_base() {
  local start=$SECONDS
  rm -rf "$base.partial" "$base"
  debootstrap --variant=minbase --include=git,ca-certificates bookworm "$base.partial" "$mirror"
  echo $((SECONDS - start)) >"$base.partial/.velkin-created-seconds"
  mv "$base.partial" "$base"
}

# A new copy of the minimal root with the suites a Debian 12 installation has, name service,
# and the clone of the committed HEAD.
prepare_root() {
  if ((reuse_root)) && [[ -d $root ]]; then
    rm -rf "$root$inside"
  else
    new_copy
  fi
  if ((${#local_cas[@]})); then
    cp "${local_cas[@]}" "$root/usr/local/share/ca-certificates/"
    chroot "$root" update-ca-certificates
  fi
  mkdir -p "$root$(dirname "$inside")"
  git clone --quiet --no-hardlinks "$repo" "$root$inside"
  cloned=$(git -C "$root$inside" log --oneline -1)
  echo "$cloned"
}

new_copy() {
  rm -rf "$root"
  cp -a "$base" "$root"
  cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
EOF
  [[ -z $security_mirror ]] ||
    echo "deb $security_mirror bookworm-security main" >>"$root/etc/apt/sources.list"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}

# in_root COMMAND: runs a shell command in the clone inside the root, with /proc, /dev, /sys and
# (read-only) shared/ mounted in a private mount namespace that ends with the command. The
# environment is a newcomer's: no locale set, so the scripts have to bring their own.
in_root() {
  unshare --mount --fork -- bash -euc '
    root=$1 shared=$2 inside=$3 cmd=$4 extra_env=$5
    mount --make-rprivate /
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    if [[ -d $shared ]]; then
      mkdir -p "$root/work/shared"
      mount --bind "$shared" "$root/work/shared"
      mount -o remount,bind,ro "$root/work/shared"
    fi
    exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin $extra_env \
      bash -c "cd $inside && $cmd"
  ' in_root "$root" "$shared" "$inside" "$1" "$node_ca_env"
}

# Node.js keeps its own list of authorities; it reads the locally added ones from here.
node_ca_env=
((${#local_cas[@]} == 0)) || node_ca_env=NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt

if ((new_root)) || [[ ! -d $base ]]; then
  step "root: debootstrap" make_base || true
else
  made=$(cat "$base/.velkin-created-seconds" 2>/dev/null || echo '?')
  summary+=("$(printf '%-28s %-7s %7s s (when it was made)' "root: debootstrap" cached "$made")")
fi
prepare_name="root: copy and clone"
((reuse_root)) && [[ -d $root ]] && prepare_name="root: reused, clone again"
if [[ -d $base ]] && step "$prepare_name" prepare_root; then
  step "install (--for test)" in_root 'bash scripts/install.sh --for test' &&
    step "build" in_root 'bash scripts/build.sh && bash scripts/build-e2e-backend.sh' &&
    {
      # A native test that opens a real web view would find no sandbox in the chroot either; in
      # this throw-away root it runs without one (the end-to-end tests below keep it).
      step "native tests (ctest)" in_root \
        'LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 bash scripts/with-display.sh ctest --test-dir build --output-on-failure -j2' || true
      step "page tests" in_root 'bash scripts/node-tests.sh tests/page/*.test.mjs' || true
      step "e2e tests (this machine)" \
        bash -c "cd '$root$inside' && bash scripts/node-tests.sh tests/e2e/*.test.mjs" || true
    } || true
  node_version=$(in_root 'node --version' 2>/dev/null || echo '?')
  # What the end-to-end helpers say about the web view's sandbox inside the root.
  sandbox=$(in_root "node -e \"import('./tests/e2e/lib/webdriver.mjs').then((m) => console.log(m.sandboxMissing() || 'it starts'))\"" 2>&1 | tail -n 1)
fi

echo
echo "Fresh Debian 12 check of ${cloned:-?}"
echo "Node.js in the root: ${node_version:-?}"
printf '%s\n' "${summary[@]}"
[[ -z ${sandbox:-} ]] || echo "web view sandbox in the root: $sandbox"
echo "result: $([[ $status == 0 ]] && echo PASSED || echo FAILED) (logs in $logs)"
exit $status
