#!/usr/bin/env bash
# Configures and builds the project into BUILD_DIR (default: build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
jobs="${JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja "$@"
# Only what changed is redone. moc/uic of a target rerun when a file they saw changes, but not when
# a file is added to its folder: that changes the target's AutogenInfo.json (rewritten only when it
# differs), so exactly those targets whose info is newer than their last run get their step again.
find "$build" -path '*_autogen.dir/AutogenInfo.json' 2>/dev/null | while read -r info; do
  name="$(basename "$(dirname "$info")" .dir)"
  stamp="$(dirname "$(dirname "$(dirname "$info")")")/$name/timestamp"
  if [ -f "$stamp" ] && [ "$info" -nt "$stamp" ]; then rm -f "$stamp"; fi
done
cmake --build "$build" -j "$jobs"
