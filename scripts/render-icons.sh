#!/usr/bin/env bash
# Renders resources/icons/*.svg into the committed .png/.ico files (see render_icons.cpp).
# Needs Qt's SVG module (libqt5svg5-dev); the build itself does not.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tool="$(mktemp -d)"
trap 'rm -rf "$tool"' EXIT
g++ -std=c++17 -fPIC -O1 -o "$tool/render_icons" "$root/scripts/render_icons.cpp" \
  $(pkg-config --cflags --libs Qt5Svg Qt5Gui Qt5Core)
QT_QPA_PLATFORM=offscreen "$tool/render_icons" "$root/resources/icons"
