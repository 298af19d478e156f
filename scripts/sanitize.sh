#!/usr/bin/env bash
# Builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer and runs the whole
# suite under them with leak checking, then builds with ThreadSanitizer and runs the test
# programs that start threads. Expects the packages of scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
jobs="$(nproc)"
# Line tables are enough for the reports' stack traces and keep the instrumented trees small.
# The benchmarks run no test, so the instrumented trees leave them out.
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSMIREX_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
       "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

cmake -S . -B build-asan -G Ninja "${flags[@]}" -DOSMIREX_SANITIZE=address,undefined >/dev/null
cmake --build build-asan
(
  cd build-asan
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1" \
  LSAN_OPTIONS="suppressions=$root/tools/sanitizers/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --output-on-failure -j "$jobs"
)

# OSMIREX_DISCARD_BUILDS=1 drops each instrumented tree once its tests have run (for
# machines with little disk).
if [ "${OSMIREX_DISCARD_BUILDS:-0}" = 1 ]; then rm -rf build-asan; fi

# Under ThreadSanitizer only the programs that start threads, and the stress run of the host
# (with what they need): the whole tree would take as long again as the build above.
tsan_tests=(OleTests FrameTests ServiceTests OperationsTests TabulonTests RESTTests HostServeTests
            HostServicePoolTests JSONWriterTests SoapFrontEndTests GenerateDataClassesTests)
cmake -S . -B build-tsan -G Ninja "${flags[@]}" -DOSMIREX_SANITIZE=thread >/dev/null
cmake --build build-tsan --target "${tsan_tests[@]}" ovra-stress
(
  cd build-tsan
  export TSAN_OPTIONS="suppressions=$root/tools/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
  # glib hands out plain malloc blocks instead of its slices, whose per-thread magazines the
  # tool cannot see ordered.
  export G_SLICE=always-malloc
  ctest --output-on-failure -j "$jobs" -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
  # The host under a mix of thirteen request kinds from 32 connections, a fixed number of
  # requests; any report stops the host and fails the run.
  OVRA_SAMPLES="$root/samples" OVRA_SOURCE_DIR="$root" bin/ovra-stress --requests 1300 --connections 32 --seconds 900
)
if [ "${OSMIREX_DISCARD_BUILDS:-0}" = 1 ]; then rm -rf build-tsan; fi
