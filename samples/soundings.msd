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
