#!/usr/bin/env bash
# Regenerates the shipped catalogue dist/velkin-fonts/fonts.json from a folder laid out like the
# Google Fonts repository (<licence>/<family>/METADATA.pb plus popularity.txt).
#
#   bash scripts/build-catalogue.sh [--check] [FONTS_DIR]
#
# FONTS_DIR defaults to ../shared/google-fonts beside the repository. --check builds into a
# temporary file and fails when it differs from the committed catalogue (exit 77 when FONTS_DIR
# is absent, so the test is reported as skipped). VELKIN_CATALOGUE_BUILDER names a built
# builder; otherwise it is built into $BUILD_DIR (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# How many families of the popularity ranking carry a rank.
MAX_RANKED=110

check=0
if [[ ${1:-} == --check ]]; then
  check=1
  shift
fi
fonts_dir=${1:-$root/../shared/google-fonts}
target=$root/dist/velkin-fonts/fonts.json

if [[ ! -d $fonts_dir ]]; then
  echo "font metadata folder $fonts_dir not found; catalogue not rebuilt" >&2
  exit $((check ? 77 : 1))
fi

builder=${VELKIN_CATALOGUE_BUILDER:-}
if [[ -z $builder ]]; then
  build_dir=${BUILD_DIR:-build}
  [[ $build_dir = /* ]] || build_dir=$root/$build_dir
  [[ -f $build_dir/build.ninja || -f $build_dir/Makefile ]] ||
    cmake -S "$root" -B "$build_dir" -G Ninja >/dev/null
  cmake --build "$build_dir" --target velkin_catalogue_builder >/dev/null
  builder=$build_dir/tools/catalogue_builder/velkin_catalogue_builder
fi

out=$target
if ((check)); then
  out=$(mktemp)
  trap 'rm -f "$out"' EXIT
fi
# A family whose metadata is broken upstream is left out and named on stderr; the catalogue
# check still notices when that set changes, since the output changes with it.
# The file addresses point at the repository revision named in
# tools/catalogue_builder/catalogue_format.json, the builder's default.
"$builder" --input "$fonts_dir" --ranking "$fonts_dir/popularity.txt" --max-ranked "$MAX_RANKED" --skip-invalid --output "$out"

if ((check)); then
  if ! cmp -s "$out" "$target"; then
    echo "dist/velkin-fonts/fonts.json differs from a fresh build from $fonts_dir;" \
      "run: bash scripts/build-catalogue.sh" >&2
    exit 1
  fi
  echo "dist/velkin-fonts/fonts.json matches $fonts_dir"
fi
