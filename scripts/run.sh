#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the program and starts it. Pelkano.ini is read from and written to the current directory
# (with -h: the program's own folder).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja
cmake --build "$root/build" -j"$(nproc)"
if [ ! -x "$root/build/app/pelkano" ]; then
    exec "$root/build/app/pelkano-run" "$@"
fi
# Without a display that can be opened, pelkano says so, points to pelkano-run and exits 1.
exec "$root/build/app/pelkano" "$@"
