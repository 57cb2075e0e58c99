#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sanitizer runs of the test command:
#   build-asan  AddressSanitizer + UndefinedBehaviorSanitizer: every platform, model, engine, runner
#               and fault test (the programs registered, outside the window-only block, from
#               tests/{platform,model,engine,app,fault}/).
#   build-tsan  ThreadSanitizer: the tests that start, stop and close runs on a worker thread, and
#               those that hash copies on the hashing thread or read ahead on threads of the walk
#               (ctest names matching $tsan_regex, from the programs in $tsan_targets; window tests
#               whose names say they drive a run are added when they exist).
#   build-fuzz  every libFuzzer target of fuzz/ for $PELKANO_FUZZ_SECONDS (default 30) on its corpus.
# Only the programs these runs need are built. Usage: scripts/sanitize.sh [asan|tsan|fuzz]...
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${PELKANO_JOBS:-$(nproc)}
which=("$@")
[ ${#which[@]} -eq 0 ] && which=(asan tsan fuzz)

tsan_targets=(gather_run_test read_ahead_test runner_test folder_list_race_test content_digest_test digest_set_test)
tsan_regex='^(Worker\.|ReadAhead|FolderListRaceTest\.|WalkTest\.AStop|RunnerTest\.|ContentDigest\.Background|DigestRunTest\.|.*(progress|worker|run_window|run_bridge).*_test$)'

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}

run_asan() {
    mapfile -t targets < <(sed -nE 's/^pelkano_add_test\(([A-Za-z0-9_]+) +(platform|model|engine|app|fault)\/.*/\1/p' \
        tests/CMakeLists.txt)
    cmake -S . -B build-asan -G Ninja -DPELKANO_ASAN=ON -DPELKANO_WITH_UI=OFF -DPELKANO_WERROR=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build-asan -j"$jobs" --target "${targets[@]}"
    echo "== ASan+UBSan: ${targets[*]}"
    ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900 -E '_NOT_BUILT$'
}

run_tsan() {
    local ui=OFF targets=("${tsan_targets[@]}")
    mapfile -t qtests < <(sed -nE 's/^ *pelkano_add_qtest\(([A-Za-z0-9_]*(progress|worker|run_window|run_bridge)[A-Za-z0-9_]*) .*/\1/p' \
        tests/CMakeLists.txt)
    if [ ${#qtests[@]} -gt 0 ]; then
        ui=ON
        targets+=("${qtests[@]}")
    fi
    cmake -S . -B build-tsan -G Ninja -DPELKANO_TSAN=ON -DPELKANO_WITH_UI=$ui -DPELKANO_WERROR=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build-tsan -j"$jobs" --target "${targets[@]}"
    echo "== TSan: ${targets[*]} (tests matching $tsan_regex)"
    QT_QPA_PLATFORM=offscreen ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 900 \
        -R "$tsan_regex" -E '_NOT_BUILT$' --no-tests=error
}

run_fuzz() {
    local t
    for t in $(fuzz/run --list); do
        PELKANO_JOBS=$jobs fuzz/run "$t" "${PELKANO_FUZZ_SECONDS:-30}"
    done
}

for w in "${which[@]}"; do
    case $w in
        asan) run_asan ;;
        tsan) run_tsan ;;
        fuzz) run_fuzz ;;
        *) echo "unknown sanitizer run: $w" >&2; exit 2 ;;
    esac
done
