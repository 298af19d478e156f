#!/bin/sh
# Builds samples/objects3d.gpkg: one 3D object feature class and its two asset tables, with
# GDAL's tools (ogr2ogr, ogrinfo). Usage: samples/make-objects3d.sh
# The datasets it holds are described in samples/README.md.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=$here/objects3d.gpkg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sql() { ogrinfo -q "$out" -sql "$1" >/dev/null; }

# Two buildings as polyhedral surfaces (the multipatch of the platform stand-in).
cat > "$work/buildings.csv" <<'CSV'
WKT,name,asset_type,source_hash,parent_id,translation_x,translation_y,translation_z,rotation_z,scale_x,height
"POLYHEDRALSURFACE Z (((8.50 47.37 0,8.50 47.38 0,8.51 47.38 0,8.51 47.37 0,8.50 47.37 0)),((8.50 47.37 0,8.50 47.37 30,8.50 47.38 30,8.50 47.38 0,8.50 47.37 0)))",Tower,glb,9f86d081884c7d65,1,8.505,47.375,0,0,1,30
"POLYHEDRALSURFACE Z (((8.52 47.37 0,8.52 47.38 0,8.53 47.38 0,8.53 47.37 0,8.52 47.37 0)),((8.52 47.37 0,8.52 47.37 12,8.52 47.38 12,8.52 47.38 0,8.52 47.37 0)))",Hall,gltf,60303ae22b998861,2,8.525,47.375,0,90,1,12
CSV
cat > "$work/asset_maps.csv" <<'CSV'
feature_id,asset_id,asset_name,lod,note
1,1,tower.glb,0,main model
2,2,hall.gltf,0,
CSV
cat > "$work/assets.csv" <<'CSV'
asset_id,format,byte_size
1,glb,2048
2,gltf,1024
CSV

rm -f "$out"
ogr2ogr -f GPKG "$out" "$work/buildings.csv" -nln Buildings_3DObjects -nlt POLYHEDRALSURFACEZ -a_srs EPSG:4326 \
  -oo KEEP_GEOM_COLUMNS=NO -oo AUTODETECT_TYPE=YES
ogr2ogr -f GPKG -update "$out" "$work/asset_maps.csv" -nln Buildings_AssetMaps_3DObjects -oo AUTODETECT_TYPE=YES
ogr2ogr -f GPKG -update "$out" "$work/assets.csv" -nln Buildings_Assets_3DObjects -oo AUTODETECT_TYPE=YES
sql "VACUUM"
