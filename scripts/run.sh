#!/usr/bin/env bash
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
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<MSG
pelkano: there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window
cannot open. Run it from a desktop session, or run the same job without a window:

    $root/build/app/pelkano-run --help
    $root/build/app/pelkano-run [--dir DIR] [--dry-run] [--verbose]

pelkano-run reads and writes the same Pelkano.ini as the window.
MSG
    exit 1
fi
exec "$root/build/app/pelkano" "$@"
