#!/usr/bin/env bash
# Makes the Windows application icon from the vector art: one .ico with 16, 24, 32, 48, 64 and
# 256 px images at 32 bits per pixel, each drawn at its own size (not scaled from a big one).
# usage: make_windows_icon.sh <art.svg> <out.ico>
set -euo pipefail
svg=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=()
for size in 16 24 32 48 64 256; do
  rsvg-convert -w "$size" -h "$size" -o "$work/$size.png" "$svg"
  frames+=("$work/$size.png")
done
convert "${frames[@]}" "$out"
