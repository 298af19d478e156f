#!/usr/bin/env bash
# Installs the packages, builds, and runs every test (the module's built-in suite and the
# test programs).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd build
ctest --output-on-failure -j "$(nproc)"
