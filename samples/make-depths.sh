#!/bin/sh
# Builds samples/depths.nc, a small multidimensional raster (a "temperature" grid over the
# world by time and depth), with GDAL's multidimensional tools only: the values are
# written inline into a multidimensional VRT, which gdalmdimtranslate turns into netCDF.
# Each slice holds one value (40 + 60 x depth index + 20 x time index) plus a band of
# latitude, so that a drawn slice tells which one it is. Usage: samples/make-depths.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

values=$(awk 'BEGIN {
  for (t = 0; t < 2; t++) for (d = 0; d < 3; d++) for (y = 0; y < 9; y++) for (x = 0; x < 18; x++)
    printf "%d ", 40 + 60 * d + 20 * t + (y == 4 ? 10 : 0)
}')
lats=$(awk 'BEGIN { for (y = 0; y < 9; y++) printf "%d ", 80 - 20 * y }')
lons=$(awk 'BEGIN { for (x = 0; x < 18; x++) printf "%d ", -170 + 20 * x }')

cat > "$work/depths.vrt" <<XML
<VRTDataset>
  <Group name="/">
    <Dimension name="time" type="TEMPORAL" size="2" indexingVariable="time"/>
    <Dimension name="depth" type="VERTICAL" size="3" indexingVariable="depth"/>
    <Dimension name="lat" type="HORIZONTAL_Y" direction="NORTH" size="9" indexingVariable="lat"/>
    <Dimension name="lon" type="HORIZONTAL_X" direction="EAST" size="18" indexingVariable="lon"/>
    <Array name="time">
      <DataType>Float64</DataType>
      <DimensionRef ref="time"/>
      <InlineValues>0 31</InlineValues>
      <Attribute name="units"><DataType>String</DataType><Value>days since 2020-01-01 00:00:00</Value></Attribute>
    </Array>
    <Array name="depth">
      <DataType>Float64</DataType>
      <DimensionRef ref="depth"/>
      <InlineValues>0 10 20</InlineValues>
      <Attribute name="units"><DataType>String</DataType><Value>m</Value></Attribute>
      <Attribute name="positive"><DataType>String</DataType><Value>down</Value></Attribute>
    </Array>
    <Array name="lat">
      <DataType>Float64</DataType>
      <DimensionRef ref="lat"/>
      <InlineValues>$lats</InlineValues>
      <Attribute name="units"><DataType>String</DataType><Value>degrees_north</Value></Attribute>
    </Array>
    <Array name="lon">
      <DataType>Float64</DataType>
      <DimensionRef ref="lon"/>
      <InlineValues>$lons</InlineValues>
      <Attribute name="units"><DataType>String</DataType><Value>degrees_east</Value></Attribute>
    </Array>
    <Array name="temperature">
      <DataType>Byte</DataType>
      <DimensionRef ref="time"/>
      <DimensionRef ref="depth"/>
      <DimensionRef ref="lat"/>
      <DimensionRef ref="lon"/>
      <SRS dataAxisToSRSAxisMapping="2,1">EPSG:4326</SRS>
      <InlineValues>$values</InlineValues>
      <Attribute name="units"><DataType>String</DataType><Value>degC</Value></Attribute>
    </Array>
  </Group>
</VRTDataset>
XML

rm -f "$here/depths.nc"
gdalmdimtranslate -q -of netCDF -co FORMAT=NC4 "$work/depths.vrt" "$here/depths.nc"

# depths.msd: one raster layer over the temperature grid.
cat > "$here/depths.msd" <<'JSON'
{
  "type": "CIMMapDocument",
  "name": "Depths",
  "version": "3.1.0",
  "documentInfo": {"type": "CIMDocumentInfo", "title": "Temperature by time and depth", "defaultMapName": "Depths"},
  "mapDefinitions": [
    {
      "type": "CIMMap",
      "name": "Depths",
      "uRI": "CIMPATH=depths/map.json",
      "mapType": 0,
      "layers": ["CIMPATH=depths/temperature.json"],
      "spatialReference": {"wkid": 4326},
      "defaultExtent": {"xmin": -180, "ymin": -90, "xmax": 180, "ymax": 90, "spatialReference": {"wkid": 4326}}
    }
  ],
  "layerDefinitions": [
    {
      "type": "CIMRasterLayer",
      "name": "Temperature",
      "uRI": "CIMPATH=depths/temperature.json",
      "visibility": true,
      "serviceLayerID": 0,
      "dataConnection": {
        "type": "CIMStandardDataConnection",
        "workspaceFactory": 5,
        "workspaceConnectionString": "DATABASE=depths.nc",
        "dataset": "temperature"
      },
      "resamplingType": 0
    }
  ]
}
JSON
