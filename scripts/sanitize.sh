#!/usr/bin/env bash
# Builds the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan/) and under ThreadSanitizer (build-tsan/), and runs every test in each.
# A report in our code fails its test; what the system libraries do wrong is
# suppressed by the files in scripts/sanitizers/ (each entry says why).
#
#   scripts/sanitize.sh [-jN] [asan] [tsan]     (default: both, -j$(nproc))
#
# Exit status 0 when every test of every build passed. The ctest logs stay in
# build-<kind>/Testing/Temporary/LastTest.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
kinds=()
for a in "$@"; do
  case $a in
    -j*) jobs=${a#-j} ;;
    asan | tsan) kinds+=("$a") ;;
    *) echo "usage: $0 [-jN] [asan] [tsan]" >&2; exit 2 ;;
  esac
done
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)
supp=$root/scripts/sanitizers

# The options reach every test and every process a test starts (tests/support/xvfb_run.sh
# passes the environment on). Tests that set their own limits read them from here.
# new_delete_type_mismatch is off: QtWebEngine (Chromium) frees objects through a
# base class of another size inside its own code, at every page's end.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1:new_delete_type_mismatch=0"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="suppressions=$supp/tsan.supp:second_deadlock_stack=1:history_size=7:print_suppressions=0"

status=0
for kind in "${kinds[@]}"; do
  case $kind in
    asan) flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" ;;
    tsan) flags="-fsanitize=thread -fno-omit-frame-pointer" ;;
  esac
  dir=build-$kind
  echo "== $kind: configure and build in $dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== $kind: run the suite"
  # Sanitized code runs several times slower: the build scales every time-out the tests
  # set (ZOLVA_TIME_SCALE, cmake/zolva_test.cmake); --timeout reaches only those that set none.
  if (cd "$dir" && ctest -j"$jobs" --output-on-failure --timeout 1800); then
    echo "== $kind: every test passed"
  else
    echo "== $kind: FAILED (see $dir/Testing/Temporary/LastTest.log)"
    status=1
  fi
  # A program that ends with _exit (the real-window flows) passes its test even after
  # a report: every report in the log counts.
  if grep -nE "ERROR: (Address|Leak)Sanitizer|runtime error:|WARNING: ThreadSanitizer" \
    "$dir/Testing/Temporary/LastTest.log" | head -50; then
    echo "== $kind: reports in the log (above)"
    status=1
  fi
done
exit $status
