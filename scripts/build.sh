#!/usr/bin/env bash
# Configures the tree and builds it into build/: the targets named on the command line
# (e.g. `bash scripts/build.sh ovra-host Osmirex`), else everything.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ "$#" -gt 0 ]; then
  cmake --build build --target "$@"
else
  cmake --build build
fi
