{
  "type": "CIMMapDocument",
  "name": "Hill",
  "version": "3.1.0",
  "documentInfo": {
    "type": "CIMDocumentInfo",
    "title": "A lidar survey of a hill",
    "defaultMapName": "Hill"
  },
  "mapDefinitions": [
    {
      "type": "CIMMap",
      "name": "Hill",
      "uRI": "CIMPATH=hill/map.json",
      "mapType": 0,
      "layers": [
        "CIMPATH=hill/elevation.json",
        "CIMPATH=hill/intensity.json",
        "CIMPATH=hill/true_colour.json",
        "CIMPATH=hill/classes.json"
      ],
      "spatialReference": {
        "wkid": 4326
      },
      "defaultExtent": {
        "xmin": -1,
        "ymin": -1,
        "xmax": 1,
        "ymax": 1,
        "spatialReference": {
          "wkid": 4326
        }
      }
    }
  ],
  "layerDefinitions": [
    {
      "type": "CIMPointCloudLayer",
      "name": "Elevation",
      "uRI": "CIMPATH=hill/elevation.json",
      "visibility": true,
      "showPopups": false,
      "dataConnection": {
        "type": "CIMSceneDataConnection",
        "uRI": "https://scenes.example.test/rest/services/Hill/SceneServer/layers/0"
      },
      "renderer": {
        "type": "CIMPointCloudStretchRenderer",
        "pointShape": 1,
        "fieldTransformType": 0,
        "field": "ELEVATION",
        "pointSizeAlgorithm": {
          "type": "CIMPointCloudSplatAlgorithm",
          "scaleFactor": 1.5,
          "minSize": 2
        },
        "colorModulation": {
          "type": "CIMColorModulationInfo",
          "field": "INTENSITY",
          "minValue": 2.0,
          "maxValue": 240.0
        },
        "minValue": 120.63,
        "maxValue": 159.86,
        "colorRamp": {
          "type": "CIMLinearContinuousColorRamp",
          "fromColor": {
            "type": "CIMRGBColor",
            "values": [
              0,
              0,
              255,
              100
            ]
          },
          "toColor": {
            "type": "CIMRGBColor",
            "values": [
              255,
              255,
              0,
              100
            ]
          }
        }
      }
    },
    {
      "type": "CIMPointCloudLayer",
      "name": "Intensity",
      "uRI": "CIMPATH=hill/intensity.json",
      "visibility": true,
      "showPopups": false,
      "dataConnection": {
        "type": "CIMSceneDataConnection",
        "uRI": "https://scenes.example.test/rest/services/Hill/SceneServer/layers/0"
      },
      "renderer": {
        "type": "CIMPointCloudClassBreaksRenderer",
        "pointShape": 0,
        "fieldTransformType": 4,
        "field": "INTENSITY",
        "pointSizeAlgorithm": {
          "type": "CIMPointCloudFixedSizeAlgorithm",
          "useRealWorldSymbolSizes": false,
          "size": 4
        },
        "colorClassBreaks": [
          {
            "type": "CIMColorClassBreak",
            "upperBound": 99.0,
            "label": "Dim",
            "color": {
              "type": "CIMRGBColor",
              "values": [
                40,
                40,
                40,
                100
              ]
            }
          },
          {
            "type": "CIMColorClassBreak",
            "upperBound": 178.0,
            "label": "Middle",
            "description": "Half of the returns",
            "color": {
              "type": "CIMRGBColor",
              "values": [
                128,
                128,
                128,
                100
              ]
            }
          },
          {
            "type": "CIMColorClassBreak",
            "upperBound": 240.0,
            "color": {
              "type": "CIMRGBColor",
              "values": [
                250,
                250,
                250,
                100
              ]
            }
          }
        ]
      }
    },
    {
      "type": "CIMPointCloudLayer",
      "name": "True colour",
      "uRI": "CIMPATH=hill/true_colour.json",
      "visibility": true,
      "showPopups": false,
      "dataConnection": {
        "type": "CIMSceneDataConnection",
        "uRI": "https://scenes.example.test/rest/services/Hill/SceneServer/layers/0"
      },
      "renderer": {
        "type": "CIMPointCloudRGBRenderer",
        "pointShape": 0,
        "fieldTransformType": 0,
        "field": "RGB",
        "pointSizeAlgorithm": {
          "type": "CIMPointCloudFixedSizeAlgorithm",
          "useRealWorldSymbolSizes": true,
          "size": 0.25
        }
      }
    },
    {
      "type": "CIMPointCloudLayer",
      "name": "Classes",
      "uRI": "CIMPATH=hill/classes.json",
      "visibility": true,
      "showPopups": true,
      "dataConnection": {
        "type": "CIMSceneDataConnection",
        "uRI": "https://scenes.example.test/rest/services/Hill/SceneServer/layers/0"
      },
      "renderer": {
        "type": "CIMPointCloudUniqueValueRenderer",
        "pointShape": 1,
        "fieldTransformType": 1,
        "field": "CLASS_CODE",
        "colorUniqueValues": [
          {
            "type": "CIMColorUniqueValue",
            "value": "2",
            "label": "Ground",
            "description": "Points classed 2",
            "color": {
              "type": "CIMRGBColor",
              "values": [
                139,
                69,
                19,
                100
              ]
            }
          },
          {
            "type": "CIMColorUniqueValue",
            "value": "5",
            "label": "High vegetation",
            "description": "Points classed 5",
            "color": {
              "type": "CIMRGBColor",
              "values": [
                34,
                139,
                34,
                100
              ]
            }
          },
          {
            "type": "CIMColorUniqueValue",
            "value": "6",
            "label": "Building",
            "description": "Points classed 6",
            "color": {
              "type": "CIMRGBColor",
              "values": [
                200,
                0,
                0,
                100
              ]
            }
          }
        ]
      }
    }
  ]
}
