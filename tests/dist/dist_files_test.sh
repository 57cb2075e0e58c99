#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The files shipped beside the programs: bash completion of pelkano-run offers its options and
# completes --dir with folders only and --record-digest with a file and then folders; every option the runner's --help names is offered by the
# completion and described in its manual page, and every option the window's --help names is
# described in pelkano(1).
# Usage: dist_files_test.sh PELKANO_RUN DIST_SOURCE_DIR DIST_BUILD_DIR [PELKANO]
set -uo pipefail
runner=$1
source_dir=$2
build_dir=$3
window=${4:-}
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# shellcheck source=/dev/null
source "$source_dir/pelkano-run.bash-completion"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/jobs/camera" "$tmp/jobs/old cards" "$tmp/jobless"
touch "$tmp/jobs/Pelkano.ini"

# Completes the command line "$@" (the last word is the one being typed); prints one candidate a line.
complete_line() {
    COMP_WORDS=(pelkano-run "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _pelkano_run
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

# check EXPECTED WORD...: EXPECTED holds the candidates separated by \n, in any order.
check() {
    local expected got
    expected=$(printf '%b' "$1" | sort)
    shift
    got=$(complete_line "$@")
    [ "$got" = "$expected" ] || fail "completing '$*': got [$got], expected [$expected]"
}
check '--dir\n--dry-run\n--verbose\n--user\n--record-digest\n--no-journal\n--verify\n--undo\n--recheck\n--list-runs\n--watch\n--help\n--version' ''
mkdir -p "$tmp/state/pelkano/journal"
touch "$tmp/state/pelkano/journal/20250101-120000.journal" "$tmp/state/pelkano/journal/20250102-080000.journal"
XDG_STATE_HOME=$tmp/state check '20250101-120000\n' --undo 20250101
XDG_STATE_HOME=$tmp/state check '20250101-120000\n' --recheck 20250101
XDG_STATE_HOME=$tmp/state check '20250101-120000\n20250102-080000\n' --undo ''
check '--dir\n--dry-run\n' --d
check '--verbose\n--verify\n--version\n' --dry-run --ve
check '' --bogus-prefix
check "$tmp/jobs/camera\n$tmp/jobs/old cards\n" --dir "$tmp/jobs/"
check "$tmp/jobs\n$tmp/jobless\n" --verbose --dir "$tmp/job"
check "$tmp/jobs/camera\n" "--dir=$tmp/jobs/c"
# --record-digest takes a file, then folders.
check "$tmp/jobs/Pelkano.ini\n" --record-digest "$tmp/jobs/P"
check "$tmp/jobs/camera\n" --record-digest a.dgt "$tmp/jobs/c"
check "$tmp/jobs/camera\n$tmp/jobs/old cards\n" --record-digest a.dgt "$tmp/jobless" "$tmp/jobs/"

# Options named by --help: offered by the completion, and in the manual page.
mapfile -t options < <("$runner" --help | grep -oE '^  --[a-z-]+' | tr -d ' ')
[ ${#options[@]} -ge 5 ] || fail "--help names only: ${options[*]}"
offered=$(complete_line '')
page=$(cat "$build_dir/pelkano-run.1")
for option in "${options[@]}"; do
    grep -qx -- "$option" <<<"$offered" || fail "completion does not offer $option"
    grep -qF -- "${option//-/\\-}" <<<"$page" || fail "pelkano-run(1) does not describe $option"
done

if [ -n "$window" ]; then
    mapfile -t options < <("$window" --help | grep -oE '^  --?[a-z-]+' | tr -d ' ')
    [ ${#options[@]} -ge 5 ] || fail "pelkano --help names only: ${options[*]}"
    page=$(cat "$build_dir/pelkano.1")
    for option in "${options[@]}"; do
        grep -qF -- ".B ${option//-/\\-}" <<<"$page" || fail "pelkano(1) does not describe $option"
    done
fi

[ "$failures" = 0 ] || exit 1
echo "dist files: all checks passed"
