#!/bin/sh
# Builds samples/stations.gpkg and samples/stations.msd: a layer with a declared range and a
# parameterised definition, over a table with an archive (see README.md). GDAL tools only; OGR_CURRENT_DATE fixes the
# GeoPackage's timestamps so that the file comes out the same on every run.
# Usage: samples/make-stations.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OGR_CURRENT_DATE=2020-01-01T00:00:00Z

# Four squares 40 degrees wide: two in the north basin, two in the south one.
cat > "$work/stations.csv" <<'CSV'
WKT,name,basin,band,elevation
"POLYGON((-160 20,-120 20,-120 60,-160 60,-160 20))",North river,north,1,100
"POLYGON((-60 20,-20 20,-20 60,-60 60,-60 20))",North lake,north,2,300
"POLYGON((20 -60,60 -60,60 -20,20 -20,20 -60))",South river,south,3,500
"POLYGON((120 -60,160 -60,160 -20,120 -20,120 -60))",South lake,south,4,700
CSV

rm -f "$here/stations.gpkg"
ogr2ogr -q -f GPKG "$here/stations.gpkg" "$work/stations.csv" -nln stations -a_srs EPSG:4326 \
  -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO -oo AUTODETECT_TYPE=YES -nlt POLYGON

# The archive: every version of every row with the time it was valid from and until (UTC
# text; no end for the current versions) and the object id of its row. On 2020-06-01 an edit
# renamed "Old lake" to "North lake", added "South lake" and deleted "West marsh" (id 5).
cat > "$work/archive.csv" <<'CSV'
WKT,name,basin,band,elevation,gdb_archive_oid,gdb_from_date,gdb_to_date
"POLYGON((-160 20,-120 20,-120 60,-160 60,-160 20))",North river,north,1,100,1,2020-01-01 00:00:00,
"POLYGON((-60 20,-20 20,-20 60,-60 60,-60 20))",Old lake,north,2,300,2,2020-01-01 00:00:00,2020-06-01 00:00:00
"POLYGON((-60 20,-20 20,-20 60,-60 60,-60 20))",North lake,north,2,300,2,2020-06-01 00:00:00,
"POLYGON((20 -60,60 -60,60 -20,20 -20,20 -60))",South river,south,3,500,3,2020-01-01 00:00:00,
"POLYGON((120 -60,160 -60,160 -20,120 -20,120 -60))",South lake,south,4,700,4,2020-06-01 00:00:00,
"POLYGON((-110 -60,-70 -60,-70 -20,-110 -20,-110 -60))",West marsh,south,1,50,5,2020-01-01 00:00:00,2020-06-01 00:00:00
CSV
printf '"WKT","String","String","Integer","Integer","Integer","String","String"\n' > "$work/archive.csvt"
ogr2ogr -q -f GPKG -update "$here/stations.gpkg" "$work/archive.csv" -nln stations__ARCHIVE -a_srs EPSG:4326 \
  -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO -oo EMPTY_STRING_AS_NULL=YES -nlt POLYGON -lco GEOMETRY_NAME=geom

# stations.msd: the layer "Stations" (id 0) with the range "Elevation" on the field elevation and
# the definition "basin IN (::basins) AND band >= ::minband" over two query parameters.
cat > "$here/stations.msd" <<'JSON'
{
  "type": "CIMMapDocument",
  "name": "Stations",
  "version": "3.1.0",
  "documentInfo": {"type": "CIMDocumentInfo", "title": "Stations by basin and elevation", "defaultMapName": "Stations"},
  "mapDefinitions": [
    {
      "type": "CIMMap",
      "name": "Stations",
      "uRI": "CIMPATH=stations/map.json",
      "mapType": 0,
      "layers": ["CIMPATH=stations/stations.json"],
      "spatialReference": {"wkid": 4326},
      "defaultExtent": {"xmin": -180, "ymin": -90, "xmax": 180, "ymax": 90, "spatialReference": {"wkid": 4326}}
    }
  ],
  "layerDefinitions": [
    {
      "type": "CIMFeatureLayer",
      "name": "Stations",
      "uRI": "CIMPATH=stations/stations.json",
      "visibility": true,
      "serviceLayerID": 0,
      "layerRanges": [{"type": "CIMLayerRange", "name": "Elevation", "fieldName": "elevation"}],
      "featureTable": {
        "type": "CIMFeatureTable",
        "displayField": "name",
        "definitionExpression": "basin IN (::basins) AND band >= ::minband",
        "queryParameters": [
          {"type": "CIMQueryParameter", "name": "basins", "alias": "Basins", "dataType": 0,
           "defaultValues": ["north", "south"], "multipleValues": true},
          {"type": "CIMQueryParameter", "name": "minband", "alias": "Lowest band", "dataType": 1,
           "defaultValues": [1], "multipleValues": false}
        ],
        "dataConnection": {
          "type": "CIMStandardDataConnection",
          "workspaceFactory": 4,
          "workspaceConnectionString": "DATABASE=stations.gpkg",
          "dataset": "stations",
          "datasetType": 0
        }
      },
      "renderer": {
        "type": "CIMSimpleRenderer",
        "label": "Station",
        "symbol": {
          "type": "CIMSymbolReference",
          "symbol": {
            "type": "CIMPolygonSymbol",
            "symbolLayers": [
              {"type": "CIMSolidFill", "enable": true, "color": {"type": "CIMRGBColor", "values": [200, 0, 0, 100]}}
            ]
          }
        }
      }
    }
  ]
}
JSON
