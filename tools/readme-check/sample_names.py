"""The sample GeoPackage keeps its names in UTF-8: no letter is lost to "?", the names
outside Latin-1 are whole, and the map service of samples/countries-service.json answers
every city name as the GeoPackage holds it.

Arguments: the ovra-host program, the module and the samples folder."""
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

HOST, MODULE, SAMPLES = (os.path.abspath(a) for a in sys.argv[1:4])
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


database = sqlite3.connect("file:%s?mode=ro" % os.path.join(SAMPLES, "naturalearth.gpkg"), uri=True)
for table in ("countries", "cities", "dated_cities", "boundaries"):
    lost = database.execute('SELECT fid, name FROM "%s" WHERE name LIKE \'%%?%%\'' % table).fetchall()
    check(not lost, "%s: names with a lost letter: %r" % (table, lost))
for table in ("cities", "dated_cities"):
    names = dict(database.execute('SELECT fid, name FROM "%s" WHERE fid IN (74, 201)' % table).fetchall())
    check(names == {74: "Chișinău", 201: "Ōsaka"}, "%s: %r" % (table, names))
cities = dict(database.execute("SELECT fid, name FROM cities").fetchall())
check(len(cities) == 243, "243 cities, not %d" % len(cities))

# The service answers the names as stored.
folder = tempfile.mkdtemp(prefix="ovra-sample-names-")
configuration = json.load(open(os.path.join(SAMPLES, "countries-service.json"), encoding="utf-8"))
properties = configuration["services"][0]["properties"]
properties["FilePath"] = os.path.join(SAMPLES, properties["FilePath"])
properties["OutputDir"] = os.path.join(folder, "output")
configuration["services"][0]["instances"] = 1
with open(os.path.join(folder, "service.json"), "w", encoding="utf-8") as out:
    json.dump(configuration, out)
log = open(os.path.join(folder, "log"), "w+")
server = subprocess.Popen([HOST, "--module", MODULE, "serve", os.path.join(folder, "service.json"), "--port", "0"],
                          stdout=log, stderr=subprocess.STDOUT)
try:
    port = None
    for _ in range(600):
        log.seek(0)
        found = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", log.read())
        if found or server.poll() is not None:
            port = found and found.group(1)
            break
        time.sleep(0.1)
    log.seek(0)
    check(port, "the server did not start: " + log.read()[-1500:])
    if port:
        query = urllib.parse.urlencode({"where": "1=1", "outFields": "fid,name", "returnGeometry": "false",
                                        "orderByFields": "fid", "resultRecordCount": 1000, "f": "json"})
        url = "http://127.0.0.1:%s/rest/services/Countries/MapServer/0/query?%s" % (port, query)
        with urllib.request.urlopen(url, timeout=60) as reply:
            answered = {f["attributes"]["fid"]: f["attributes"]["name"] for f in json.load(reply)["features"]}
        check(answered == cities, "the service's names differ from the GeoPackage's: %r" %
              {k: (v, cities.get(k)) for k, v in answered.items() if cities.get(k) != v})
finally:
    if server.poll() is None:
        server.send_signal(signal.SIGINT)
        server.wait(timeout=30)
    log.close()
    shutil.rmtree(folder, ignore_errors=True)
print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
sys.exit(1 if failures else 0)
