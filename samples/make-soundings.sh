#!/bin/sh
# Builds samples/soundings.gpkg and samples/soundings.msd: an item collection in a
# GeoPackage. The items are the feature table "soundings" (one square per item, with its
# depth in metres, the depth its range ends at, a name and the date it was surveyed); the table
# "ovra_item_collections" is the catalog that marks it as a collection (see README.md):
# one row per dimension of the items, naming the field that holds it (and its current value).
# GDAL tools only; OGR_CURRENT_DATE fixes the GeoPackage's timestamps so that the file
# comes out the same on every run. Usage: samples/make-soundings.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OGR_CURRENT_DATE=2020-01-01T00:00:00Z

# Three items at the depths 0, 10 and 20 m: squares over the west, the middle and the east.
cat > "$work/soundings.csv" <<'CSV'
WKT,name,depth,depth_end,surveyed
"POLYGON((-150 -30,-90 -30,-90 30,-150 30,-150 -30))",Shelf,0,5,2020/01/01 00:00:00
"POLYGON((-30 -30,30 -30,30 30,-30 30,-30 -30))",Slope,10,15,2020/02/01 00:00:00
"POLYGON((90 -30,150 -30,150 30,90 30,90 -30))",Basin,20,25,2020/03/01 00:00:00
CSV

rm -f "$here/soundings.gpkg"
ogr2ogr -q -f GPKG "$here/soundings.gpkg" "$work/soundings.csv" -nln soundings -a_srs EPSG:4326 \
  -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO -oo AUTODETECT_TYPE=YES -nlt POLYGON
ogrinfo -q "$here/soundings.gpkg" -sql "CREATE TABLE ovra_item_collections (
  collection TEXT NOT NULL, variable TEXT NOT NULL, dimension TEXT NOT NULL, field TEXT NOT NULL,
  units TEXT, vertical INTEGER NOT NULL DEFAULT 0, range_end_field TEXT, current_value REAL,
  PRIMARY KEY (collection, dimension))" >/dev/null
ogrinfo -q "$here/soundings.gpkg" -sql "INSERT INTO ovra_item_collections VALUES
  ('soundings', 'temperature', 'depth', 'depth', 'm', 1, NULL, 10)" >/dev/null

# soundings.msd: one polygon layer over the items.
cat > "$here/soundings.msd" <<'JSON'
{
  "type": "CIMMapDocument",
  "name": "Soundings",
  "version": "3.1.0",
  "documentInfo": {"type": "CIMDocumentInfo", "title": "Soundings by depth", "defaultMapName": "Soundings"},
  "mapDefinitions": [
    {
      "type": "CIMMap",
      "name": "Soundings",
      "uRI": "CIMPATH=soundings/map.json",
      "mapType": 0,
      "layers": ["CIMPATH=soundings/items.json"],
      "spatialReference": {"wkid": 4326},
      "defaultExtent": {"xmin": -180, "ymin": -90, "xmax": 180, "ymax": 90, "spatialReference": {"wkid": 4326}}
    }
  ],
  "layerDefinitions": [
    {
      "type": "CIMFeatureLayer",
      "name": "Soundings",
      "uRI": "CIMPATH=soundings/items.json",
      "visibility": true,
      "serviceLayerID": 0,
      "featureTable": {
        "type": "CIMFeatureTable",
        "displayField": "name",
        "dataConnection": {
          "type": "CIMStandardDataConnection",
          "workspaceFactory": 4,
          "workspaceConnectionString": "DATABASE=soundings.gpkg",
          "dataset": "soundings",
          "datasetType": 0
        }
      },
      "renderer": {
        "type": "CIMSimpleRenderer",
        "label": "Sounding",
        "symbol": {
          "type": "CIMSymbolReference",
          "symbol": {
            "type": "CIMPolygonSymbol",
            "symbolLayers": [
              {"type": "CIMSolidFill", "enable": true, "color": {"type": "CIMRGBColor", "values": [0, 0, 200, 100]}}
            ]
          }
        }
      }
    }
  ]
}
JSON
