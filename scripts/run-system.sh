#!/usr/bin/env bash
# Installs what is missing, builds everything, and starts the gateway on its built-in default
# configuration (client port 2323) in the folder run/ (its logs go to run/server_logs/).
# Headless by default; with --window it shows its status window (needs a display).
# Ctrl-C stops it cleanly (the message log is written out and closed).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
run_dir="${ZELMONT_RUN_DIR:-$root/run}"
mode="--headless"
if [ "${1:-}" = "--window" ]; then mode=""; fi
bash "$root/scripts/install-deps.sh"
BUILD_DIR="$build" bash "$root/scripts/build.sh"
mkdir -p "$run_dir"
cd "$run_dir"
echo "Starting the gateway in $run_dir (client port 2323 unless $run_dir/server_config.xml says otherwise)."
exec "$build/bin/zelmont_server" $mode
