{
  "type": "CIMMapDocument",
  "name": "Objects",
  "version": "3.1.0",
  "documentInfo": {
    "type": "CIMDocumentInfo",
    "title": "Buildings as 3D objects",
    "defaultMapName": "Buildings"
  },
  "mapDefinitions": [
    {
      "type": "CIMMap",
      "name": "Buildings",
      "uRI": "CIMPATH=map/map.json",
      "mapType": 0,
      "layers": [
        "CIMPATH=map/buildings.json"
      ],
      "standaloneTables": [
        "CIMPATH=map/asset_maps.json",
        "CIMPATH=map/assets.json"
      ],
      "spatialReference": {
        "wkid": 4326
      },
      "defaultExtent": {
        "xmin": 8.49,
        "ymin": 47.36,
        "xmax": 8.54,
        "ymax": 47.39,
        "spatialReference": {
          "wkid": 4326
        }
      }
    }
  ],
  "layerDefinitions": [
    {
      "type": "CIMFeatureLayer",
      "name": "Buildings",
      "uRI": "CIMPATH=map/buildings.json",
      "visibility": true,
      "serviceLayerID": 0,
      "featureTable": {
        "type": "CIMFeatureTable",
        "displayField": "name",
        "dataConnection": {
          "type": "CIMStandardDataConnection",
          "workspaceFactory": 4,
          "workspaceConnectionString": "DATABASE=objects3d.gpkg",
          "dataset": "Buildings_3DObjects",
          "datasetType": 0
        }
      },
      "renderer": {
        "type": "CIMSimpleRenderer",
        "label": "Building",
        "symbol": {
          "type": "CIMSymbolReference",
          "symbol": {
            "type": "CIMPolygonSymbol",
            "symbolLayers": [
              {
                "type": "CIMSolidStroke",
                "enable": true,
                "width": 0.4,
                "color": {
                  "type": "CIMRGBColor",
                  "values": [
                    80,
                    80,
                    80,
                    100
                  ]
                }
              },
              {
                "type": "CIMSolidFill",
                "enable": true,
                "color": {
                  "type": "CIMRGBColor",
                  "values": [
                    190,
                    190,
                    170,
                    100
                  ]
                }
              }
            ]
          }
        }
      }
    }
  ],
  "tableDefinitions": [
    {
      "type": "CIMStandaloneTable",
      "name": "Building asset maps",
      "uRI": "CIMPATH=map/asset_maps.json",
      "serviceTableID": 1,
      "displayField": "asset_name",
      "dataConnection": {
        "type": "CIMStandardDataConnection",
        "workspaceFactory": 4,
        "workspaceConnectionString": "DATABASE=objects3d.gpkg",
        "dataset": "Buildings_AssetMaps_3DObjects",
        "datasetType": 1
      }
    },
    {
      "type": "CIMStandaloneTable",
      "name": "Building assets",
      "uRI": "CIMPATH=map/assets.json",
      "serviceTableID": 2,
      "displayField": "format",
      "dataConnection": {
        "type": "CIMStandardDataConnection",
        "workspaceFactory": 4,
        "workspaceConnectionString": "DATABASE=objects3d.gpkg",
        "dataset": "Buildings_Assets_3DObjects",
        "datasetType": 1
      }
    }
  ]
}
