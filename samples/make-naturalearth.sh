#!/bin/sh
# Builds samples/naturalearth.gpkg from the Natural Earth shapefiles with GDAL's tools
# (ogr2ogr, ogrinfo; SQL through GDAL's GeoPackage driver with SpatiaLite functions), and
# samples/relief.tif from it (gdal_rasterize, gdalwarp, gdal_calc.py, gdaldem, gdaladdo).
# Usage: samples/make-naturalearth.sh [folder of naturalearth_lowres and naturalearth_cities]
# The tables it adds beside the layers are described in samples/README.md.
set -eu
# Fixed modification times in gpkg_contents, so that a run gives the same file again.
export OGR_CURRENT_DATE=2026-12-26T09:47:53.000Z

here=$(cd "$(dirname "$0")" && pwd)
data=${1:-$here/../../shared/data/naturalearth}
out=$here/naturalearth.gpkg
sql() { ogrinfo -q "$out" -sql "$1" >/dev/null; }

rm -f "$out"
ogr2ogr -f GPKG "$out" "$data/naturalearth_lowres/naturalearth_lowres.shp" -nln countries -nlt PROMOTE_TO_MULTI \
  -oo ENCODING=ISO-8859-1
ogr2ogr -f GPKG -update "$out" "$data/naturalearth_cities/naturalearth_cities.shp" -nln cities -oo ENCODING=ISO-8859-1
# The shapefiles are Latin-1 (their .cpg) and hold "?" for the letters Latin-1 lacks; the
# GeoPackage keeps UTF-8, so those names are written out whole.
mend_names() {
  sql "UPDATE $1 SET name = CASE name WHEN 'Chi?in?u' THEN 'Chișinău' WHEN '?saka' THEN 'Ōsaka' ELSE name END
       WHERE name IN ('Chi?in?u', '?saka')"
}
mend_names cities

# Subtype field of the countries: 1 small (under 10 million people), 2 medium, 3 large
# (100 million and more).
sql "ALTER TABLE countries ADD COLUMN size_class SMALLINT"
sql "UPDATE countries SET size_class = CASE WHEN pop_est < 10000000 THEN 1 WHEN pop_est < 100000000 THEN 2 ELSE 3 END"

# Attribute domains (GeoPackage schema extension).
sql "CREATE TABLE gpkg_data_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL, name TEXT, title TEXT,
     description TEXT, mime_type TEXT, constraint_name TEXT, CONSTRAINT pk_gdc PRIMARY KEY (table_name, column_name),
     CONSTRAINT gdc_tn UNIQUE (table_name, name))"
sql "CREATE TABLE gpkg_data_column_constraints (constraint_name TEXT NOT NULL, constraint_type TEXT NOT NULL,
     value TEXT, min NUMERIC, min_is_inclusive BOOLEAN, max NUMERIC, max_is_inclusive BOOLEAN, description TEXT,
     CONSTRAINT gdcc_ntv UNIQUE (constraint_name, constraint_type, value))"
sql "INSERT INTO gpkg_extensions VALUES
     ('gpkg_data_columns', NULL, 'gpkg_schema', 'http://www.geopackage.org/spec121/#extension_schema', 'read-write'),
     ('gpkg_data_column_constraints', NULL, 'gpkg_schema', 'http://www.geopackage.org/spec121/#extension_schema', 'read-write')"
sql "INSERT INTO gpkg_data_column_constraints (constraint_name, constraint_type, value, description)
     SELECT DISTINCT 'Continents', 'enum', continent, continent FROM countries ORDER BY continent"
sql "INSERT INTO gpkg_data_column_constraints (constraint_name, constraint_type, min, min_is_inclusive, max,
     max_is_inclusive, description) VALUES
     ('PopulationRange', 'range', 0, 1, 2000000000, 1, 'Estimated population'),
     ('SmallPopulation', 'range', 0, 1, 9999999, 1, 'Population of a small country'),
     ('LargePopulation', 'range', 100000000, 1, 2000000000, 1, 'Population of a large country')"
sql "INSERT INTO gpkg_data_columns (table_name, column_name, name, constraint_name) VALUES
     ('countries', 'continent', 'continent', 'Continents'), ('countries', 'pop_est', 'pop_est', 'PopulationRange')"

# Subtypes (our own tables, see README.md).
sql "CREATE TABLE gdb_subtypes (table_name TEXT NOT NULL, subtype_field TEXT NOT NULL, subtype_code INTEGER NOT NULL,
     subtype_name TEXT NOT NULL, is_default INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (table_name, subtype_code))"
sql "CREATE TABLE gdb_subtype_fields (table_name TEXT NOT NULL, subtype_code INTEGER NOT NULL, field_name TEXT NOT NULL,
     domain_name TEXT, default_value TEXT, PRIMARY KEY (table_name, subtype_code, field_name))"
sql "INSERT INTO gpkg_extensions VALUES
     ('gdb_subtypes', NULL, 'ovra_subtypes', 'samples/README.md', 'read-write'),
     ('gdb_subtype_fields', NULL, 'ovra_subtypes', 'samples/README.md', 'read-write')"
sql "INSERT INTO gdb_subtypes VALUES ('countries', 'size_class', 1, 'Small', 1), ('countries', 'size_class', 2, 'Medium', 0),
     ('countries', 'size_class', 3, 'Large', 0)"
sql "INSERT INTO gdb_subtype_fields VALUES ('countries', 1, 'pop_est', 'SmallPopulation', '0'),
     ('countries', 3, 'pop_est', 'LargePopulation', '100000000'), ('countries', 3, 'continent', 'Continents', 'Asia')"

# Rule classes (our own tables, see README.md): "CityRules" draws the cities by the rule
# whose id their fid is; the other cities have no rule.
sql "CREATE TABLE gdb_rule_classes (rule_class_name TEXT NOT NULL PRIMARY KEY, table_name TEXT NOT NULL,
     rule_id_field TEXT NOT NULL)"
sql "CREATE TABLE gdb_rules (rule_class_name TEXT NOT NULL, rule_id INTEGER NOT NULL, rule_name TEXT NOT NULL,
     symbol TEXT, PRIMARY KEY (rule_class_name, rule_id))"
sql "INSERT INTO gpkg_extensions VALUES
     ('gdb_rule_classes', NULL, 'ovra_rules', 'samples/README.md', 'read-write'),
     ('gdb_rules', NULL, 'ovra_rules', 'samples/README.md', 'read-write')"
sql "INSERT INTO gdb_rule_classes VALUES ('CityRules', 'cities', 'fid')"
sql "INSERT INTO gdb_rules VALUES ('CityRules', 1, 'Capital', '{\"type\":\"CIMSymbolReference\",\"symbol\":{\"type\":\"CIMPointSymbol\",\"symbolLayers\":[{\"type\":\"CIMVectorMarker\",\"enable\":true,\"size\":8,\"anchorPointUnits\":0,\"frame\":{\"xmin\":-5,\"ymin\":-5,\"xmax\":5,\"ymax\":5},\"markerGraphics\":[{\"type\":\"CIMMarkerGraphic\",\"geometry\":{\"curveRings\":[[[0,5],{\"a\":[[0,5],[0,0],0,1]}]]},\"symbol\":{\"type\":\"CIMPolygonSymbol\",\"symbolLayers\":[{\"type\":\"CIMSolidFill\",\"enable\":true,\"color\":{\"type\":\"CIMRGBColor\",\"values\":[168,0,0,100]}}]}}]}]}}'),
     ('CityRules', 2, 'Port', '{\"type\":\"CIMSymbolReference\",\"symbol\":{\"type\":\"CIMPointSymbol\",\"symbolLayers\":[{\"type\":\"CIMVectorMarker\",\"enable\":true,\"size\":6,\"anchorPointUnits\":0,\"frame\":{\"xmin\":-5,\"ymin\":-5,\"xmax\":5,\"ymax\":5},\"markerGraphics\":[{\"type\":\"CIMMarkerGraphic\",\"geometry\":{\"curveRings\":[[[0,5],{\"a\":[[0,5],[0,0],0,1]}]]},\"symbol\":{\"type\":\"CIMPolygonSymbol\",\"symbolLayers\":[{\"type\":\"CIMSolidFill\",\"enable\":true,\"color\":{\"type\":\"CIMRGBColor\",\"values\":[0,92,230,100]}}]}}]}]}}'), ('CityRules', 10, 'Market town', '{\"type\":\"CIMSymbolReference\",\"symbol\":{\"type\":\"CIMPointSymbol\",\"symbolLayers\":[{\"type\":\"CIMVectorMarker\",\"enable\":true,\"size\":5,\"anchorPointUnits\":0,\"frame\":{\"xmin\":-5,\"ymin\":-5,\"xmax\":5,\"ymax\":5},\"markerGraphics\":[{\"type\":\"CIMMarkerGraphic\",\"geometry\":{\"curveRings\":[[[0,5],{\"a\":[[0,5],[0,0],0,1]}]]},\"symbol\":{\"type\":\"CIMPolygonSymbol\",\"symbolLayers\":[{\"type\":\"CIMSolidFill\",\"enable\":true,\"color\":{\"type\":\"CIMRGBColor\",\"values\":[56,168,0,100]}}]}}]}]}}')"

# Relationship class countries -> cities: the cities inside each country (GeoPackage
# related tables extension, with its mapping table).
sql "CREATE TABLE countries_cities (id INTEGER PRIMARY KEY AUTOINCREMENT, base_id INTEGER NOT NULL,
     related_id INTEGER NOT NULL)"
sql "INSERT INTO gpkg_contents (table_name, data_type, identifier, last_change)
     VALUES ('countries_cities', 'attributes', 'countries_cities', '$OGR_CURRENT_DATE')"
sql "INSERT INTO countries_cities (base_id, related_id)
     SELECT c.fid, t.fid FROM countries c, cities t WHERE ST_Intersects(c.geom, t.geom) ORDER BY c.fid, t.fid"
sql "CREATE TABLE gpkgext_relations (id INTEGER PRIMARY KEY AUTOINCREMENT, base_table_name TEXT NOT NULL,
     base_primary_column TEXT NOT NULL DEFAULT 'id', related_table_name TEXT NOT NULL,
     related_primary_column TEXT NOT NULL DEFAULT 'id', relation_name TEXT NOT NULL, mapping_table_name TEXT NOT NULL UNIQUE)"
sql "INSERT INTO gpkgext_relations (base_table_name, base_primary_column, related_table_name, related_primary_column,
     relation_name, mapping_table_name) VALUES ('countries', 'fid', 'cities', 'fid', 'features', 'countries_cities')"
sql "INSERT INTO gpkg_extensions VALUES
     ('gpkgext_relations', NULL, 'gpkg_related_tables', 'http://docs.opengeospatial.org/is/18-000/18-000.html', 'read-write'),
     ('countries_cities', NULL, 'gpkg_related_tables', 'http://docs.opengeospatial.org/is/18-000/18-000.html', 'read-write')"

# Attachments of the countries (our own convention, see README.md): three text notes.
sql "CREATE TABLE countries__ATTACH (ATTACHMENTID INTEGER PRIMARY KEY AUTOINCREMENT, REL_OBJECTID INTEGER NOT NULL,
     CONTENT_TYPE TEXT(150) NOT NULL, ATT_NAME TEXT(250) NOT NULL, DATA_SIZE INTEGER NOT NULL, DATA BLOB,
     KEYWORDS TEXT(250), EXIFINFO BLOB)"
sql "INSERT INTO gpkg_contents (table_name, data_type, identifier, last_change)
     VALUES ('countries__ATTACH', 'attributes', 'countries__ATTACH', '$OGR_CURRENT_DATE')"
sql "INSERT INTO countries__ATTACH (REL_OBJECTID, CONTENT_TYPE, ATT_NAME, DATA_SIZE, DATA, KEYWORDS)
     SELECT fid, 'text/plain', lower(iso_a3) || '.txt', length(CAST(name || ' (' || continent || ')' AS BLOB)),
            CAST(name || ' (' || continent || ')' AS BLOB), 'note'
     FROM countries WHERE iso_a3 IN ('FRA', 'JPN', 'BRA') ORDER BY fid"

# Metadata document of the countries (GeoPackage metadata extension; GDAL lists it as the
# layer's GPKG_METADATA_ITEM_n): an XML "metadata" document whose "thumbnail" is a base64
# PNG picture, 100 x 50, of the land drawn from the countries. The cities have none.
thumb=$(mktemp -d)
gdal_rasterize -q -l countries -burn 255 -init 0 -te -180 -90 180 90 -ts 100 50 -ot Byte "$out" "$thumb/land.tif"
gdal_translate -q -of PNG --config GDAL_PAM_ENABLED NO "$thumb/land.tif" "$thumb/land.png"
picture=$(base64 -w0 "$thumb/land.png")
rm -rf "$thumb"
sql "INSERT INTO gpkg_metadata (md_scope, md_standard_uri, mime_type, metadata) VALUES ('dataset',
     'samples/README.md', 'text/xml', '<metadata><title>Countries of the world</title>
     <summary>Country outlines with population and economy estimates.</summary>
     <description>The 177 countries of the Natural Earth small-scale data set.</description>
     <tags>countries, population, boundaries</tags><credits>Natural Earth</credits>
     <useLimitation>Public domain.</useLimitation><layerFile>/srv/publish/countries.layer</layerFile>
     <thumbnail>$picture</thumbnail></metadata>')"
sql "INSERT INTO gpkg_metadata_reference (reference_scope, table_name, timestamp, md_file_id)
     SELECT 'table', 'countries', '2026-12-26T09:47:53.000Z', max(id) FROM gpkg_metadata"

# Cities with a founding date, one day apart in fid order from 2000-01-01, for the
# time-aware layer of wms-world.msd.
ogr2ogr -f GPKG -update "$out" "$data/naturalearth_cities/naturalearth_cities.shp" -nln dated_cities -oo ENCODING=ISO-8859-1
mend_names dated_cities
sql "ALTER TABLE dated_cities ADD COLUMN founded DATE"
sql "UPDATE dated_cities SET founded = date('2000-01-01', '+' || (fid - 1) || ' days')"

# The countries' boundaries as lines (no map layer; the SLD line-layer tests read them).
ogr2ogr -f GPKG -update "$out" "$out" -nln boundaries -nlt MULTILINESTRING -dialect SQLite \
  -sql "SELECT name, continent, ST_Multi(ST_Boundary(geom)) AS geom FROM countries ORDER BY fid"

# Attribute indexes.
sql "CREATE INDEX idx_countries_iso_a3 ON countries (iso_a3)"
sql "CREATE INDEX idx_countries_continent_name ON countries (continent, name)"
sql "CREATE INDEX idx_countries_cities_base ON countries_cities (base_id)"
sql "VACUUM"

# Shaded relief of the land (relief.tif, 720 x 360, EPSG:4326, with overviews): a height
# field made from the countries (smoothed land mask plus a coastal step), shaded by gdaldem.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gdal_rasterize -q -l countries -burn 1 -init 0 -te -180 -90 180 90 -ts 720 360 -ot Float32 "$out" "$work/land.tif"
gdalwarp -q -r average -ts 90 45 "$work/land.tif" "$work/coarse.tif"
gdalwarp -q -r cubicspline -ts 720 360 "$work/coarse.tif" "$work/smooth.tif"
gdal_calc.py --quiet -A "$work/land.tif" -B "$work/smooth.tif" --outfile="$work/dem.tif" --type=Float32 --calc="B*2500+A*200"
gdaldem hillshade -q "$work/dem.tif" "$work/shade.tif" -s 111120 -z 150 -compute_edges
rm -f "$here/relief.tif"
gdal_translate -q -co COMPRESS=DEFLATE -co PREDICTOR=2 -a_nodata none "$work/shade.tif" "$here/relief.tif"
gdaladdo -q --config COMPRESS_OVERVIEW DEFLATE -r average "$here/relief.tif" 2 4

# wms-world.msd: the countries map with its countries in a group layer "Land" and the dated
# cities as a time-aware layer (a day's interval over their founding dates).
python3 - "$here/countries.msd" "$here/wms-world.msd" "$out" <<'PY'
import json, sqlite3, sys, datetime
doc = json.load(open(sys.argv[1]))
first, last = sqlite3.connect(sys.argv[3]).execute("SELECT MIN(founded), MAX(founded) FROM dated_cities").fetchone()
ms = lambda d: int((datetime.datetime.fromisoformat(d) - datetime.datetime(1970, 1, 1)).total_seconds() * 1000)
doc["name"] = "WMS world"
doc["documentInfo"]["title"] = "Countries in a group and dated cities"
world = doc["mapDefinitions"][0]
world["layers"] = ["CIMPATH=map/dated_cities.json", "CIMPATH=map/land.json"]
world["standaloneTables"] = []
cities = next(l for l in doc["layerDefinitions"] if l["name"] == "Cities")
cities.update({"name": "Dated cities", "uRI": "CIMPATH=map/dated_cities.json"})
cities["featureTable"]["dataConnection"]["dataset"] = "dated_cities"
cities["timeDimension"] = {"type": "CIMTimeTableDefinition", "startTimeField": "founded", "useTime": True,
    "timeExtent": {"startTime": ms(first), "endTime": ms(last)}, "timeInterval": 1, "timeIntervalUnits": 5}
land = {"type": "CIMGroupLayer", "name": "Land", "uRI": "CIMPATH=map/land.json", "visibility": True,
        "serviceLayerID": 2, "layers": ["CIMPATH=map/countries.json"]}
doc["layerDefinitions"] = [cities, land] + [l for l in doc["layerDefinitions"] if l["name"] == "Countries"]
doc["tableDefinitions"] = []
with open(sys.argv[2], "w") as f:
    json.dump(doc, f, indent=2)
    f.write("\n")
PY

# hostile-names.gpkg: a table and fields whose names hold '"', ']', ";", "--", blanks and
# FROM, for the quoting of generated queries; "other" is what an injected name would read.
hostile=$here/hostile-names.gpkg
rm -f "$hostile"
cat > "$work/hostile.geojson" <<'JSON'
{"type": "FeatureCollection", "features": [
 {"type": "Feature", "geometry": {"type": "Point", "coordinates": [8.5, 47.4]},
  "properties": {"a\"b": 1, "c]d": "one", "e;f": 1.5, "g--h": "x", "i j": "first", "FROM": "f1"}},
 {"type": "Feature", "geometry": {"type": "Point", "coordinates": [2.35, 48.85]},
  "properties": {"a\"b": 2, "c]d": "two", "e;f": 2.5, "g--h": "y", "i j": "second", "FROM": "f2"}},
 {"type": "Feature", "geometry": {"type": "Point", "coordinates": [-0.12, 51.5]},
  "properties": {"a\"b": 3, "c]d": "three", "e;f": 3.5, "g--h": "z", "i j": "third", "FROM": "f3"}}]}
JSON
cat > "$work/other.geojson" <<'JSON'
{"type": "FeatureCollection", "features": [
 {"type": "Feature", "geometry": null, "properties": {"secret": "not for queries"}}]}
JSON
ogr2ogr -f GPKG "$hostile" "$work/hostile.geojson" -nln 'odd "name"]; -- FROM x' -lco FID=objectid -lco GEOMETRY_NAME=shape
ogr2ogr -f GPKG -update "$hostile" "$work/other.geojson" -nln other -nlt NONE
