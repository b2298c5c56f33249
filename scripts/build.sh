#!/usr/bin/env bash
# Configures and builds the project into BUILD_DIR (default: build). Arguments go to CMake's
# configure step, which runs only for a new build folder or when arguments are given that differ
# from the last configure; otherwise the build itself reruns CMake when a CMakeLists file or the
# list of files in a source folder changed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
jobs="${JOBS:-$(nproc)}"
args_file="$build/.build-sh-configure-args"
args="$(printf '%s\n' "$@")"
if [ ! -f "$build/build.ninja" ] || [ ! -f "$args_file" ] || { [ $# -gt 0 ] && [ "$(< "$args_file")" != "$args" ]; }; then
  cmake -S "$root" -B "$build" -G Ninja "$@"
  printf '%s' "$args" > "$args_file"
else
  # Reruns CMake only if a globbed folder or a CMakeLists file changed.
  cmake --build "$build" --target build.ninja > /dev/null
fi
# Only what changed is redone. moc/uic of a target rerun when a file they saw changes, but not when
# a file is added to its folder: that changes the target's AutogenInfo.json (rewritten only when it
# differs), so exactly those targets whose info is newer than their last run get their step again.
# Plain shell, no process per target: a build with nothing to do stays quick.
while IFS= read -r info; do
  dir="${info%/*}"            # .../CMakeFiles/<name>_autogen.dir
  name="${dir##*/}"
  name="${name%.dir}"
  base="${dir%/*}"            # .../CMakeFiles
  stamp="${base%/*}/$name/timestamp"
  if [[ -f "$stamp" && "$info" -nt "$stamp" ]]; then rm -f "$stamp"; fi
done < <(find "$build" -path '*_autogen.dir/AutogenInfo.json' 2>/dev/null)
cmake --build "$build" -j "$jobs"
