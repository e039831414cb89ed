#!/usr/bin/env bash
# Long fuzzing of every target under tests/fuzz: each runs until 10 million executions or 20
# minutes, whichever comes first, and reports executions per second, coverage and findings.
#
#   bash bench/fuzz/run.sh [target...]      (default: all targets)
#   FUZZ_SECONDS=120 FUZZ_RUNS=1000000 bash bench/fuzz/run.sh   (shorter budget)
#
# New corpus entries go to build-fuzz/fuzz-work/<target>/, findings (crash, leak, timeout
# inputs) to build-fuzz/fuzz-findings/<target>/. A finding becomes a file in
# tests/fuzz/corpus/<target>/ once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_BUDGET=${FUZZ_SECONDS:-1200}
RUNS_BUDGET=${FUZZ_RUNS:-10000000}
BUILD=build-fuzz

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_COMPILER=clang-14 -DVELKIN_FUZZ=ON -DVELKIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target velkin_fuzz_targets -j"$(nproc)"

targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(app_scheme command_bridge relay_reply catalogue_builder asset_packer collections)
fi

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

printf '%-18s %12s %10s %8s %8s %9s\n' target executions exec/s cov features findings
for t in "${targets[@]}"; do
  work="$BUILD/fuzz-work/$t"
  findings="$BUILD/fuzz-findings/$t"
  mkdir -p "$work" "$findings"
  dict=()
  [ -f "tests/fuzz/$t.dict" ] && dict=(-dict="tests/fuzz/$t.dict")
  log="$BUILD/fuzz-work/$t.log"
  set +e
  "$BUILD/tests/fuzz/fuzz_$t" "${dict[@]}" -runs="$RUNS_BUDGET" -max_total_time="$SECONDS_BUDGET" \
    -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$work" "tests/fuzz/corpus/$t" >"$log" 2>&1
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  found=$(find "$findings" -type f | wc -l)
  printf '%-18s %12s %10s %8s %8s %9s\n' "$t" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$found"
  if ((found > 0)); then
    find "$findings" -type f | sed 's/^/    finding: /'
    grep -m3 -E 'ERROR|invariant broken|runtime error' "$log" | sed 's/^/    /' || true
  fi
done
