#!/bin/sh
# Prints every path of an installed package's file list (dpkg -L, saved before removal) that is
# still there after removal: files and links must be gone, and a directory may stay only while
# another package owns it. Prints nothing when nothing is left. POSIX sh, so it also runs inside
# a minimal Debian root.
#   sh scripts/package-leftovers.sh FILE-LIST
set -eu
[ $# -eq 1 ] && [ -r "$1" ] || { echo "usage: $0 FILE-LIST (from dpkg -L before removal)" >&2; exit 2; }
while IFS= read -r path; do
  case $path in /. | '') continue ;; esac
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    dpkg -S "$path" >/dev/null 2>&1 || echo "$path"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    echo "$path"
  fi
done <"$1"
