#!/usr/bin/env bash
# Installs what is missing, builds everything, and starts the system.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
BUILD_DIR="$build" bash "$root/scripts/build.sh"
echo "Built the system into $build/bin. The programs cannot start yet: the gateway lands next."

# The terminal: started too where a display exists, in the same run folder (its settings file
# zelmont_telnet.ini and its downloads/ and logs/ folders go there).
if [ -n "${DISPLAY:-}" ] && [ -x "$build/bin/zelmont_telnet" ]; then
  mkdir -p "${ZELMONT_RUN_DIR:-$root/run}"
  (cd "${ZELMONT_RUN_DIR:-$root/run}" && exec "$build/bin/zelmont_telnet") &
  echo "Started the terminal (zelmont_telnet, pid $!)."
fi
