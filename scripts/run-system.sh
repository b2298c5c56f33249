#!/usr/bin/env bash
# Installs what is missing, builds everything, and starts the gateway on its built-in default
# configuration (client port 2323) in the folder run/ (its logs go to run/server_logs/).
# Headless by default; with --window it shows its status window (needs a display). Where a display
# exists it also starts the terminal and the control center (zelmont_app) from run/.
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

# The terminal: started too where a display exists, in the same run folder (its settings file
# zelmont_telnet.ini and its downloads/ and logs/ folders go there). It stays open when the gateway stops.
if [ -n "${DISPLAY:-}" ] && [ -x "$build/bin/zelmont_telnet" ]; then
  (cd "$run_dir" && exec "$build/bin/zelmont_telnet") &
  echo "Started the terminal (zelmont_telnet, pid $!)."
fi

# The control center: started where a display exists, from the run folder, on the sample resources
# (copied there when missing; edit run/resources/ to change them).
if [ -n "${DISPLAY:-}" ] && [ -x "$build/bin/zelmont_app" ]; then
  [ -d "$run_dir/resources" ] || cp -r "$root/resources" "$run_dir/resources"
  (cd "$run_dir" && sleep 1 && exec "$build/bin/zelmont_app" serverAddress 127.0.0.1 serverPort 2323) &
  echo "Started the control center (zelmont_app, pid $!)."
fi

cd "$run_dir"
echo "Starting the gateway in $run_dir (client port 2323 unless $run_dir/server_config.xml says otherwise)."
exec "$build/bin/zelmont_server" $mode
