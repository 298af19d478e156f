{
  "type": "CIMMapDocument",
  "name": "Oceania",
  "version": "3.1.0",
  "documentInfo": {
    "type": "CIMDocumentInfo",
    "title": "Oceania in two versions",
    "defaultMapName": "Oceania"
  },
  "mapDefinitions": [
    {
      "type": "CIMMap",
      "name": "Oceania",
      "uRI": "CIMPATH=map/map.json",
      "mapType": 0,
      "layers": [
        "CIMPATH=map/cities.json",
        "CIMPATH=map/countries.json"
      ],
      "spatialReference": {
        "wkid": 4326
      },
      "defaultExtent": {
        "xmin": 110,
        "ymin": -50,
        "xmax": 180,
        "ymax": 0,
        "spatialReference": {
          "wkid": 4326
        }
      },
      "backgroundColor": {
        "type": "CIMRGBColor",
        "values": [
          253,
          253,
          253,
          100
        ]
      },
      "generalPlacementProperties": {
        "type": "CIMCorvaneGeneralPlacementProperties",
        "placementQuality": 1
      }
    }
  ],
  "layerDefinitions": [
    {
      "type": "CIMFeatureLayer",
      "name": "Cities",
      "uRI": "CIMPATH=map/cities.json",
      "visibility": true,
      "serviceLayerID": 1,
      "dataPath": "versions.gpkg",
      "dataItemID": 2,
      "minScale": 100000000,
      "featureTable": {
        "type": "CIMFeatureTable",
        "displayField": "name",
        "dataConnection": {
          "type": "CIMStandardDataConnection",
          "workspaceFactory": 4,
          "workspaceConnectionString": "DATABASE=versions.gpkg",
          "dataset": "cities",
          "datasetType": 0
        }
      },
      "renderer": {
        "type": "CIMSimpleRenderer",
        "label": "City",
        "symbol": {
          "type": "CIMSymbolReference",
          "symbol": {
            "type": "CIMPointSymbol",
            "angle": 0,
            "symbolLayers": [
              {
                "type": "CIMVectorMarker",
                "enable": true,
                "size": 6,
                "anchorPointUnits": 0,
                "frame": {
                  "xmin": -5,
                  "ymin": -5,
                  "xmax": 5,
                  "ymax": 5
                },
                "markerGraphics": [
                  {
                    "type": "CIMMarkerGraphic",
                    "geometry": {
                      "curveRings": [
                        [
                          [
                            0,
                            5
                          ],
                          {
                            "a": [
                              [
                                0,
                                5
                              ],
                              [
                                0,
                                0
                              ],
                              0,
                              1
                            ]
                          }
                        ]
                      ]
                    },
                    "symbol": {
                      "type": "CIMPolygonSymbol",
                      "symbolLayers": [
                        {
                          "type": "CIMSolidStroke",
                          "enable": true,
                          "width": 0.7,
                          "color": {
                            "type": "CIMRGBColor",
                            "values": [
                              255,
                              255,
                              255,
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
                              168,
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
            ]
          }
        }
      },
      "labelVisibility": true,
      "labelClasses": [
        {
          "type": "CIMLabelClass",
          "name": "City names",
          "expression": "[name]",
          "expressionEngine": 0,
          "visibility": true,
          "priority": 1,
          "textSymbol": {
            "type": "CIMSymbolReference",
            "symbol": {
              "type": "CIMTextSymbol",
              "fontFamilyName": "DejaVu Sans",
              "fontStyleName": "Regular",
              "height": 8,
              "horizontalAlignment": 1,
              "verticalAlignment": 2,
              "symbol": {
                "type": "CIMPolygonSymbol",
                "symbolLayers": [
                  {
                    "type": "CIMSolidFill",
                    "enable": true,
                    "color": {
                      "type": "CIMRGBColor",
                      "values": [
                        0,
                        0,
                        0,
                        100
                      ]
                    }
                  }
                ]
              }
            }
          },
          "standardLabelPlacementProperties": {
            "type": "CIMStandardLabelPlacementProperties",
            "featureType": 0,
            "pointPlacementMethod": 0,
            "pointPriorities": {
              "type": "CIMStandardPointPlacementPriorities",
              "aboveLeft": 2,
              "aboveCenter": 2,
              "aboveRight": 1,
              "centerLeft": 3,
              "centerRight": 2,
              "belowLeft": 3,
              "belowCenter": 3,
              "belowRight": 2
            },
            "rotationType": 0,
            "labelCountOption": 0,
            "featureWeight": 0,
            "labelWeight": 3
          },
          "corvaneLabelPlacementProperties": {
            "type": "CIMCorvaneLabelPlacementProperties",
            "featureType": 0,
            "pointPlacementMethod": 0,
            "pointPriorities": {
              "type": "CIMCorvanePointPlacementPriorities",
              "aboveLeft": 2,
              "aboveCenter": 2,
              "aboveRight": 1,
              "centerLeft": 3,
              "centerRight": 2,
              "belowLeft": 3,
              "belowCenter": 3,
              "belowRight": 2
            },
            "offsetDistance": 1,
            "offsetDistanceUnit": 3,
            "featureWeight": 1000
          }
        }
      ]
    },
    {
      "type": "CIMFeatureLayer",
      "name": "Countries",
      "uRI": "CIMPATH=map/countries.json",
      "visibility": true,
      "serviceLayerID": 0,
      "dataPath": "versions.gpkg",
      "dataItemID": 1,
      "featureTable": {
        "type": "CIMFeatureTable",
        "displayField": "name",
        "dataConnection": {
          "type": "CIMStandardDataConnection",
          "workspaceFactory": 4,
          "workspaceConnectionString": "DATABASE=versions.gpkg",
          "dataset": "countries",
          "datasetType": 0
        },
        "fieldDescriptions": [
          {
            "type": "CIMFieldDescription",
            "fieldName": "name",
            "alias": "Name",
            "visible": true
          },
          {
            "type": "CIMFieldDescription",
            "fieldName": "continent",
            "alias": "Continent",
            "visible": true
          },
          {
            "type": "CIMFieldDescription",
            "fieldName": "pop_est",
            "alias": "Population",
            "visible": true,
            "numberFormat": {
              "type": "CIMNumericFormat",
              "roundingOption": 0,
              "roundingValue": 0,
              "useSeparator": true
            }
          }
        ]
      },
      "renderer": {
        "type": "CIMUniqueValueRenderer",
        "fields": [
          "continent"
        ],
        "defaultLabel": "Other",
        "useDefaultSymbol": true,
        "defaultSymbol": {
          "type": "CIMSymbolReference",
          "symbol": {
            "type": "CIMPolygonSymbol",
            "symbolLayers": [
              {
                "type": "CIMSolidStroke",
                "enable": true,
                "width": 0.4,
                "capStyle": 1,
                "joinStyle": 1,
                "color": {
                  "type": "CIMRGBColor",
                  "values": [
                    110,
                    110,
                    110,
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
                    200,
                    200,
                    200,
                    100
                  ]
                }
              }
            ]
          }
        },
        "groups": [
          {
            "type": "CIMUniqueValueGroup",
            "heading": "Continent",
            "classes": [
              {
                "type": "CIMUniqueValueClass",
                "label": "Africa",
                "visible": true,
                "symbol": {
                  "type": "CIMSymbolReference",
                  "symbol": {
                    "type": "CIMPolygonSymbol",
                    "symbolLayers": [
                      {
                        "type": "CIMSolidStroke",
                        "enable": true,
                        "width": 0.4,
                        "capStyle": 1,
                        "joinStyle": 1,
                        "color": {
                          "type": "CIMRGBColor",
                          "values": [
                            110,
                            110,
                            110,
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
                            230,
                            152,
                            0,
                            100
                          ]
                        }
                      }
                    ]
                  }
                },
                "values": [
                  {
                    "type": "CIMUniqueValue",
                    "fieldValues": [
                      "Africa"
                    ]
                  }
                ]
              },
              {
                "type": "CIMUniqueValueClass",
                "label": "Asia",
                "visible": true,
                "symbol": {
                  "type": "CIMSymbolReference",
                  "symbol": {
                    "type": "CIMPolygonSymbol",
                    "symbolLayers": [
                      {
                        "type": "CIMSolidStroke",
                        "enable": true,
                        "width": 0.4,
                        "capStyle": 1,
                        "joinStyle": 1,
                        "color": {
                          "type": "CIMRGBColor",
                          "values": [
                            110,
                            110,
                            110,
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
                            255,
                            211,
                            127,
                            100
                          ]
                        }
                      }
                    ]
                  }
                },
                "values": [
                  {
                    "type": "CIMUniqueValue",
                    "fieldValues": [
                      "Asia"
                    ]
                  }
                ]
              },
              {
                "type": "CIMUniqueValueClass",
                "label": "Europe",
                "visible": true,
                "symbol": {
                  "type": "CIMSymbolReference",
                  "symbol": {
                    "type": "CIMPolygonSymbol",
                    "symbolLayers": [
                      {
                        "type": "CIMSolidStroke",
                        "enable": true,
                        "width": 0.4,
                        "capStyle": 1,
                        "joinStyle": 1,
                        "color": {
                          "type": "CIMRGBColor",
                          "values": [
                            110,
                            110,
                            110,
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
                            115,
                            178,
                            255,
                            100
                          ]
                        }
                      }
                    ]
                  }
                },
                "values": [
                  {
                    "type": "CIMUniqueValue",
                    "fieldValues": [
                      "Europe"
                    ]
                  }
                ]
              },
              {
                "type": "CIMUniqueValueClass",
                "label": "North America",
                "visible": true,
                "symbol": {
                  "type": "CIMSymbolReference",
                  "symbol": {
                    "type": "CIMPolygonSymbol",
                    "symbolLayers": [
                      {
                        "type": "CIMSolidStroke",
                        "enable": true,
                        "width": 0.4,
                        "capStyle": 1,
                        "joinStyle": 1,
                        "color": {
                          "type": "CIMRGBColor",
                          "values": [
                            110,
                            110,
                            110,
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
                            163,
                            255,
                            115,
                            100
                          ]
                        }
                      }
                    ]
                  }
                },
                "values": [
                  {
                    "type": "CIMUniqueValue",
                    "fieldValues": [
                      "North America"
                    ]
                  }
                ]
              },
              {
                "type": "CIMUniqueValueClass",
                "label": "Oceania",
                "visible": true,
                "symbol": {
                  "type": "CIMSymbolReference",
                  "symbol": {
                    "type": "CIMPolygonSymbol",
                    "symbolLayers": [
                      {
                        "type": "CIMSolidStroke",
                        "enable": true,
                        "width": 0.4,
                        "capStyle": 1,
                        "joinStyle": 1,
                        "color": {
                          "type": "CIMRGBColor",
                          "values": [
                            110,
                            110,
                            110,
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
                            255,
                            190,
                            232,
                            100
                          ]
                        }
                      }
                    ]
                  }
                },
                "values": [
                  {
                    "type": "CIMUniqueValue",
                    "fieldValues": [
                      "Oceania"
                    ]
                  }
                ]
              },
              {
                "type": "CIMUniqueValueClass",
                "label": "South America",
                "visible": true,
                "symbol": {
                  "type": "CIMSymbolReference",
                  "symbol": {
                    "type": "CIMPolygonSymbol",
                    "symbolLayers": [
                      {
                        "type": "CIMSolidStroke",
                        "enable": true,
                        "width": 0.4,
                        "capStyle": 1,
                        "joinStyle": 1,
                        "color": {
                          "type": "CIMRGBColor",
                          "values": [
                            110,
                            110,
                            110,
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
                            215,
                            176,
                            158,
                            100
                          ]
                        }
                      }
                    ]
                  }
                },
                "values": [
                  {
                    "type": "CIMUniqueValue",
                    "fieldValues": [
                      "South America"
                    ]
                  }
                ]
              }
            ]
          }
        ]
      },
      "labelVisibility": true,
      "labelClasses": [
        {
          "type": "CIMLabelClass",
          "name": "Country names",
          "expression": "$feature.name",
          "expressionEngine": 3,
          "visibility": true,
          "priority": 2,
          "textSymbol": {
            "type": "CIMSymbolReference",
            "symbol": {
              "type": "CIMTextSymbol",
              "fontFamilyName": "DejaVu Sans",
              "fontStyleName": "Regular",
              "height": 9,
              "horizontalAlignment": 1,
              "verticalAlignment": 2,
              "symbol": {
                "type": "CIMPolygonSymbol",
                "symbolLayers": [
                  {
                    "type": "CIMSolidFill",
                    "enable": true,
                    "color": {
                      "type": "CIMRGBColor",
                      "values": [
                        0,
                        0,
                        0,
                        100
                      ]
                    }
                  }
                ]
              }
            }
          },
          "corvaneLabelPlacementProperties": {
            "type": "CIMCorvaneLabelPlacementProperties",
            "featureType": 2,
            "labelLargestPart": true,
            "allowOverrun": true,
            "neverRemoveLabel": false,
            "featureWeight": 0,
            "boundaryWeight": 200,
            "removeDuplicates": true,
            "removeDuplicatesDistance": 50,
            "removeDuplicatesDistanceUnit": 3
          },
          "standardLabelPlacementProperties": {
            "type": "CIMStandardLabelPlacementProperties",
            "featureType": 2,
            "labelsInsidePolygon": true,
            "labelCountOption": 1,
            "featureWeight": 0,
            "labelWeight": 3
          }
        }
      ]
    }
  ]
}
