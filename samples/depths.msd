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
