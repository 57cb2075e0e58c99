#!/usr/bin/env bash
# Builds everything and runs every test: the format check, the whole suite through ctest, then the
# package step (scripts/package-check.sh: the Debian package built, validated, installed, tried and
# removed; PELKANO_PACKAGE=0 leaves it out), then the sanitizer and fuzzing runs
# (scripts/sanitize.sh; PELKANO_SANITIZE=0 leaves them out).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DPELKANO_WERROR=ON
cmake --build build -j"$(nproc)"
scripts/check-format.sh
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
if [ "${PELKANO_PACKAGE:-1}" != 0 ]; then
    scripts/package-check.sh build
fi
if [ "${PELKANO_SANITIZE:-1}" != 0 ]; then
    scripts/sanitize.sh asan tsan fuzz
fi
