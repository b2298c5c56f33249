#!/usr/bin/env bash
# Configures and builds the project into BUILD_DIR (default: build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
jobs="${JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja "$@"
# Only what changed is redone. A file added to a folder is still seen: the folders' sources are
# globbed with CONFIGURE_DEPENDS, so the build reconfigures when a folder's list of files changes,
# and moc/uic follow the new list.
cmake --build "$build" -j "$jobs"
