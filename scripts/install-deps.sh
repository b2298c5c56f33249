#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the test peers need, and the ones named
# as arguments. Does nothing when they are all present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config python3
  qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev libqt5serialbus5-dev libqt5serialbus5-plugins
  qtdeclarative5-dev qttools5-dev qttools5-dev-tools libqt5svg5-dev
  libqcustomplot-dev zlib1g-dev libcurl4-openssl-dev
  socat lrzsz direwolf xvfb xauth iproute2 openssl
  "$@"
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
updated=0
install() {
  echo "Installing: $*"
  if [ $updated -eq 0 ]; then
    $SUDO apt-get update -qq
    updated=1
  fi
  $SUDO apt-get install -y -qq --no-install-recommends "$@"
}

if [ ${#missing[@]} -gt 0 ]; then
  install "${missing[@]}"
fi

# Qt's private headers (the gadget engines' heap counters) describe the insides of one Qt build:
# they are pinned to the version of the installed libraries.
pinned=()
for pair in qtbase5-private-dev:libqt5core5a qtdeclarative5-private-dev:libqt5qml5; do
  pkg=${pair%%:*}
  lib=${pair##*:}
  want=$(dpkg-query -W -f='${Version}' "$lib")
  have=$(dpkg-query -W -f='${Status} ${Version}' "$pkg" 2>/dev/null || true)
  if [ "$have" != "install ok installed $want" ]; then
    pinned+=("$pkg=$want")
  fi
done
if [ ${#pinned[@]} -gt 0 ]; then
  install "${pinned[@]}"
fi
