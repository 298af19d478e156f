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
