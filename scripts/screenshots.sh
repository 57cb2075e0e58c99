#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the README's screenshots (docs/screenshots/*.png) from the real windows, offscreen.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target render_screenshots -j"$(nproc)"
QT_QPA_PLATFORM=offscreen "$build/tests/render_screenshots" "$root/docs/screenshots"
