#!/usr/bin/env bash
# Regenerates the shipped catalogue dist/velkin-fonts/fonts.json, and beside it the variation axes
# of its variable families (axes.json), from a folder laid out like the Google Fonts repository
# (<licence>/<family>/METADATA.pb plus popularity.txt).
#
#   bash scripts/build-catalogue.sh [--check] [FONTS_DIR]
#
# FONTS_DIR defaults to ../shared/google-fonts beside the repository. --check builds into a
# temporary folder and fails when either file differs from the committed one (exit 77 when FONTS_DIR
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
target_dir=$root/dist/velkin-fonts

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

out=$target_dir
if ((check)); then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
# A family whose metadata is broken upstream is left out and named on stderr; the catalogue
# check still notices when that set changes, since the output changes with it.
# The file addresses point at the repository revision named in
# tools/catalogue_builder/catalogue_format.json, the builder's default.
"$builder" --input "$fonts_dir" --ranking "$fonts_dir/popularity.txt" --max-ranked "$MAX_RANKED" --skip-invalid \
  --output "$out/fonts.json" --axes "$out/axes.json"

if ((check)); then
  differ=0
  for file in fonts.json axes.json; do
    if ! cmp -s "$out/$file" "$target_dir/$file"; then
      echo "dist/velkin-fonts/$file differs from a fresh build from $fonts_dir;" \
        "run: bash scripts/build-catalogue.sh" >&2
      differ=1
    fi
  done
  ((differ == 0)) || exit 1
  echo "dist/velkin-fonts/fonts.json and axes.json match $fonts_dir"
fi
