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
  {"type": "CIMBinaryReference", "uRI": "sections/north.dat", "name": "north.dat", "data": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w=="},
  {"type": "CIMBinaryReference", "uRI": "sections/east.dat", "name": "east.dat", "data": "dm94ZWwgc2VjdGlvbiB0d28="}
 ]
}
