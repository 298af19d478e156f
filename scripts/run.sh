#!/usr/bin/env bash
# Installs the packages, builds the host and the module (no tests; scripts/test.sh builds
# everything), and runs the module's main job through the host: the export demo, then the
# HTTP server over the same configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh ovra-host Osmirex
# The host stands up the sample service and exports its map of the world to a PNG.
./build/bin/ovra-host --module build/lib/libOsmirex.so export samples/countries-service.json \
  --bbox -180,-90,180,90 --size 1024x512 --sr 4326 --format png --out build/countries.png

# The host serves the REST API of every configured service on localhost.
host=./build/bin/ovra-host
port="${OVRA_PORT:-8080}"
base="http://127.0.0.1:$port/rest/services"
urls() {
  echo "Try:"
  echo "  $base?f=pjson                                   the services"
  echo "  $base/Countries/MapServer?f=pjson               the service root"
  echo "  $base/Countries/MapServer?f=pjson&aggregate=true  with its resource information"
  echo "  $base/Countries/MapServer?f=json&returnUpdates=true  its current extents"
  echo "  $base/Countries/MapServer?f=nmf                 the explorer document"
  echo "  $base/Countries/MapServer?f=lyr                 the layer file"
  echo "  http://127.0.0.1:$port/services/Countries/MapServer/WMSServer?SERVICE=WMS&REQUEST=GetCapabilities  the WMS capabilities"
  echo "  http://127.0.0.1:$port/soap/services/Countries/MapServer?wsdl  the SOAP WSDL"
  echo "More in README.md, \"Front ends and commands\"."
}
if [ -t 0 ] && [ -t 1 ]; then
  urls
  exec "$host" --module build/lib/libOsmirex.so serve samples/countries-service.json --port "$port"
fi
# Not at a terminal (a pipe, a CI job): start the server, ask it for the service root once
# and stop it, so the job ends.
log="$(mktemp)"
"$host" --module build/lib/libOsmirex.so serve samples/countries-service.json --port "$port" >"$log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 100); do
  grep -q '^listening on' "$log" && break
  kill -0 "$server" 2>/dev/null || { cat "$log"; exit 1; }
  sleep 0.1
done
cat "$log"
urls
python3 - "$base/Countries/MapServer?f=json" <<'PY'
import json, sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=30) as reply:
    root = json.load(reply)
print("service root: map %s, %d layers, capabilities %s" % (root.get("mapName"), len(root.get("layers", [])), root.get("capabilities")))
PY
kill -INT "$server"
wait "$server"
