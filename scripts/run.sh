#!/usr/bin/env bash
# Installs the packages, builds, and runs the module's main job through the host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
./build/bin/ovra-host --module build/lib/libOsmirex.so classes
