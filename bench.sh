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
status=$?

# The desk host's memory at scale (bench/bench_host.cpp): --check and --quiet
# peaks on chain and layered devices, and the two targets, from the same results.
echo
zud_install_packages python3 || exit 1
python3 - build-bench/results.json <<'PY' || status=1
import json, sys
runs = {b["name"].split("/iterations:")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def peak(name):
    b = runs.get(name, {})
    return "%.1f MiB" % (b["peak_rss_kib"] / 1024) if b.get("peak_rss_kib") else "n/a"
print("Peak memory of the desk host at scale (/usr/bin/time -v)\n")
print("| graph   | modules | --check    | --quiet, debug off | --quiet, debug on |")
print("| ------- | ------- | ---------- | ------------------ | ----------------- |")
for shape in ("chain", "layered"):
    for n in (1000, 10000, 50000):
        p = "host/memory/%%s/%s/%d" % (shape, n)
        on = peak(p % "quiet_debug_on") if n < 50000 else "not run"
        print("| %-7s | %-7d | %-10s | %-18s | %-17s |" % (shape, n, peak(p % "check"), peak(p % "quiet"), on))
t = runs.get("host/memory/targets", {})
print()
met = 0
for shape in ("chain", "layered"):
    for key, target, text in (("check_50000_over_1000_", 4.0, "--check, 50,000 / 1,000 modules"),
                              ("debug_on_over_off_10000_", 1.25, "debug on / off, 10,000 modules")):
        v = t.get(key + shape, 0)
        ok = 0 < v <= target
        met += ok
        print("%-8s %-32s %5.2f (<= %.2f) %s" % (shape, text, v, target, "met" if ok else "MISSED"))
print("\nHost memory targets: %d met, %d missed" % (met, 4 - met))
PY
exit $status
