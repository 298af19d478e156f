#!/usr/bin/env python3
"""Builds the web maps whose data travel with them, from samples/naturalearth.gpkg.

Writes into samples/webmaps/:
  featurecollections.json  countries coloured by continent, capitals (two with symbols of
                           their own) and a text layer of country names, as feature collections
  cities.csv               some capitals as name, latitude and longitude
  csv-cities.json          a CSV layer over cities.csv; its "url" names the host "CSVHOST",
                           which a test replaces by the loopback site serving the file
  image-layer.json         an image layer: a 64 x 32 picture of samples/relief.tif, base64
The geometries are read with ogr2ogr (simplified, two decimals), so a run gives the same files.
Usage: samples/make-featurecollections.py
"""
import base64
import json
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GPKG = os.path.join(HERE, "naturalearth.gpkg")
OUT = os.path.join(HERE, "webmaps")
WGS84 = {"wkid": 4326}

CONTINENT_COLOURS = [
    ("Africa", [230, 120, 20, 255]), ("Antarctica", [235, 235, 235, 255]), ("Asia", [200, 60, 60, 255]),
    ("Europe", [30, 90, 200, 255]), ("North America", [60, 160, 60, 255]), ("Oceania", [150, 80, 180, 255]),
    ("Seven seas (open ocean)", [120, 200, 220, 255]), ("South America", [220, 200, 40, 255])]
CAPITALS = ["Paris", "Lima", "Nairobi", "Tokyo", "Canberra", "Ottawa", "Berlin", "Brasilia"]
OWN_SYMBOLS = {"Paris": [240, 0, 200, 255], "Lima": [0, 200, 240, 255]}


def features(layer, fields, where=None):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "out.geojson")
        command = ["ogr2ogr", "-f", "GeoJSON", path, GPKG, layer, "-select", ",".join(fields),
                   "-lco", "COORDINATE_PRECISION=2", "-lco", "RFC7946=NO"]
        if layer == "countries":
            command += ["-simplify", "0.5"]
        if where:
            command += ["-where", where]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        with open(path, encoding="utf-8") as f:
            return json.load(f)["features"]


def rings(geometry):
    polygons = geometry["coordinates"] if geometry["type"] == "MultiPolygon" else [geometry["coordinates"]]
    return [ring for polygon in polygons for ring in polygon]


def marker(colour, size=8):
    return {"type": "ovraSMS", "style": "ovraSMSCircle", "size": size, "color": colour,
            "outline": {"type": "ovraSLS", "style": "ovraSLSSolid", "color": [0, 0, 0, 255], "width": 1}}


def countries_layer():
    found = features("countries", ["name", "continent"])
    out = []
    for i, f in enumerate(sorted(found, key=lambda f: f["properties"]["name"]), start=1):
        out.append({"geometry": {"rings": rings(f["geometry"])},
                    "attributes": {"OBJECTID": i, "name": f["properties"]["name"],
                                   "continent": f["properties"]["continent"]}})
    return {"layerDefinition": {
        "name": "Countries", "geometryType": "ovraGeometryPolygon",
        "fields": [{"name": "OBJECTID", "type": "ovraFieldTypeOID"},
                   {"name": "name", "type": "ovraFieldTypeString", "length": 80},
                   {"name": "continent", "type": "ovraFieldTypeString", "length": 80}],
        "drawingInfo": {"renderer": {"type": "uniqueValue", "field1": "continent", "uniqueValueInfos": [
            {"value": name, "label": name, "symbol": {"type": "ovraSFS", "style": "ovraSFSSolid", "color": colour,
                                                      "outline": {"type": "ovraSLS", "style": "ovraSLSSolid",
                                                                  "color": [90, 90, 90, 255], "width": 0.4}}}
            for name, colour in CONTINENT_COLOURS]}}},
        "featureSet": {"geometryType": "ovraGeometryPolygon", "spatialReference": WGS84, "features": out}}


def capitals():
    where = "name IN (%s)" % ",".join("'%s'" % n for n in CAPITALS)
    found = {f["properties"]["name"]: f["geometry"]["coordinates"] for f in features("cities", ["name"], where)}
    return [(name, found[name]) for name in CAPITALS if name in found]


def capitals_layer(cities):
    out = []
    for i, (name, (x, y)) in enumerate(cities, start=1):
        feature = {"geometry": {"x": x, "y": y}, "attributes": {"OBJECTID": i, "name": name}}
        if name in OWN_SYMBOLS:
            feature["symbol"] = marker(OWN_SYMBOLS[name], 12)
        out.append(feature)
    return {"layerDefinition": {
        "name": "Capitals", "geometryType": "ovraGeometryPoint",
        "fields": [{"name": "OBJECTID", "type": "ovraFieldTypeOID"},
                   {"name": "name", "type": "ovraFieldTypeString", "length": 80}],
        "drawingInfo": {"renderer": {"type": "simple", "symbol": marker([0, 0, 0, 255])}}},
        "featureSet": {"geometryType": "ovraGeometryPoint", "spatialReference": WGS84, "features": out}}


def names_layer(cities):
    text = {"type": "ovraTS", "color": [20, 20, 20, 255], "horizontalAlignment": "center",
            "verticalAlignment": "bottom", "font": {"family": "DejaVu Sans", "size": 9}}
    out = []
    for i, (name, (x, y)) in enumerate(cities, start=1):
        out.append({"geometry": {"x": x, "y": y}, "attributes": {"OBJECTID": i},
                    "symbol": dict(text, text=name)})
    return {"layerDefinition": {
        "name": "Names", "geometryType": "ovraGeometryPoint",
        "fields": [{"name": "OBJECTID", "type": "ovraFieldTypeOID"}]},
        "featureSet": {"geometryType": "ovraGeometryPoint", "spatialReference": WGS84, "features": out}}


def write(name, value):
    with open(os.path.join(OUT, name), "w", encoding="utf-8", newline="\n") as f:
        json.dump(value, f, indent=1, ensure_ascii=False)
        f.write("\n")


def image_data():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "relief.png")
        subprocess.run(["gdal_translate", "-q", "-of", "PNG", "-outsize", "64", "32", "-ot", "Byte", "-scale",
                        "-co", "WORLDFILE=NO", os.path.join(HERE, "relief.tif"), path], check=True)
        with open(path, "rb") as f:
            return base64.b64encode(f.read()).decode("ascii")


def main():
    os.makedirs(OUT, exist_ok=True)
    cities = capitals()
    web_map = {"version": "2.31", "authoringApp": "make-featurecollections.py", "spatialReference": WGS84,
               "operationalLayers": [
                   {"id": "countries", "title": "Countries by continent",
                    "featureCollection": {"layers": [countries_layer()]}},
                   {"id": "capitals", "title": "Capitals", "featureCollection": {"layers": [capitals_layer(cities)]}},
                   {"id": "names", "title": "Names", "featureCollection": {"layers": [names_layer(cities)]}}]}
    write("featurecollections.json", web_map)
    with open(os.path.join(OUT, "cities.csv"), "w", encoding="utf-8", newline="\n") as f:
        f.write("name,latitude,longitude\n")
        for name, (x, y) in cities:
            f.write("%s,%s,%s\n" % (name, y, x))
    write("csv-cities.json", {"version": "2.31", "spatialReference": WGS84, "operationalLayers": [
        {"id": "cities", "title": "Cities", "layerType": "CSV", "type": "CSV", "url": "http://CSVHOST/cities.csv",
         "locationInfo": {"locationType": "coordinates", "latitudeFieldName": "latitude",
                          "longitudeFieldName": "longitude"},
         "layerDefinition": {"drawingInfo": {"renderer": {"type": "simple", "symbol": marker([220, 0, 0, 255], 10)}}}}]})
    write("image-layer.json", {"version": "2.31", "spatialReference": WGS84, "operationalLayers": [
        {"id": "relief", "title": "Relief", "type": "image", "imageData": image_data(),
         "extent": {"xmin": -180, "ymin": -90, "xmax": 180, "ymax": 90, "spatialReference": WGS84}}]})


if __name__ == "__main__":
    main()
