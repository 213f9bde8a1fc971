# Sanitizer and fuzz runs of ./test.sh. Sourced after scripts/setup.sh:
#
#   zud_asan_suite [DIR]      whole suite under AddressSanitizer, UndefinedBehavior-
#                             Sanitizer and LeakSanitizer (default DIR build-asan)
#   zud_tsan_suite [DIR]      whole suite under ThreadSanitizer (default build-tsan)
#   zud_tsan_planted_race [DIR]  the planted race of tests/planted_race must be
#                             reported by ThreadSanitizer in that build
#   zud_fuzz_build [DIR]      the fuzz targets of fuzz/ with clang and libFuzzer
#                             (default build-fuzz)
#   zud_fuzz_run DIR TARGET SECONDS   fixed-time run of one target on its seed corpus
#
# Each returns non-zero on failure. A sanitizer run passes only when every test
# passes and not a single report was written: reports go to files under
# DIR/sanitizer-reports (log_path), which are counted and printed.
#
# Debian's Qt is not built for ThreadSanitizer: its queued-event hand-over is
# invisible to it. ignore_noninstrumented_modules=1 keeps the accesses made inside
# Qt's own libraries out of the race detection; the planted race proves that races
# in the project's own code are still reported.

ZUD_SUPPRESSIONS="$ZUD_ROOT/tests/sanitizer-suppressions"

# Line tables are all a report's stack needs: full debug info costs a
# quarter of the sanitizer builds' time.
ZUD_SANITIZER_OPT="-O1 -g1"

# Test processes in parallel under a sanitizer; each test is mostly waiting.
zud_sanitizer_jobs() {
    local jobs
    jobs=$(zud_jobs)
    echo $((jobs * 2))
}

zud_asan_env() {
    local reports="$1"
    # fast_unwind_on_malloc=0: Debian's Qt has no frame pointers, so only the
    # slow unwinder gives allocation stacks deep enough for the suppressions.
    # It is paid per frame: eight frames hold every suppressed stack, and the
    # default thirty made the suite half again as long.
    export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:exitcode=23:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:fast_unwind_on_malloc=0:malloc_context_size=8:log_path=$reports/asan"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=24:suppressions=$ZUD_SUPPRESSIONS/ubsan.supp:log_path=$reports/ubsan"
    export LSAN_OPTIONS="suppressions=$ZUD_SUPPRESSIONS/lsan.supp:print_suppressions=0"
}

zud_tsan_env() {
    local reports="$1"
    export TSAN_OPTIONS="ignore_noninstrumented_modules=1:halt_on_error=1:exitcode=66:second_deadlock_stack=1:history_size=4:suppressions=$ZUD_SUPPRESSIONS/tsan.supp:log_path=$reports/tsan"
}

# Counts and prints the reports in a report directory, and any report that
# reached a test's output all the same (ctest's LastTest.log); 0 when there
# are none.
zud_sanitizer_reports() {
    local reports="$1" name="$2" files count inline
    files=$(find "$reports" -type f 2>/dev/null | sort)
    count=0
    [ -n "$files" ] && count=$(echo "$files" | wc -l)
    inline=$(grep -cE "^(==[0-9]+==ERROR: [A-Za-z]+Sanitizer|WARNING: ThreadSanitizer:)|: runtime error: " \
        "$reports/../Testing/Temporary/LastTest.log" 2>/dev/null)
    count=$((count + ${inline:-0}))
    echo "$name: $count sanitizer report(s)"
    if [ "$count" -ne 0 ]; then
        local f
        for f in $files; do
            echo "---- $f"
            cat "$f"
        done
        return 1
    fi
    return 0
}

zud_sanitizer_ctest() {
    local dir name="$2" reports status=0
    dir=$(cd "$1" && pwd)
    reports="$dir/sanitizer-reports"
    rm -rf "$reports"
    mkdir -p "$reports"
    (
        if [ "$name" = tsan ]; then zud_tsan_env "$reports"; else zud_asan_env "$reports"; fi
        # The read-back oracle with a few lives, four at a time: its lives
        # are real runs of the host, and a sanitizer's build writes each line
        # later after what it tells than the oracle's default lag allows.
        export ZUD_ORACLE_LIVES="${ZUD_ORACLE_SANITIZER_LIVES:-6}" ZUD_ORACLE_JOBS=4 \
            ZUD_ORACLE_LAG_MS=50
        cd "$dir" && ctest --output-on-failure -j "$(zud_sanitizer_jobs)"
    ) || status=1
    zud_sanitizer_reports "$reports" "$name" || status=1
    return $status
}

zud_asan_suite() {
    local dir="${1:-build-asan}"
    local flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    zud_logged "$dir/build.log" zud_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$ZUD_SANITIZER_OPT" \
        -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" || return 1
    zud_sanitizer_ctest "$dir" asan
}

# The object that tells ThreadSanitizer about QMutex
# (tests/sanitizer-suppressions/qt_tsan_sync.cpp), linked into every executable
# of the ThreadSanitizer build, which exports it.
zud_tsan_sync_object() {
    local dir object
    mkdir -p "$1" || return 1
    dir=$(cd "$1" && pwd)
    object="$dir/qt_tsan_sync.o"
    # shellcheck disable=SC2046
    # No Qt version tag: the object also links into CMake's compiler checks.
    g++ -std=c++17 -O1 -g -fPIC -Wall -Wextra -DQT_NO_VERSION_TAGGING $(pkg-config --cflags Qt5Core) \
        -c "$ZUD_SUPPRESSIONS/qt_tsan_sync.cpp" -o "$object" || return 1
    echo "$object"
}

zud_tsan_suite() {
    local dir="${1:-build-tsan}" sync
    sync=$(zud_tsan_sync_object "$dir") || return 1
    zud_logged "$dir/build.log" zud_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$ZUD_SANITIZER_OPT" \
        -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread -rdynamic $sync -ldl" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" || return 1
    zud_sanitizer_ctest "$dir" tsan
}

# Builds tests/planted_race against the ThreadSanitizer build of the library and
# runs it: it must fail with a data race report on its plain bool, whose frames
# stand in tests/planted_race/planted_race.cpp.
zud_tsan_planted_race() {
    local dir="${1:-build-tsan}"
    local src="$ZUD_ROOT/tests/planted_race" out reports
    dir=$(cd "$dir" && pwd)
    out="$dir/planted_race"
    cmake -S "$src" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
        -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread -rdynamic $dir/qt_tsan_sync.o -ldl" \
        -DZUD_BUILD_DIR="$(cd "$dir" && pwd)" >/dev/null || return 1
    cmake --build "$out" -j "$(zud_jobs)" >/dev/null || return 1
    reports="$out/reports"
    rm -rf "$reports"
    mkdir -p "$reports"
    local rc=0
    (
        zud_tsan_env "$reports"
        export QT_QPA_PLATFORM=offscreen
        "$out/planted_race"
    ) >"$out/planted_race.log" 2>&1 || rc=$?
    if [ "$rc" -eq 66 ] && grep -qs "WARNING: ThreadSanitizer: data race" "$reports"/tsan.* \
        && grep -qs "g_ready" "$reports"/tsan.* \
        && grep -qs "planted_race.cpp" "$reports"/tsan.*; then
        echo "planted race: reported by ThreadSanitizer (exit $rc), as it must be"
        return 0
    fi
    echo "planted race: NOT reported (exit $rc); ThreadSanitizer misses races in project code" >&2
    cat "$out/planted_race.log" "$reports"/tsan.* 2>/dev/null >&2
    return 1
}

zud_fuzz_build() {
    local dir="${1:-build-fuzz}"
    cmake -S "$ZUD_ROOT/fuzz" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 || return 1
    cmake --build "$dir" -j "$(zud_jobs)" || return 1
}

# Runs one fuzz target for SECONDS on a copy of its seed corpus (the checked-in
# corpus is not changed) and prints libFuzzer's closing figures.
zud_fuzz_run() {
    local dir target="$2" seconds="$3"
    dir=$(cd "$1" && pwd) || return 1
    local corpus="$dir/corpus-$target" log="$dir/$target.log" rc=0 dict=()
    rm -rf "$corpus"
    mkdir -p "$corpus"
    cp "$ZUD_ROOT/fuzz/corpus/$target"/* "$corpus"/
    [ -f "$ZUD_ROOT/fuzz/$target.dict" ] && dict=(-dict="$ZUD_ROOT/fuzz/$target.dict")
    # The description reader and the log sources (the journal's JSON form)
    # meet Qt's JSON leak, whose suppression needs the slow unwinder's full
    # allocation stacks; it costs fuzz_resume most of its speed and finds
    # nothing there.
    local unwind=1
    case "$target" in fuzz_description | fuzz_logsources) unwind=0 ;; esac
    (
        export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:fast_unwind_on_malloc=$unwind"
        export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
        export LSAN_OPTIONS="suppressions=$ZUD_SUPPRESSIONS/lsan.supp:print_suppressions=0"
        export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
        # One fuzzing process a core (at most four, each may take 2 GiB):
        # a single one left the suite's second core idle.
        local forks
        forks=$(zud_jobs)
        [ "$forks" -gt 4 ] && forks=4
        local fork=()
        [ "$forks" -gt 1 ] && fork=(-fork="$forks")
        cd "$dir" && "./$target" "${fork[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -max_len=4096 -print_final_stats=1 "${dict[@]}" "$corpus"
    ) >"$log" 2>&1 || rc=$?
    grep -E '^#[0-9]+.*DONE|stat::number_of_executed_units|stat::new_units_added|stat::peak_rss_mb' "$log"
    grep -E '^#[0-9]+: cov: ' "$log" | tail -n 1
    if [ "$rc" -ne 0 ]; then
        echo "fuzz $target: FAILED (exit $rc)" >&2
        tail -n 60 "$log" >&2
        return 1
    fi
    echo "fuzz $target: $(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1), no crash in ${seconds} s"
    return 0
}
