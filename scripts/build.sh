#!/usr/bin/env bash
# Configures and builds the project into BUILD_DIR (default: build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
jobs="${JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja "$@"
# With Ninja, moc/uic rerun only when a file they saw last time changes, so files that a pull or a
# merge adds would be missed by an existing build. Letting every autogen step run costs seconds:
# it still regenerates only what changed.
find "$build" -path '*_autogen/timestamp' -delete 2>/dev/null || true
cmake --build "$build" -j "$jobs"
