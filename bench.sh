#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all: the raw results go to
# build-bench/results.json, a table of the ratios against the targets to the
# terminal. A whole run (no arguments) also writes those tables, dated, into
# docs/performance.md between its two markers. Arguments go to the benchmark
# program (for example --benchmark_filter=log/); such a run writes no file.
# Not part of ./test.sh.
set -u
source "$(dirname "$0")/scripts/setup.sh"
cd "$ZUD_ROOT"

zud_install_packages "${ZUD_PACKAGES[@]}" "${ZUD_BENCH_PACKAGES[@]}" || exit 1
zud_build build-bench -DCMAKE_BUILD_TYPE=Release -DZUDURERED_BUILD_BENCH=ON \
    -DZUDURERED_BUILD_TESTS=OFF >/dev/null || { echo "build failed" >&2; exit 1; }

# The desk host, for its peak memory: this tree's Release build, else the
# default build's.
for host in build-bench/bin/zudurered-host build/bin/zudurered-host; do
    if [ -x "$host" ]; then
        export ZUD_HOST="$ZUD_ROOT/$host"
        break
    fi
done

export ZUD_CHECK_FLOOR="$ZUD_ROOT/build-bench/bin/zud_check_floor"

machine="$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "Machine: $machine"
load_before=$(cut -d' ' -f1 /proc/loadavg)
export QT_QPA_PLATFORM=offscreen
build-bench/bin/zud_bench --benchmark_out=build-bench/results.json \
    --benchmark_out_format=json "$@" || exit 1
echo
tables=$(build-bench/bin/zud_bench_table build-bench/results.json) || exit 1
# --stats at scale reads 10,000 generated logs: a whole run only.
if [ $# -eq 0 ]; then
    # Its verdicts are in its lines ("met", "MISSED"), as the tables' are.
    scale=$(bench/stats_scale.sh build-bench)
    tables+=$'\n'"$scale"
fi
printf '%s\n' "$tables"

# Replaces what stands between the two marker lines of FILE with the text
# of BODY_FILE; the file is left alone when a marker is missing.
replace_between_markers() {
    local file="$1" body="$2"
    local begin='<!-- written by ./bench.sh from here: edits below are overwritten -->'
    local end='<!-- written by ./bench.sh up to here -->'
    if ! grep -qxF -- "$begin" "$file" || ! grep -qxF -- "$end" "$file"; then
        echo "$file: the markers of ./bench.sh's section are missing; not written" >&2
        return 1
    fi
    awk -v begin="$begin" -v end="$end" -v body="$body" '
        $0 == begin { print; while ((getline line < body) > 0) print line; skip = 1; next }
        $0 == end { skip = 0 }
        !skip { print }' "$file" >"$file.new" && mv "$file.new" "$file"
}

if [ $# -eq 0 ]; then
    when=$(date -u '+%Y-%m-%d %H:%M UTC')
    commit=$(git -C "$ZUD_ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
    dirty=$(git -C "$ZUD_ROOT" status --porcelain --untracked-files=no 2>/dev/null | grep -q . \
        && echo ", with uncommitted changes" || true)
    tally=$(printf '%s\n' "$tables" | grep '^Targets:' | tail -1)
    body=$(mktemp)
    {
        echo
        echo "Run of $when, commit $commit$dirty; machine: $machine; load average"
        echo "$load_before at the start, $(cut -d' ' -f1 /proc/loadavg) at the end."
        echo
        printf '%s\n' "$tables"
        echo
    } >"$body"
    replace_between_markers docs/performance.md "$body"
    rm -f "$body"
    echo "Written: docs/performance.md ($when; $tally)"
fi
