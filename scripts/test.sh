#!/usr/bin/env bash
# Builds and runs every test (the module's built-in suite and the test programs).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
ctest --output-on-failure -j "$(nproc)"
