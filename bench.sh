#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all: the raw results go to
# build-bench/results.json, a table of the ratios against the targets to the
# terminal. Arguments go to the benchmark program (for example
# --benchmark_filter=log/). Not part of ./test.sh.
set -u
source "$(dirname "$0")/scripts/setup.sh"
cd "$ZUD_ROOT"

zud_install_packages "${ZUD_PACKAGES[@]}" libbenchmark-dev time || exit 1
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

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
export QT_QPA_PLATFORM=offscreen
build-bench/bin/zud_bench --benchmark_out=build-bench/results.json \
    --benchmark_out_format=json "$@" || exit 1
echo
build-bench/bin/zud_bench_table build-bench/results.json
bench/stats_scale.sh build-bench || exit 1
