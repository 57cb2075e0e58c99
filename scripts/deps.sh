#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config clang-format
          libgtest-dev libgmock-dev googletest libbenchmark-dev
          qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
          qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
          fonts-ipafont-gothic xvfb xauth
          clang-14 libclang-rt-14-dev util-linux
          lintian appstream desktop-file-utils
          dosfstools exfatprogs exfat-fuse fusefat fuse3 e2fsprogs
          libssl-dev libdeflate-dev libxxhash-dev libfuse3-dev
          libsystemd-dev dbus-daemon
          qt6-image-formats-plugins libheif-dev
          libavformat-dev libavcodec-dev libavutil-dev libswscale-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
