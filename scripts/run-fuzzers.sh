#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with clang (ASan/UBSan) into BUILD_DIR (default
# build-fuzz) and fuzzes each for FUZZ_SECONDS (default 60), starting from its committed corpus.
# New inputs go to BUILD_DIR/fuzz-work/<harness>, inputs that fail to BUILD_DIR/fuzz-artifacts/;
# the committed corpus is left as it is (copy a finding there, with its mend, to keep it).
# Usage: scripts/run-fuzzers.sh [harness ...]   (default: every harness)
# The last line per harness says "ok" or "FAILED" with the executions run; the script fails when
# any harness found something.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
bash "$root/scripts/install-deps.sh" clang-14 libclang-rt-14-dev

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for f in "$root"/tests/fuzz/fuzz_*.cpp; do
    harnesses+=("$(basename "$f" .cpp | sed 's/^fuzz_//')")
  done
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMONT_FUZZ=ON \
  -DZELMONT_BUILD_BENCHMARKS=OFF -DCMAKE_CXX_COMPILER=clang++-14 \
  ${FUZZ_CMAKE_ARGS:-} >/dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen TZ=UTC
# Qt keeps some allocations to the end of the process; UBSan findings stop the run.
export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
failed=0
mkdir -p "$build/fuzz-artifacts"
for h in "${harnesses[@]}"; do
  work="$build/fuzz-work/$h"
  mkdir -p "$work"
  log="$build/fuzz-work/$h.log"
  status=ok
  "$build/fuzz/fuzz_$h" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=300000 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$h-" \
    "$work" "$root/tests/fuzz/corpus/$h" >"$log" 2>&1 || status=FAILED
  runs="$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
  echo "$h: $status, $runs executions in ${seconds} s (log: $log)"
  [ "$status" = ok ] || failed=1
done
exit $failed
