#!/usr/bin/env bash
# Builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer and runs the whole
# suite under them with leak checking, then builds with ThreadSanitizer and runs the test
# programs that start threads. Expects the packages of scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
jobs="$(nproc)"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSMIREX_SANITIZE=address,undefined >/dev/null
cmake --build build-asan
(
  cd build-asan
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1" \
  LSAN_OPTIONS="suppressions=$root/tools/sanitizers/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --output-on-failure -j "$jobs"
)

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSMIREX_SANITIZE=thread >/dev/null
cmake --build build-tsan
(
  cd build-tsan
  TSAN_OPTIONS="suppressions=$root/tools/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
    ctest --output-on-failure -j "$jobs" -R '^(OleTests|FrameTests|ServiceTests|OperationsTests|TabulonTests|RESTTests|HostServeTests|HostServicePoolTests|JSONWriterTests|SoapFrontEndTests|GenerateDataClassesTests)$'
)
