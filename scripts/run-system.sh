#!/usr/bin/env bash
# Installs what is missing, builds everything, and starts the system.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
BUILD_DIR="$build" bash "$root/scripts/build.sh"
echo "Built the system into $build/bin. The programs cannot start yet: the gateway lands next."
