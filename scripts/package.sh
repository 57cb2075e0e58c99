#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package build/pelkano_<version>_amd64.deb with CPack from the build folder
# (default: build, the folder scripts/test.sh builds; another can be named, e.g. a Release one).
# Usage: scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/deps.sh
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DPELKANO_WERROR=ON
cmake "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target pelkano pelkano-run pelkano-thumbnailer dist_files

# The changelog's latest entry must name the version being packaged.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
logged=$(sed -n '1s/^pelkano (\([^)]*\)).*/\1/p' dist/changelog)
if [ "$version" != "$logged" ]; then
    echo "package: the project version is $version but dist/changelog starts with $logged;" \
        "add an entry for $version" >&2
    exit 1
fi

rm -f "$build"/pelkano_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$build/pelkano_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "package: $deb was not made" >&2; exit 1; }
echo "$deb"
