#!/usr/bin/env bash
# Runs a command inside an unpacked Debian root, in new mount and process namespaces: the root
# becomes the namespace's real root (pivot_root) rather than a chroot, so WebKit's bubblewrap
# sandbox can start there as on a normal machine. /proc, /sys, /dev and a fresh /run
# are mounted; the apt archive folder is shared so downloads are kept between runs. Everything
# started inside ends with the command, or when this process is killed. The network is shared.
#   bash bench/package/in-root.sh ROOT APT-ARCHIVES COMMAND [ARG...]
set -euo pipefail
(($# >= 3)) || { echo "usage: $0 ROOT APT-ARCHIVES COMMAND [ARG...]" >&2; exit 2; }
exec unshare --mount --pid --fork --kill-child -- /bin/sh -c '
  set -e
  root=$1 archives=$2
  shift 2
  mount --make-rprivate /
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/run"
  mount --bind "$archives" "$root/var/cache/apt/archives"
  cd "$root"
  mkdir -p .host
  pivot_root . .host
  cd /
  umount -l /.host
  rmdir /.host
  exec env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive LIBGL_ALWAYS_SOFTWARE=1 "$@"
' in-root "$@"
