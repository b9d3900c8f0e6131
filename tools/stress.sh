#!/usr/bin/env bash
# Runs every test binary in several side-by-side copies, each whole, shuffled
# and repeated, to shake out races and order dependence before landing. Prints
# each failed run with the seed that reproduces it; exits 1 if any failed.
#
#   tools/stress.sh [-c COPIES] [-j RUNS] [-r REPEAT] [-t SECONDS] [-b BUILD_DIR] [REGEX]
#     -c  copies of each binary (default: the core count)
#     -j  runs side by side (default: COPIES); most tests wait more than they
#         compute, so more than the core count still keeps the machine busy
#     -r  --gtest_repeat of each copy (default: 5)
#     -t  time limit of one repetition of one binary, in seconds (default: 300)
#     -b  build tree with the test binaries (default: build/test, as
#         tools/test.sh builds it)
#     REGEX  only the binaries whose path matches (e.g. 'capture/')
set -euo pipefail
cd "$(dirname "$0")/.."
copies=$(nproc)
jobs=
repeat=5
per_repeat=300
build=build/test
while getopts "c:j:r:t:b:h" opt; do
  case $opt in
    c) copies=$OPTARG ;;
    j) jobs=$OPTARG ;;
    r) repeat=$OPTARG ;;
    t) per_repeat=$OPTARG ;;
    b) build=$OPTARG ;;
    *) sed -n '2,14p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
jobs=${jobs:-$copies}
pattern=${1:-}

cd "$build"
logs=$(mktemp -d "${TMPDIR:-/tmp}/sorvane2-stress-XXXXXX")
binaries=$(find tests -type f -name '*_tests' -perm -u+x | sort | grep -E -- "${pattern:-.}" || true)
[ -n "$binaries" ] || { echo "no test binary matches '$pattern' in $build"; exit 2; }

# One line per run, binary by binary, so a binary's copies mostly run together.
runs=()
for bin in $binaries; do
  for ((i = 1; i <= copies; i++)); do
    # A seed of its own per copy (gtest steps it once per repetition).
    runs+=("$bin $i $((RANDOM * 2 + 1))")
  done
done

run_one() {
  local bin=$1 copy=$2 seed=$3 log
  log="$LOGS/$(echo "$bin" | tr / _).$copy.log"
  local rc=0
  QT_QPA_PLATFORM=offscreen timeout "$TIME_LIMIT" "$bin" --gtest_shuffle --gtest_repeat="$REPEAT" \
    --gtest_random_seed="$seed" >"$log" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ]; then
    rm -f "$log"
  else
    echo "$bin $copy $seed $rc" >>"$LOGS/failed"
  fi
}
export -f run_one
export LOGS="$logs" REPEAT="$repeat" TIME_LIMIT=$((per_repeat * repeat))

started=$(date +%s)
echo "stress: $(echo "$binaries" | wc -l) binaries x $copies copies x $repeat repeats, shuffled, $jobs side by side (logs: $logs)"
# The shell's own "Segmentation fault" lines stay out: the exit status is kept.
printf '%s\n' "${runs[@]}" | xargs -P "$jobs" -L 1 bash -c 'run_one "$@" 2>/dev/null' _
elapsed=$(($(date +%s) - started))

if [ ! -s "$logs/failed" ]; then
  echo "stress: no failure in ${#runs[@]} runs (${elapsed}s)"
  rm -rf "$logs"
  exit 0
fi
while read -r bin copy seed rc; do
  log="$logs/$(echo "$bin" | tr / _).$copy.log"
  # The seed of the repetition that failed first (or, for a crash, the last
  # one announced).
  failed_seed=$(awk '/with a seed of [0-9]+/ { match($0, /seed of [0-9]+/); s = substr($0, RSTART + 8, RLENGTH - 8) }
                     /^\[  FAILED  \]/ && s != "" { print s; exit } END { if (s != "") print s }' "$log" | head -1)
  [ -n "$failed_seed" ] || failed_seed=$seed
  why="exit status $rc"
  [ "$rc" -eq 124 ] && why="timed out"
  [ "$rc" -gt 128 ] && [ "$rc" -ne 124 ] && why="killed by signal $((rc - 128))"
  echo "FAILED: $build/$bin (copy $copy, $why) at seed $failed_seed"
  echo "  again: (cd $build && QT_QPA_PLATFORM=offscreen $bin --gtest_shuffle --gtest_random_seed=$failed_seed)"
  echo "  whole run: --gtest_shuffle --gtest_repeat=$repeat --gtest_random_seed=$seed; log: $log"
  grep -E "^\[  FAILED  \]|: Failure$|ERROR: |WARNING: ThreadSanitizer|SUMMARY: |terminate called|^ASSERT|malloc\(\)|free\(\)" \
    "$log" | sort -u | head -15 | sed 's/^/    /' || true
  tail -3 "$log" | sed 's/^/    | /'
done <"$logs/failed"
echo "stress: $(wc -l <"$logs/failed") of ${#runs[@]} runs failed (${elapsed}s)"
exit 1
