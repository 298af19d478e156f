#!/bin/sh
# Builds the scene sample: scene.gpkg (table "parts": polygons with heights whose "ovra_im_modifier"
# and "ovra_mask" values make a scene layer's modifications and polygon filter) and scene.msd (a map
# with that scene layer and a voxel layer whose two static sections are stored in the document).
# Usage: samples/make-scene.sh  (deterministic: the GeoPackage carries a fixed date)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export OGR_CURRENT_DATE=2026-12-29T12:00:00.000Z
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/parts.geojson" <<'JSON'
{"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"name": "cut", "ovra_im_modifier": 0, "ovra_mask": 1},
  "geometry": {"type": "Polygon", "coordinates": [[[8.50, 47.30, 410], [8.50, 47.31, 410], [8.51, 47.31, 412], [8.51, 47.30, 412], [8.50, 47.30, 410]]]}},
 {"type": "Feature", "properties": {"name": "hole", "ovra_im_modifier": 1, "ovra_mask": 1},
  "geometry": {"type": "Polygon", "coordinates": [[[8.52, 47.30, 405], [8.52, 47.31, 405], [8.53, 47.31, 406], [8.53, 47.30, 406], [8.52, 47.30, 405]]]}},
 {"type": "Feature", "properties": {"name": "flat", "ovra_im_modifier": 2, "ovra_mask": 0},
  "geometry": {"type": "Polygon", "coordinates": [[[8.54, 47.30, 400], [8.54, 47.31, 400], [8.55, 47.31, 400], [8.55, 47.30, 400], [8.54, 47.30, 400]]]}},
 {"type": "Feature", "properties": {"name": "other", "ovra_im_modifier": 5, "ovra_mask": null},
  "geometry": {"type": "Polygon", "coordinates": [[[8.56, 47.30, 399], [8.56, 47.31, 399], [8.57, 47.31, 401], [8.57, 47.30, 401], [8.56, 47.30, 399]]]}}
]}
JSON
rm -f "$here/scene.gpkg"
ogr2ogr -f GPKG "$here/scene.gpkg" "$tmp/parts.geojson" -nln parts -nlt POLYGON25D -a_srs EPSG:4326 \
  -lco FID=objectid -lco GEOMETRY_NAME=shape
# Section bytes: 0..255 and a short text, as base64.
section1=$(python3 -c 'import base64; print(base64.b64encode(bytes(range(256))).decode())')
section2=$(printf 'voxel section two' | base64 -w0)
cat >"$here/scene.msd" <<JSON
{
 "type": "CIMMapDocument",
 "version": "2.9.0",
 "mapDefinitions": [
  {"type": "CIMMap", "name": "Scene", "uRI": "CIMPATH=map/scene.json", "mapType": 1,
   "layers": ["CIMPATH=map/parts.json", "CIMPATH=map/voxels.json"]}
 ],
 "layerDefinitions": [
  {"type": "CIMSceneFeatureLayer", "name": "Parts", "uRI": "CIMPATH=map/parts.json",
   "featureTable": {"type": "CIMFeatureTable", "dataConnection": {"type": "CIMStandardDataConnection",
    "workspaceFactory": 4, "workspaceConnectionString": "DATABASE=scene.gpkg", "dataset": "parts", "datasetType": 5}}},
  {"type": "CIMVoxelLayer", "name": "Voxels", "uRI": "CIMPATH=map/voxels.json",
   "staticSections": [
    {"type": "CIMVoxelStaticSection", "name": "North", "dataName": "sections/north.dat"},
    {"type": "CIMVoxelStaticSection", "name": "East", "dataName": "sections/east.dat"}]}
 ],
 "binaryReferences": [
  {"type": "CIMBinaryReference", "uRI": "sections/north.dat", "name": "north.dat", "data": "$section1"},
  {"type": "CIMBinaryReference", "uRI": "sections/east.dat", "name": "east.dat", "data": "$section2"}
 ]
}
JSON
