#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything and runs every test: the format check, the whole suite through ctest (built with
# GCC in build/), the same build and suite with clang 14 in build-clang/ (PELKANO_CLANG=0 leaves it
# out), then the package step (scripts/package-check.sh: the Debian package built, validated,
# installed, tried and removed; PELKANO_PACKAGE=0 leaves it out), then the sanitizer and fuzzing runs
# (scripts/sanitize.sh; PELKANO_SANITIZE=0 leaves them out). The benchmark programs are built too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DPELKANO_WERROR=ON -DPELKANO_WITH_BENCH=ON
cmake --build build -j"$(nproc)"
scripts/check-format.sh
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
if [ "${PELKANO_CLANG:-1}" != 0 ]; then
    echo "== clang 14: the whole project and its tests"
    cmake -S . -B build-clang -G Ninja -DPELKANO_WERROR=ON -DPELKANO_WITH_BENCH=ON \
        -DCMAKE_CXX_COMPILER=clang++-14
    cmake --build build-clang -j"$(nproc)"
    QT_QPA_PLATFORM=offscreen ctest --test-dir build-clang --output-on-failure -j"$(nproc)" \
        --timeout 600
fi
if [ "${PELKANO_PACKAGE:-1}" != 0 ]; then
    scripts/package-check.sh build
fi
if [ "${PELKANO_SANITIZE:-1}" != 0 ]; then
    scripts/sanitize.sh asan tsan fuzz
fi
