#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzz build, all at once, one process each.
#
#   run_fuzz.sh fuzz   BUILD_DIR SECONDS   fuzz each target SECONDS; new inputs
#                                          go to BUILD_DIR/fuzz-corpus/<target>
#   run_fuzz.sh replay BUILD_DIR SECONDS   replay the repository's corpora, then
#                                          fuzz each target briefly in a scratch dir
#
# Crash, hang and sanitizer reports land in BUILD_DIR/fuzz-artifacts/ and
# the logs in BUILD_DIR/fuzz-logs/. Exits non-zero when any target failed.
set -uo pipefail

mode=${1:?mode: fuzz or replay}
build=${2:?build directory}
seconds=${3:?seconds per target}
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/fuzz"
list="$bin/targets.txt"
[ -f "$list" ] || { echo "no $list: build the fuzz targets first" >&2; exit 2; }

# Inputs much longer than what each target can use only slow it down.
max_len_of() {
    case $1 in
        key_decoder_fuzz) echo 1024 ;;
        direct_text_fuzz) echo 512 ;;
        window_text_fuzz) echo 1024 ;;
        area_scan_fuzz) echo 8192 ;;
        *) echo 4096 ;;
    esac
}

logs="$build/fuzz-logs"
artifacts="$build/fuzz-artifacts"
mkdir -p "$logs" "$artifacts"

run_target() {
    local t=$1 corpus="$here/corpus/$1" scratch dict=()
    local common=(-timeout=10 "-max_len=$(max_len_of "$t")" -print_final_stats=1
                  "-artifact_prefix=$artifacts/$t-")
    [ -f "$here/dict/$t.dict" ] && dict=("-dict=$here/dict/$t.dict")
    if [ "$mode" = replay ]; then
        scratch="$build/fuzz-scratch/$t"
        rm -rf "$scratch"
        mkdir -p "$scratch"
        # Every corpus entry once, then a short run from the corpus on.
        "$bin/$t" "${common[@]}" -runs=0 "$corpus" >"$logs/$t.replay.log" 2>&1 || return 1
    else
        scratch="$build/fuzz-corpus/$t"
        mkdir -p "$scratch"
    fi
    "$bin/$t" "${common[@]}" "${dict[@]}" "-max_total_time=$seconds" \
        "$scratch" "$corpus" >"$logs/$t.log" 2>&1
}

mapfile -t targets < <(grep -v '^$' "$list")
declare -A pids
for t in "${targets[@]}"; do
    run_target "$t" &
    pids[$t]=$!
done

passed=0
failed=0
for t in "${targets[@]}"; do
    if wait "${pids[$t]}"; then
        status=ok
        passed=$((passed + 1))
    else
        status=FAILED
        failed=$((failed + 1))
    fi
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$logs/$t.log" 2>/dev/null | grep -o '[0-9]*$')
    secs=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$logs/$t.log" 2>/dev/null | awk '{print $5}')
    printf '%-18s %-6s %10s runs in %5s s   (log %s)\n' "$t" "$status" "${runs:-?}" "${secs:-?}" \
        "$logs/$t.log"
    if [ "$status" = FAILED ]; then
        grep -E 'ERROR|fuzz property broken|SUMMARY|Test unit written' "$logs/$t".*log "$logs/$t.log" \
            2>/dev/null | head -5
    fi
done
label=fuzz; [ "$mode" = replay ] && label=fuzz-replay
echo "$label: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
