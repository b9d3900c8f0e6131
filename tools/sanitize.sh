#!/usr/bin/env bash
# Builds the whole test suite with sanitizers and runs it; any finding fails
# the test that made it. The benchmarks stay out (tools/test.sh runs them).
#   tools/sanitize.sh          AddressSanitizer and UndefinedBehaviorSanitizer, in build/asan
#   tools/sanitize.sh thread   ThreadSanitizer, in build/tsan (suppressions: tools/tsan.supp)
# Extra arguments go to CTest (e.g. -R capture).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=address
if [ "${1:-}" = thread ] || [ "${1:-}" = address ]; then
  kind=$1
  shift
fi
bash tools/setup-deps.sh
bash tools/build-data.sh
jobs=${JOBS:-$(nproc)}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
if [ "$kind" = thread ]; then
  dir=build/tsan
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVANE2_BUILD_TESTS=ON -DSORVANE2_SANITIZE=thread \
    -DSORVANE2_BUILD_BENCH=OFF
  # Qt, GLib and the other system libraries are not built with the checker:
  # what they do inside intercepted calls (malloc, free, memmove, a wait
  # condition's teardown) is ordered by Qt's futex-based QMutex, which it
  # cannot see. ignore_noninstrumented_modules drops only the reports of those
  # calls and still follows the locks they take; every access made by our own
  # code is checked. Per-library called_from_lib lines are no substitute: they
  # also drop those locks, and the lost ordering then shows up as hundreds of
  # reports in our own hand-overs. Most of the hidden frames have no symbol in
  # Debian's Qt, so race: lines cannot name them either.
  # die_after_fork=0: QProcess forks from a process with threads; the child
  # only execs. Qt starts a child with clone(CLONE_VM | CLONE_VFORK), which the
  # checker does not intercept: afterwards it no longer orders what the
  # starting thread did with other threads, so tests start children on a
  # thread of their own (testing::on_own_thread). halt_on_error: a race fails its test instead of scrolling past.
  export TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp:ignore_noninstrumented_modules=1:die_after_fork=0:halt_on_error=1:second_deadlock_stack=1:history_size=4"
  timeout=1200
else
  dir=build/asan
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVANE2_BUILD_TESTS=ON -DSORVANE2_SANITIZE=ON \
    -DSORVANE2_BUILD_BENCH=OFF
  export ASAN_OPTIONS="detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
  timeout=600
fi
find "$dir" -path '*_autogen/timestamp' -delete 2>/dev/null || true
cmake --build "$dir" --parallel "$jobs"
cd "$dir"
QT_QPA_PLATFORM=offscreen ctest --parallel "$jobs" --output-on-failure --timeout "$timeout" "$@"
