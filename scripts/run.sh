#!/usr/bin/env bash
# Installs the packages, builds, and runs the module's main job through the host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
# The host stands up the sample service and exports its map of the world to a PNG.
./build/bin/ovra-host --module build/lib/libOsmirex.so export samples/countries-service.json \
  --bbox -180,-90,180,90 --size 1024x512 --sr 4326 --format png --out build/countries.png
