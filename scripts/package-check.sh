#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The package step of the test command: builds the Debian package (scripts/package.sh), checks it
# with lintian, desktop-file-validate and appstreamcli, installs it, runs the installed runner on
# a small job, and removes the package again.
# Usage: scripts/package-check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(scripts/package.sh "$@" | tail -n 1)
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
work=$(mktemp -d)
installed=0
cleanup() {
    [ "$installed" = 1 ] && "${sudo_cmd[@]}" apt-get purge -y -qq pelkano >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

echo "== lintian $deb"
lintian --fail-on error,warning --display-info "$deb" 2>&1 | grep -v '^running with root privileges'
dpkg-deb -x "$deb" "$work/root"
echo "== desktop-file-validate, appstreamcli validate"
desktop-file-validate "$work"/root/usr/share/applications/*.desktop
appstreamcli validate --no-net "$work"/root/usr/share/metainfo/*.metainfo.xml

echo "== install, run, remove"
# Other runs of this step on the same machine install and remove the same package: one at a time.
exec 9>"${TMPDIR:-/tmp}/pelkano-package-check.lock"
flock 9
installed=1
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
    -o DPkg::Lock::Timeout=300 "./$deb" >/dev/null
/usr/bin/pelkano-run --help >/dev/null
for program in pelkano pelkano-run; do
    version=$("/usr/bin/$program" --version)
    [ "$version" = "$program $(dpkg-deb -f "$deb" Version)" ] || {
        echo "package-check: the installed $program says '$version'" >&2
        exit 1
    }
done

# The thumbnail helper, where the programs look for it from their own folder (bin/..): without
# arguments it names its usage and ends with status 2.
helper_status=0
/usr/libexec/pelkano/pelkano-thumbnailer >/dev/null 2>&1 || helper_status=$?
[ "$helper_status" = 2 ] || {
    echo "package-check: /usr/libexec/pelkano/pelkano-thumbnailer ended with $helper_status" >&2
    exit 1
}

# A job in the user's settings folder, run as the desktop menu's window would keep it.
job="$work/job"
settings="$work/config/pelkano"
mkdir -p "$job/card/DCIM" "$job/photos" "$settings"
printf 'photo 1' >"$job/card/DCIM/P1.JPG"
printf 'photo 2' >"$job/card/DCIM/P2.JPG"
printf 'notes' >"$job/card/notes.txt"
printf '%s\r\n' '[Parameter]' 'CopyMode=0' 'DelFolder=1' '[Strings]' 'IMG' 'jpg' '[Folders]' \
    "1$job/card" '[Target 0]' 'Partition=0' 'Numbering=1' 'Order=4' 'Init=7' 'Head=IMG' \
    "Folder=$job/photos" >"$settings/Pelkano.ini"
XDG_CONFIG_HOME="$work/config" /usr/bin/pelkano-run --user --verbose
moved=$(cd "$job" && find card photos -type f | sort | tr '\n' ' ')
expected="card/notes.txt photos/IMG0007.JPG photos/IMG0008.JPG "
if [ "$moved" != "$expected" ] || ! grep -q $'^Init=9\r$' "$settings/Pelkano.ini"; then
    echo "package-check: the installed runner left '$moved' (expected '$expected')" >&2
    exit 1
fi

DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq \
    -o DPkg::Lock::Timeout=300 pelkano >/dev/null
installed=0
if dpkg-query -W pelkano >/dev/null 2>&1 || [ -e /usr/bin/pelkano-run ]; then
    echo "package-check: pelkano is still installed after its removal" >&2
    exit 1
fi
echo "package-check: $deb built, validated, installed, ran and removed"
