#!/usr/bin/env python3
"""Builds samples/pointcloud.msd: a map of four point-cloud layers over one scene service of
lidar points, one layer per point-cloud renderer kind (stretch on elevation, class breaks on
intensity, true colour, unique values on the classification code).

The renderers' values come from a generated survey of a small hill (a fixed seed, so the
document comes out the same on every run): the stretch runs over the points' elevation range,
the class breaks sit at the quartiles of their intensity, and the unique values are the classes
the survey holds. Usage: samples/make-pointcloud.py"""
import json
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
URL = "https://scenes.example.test/rest/services/Hill/SceneServer/layers/0"

rng = random.Random(87)
points = []
for _ in range(500):
    x, y = rng.uniform(-1, 1), rng.uniform(-1, 1)
    z = 120.0 + 40.0 * math.exp(-(x * x + y * y) * 2.0) + rng.uniform(-0.5, 0.5)
    code = 2 if z < 130 else (5 if rng.random() < 0.7 else 6)  # ground, high vegetation, building
    intensity = int(min(255, max(0, rng.gauss(100 if code == 2 else 170, 30))))
    points.append((round(z, 2), code, intensity))

elevations = sorted(p[0] for p in points)
intensities = sorted(p[2] for p in points)
quartile = lambda q: float(intensities[min(len(intensities) - 1, int(q * len(intensities)))])
classes = sorted({p[1] for p in points})
names = {2: "Ground", 5: "High vegetation", 6: "Building"}
colours = {2: [139, 69, 19, 100], 5: [34, 139, 34, 100], 6: [200, 0, 0, 100]}


def rgb(values):
    return {"type": "CIMRGBColor", "values": values}


def layer(name, renderer):
    return {"type": "CIMPointCloudLayer", "name": name, "uRI": "CIMPATH=hill/%s.json" % name.lower().replace(" ", "_"),
            "visibility": True, "showPopups": name == "Classes",
            "dataConnection": {"type": "CIMSceneDataConnection", "uRI": URL}, "renderer": renderer}


layers = [
    layer("Elevation", {
        "type": "CIMPointCloudStretchRenderer", "pointShape": 1, "fieldTransformType": 0, "field": "ELEVATION",
        "pointSizeAlgorithm": {"type": "CIMPointCloudSplatAlgorithm", "scaleFactor": 1.5, "minSize": 2},
        "colorModulation": {"type": "CIMColorModulationInfo", "field": "INTENSITY",
                            "minValue": float(intensities[0]), "maxValue": float(intensities[-1])},
        "minValue": elevations[0], "maxValue": elevations[-1],
        "colorRamp": {"type": "CIMLinearContinuousColorRamp", "fromColor": rgb([0, 0, 255, 100]),
                      "toColor": rgb([255, 255, 0, 100])}}),
    layer("Intensity", {
        "type": "CIMPointCloudClassBreaksRenderer", "pointShape": 0, "fieldTransformType": 4, "field": "INTENSITY",
        "pointSizeAlgorithm": {"type": "CIMPointCloudFixedSizeAlgorithm", "useRealWorldSymbolSizes": False,
                               "size": 4},
        "colorClassBreaks": [
            {"type": "CIMColorClassBreak", "upperBound": quartile(0.25), "label": "Dim",
             "color": rgb([40, 40, 40, 100])},
            {"type": "CIMColorClassBreak", "upperBound": quartile(0.75), "label": "Middle",
             "description": "Half of the returns", "color": rgb([128, 128, 128, 100])},
            {"type": "CIMColorClassBreak", "upperBound": float(intensities[-1]), "color": rgb([250, 250, 250, 100])}]}),
    layer("True colour", {
        "type": "CIMPointCloudRGBRenderer", "pointShape": 0, "fieldTransformType": 0, "field": "RGB",
        "pointSizeAlgorithm": {"type": "CIMPointCloudFixedSizeAlgorithm", "useRealWorldSymbolSizes": True,
                               "size": 0.25}}),
    layer("Classes", {
        "type": "CIMPointCloudUniqueValueRenderer", "pointShape": 1, "fieldTransformType": 1, "field": "CLASS_CODE",
        "colorUniqueValues": [
            {"type": "CIMColorUniqueValue", "value": str(code), "label": names[code],
             "description": "Points classed %d" % code, "color": rgb(colours[code])} for code in classes]}),
]

document = {
    "type": "CIMMapDocument", "name": "Hill", "version": "3.1.0",
    "documentInfo": {"type": "CIMDocumentInfo", "title": "A lidar survey of a hill", "defaultMapName": "Hill"},
    "mapDefinitions": [{
        "type": "CIMMap", "name": "Hill", "uRI": "CIMPATH=hill/map.json", "mapType": 0,
        "layers": [l["uRI"] for l in layers], "spatialReference": {"wkid": 4326},
        "defaultExtent": {"xmin": -1, "ymin": -1, "xmax": 1, "ymax": 1, "spatialReference": {"wkid": 4326}}}],
    "layerDefinitions": layers,
}
with open(os.path.join(HERE, "pointcloud.msd"), "w") as out:
    json.dump(document, out, indent=2)
    out.write("\n")
