#!/usr/bin/env bash
# Builds the stream parsers' tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-asan}"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELMONT_SANITIZE=ON -DZELMONT_BUILD_BENCHMARKS=OFF
if ninja -C "$build" -t targets all | grep '^tests_parser:' >/dev/null; then
  cmake --build "$build" -j "${JOBS:-$(nproc)}" --target tests_parser
  cd "$build"
  export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
  ctest --output-on-failure -L parser -j "${JOBS:-$(nproc)}"
else
  echo "No parser tests yet."
fi
