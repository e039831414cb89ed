#!/usr/bin/env bash
# The native GoogleTest suites under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer (build-asan/), then every fuzz target briefly over its committed corpus
# (build-fuzz/): a fixed number of runs with a fixed seed, a few seconds each. Needs clang 14.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
status=0

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0

# --- Sanitizers -------------------------------------------------------------------------------
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_COMPILER=clang-14 -DVELKIN_SANITIZE=ON -DVELKIN_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
# The GoogleTest suites and the packer's check. Left out: the checks that run Python or Node
# and test no native code of ours, and the shell's run() tests, which open GTK windows (they
# run in the normal build under scripts/test.sh).
ctest --test-dir build-asan --output-on-failure -j2 \
  -E '^(catalogue_matches|catalogue_format|font_repo_server|windows\.|ShellRun\.)' || status=1

# --- Fuzz targets -----------------------------------------------------------------------------
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_COMPILER=clang-14 -DVELKIN_FUZZ=ON -DVELKIN_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target velkin_fuzz_targets -j"$jobs"
declare -A runs=([app_scheme]=50000 [command_bridge]=5000 [relay_reply]=5000
                 [catalogue_builder]=20000 [asset_packer]=3000 [collections]=20000)
for t in app_scheme command_bridge relay_reply catalogue_builder asset_packer collections; do
  scratch=$(mktemp -d)
  dict=()
  [ -f "tests/fuzz/$t.dict" ] && dict=(-dict="tests/fuzz/$t.dict")
  echo "fuzz_$t: ${runs[$t]} runs from tests/fuzz/corpus/$t"
  # New inputs go to the scratch folder (the first one), never into the committed corpus.
  if ! "build-fuzz/tests/fuzz/fuzz_$t" "${dict[@]}" -seed=1 -runs="${runs[$t]}" \
      -max_total_time=120 -timeout=30 -artifact_prefix="$scratch/" "$scratch" \
      "tests/fuzz/corpus/$t" >"$scratch.log" 2>&1; then
    tail -40 "$scratch.log"
    status=1
  else
    grep -E '^#[0-9]+ +DONE' "$scratch.log" || tail -1 "$scratch.log"
  fi
  rm -rf "$scratch" "$scratch.log"
done

# The records that the builder's corpus yields, read by the catalogue format checker itself.
records=$(mktemp)
VELKIN_FUZZ_RECORDS_OUT=$records build-fuzz/tests/fuzz/fuzz_catalogue_builder \
  tests/fuzz/corpus/catalogue_builder/* >/dev/null 2>&1 || status=1
python3 - "$records" <<'PY' || status=1
import json, sys
sys.path.insert(0, "tests/fixtures")
import check_catalogue
problems = []
with open(sys.argv[1], encoding="utf-8") as f:
    records = [json.loads(line) for line in f]
for i, record in enumerate(records):
    check_catalogue.check_record(record, f"corpus record {i}", problems)
print("\n".join(problems))
print(f"{len(records)} corpus record(s) checked by the catalogue format checker, {len(problems)} problem(s)")
sys.exit(1 if problems or not records else 0)
PY
rm -f "$records"
exit $status
