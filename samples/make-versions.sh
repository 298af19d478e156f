#!/bin/sh
# Builds samples/versions.gpkg and samples/versions.msd from naturalearth.gpkg and countries.msd:
# the countries and cities of Oceania in the default version and in the named version
# "editor.survey" (see README.md). GDAL tools only (and Python for the document); OGR_CURRENT_DATE
# fixes the GeoPackage's timestamps so that the file comes out the same on every run.
# Usage: samples/make-versions.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/versions.gpkg"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OGR_CURRENT_DATE=2021-01-01T00:00:00Z
sql() { ogrinfo -q "$out" -sql "$1" >/dev/null; }

rm -f "$out"
ogr2ogr -q -f GPKG "$out" "$here/naturalearth.gpkg" countries -preserve_fid -nln countries \
  -where "continent = 'Oceania'"
ogr2ogr -q -f GPKG -update "$out" "$here/naturalearth.gpkg" -preserve_fid -nln cities \
  -sql "SELECT * FROM cities WHERE fid IN (SELECT related_id FROM countries_cities WHERE base_id IN
        (SELECT fid FROM countries WHERE continent = 'Oceania')) ORDER BY fid"

# The relationship class of naturalearth.gpkg, for the kept rows.
sql "CREATE TABLE countries_cities (id INTEGER PRIMARY KEY AUTOINCREMENT, base_id INTEGER NOT NULL,
     related_id INTEGER NOT NULL)"
sql "INSERT INTO gpkg_contents (table_name, data_type, identifier, last_change)
     VALUES ('countries_cities', 'attributes', 'countries_cities', '$OGR_CURRENT_DATE')"
sqlite3 "$out" "ATTACH DATABASE '$here/naturalearth.gpkg' AS source;
  INSERT INTO countries_cities (base_id, related_id) SELECT base_id, related_id FROM source.countries_cities
  WHERE base_id IN (SELECT fid FROM countries) AND related_id IN (SELECT fid FROM cities) ORDER BY base_id, related_id;"
sql "CREATE TABLE gpkgext_relations (id INTEGER PRIMARY KEY AUTOINCREMENT, base_table_name TEXT NOT NULL,
     base_primary_column TEXT NOT NULL DEFAULT 'id', related_table_name TEXT NOT NULL,
     related_primary_column TEXT NOT NULL DEFAULT 'id', relation_name TEXT NOT NULL, mapping_table_name TEXT NOT NULL UNIQUE)"
sql "INSERT INTO gpkgext_relations (base_table_name, base_primary_column, related_table_name, related_primary_column,
     relation_name, mapping_table_name) VALUES ('countries', 'fid', 'cities', 'fid', 'features', 'countries_cities')"
sql "INSERT INTO gpkg_extensions VALUES
     ('gpkgext_relations', NULL, 'gpkg_related_tables', 'http://docs.opengeospatial.org/is/18-000/18-000.html', 'read-write'),
     ('countries_cities', NULL, 'gpkg_related_tables', 'http://docs.opengeospatial.org/is/18-000/18-000.html', 'read-write')"

# The versions: the default one (no parent) and "editor.survey".
sql "CREATE TABLE gdb_versions (version_name TEXT NOT NULL UNIQUE, parent_version_name TEXT, description TEXT)"
sql "INSERT INTO gdb_versions VALUES ('DEFAULT', NULL, 'The published data'),
     ('editor.survey', 'DEFAULT', 'The field survey of 2021')"

# The rows of each table in "editor.survey": in it Fiji (1) is gone and New Zealand (137) is
# "Aotearoa New Zealand"; Melbourne (214) is gone, Wellington (144) is "Te Whanganui-a-Tara" and
# Darwin (244) is new.
ogr2ogr -q -f GPKG -update "$out" "$out" -nln countries__VERSIONS -nlt MULTIPOLYGON \
  -sql "SELECT geom, pop_est, continent, CASE fid WHEN 137 THEN 'Aotearoa New Zealand' ELSE name END AS name,
        iso_a3, gdp_md_est, size_class, 'editor.survey' AS gdb_version_name, fid + 0 AS gdb_version_oid
        FROM countries WHERE fid <> 1 ORDER BY fid"
ogr2ogr -q -f GPKG -update "$out" "$out" -nln cities__VERSIONS -nlt POINT \
  -sql "SELECT geom, CASE fid WHEN 144 THEN 'Te Whanganui-a-Tara' ELSE name END AS name,
        'editor.survey' AS gdb_version_name, fid + 0 AS gdb_version_oid FROM cities WHERE fid <> 214 ORDER BY fid"
cat > "$work/darwin.csv" <<'CSV'
WKT,name,gdb_version_name,gdb_version_oid
"POINT(130.8456 -12.4634)",Darwin,editor.survey,244
CSV
printf '"WKT","String","String","Integer"\n' > "$work/darwin.csvt"
ogr2ogr -q -f GPKG -update -append "$out" "$work/darwin.csv" -nln cities__VERSIONS -a_srs EPSG:4326 \
  -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO -nlt POINT
sql "UPDATE cities__VERSIONS SET gdb_version_oid = 244 WHERE name = 'Darwin'"
sql "INSERT INTO gpkg_extensions VALUES ('gdb_versions', NULL, 'ovra_versions', 'samples/README.md', 'read-write')"
sql "VACUUM"

# versions.msd: the layers "Cities" (id 1) and "Countries" (id 0) of countries.msd on versions.gpkg.
python3 - "$here/countries.msd" "$here/versions.msd" <<'PY'
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    doc = json.load(f)
text = json.dumps(doc).replace("naturalearth.gpkg", "versions.gpkg")
doc = json.loads(text)
doc["name"] = "Oceania"
doc["documentInfo"]["title"] = "Oceania in two versions"
doc["documentInfo"]["defaultMapName"] = "Oceania"
for m in doc["mapDefinitions"]:
    m["name"] = "Oceania"
    m.pop("standaloneTables", None)
    m["defaultExtent"] = {"xmin": 110, "ymin": -50, "xmax": 180, "ymax": 0, "spatialReference": {"wkid": 4326}}
doc.pop("tableDefinitions", None)
with open(sys.argv[2], "w", encoding="utf-8") as f:
    json.dump(doc, f, indent=2, ensure_ascii=False)
    f.write("\n")
PY
