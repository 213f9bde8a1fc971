# shellcheck shell=bash
# The steps of ./test.sh and the table that ends it. Sourced after
# scripts/setup.sh:
#
#   zud_step_plan KEY NAME ...        names every step of the run once, in
#                                     order, each by a key and its name
#   zud_step KEY COMMAND [ARGS...]    runs COMMAND as the planned step KEY and
#                                     records passed or failed (its status is
#                                     returned)
#   zud_step_skip KEY REASON          records a planned step that could not run
#   zud_step_table                    prints every recorded step with its result
#                                     and time; planned steps that never ran
#                                     are listed as not run, and a closing
#                                     "steps: N passed, N failed" (and
#                                     ", N skipped" when any was)
#
# A key that was not planned fails the step with a message naming it.

ZUD_STEP_NAMES=()
ZUD_STEP_RESULTS=()
ZUD_STEP_TIMES=()
ZUD_STEPS_PLANNED=()
declare -A ZUD_STEP_TITLES=()

zud_step_plan() {
    while [ "$#" -ge 2 ]; do
        ZUD_STEP_TITLES[$1]=$2
        ZUD_STEPS_PLANNED+=("$2")
        shift 2
    done
}

# The name of a planned step; fails for a key that was not planned.
zud_step_name() {
    [ -n "${ZUD_STEP_TITLES[$1]+set}" ] || { echo "no step is planned as '$1'" >&2; return 1; }
    echo "${ZUD_STEP_TITLES[$1]}"
}

zud_step_record() {
    ZUD_STEP_NAMES+=("$1")
    ZUD_STEP_RESULTS+=("$2")
    ZUD_STEP_TIMES+=("$3")
}

zud_step() {
    local name start=$SECONDS rc=0
    name=$(zud_step_name "$1") || return 1
    shift
    echo
    echo "==== $name"
    "$@" || rc=$?
    if [ "$rc" -eq 0 ]; then
        zud_step_record "$name" passed $((SECONDS - start))
    else
        zud_step_record "$name" "FAILED" $((SECONDS - start))
    fi
    return "$rc"
}

zud_step_skip() {
    local name
    name=$(zud_step_name "$1") || return 1
    echo
    echo "==== $name: skipped, $2"
    zud_step_record "$name" "skipped ($2)" 0
}

zud_step_table() {
    local i name ran step width=4
    for name in "${ZUD_STEP_NAMES[@]}" "${ZUD_STEPS_PLANNED[@]}"; do
        [ "${#name}" -gt "$width" ] && width=${#name}
    done
    echo
    echo "==== Steps"
    printf "%-${width}s  %6s  %s\n" "step" "time" "result"
    for i in "${!ZUD_STEP_NAMES[@]}"; do
        printf "%-${width}s  %5ss  %s\n" "${ZUD_STEP_NAMES[$i]}" "${ZUD_STEP_TIMES[$i]}" \
            "${ZUD_STEP_RESULTS[$i]}"
    done
    for name in "${ZUD_STEPS_PLANNED[@]}"; do
        ran=0
        for step in "${ZUD_STEP_NAMES[@]}"; do
            [ "$step" = "$name" ] && ran=1
        done
        [ "$ran" = 1 ] || printf "%-${width}s  %6s  %s\n" "$name" "" "not run"
    done
    local passed=0 failed=0 skipped=0 result
    for result in "${ZUD_STEP_RESULTS[@]}"; do
        case "$result" in
        passed) passed=$((passed + 1)) ;;
        FAILED) failed=$((failed + 1)) ;;
        skipped*) skipped=$((skipped + 1)) ;;
        esac
    done
    echo "steps: $passed passed, $failed failed$([ "$skipped" = 0 ] || echo ", $skipped skipped")"
}
