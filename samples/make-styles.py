#!/usr/bin/python3
"""Builds the sample style files (the style gallery's JSON format, see platform/Mervel/README.md):

- countries-style.json: the 2D symbols of countries.msd, one item per renderer symbol;
- trees-style.json: two tree markers whose tags name their files in a tree web style.

Usage: samples/make-styles.py  (run it again after changing countries.msd or this script)
"""
import json
import math
import os

here = os.path.dirname(os.path.abspath(__file__))
classes = {"CIMPointSymbol": "Point Symbols", "CIMLineSymbol": "Line Symbols",
           "CIMPolygonSymbol": "Polygon Symbols", "CIMTextSymbol": "Text Symbols"}


def item(key, name, symbol, category, tags):
    return {"key": key, "name": name, "class": classes[symbol["type"]], "category": category,
            "tags": tags, "symbol": symbol}


def countries_style():
    with open(os.path.join(here, "countries.msd"), encoding="utf-8") as f:
        document = json.load(f)
    items = []
    for layer in document["layerDefinitions"]:
        renderer = layer["renderer"]
        found = []
        if "symbol" in renderer:
            found.append((layer["name"], renderer["symbol"]["symbol"]))
        for group in renderer.get("groups", []):
            for cls in group["classes"]:
                found.append((cls["label"], cls["symbol"]["symbol"]))
        if "defaultSymbol" in renderer:
            found.append(("Other " + layer["name"], renderer["defaultSymbol"]["symbol"]))
        for name, symbol in found:
            if symbol["type"] == "CIMTextSymbol":
                continue
            key = layer["name"] + " " + name if name != layer["name"] else name
            items.append(item(key, name, symbol, layer["name"], layer["name"] + ";" + name))
    return {"items": items}


def tree(size, rgb):
    fill = {"type": "CIMPolygonSymbol", "symbolLayers": [
        {"type": "CIMSolidFill", "enable": True, "color": {"type": "CIMRGBColor", "values": rgb + [100]}}]}
    # A twelve-sided crown.
    ring = [[round(5 * math.sin(math.pi * i / 6), 4), round(5 * math.cos(math.pi * i / 6), 4)] for i in range(12)]
    circle = {"rings": [ring + [ring[0]]]}
    return {"type": "CIMPointSymbol", "symbolLayers": [{
        "type": "CIMVectorMarker", "enable": True, "size": size,
        "frame": {"xmin": -5, "ymin": -5, "xmax": 5, "ymax": 5},
        "markerGraphics": [{"type": "CIMMarkerGraphic", "geometry": circle, "symbol": fill}]}]}


def trees_style():
    return {"items": [
        item("Oak", "Oak", tree(18, [40, 120, 40]), "Trees", "Tree;Oak Tree;Deciduous"),
        item("Fir", "Fir", tree(24, [20, 80, 50]), "Trees", "Tree;Silver Fir;Conifer;;Evergreen"),
    ]}


for name, style in (("countries-style.json", countries_style()), ("trees-style.json", trees_style())):
    with open(os.path.join(here, name), "w", encoding="utf-8") as f:
        json.dump(style, f, indent=1, ensure_ascii=False)
        f.write("\n")
