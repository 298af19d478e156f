"""A SOAP client on zeep, built from the WSDL that `ovra-host serve` publishes, calls the
sample service and compares the answers with the REST root and with OGR on the GeoPackage.

Arguments: the ovra-host program, the module and the samples folder. Exit code 77 (skipped)
when zeep is not installed."""
import json
import os
import signal
import subprocess
import sys
import tempfile
import urllib.request

try:
    import zeep
except ImportError:
    print("skipped: python3-zeep is not installed (apt-get install python3-zeep)")
    sys.exit(77)
from osgeo import gdal, ogr

HOST, MODULE, SAMPLES = sys.argv[1:4]
PACKAGE = os.path.join(SAMPLES, "naturalearth.gpkg")
DATASETS = {"Countries": "countries", "Cities": "cities"}
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def ogr_rows(dataset, where=None, point=None, fields=()):
    source = ogr.Open(PACKAGE)
    layer = source.GetLayerByName(dataset)
    if where:
        layer.SetAttributeFilter(where)
    if point:
        layer.SetSpatialFilter(ogr.CreateGeometryFromWkt("POINT (%r %r)" % point))
    rows = {f.GetFID(): tuple(f.GetField(name) for name in fields) for f in layer}
    return rows


def start(folder):
    config = os.path.join(folder, "serve.json")
    output = os.path.join(folder, "output")
    os.makedirs(output)
    with open(config, "w") as out:
        json.dump({"logLevel": 1, "server": {"threads": 2}, "services": [{
            "name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
            "properties": {"FilePath": os.path.join(SAMPLES, "countries.msd"), "OutputDir": output}}]}, out)
    server = subprocess.Popen([HOST, "--module", MODULE, "serve", config, "--port", "0"], stdout=subprocess.PIPE,
                              text=True)
    for line in server.stdout:
        if line.startswith("listening on "):
            return server, line.split()[2].rsplit("/rest/services", 1)[0]
    raise SystemExit("the server did not start")


def main():
    with tempfile.TemporaryDirectory(prefix="ovra-soap-") as folder:
        server, base = start(folder)
        try:
            run(base)
        finally:
            server.send_signal(signal.SIGTERM)
            server.wait(timeout=30)
    if failures:
        print("%d checks failed" % len(failures))
        sys.exit(1)
    print("all checks passed")


def run(base):
    endpoint = base + "/soap/services/Countries/MapServer"
    client = zeep.Client(endpoint + "?wsdl")
    service = client.service
    make = lambda name, **values: client.get_type("ns0:" + name)(**values)

    # The map and the layers as the REST root lists them.
    check(service.GetMapCount() == 1, "GetMapCount")
    name = service.GetDefaultMapName()
    check(service.GetMapName(Index=0) == name, "GetMapName")
    check(service.GetSupportedImageReturnTypes() == "ovraImageReturnURL", "GetSupportedImageReturnTypes")
    service.GetDocumentInfo()
    info = service.GetServerInfo(MapName=name)
    with urllib.request.urlopen(base + "/rest/services/Countries/MapServer?f=json") as answer:
        root = json.load(answer)
    layers = [(layer.ID, layer.Name) for layer in info.MapLayerInfos.MapLayerInfo]
    check(layers == [(layer["id"], layer["name"]) for layer in root["layers"]], "GetServerInfo layers: %s" % layers)
    ids = {layer_name: layer_id for layer_id, layer_name in layers}

    # Export with the default map description: a URL the host serves, an image GDAL reads.
    description = info.DefaultMapDescription
    display = make("ImageDisplay", Width=400, Height=200, DPI=96.0)
    image = service.ExportMapImage(MapDescription=description, ImageDescription=make(
        "ImageDescription", Type=make("ImageType", Format=4, ReturnType=0), Display=display))
    with urllib.request.urlopen(image.URL) as answer:
        gdal.FileFromMemBuffer("/vsimem/soap-export.png", answer.read())
    picture = gdal.Open("/vsimem/soap-export.png")
    check(picture is not None and (picture.RasterXSize, picture.RasterYSize) == (400, 200), "ExportMapImage image")
    picture = None
    gdal.Unlink("/vsimem/soap-export.png")

    # Find and identify answer the rows OGR finds.
    found = service.Find(MapDescription=description, MapImageDisplay=display, SearchString="France",
                         Contains=False, SearchFields="name")
    expected = {(ids[layer], fid) for layer, dataset in DATASETS.items()
                for fid in ogr_rows(dataset, "name = 'France'")}
    check({(row.LayerID, row.FeatureId) for row in found} == expected, "Find rows")
    point = make("Point", X=2.35, Y=46.6, SpatialReference=make("SpatialReference", WKID=4326))
    identified = service.Identify(MapDescription=description, MapImageDisplay=display, SearchShape=point,
                                  Tolerance=2, IdentifyOption="ovraIdentifyAllLayers",
                                  LayerIDs=make("ArrayOfInt", Int=[ids["Countries"]]))
    expected = set(ogr_rows("countries", point=(2.35, 46.6)))
    check({row.FeatureId for row in identified} == expected, "Identify rows %s %s" % ([row.FeatureId for row in identified], expected))

    # Feature queries with a where clause against OGR's count, ids and values.
    where = "continent = 'Europe' AND pop_est > 10000000"
    rows = ogr_rows("countries", where, fields=("name", "iso_a3"))
    layer = ids["Countries"]
    check(service.QueryFeatureCount(MapName=name, LayerID=layer,
                                    QueryFilter=make("QueryFilter", WhereClause=where)) == len(rows),
          "QueryFeatureCount")
    check(set(service.QueryFeatureIDs(MapName=name, LayerID=layer,
                                      QueryFilter=make("QueryFilter", WhereClause=where))) == set(rows),
          "QueryFeatureIDs")
    data = service.QueryFeatureData(MapName=name, LayerID=layer,
                                    QueryFilter=make("QueryFilter", WhereClause=where, SubFields="name,iso_a3"))
    fields = [field.Name for field in data.Fields.Field]
    # The record set numbers its own rows: the values are compared, the ids above.
    values = sorted((dict(zip(fields, record.Value))["name"], dict(zip(fields, record.Value))["iso_a3"])
                    for record in data.Records.Record)
    check(values == sorted(rows.values()), "QueryFeatureData values %s" % values)
    count2 = service.QueryFeatureCount2(MapName=name, LayerDescription=make("LayerDescription", ID=layer),
                                        QueryFilter=make("QueryFilter", WhereClause=where))
    check(count2 == len(rows), "QueryFeatureCount2")

    # Refusals are faults with their texts.
    for call, text in ((lambda: service.GetServerInfo(), "Missing parameter: MapName"),
                       (lambda: service.QueryFeatureCount(MapName=name, LayerID=layer, QueryFilter=make(
                           "QueryFilter", WhereClause="1=1; DROP TABLE countries")), None)):
        try:
            call()
            check(False, "a fault for %s" % text)
        except zeep.exceptions.Fault as fault:
            check(text is None or fault.message == text, "fault text %r" % fault.message)


main()
