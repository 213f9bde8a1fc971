#!/usr/bin/env bash
# 6. zudurered-host --stats at scale, from ./bench.sh (or on its own:
# bench/stats_scale.sh BUILD_DIR, BUILD_DIR holding bin/zudurered-host and
# bin/zud_stats_logs). Generates 1,000 and 10,000 logs of 100 start-ups each
# (100,000 and 1,000,000 start-ups) in a temporary directory and measures,
# with /usr/bin/time: the peak memory of --stats over each, its time over
# the 10,000 logs against reading each of them with --log --quiet, one
# process a log as a user would, and the growth of the peak memory from
# 100,000 to 1,000,000 start-ups. Targets: at most 256 MiB, at most 1.5
# times, at most 2 times. Exit status 1 when one is missed.
set -u
build=${1:?usage: bench/stats_scale.sh BUILD_DIR}
host="$build/bin/zudurered-host"
logs="$build/bin/zud_stats_logs"
for program in "$host" "$logs"; do
    [ -x "$program" ] || { echo "stats_scale: $program is not built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zud-stats-scale.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
# About 1.8 GB of logs in all.
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt $((4 * 1024 * 1024)) ]; then
    echo "stats_scale: less than 4 GiB free in $work ($(df -h "$work" | awk 'NR == 2 { print $4 }')); not run" >&2
    exit 1
fi

"$logs" "$work/small" 1000 100 || exit 1
"$logs" "$work/large" 10000 100 || exit 1

# Peak memory (KiB) and time (s) of one --stats run over a directory.
stats() {
    /usr/bin/time -f "%M %e" -o "$work/time" "$host" --stats "$1" >"$work/out" || exit 1
    read -r "$2" "$3" <"$work/time"
}
stats "$work/small" small_kib small_s
stats "$work/large" large_kib large_s
startups=$(sed -n 's/^Statistics over \([0-9]*\) start-ups.*/\1/p' "$work/out")
[ "$startups" = 1000000 ] || { echo "stats_scale: read $startups start-ups, not 1000000" >&2; exit 1; }

start=$(date +%s.%N)
for log in "$work"/large/*.log; do
    "$host" --log "$log" --quiet >/dev/null || { echo "stats_scale: --log $log failed" >&2; exit 1; }
done
end=$(date +%s.%N)

awk -v small_kib="$small_kib" -v large_kib="$large_kib" -v large_s="$large_s" \
    -v small_s="$small_s" -v start="$start" -v end="$end" '
function verdict(ok) { return ok ? "met" : "MISSED" }
BEGIN {
    log_s = end - start
    peak = large_kib / 1024; ratio = large_s / log_s; growth = large_kib / small_kib
    printf "\n--stats at scale: 10,000 logs, 1,000,000 start-ups (100,000 in 1,000 logs for the growth)\n\n"
    printf "  %-52s %14s %10s  %s\n", "", "measured", "target", ""
    printf "  %-52s %10.1f MiB %10s  %s\n", "peak memory, 1,000,000 start-ups", peak, "256 MiB", verdict(peak <= 256)
    printf "  %-52s %14.2f %10s  %s\n", "time against --log over the same logs", ratio, "1.5", verdict(ratio <= 1.5)
    printf "    (--stats %.1f s; 10,000 runs of --log --quiet %.1f s; 100,000 start-ups %.1f s)\n", large_s, log_s, small_s
    printf "  %-52s %14.2f %10s  %s\n", "peak memory growth, 100,000 to 1,000,000", growth, "2", verdict(growth <= 2)
    printf "    (%.1f MiB to %.1f MiB)\n", small_kib / 1024, large_kib / 1024
    exit !(peak <= 256 && ratio <= 1.5 && growth <= 2)
}'
