#!/usr/bin/env bash
# Builds what the input floods need (the gateway, both simulators, the benchmark) in an existing build
# folder and runs the whole table, or the rows named with --only; the options go to the benchmark.
# About 19 minutes at the default 60 s a row. Run as root: each run gets a network namespace of its
# own and the small-disk row mounts a tmpfs.
#   BUILD_DIR=build JOBS=3 bash benchmarks/gateway/run_input_floods.sh [--duration S] [--only ROWS] ...
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
if [ ! -f "$build/build.ninja" ]; then
  echo "run_input_floods.sh: no build in $build; configure it first (bash scripts/build.sh)" >&2
  exit 2
fi
cmake --build "$build" -j "${JOBS:-3}" --target zelmont_server zelmont_app satellite_sim device_shell_sim bench_input_floods
exec "$build/benchmarks/bench_input_floods" "$@"
