#!/usr/bin/python3
"""Builds the sample style files (the style gallery's JSON format, see platform/Mervel/README.md):

- countries-style.json: the 2D symbols of countries.msd, one item per renderer symbol;
- trees-style.json: two tree markers whose tags name their files in a tree web style;
- roads-dictionary-style.json and roads-dictionary-rules.json: a dictionary style and its rules.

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


def line(width, rgb):
    return {"type": "CIMLineSymbol", "symbolLayers": [
        {"type": "CIMSolidStroke", "enable": True, "width": width,
         "color": {"type": "CIMRGBColor", "values": rgb + [100]}}]}


def roads_style():
    """A dictionary style: its rules pick a symbol key from a feature's "class" attribute."""
    return {"items": [
        item("motorway", "motorway", line(3, [200, 60, 40]), "Roads", "Road;Motorway"),
        item("primary", "primary", line(2, [230, 150, 40]), "Roads", "Road;Primary"),
        item("track", "track", line(1, [120, 100, 70]), "Roads", "Road;Track"),
        item("junction", "junction", tree(8, [60, 60, 60]), "Roads", "Road;Junction"),
        item("label", "label", {"type": "CIMTextSymbol", "fontFamilyName": "DejaVu Sans", "height": 10,
                                "symbol": {"type": "CIMPolygonSymbol", "symbolLayers": [
                                    {"type": "CIMSolidFill", "enable": True,
                                     "color": {"type": "CIMRGBColor", "values": [40, 40, 40, 100]}}]}},
             "Roads", "Road;Label"),
    ]}


def roads_rules():
    return {"type": "dictionaryRules", "configuration": [{"name": "class", "type": "field"}],
            "script": "return $feature.class;", "symbolKeys": ["motorway", "primary", "track", "junction", "label"]}


for name, style in (("countries-style.json", countries_style()), ("trees-style.json", trees_style()),
                    ("roads-dictionary-style.json", roads_style()), ("roads-dictionary-rules.json", roads_rules())):
    with open(os.path.join(here, name), "w", encoding="utf-8") as f:
        json.dump(style, f, indent=1, ensure_ascii=False)
        f.write("\n")

def write_portal_item(item_id, item_json, style):
    """A style item of the portal folder: its style names each symbol by the address of a
    resource of the item (resources/styles/<name>.json holds the symbol's CIM JSON)."""
    folder = os.path.join(here, "portal", item_id)
    os.makedirs(os.path.join(folder, "resources", "styles"), exist_ok=True)
    style = json.loads(json.dumps(style))
    for entry in style["items"]:
        resource = "".join(c if c.isalnum() else "-" for c in entry["name"].lower()) + ".json"
        with open(os.path.join(folder, "resources", "styles", resource), "w", encoding="utf-8") as f:
            json.dump(entry["symbol"], f, indent=1, ensure_ascii=False)
            f.write("\n")
        entry["symbol"] = "https://portal.example/items/%s/resources/styles/%s" % (item_id, resource)
    for name, content in (("item.json", item_json), ("style.json", style)):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            json.dump(content, f, indent=1, ensure_ascii=False)
            f.write("\n")


# A portal folder for the symbol service: one web style item holding the countries style.
write_portal_item("countries-web-style", {"id": "countries-web-style", "type": "Style", "title": "Countries",
                                          "typeKeywords": ["Style", "Web Style", "Web2D"], "modified": 1767225600000},
                  countries_style())

# A dictionary style item of the portal: the roads style with a dictionary whose rules pick
# the symbol by the "class" attribute (Invalid_P for a class without a rule's symbol).
roads_dictionary = roads_style()
roads_dictionary["items"].append(item("Invalid_P", "Invalid_P", tree(8, [255, 0, 255]), "Roads", "Invalid"))
roads_dictionary["dictionary"] = {
    "name": "roads", "attributes": ["class"], "textFields": [], "configuration": {"text": "OFF"},
    "rules": [{"when": {"class": key}, "keys": [key]} for key in ("motorway", "primary", "track", "junction")] +
             [{"when": {"class": "ferry"}, "keys": ["ferry"]}]}
write_portal_item("roads-dictionary", {"id": "roads-dictionary", "type": "Style", "title": "Roads",
                                       "typeKeywords": ["Style", "Dictionary"], "modified": 1767225600000},
                  roads_dictionary)

# A 3D style: two glTF markers whose models are small .glb files written here (a four-sided
# pyramid, one mesh, positions and indices in the binary chunk).
import struct


def pyramid_glb(height):
    positions = [(-0.5, 0, -0.5), (0.5, 0, -0.5), (0.5, 0, 0.5), (-0.5, 0, 0.5), (0, height, 0)]
    indices = [0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4, 0, 2, 1, 0, 3, 2]
    vertex_bytes = b"".join(struct.pack("<3f", *p) for p in positions)
    index_bytes = struct.pack("<%dH" % len(indices), *indices)
    index_bytes += b"\0" * (-len(index_bytes) % 4)
    binary = vertex_bytes + index_bytes
    gltf = {
        "asset": {"version": "2.0", "generator": "make-styles.py"}, "scene": 0, "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0}]}],
        "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.5, 0.2, 1.0]}}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": len(positions), "type": "VEC3",
             "min": [-0.5, 0, -0.5], "max": [0.5, height, 0.5]},
            {"bufferView": 1, "componentType": 5123, "count": len(indices), "type": "SCALAR"}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": len(vertex_bytes), "target": 34962},
                        {"buffer": 0, "byteOffset": len(vertex_bytes), "byteLength": 2 * len(indices),
                         "target": 34963}],
        "buffers": [{"byteLength": len(binary)}]}
    text = json.dumps(gltf, separators=(",", ":")).encode("utf-8")
    text += b" " * (-len(text) % 4)
    body = struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(binary), b"BIN\0") + binary
    return struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body


def model_marker(uri, size, anchor=None):
    layer = {"type": "CIMGLTFMarker3D", "enable": True, "size": size, "width": size / 2, "depth": size / 2,
             "uRI": uri}
    if anchor:
        layer["anchorPoint"] = {"x": anchor[0], "y": anchor[1], "z": anchor[2]}
        layer["anchorPointUnits"] = 0
    return {"type": "CIMPointSymbol", "symbolLayers": [layer]}


os.makedirs(os.path.join(here, "models"), exist_ok=True)
for name, height in (("pine.glb", 2.0), ("spruce.glb", 3.0)):
    with open(os.path.join(here, "models", name), "wb") as f:
        f.write(pyramid_glb(height))
models_style = {"items": [
    item("Pine", "Pine", model_marker("models/pine.glb", 10), "Trees", "Tree;Pine"),
    item("Spruce", "Spruce", model_marker("models/spruce.glb", 15, (0.1, 0.2, 0.5)), "Trees", "Tree;Spruce")]}
with open(os.path.join(here, "models-style.json"), "w", encoding="utf-8") as f:
    json.dump(models_style, f, indent=1, ensure_ascii=False)
    f.write("\n")
