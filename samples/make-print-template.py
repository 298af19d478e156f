#!/usr/bin/env python3
"""Writes print-layout-template.json and print-request-europe.json from countries.msd.

The template is an A4 landscape layout (millimetres) whose main frame "WEBMAP_MAP_FRAME" and
an overview frame show a template map holding the sample "Countries" layer, with a legend, a
scale bar in kilometres and the "{Date}" and "{Title}" texts. The request prints Europe at
1:10,000,000 turned by 30 degrees. Output is deterministic: run again after changing
countries.msd or this script.
"""
import json
import os

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "countries.msd"), encoding="utf-8") as f:
    source = json.load(f)
countries = next(l for l in source["layerDefinitions"] if l["uRI"] == "CIMPATH=map/countries.json")

TEMPLATE_MAP = "CIMPATH=map/template.json"


def frame(name, shape):
    return {
        "type": "CIMMapFrame", "name": name, "visible": True, "mapURI": TEMPLATE_MAP,
        "frameShape": dict(zip(("xmin", "ymin", "xmax", "ymax"), shape)),
        "view": {"type": "CIMMapView", "mapURI": TEMPLATE_MAP,
                 "camera": {"type": "CIMViewCamera", "x": 0, "y": 0, "scale": 100000000, "heading": 0}},
    }


def text(name, value):
    return {"type": "CIMGraphicElement", "name": name, "visible": True,
            "graphic": {"type": "CIMTextGraphic", "text": value}}


template = {
    "type": "CIMLayoutDocument",
    "name": "Print template",
    "version": "3.1.0",
    "layout": {
        "type": "CIMLayout", "name": "A4 landscape", "uRI": "CIMPATH=layout/layout.json",
        "page": {"type": "CIMPage", "width": 297, "height": 210, "units": 7},
        "elements": [
            frame("WEBMAP_MAP_FRAME", (10, 30, 287, 190)),
            frame("Overview", (232, 140, 282, 185)),
            {"type": "CIMLegend", "name": "Legend", "visible": True, "autoAdd": True, "autoVisibility": True},
            {"type": "CIMScaleBar", "name": "Scale Bar", "visible": True, "units": 10, "unitLabel": "Kilometers"},
            text("{Title}", "Title"),
            text("{Date}", "Date"),
        ],
    },
    "mapDefinitions": [{
        "type": "CIMMap", "name": "Template", "uRI": TEMPLATE_MAP, "mapType": 0,
        "layers": ["CIMPATH=map/countries.json"],
        "spatialReference": {"wkid": 4326},
    }],
    "layerDefinitions": [countries],
}

request = {
    "operationalLayers": [],
    "mapOptions": {
        "extent": {"xmin": -1200000, "ymin": 4300000, "xmax": 3500000, "ymax": 8300000,
                   "spatialReference": {"wkid": 3857}},
        "scale": 10000000,
        "rotation": 30,
    },
    "layoutOptions": {
        "titleText": "Europe",
        "authorText": "Sample",
        "copyrightText": "Natural Earth",
        "scaleBarOptions": {"metricUnit": "ovraKilometers", "metricLabel": "km"},
        "customTextElements": [{"Title": "Europe"}, {"Date": "29.12.2026"}],
        "elementOverrides": {"Overview": {"visible": False}},
    },
}

for name, document in (("print-layout-template.json", template), ("print-request-europe.json", request)):
    with open(os.path.join(here, name), "w", encoding="utf-8", newline="\n") as f:
        json.dump(document, f, indent=2, ensure_ascii=False)
        f.write("\n")
