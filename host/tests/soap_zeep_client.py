"""A SOAP client on zeep, built from the WSDL that `ovra-host serve` publishes, calls the
sample service and compares the answers with the REST root and with OGR on the GeoPackage;
every envelope sent and received is then validated with xmllint against the WSDL's schema.

Arguments: the ovra-host program, the module and the samples folder. Exit code 77 (skipped)
when zeep or xmllint is not installed."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.error
import urllib.parse
import urllib.request

try:
    import zeep
except ImportError:
    print("skipped: python3-zeep is not installed (apt-get install python3-zeep)")
    sys.exit(77)
if not shutil.which("xmllint"):
    print("skipped: xmllint is not installed (apt-get install libxml2-utils)")
    sys.exit(77)
from lxml import etree
from osgeo import gdal, ogr
from zeep.plugins import Plugin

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


class Envelopes(Plugin):
    """Keeps every envelope sent and received, for validation against the served schema."""

    def __init__(self):
        self.sent = []
        self.received = []

    def egress(self, envelope, http_headers, operation, binding_options):
        self.sent.append(etree.tostring(envelope))
        return envelope, http_headers

    def ingress(self, envelope, http_headers, operation):
        self.received.append(etree.tostring(envelope))
        return envelope, http_headers


SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"


def validate(wsdl_url, envelopes, folder):
    """Validates the body of every envelope (faults aside) with xmllint against the WSDL's schema."""
    with urllib.request.urlopen(wsdl_url) as answer:
        wsdl = etree.fromstring(answer.read())
    schemas = wsdl.findall("{http://schemas.xmlsoap.org/wsdl/}types/{http://www.w3.org/2001/XMLSchema}schema")
    check(len(schemas) == 1, "one schema in the WSDL")
    if len(schemas) != 1:
        return
    xsd = os.path.join(folder, "mapserver.xsd")
    with open(xsd, "wb") as out:
        out.write(etree.tostring(schemas[0]))
    bodies = []
    for direction, texts in envelopes.items():
        for number, text in enumerate(texts):
            body = etree.fromstring(text).find("{%s}Body" % SOAP_ENV)
            check(body is not None and len(body) == 1, "a body of one element (%s %d)" % (direction, number))
            if body is None or len(body) != 1 or body[0].tag == "{%s}Fault" % SOAP_ENV:
                continue
            path = os.path.join(folder, "%s-%02d-%s.xml" % (direction, number, etree.QName(body[0]).localname))
            with open(path, "wb") as out:
                out.write(etree.tostring(body[0]))
            bodies.append(path)
    check(len(bodies) > 20, "envelopes to validate: %d" % len(bodies))
    result = subprocess.run(["xmllint", "--noout", "--schema", xsd] + bodies, capture_output=True, text=True)
    invalid = [line for line in result.stderr.splitlines() if not line.endswith(" validates")]
    check(result.returncode == 0 and not invalid, "envelopes valid against the schema:\n" + "\n".join(invalid[:40]))


def ogr_ordered(dataset, where, order, fields):
    """(fid, values...) of the rows OGR's SQL selects, in its order."""
    source = ogr.Open(PACKAGE)
    layer = source.ExecuteSQL("SELECT fid, %s FROM %s WHERE %s ORDER BY %s" % (", ".join(fields), dataset, where, order))
    rows = [(f.GetFID(),) + tuple(f.GetField(name) for name in fields) for f in layer]
    source.ReleaseResultSet(layer)
    return rows


def ogr_shapes(dataset, where):
    source = ogr.Open(PACKAGE)
    layer = source.GetLayerByName(dataset)
    layer.SetAttributeFilter(where)
    return {f.GetFID(): f.GetGeometryRef().Clone() for f in layer}


def segmentized(geometry, length):
    geometry.Segmentize(length)
    return geometry


def ogr_vertices(geometry):
    """The sorted vertices of a polygon or multipolygon, rounded to 1e-7."""
    points = []
    for part in (geometry if geometry.GetGeometryType() == ogr.wkbMultiPolygon else [geometry]):
        for ring in part:
            points += [(round(x, 7), round(y, 7)) for x, y in ring.GetPoints()]
    return sorted(points)


def vertices(polygon):
    """The sorted vertices of an answered polygon, rounded to 1e-7."""
    return sorted((round(point.X, 7), round(point.Y, 7)) for ring in polygon.Ring for point in ring.Point)


def records(record_set):
    """(object id, name, iso_a3) of each record of a record set, in its order."""
    fields = [field.Name for field in record_set.Fields.Field]
    rows = []
    for record in record_set.Records.Record:
        values = dict(zip(fields, record.Value))
        rows.append((values["fid"], values["name"], values["iso_a3"]))
    return rows


def cached_service(folder, output):
    """The countries as a cached service "Tiles" that does not allow client caching, its
    scheme written by `ovra-host cache define`."""
    cache = os.path.join(folder, "cache")
    service = {"name": "Tiles", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
               "properties": {"FilePath": os.path.join(SAMPLES, "countries.msd"), "OutputDir": output,
                              "CacheDir": cache, "IsCached": "true", "ClientCachingAllowed": "false"}}
    environment = {"directories": [{"path": cache, "url": "/rest/directories/cache", "type": 0}]}
    config = os.path.join(folder, "cached.json")
    with open(config, "w") as out:
        json.dump({"logLevel": 1, "services": [service], "environment": environment}, out)
    subprocess.run([HOST, "--module", MODULE, "cache", "define", config, "--scheme",
                    os.path.join(SAMPLES, "countries-cache-scheme.json")], check=True, stdout=subprocess.DEVNULL)
    return service, environment


def start(folder):
    config = os.path.join(folder, "serve.json")
    output = os.path.join(folder, "output")
    os.makedirs(output)
    tiles, environment = cached_service(folder, output)
    with open(config, "w") as out:
        json.dump({"logLevel": 1, "server": {"threads": 2}, "services": [{
            "name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
            "properties": {"FilePath": os.path.join(SAMPLES, "countries.msd"), "OutputDir": output}}, {
            "name": "Relief", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
            "properties": {"FilePath": os.path.join(SAMPLES, "relief.msd"), "OutputDir": output}}, {
            "name": "MapOnly", "type": "MapServer", "capabilities": "Map", "instances": 1,
            "properties": {"FilePath": os.path.join(SAMPLES, "countries.msd"), "OutputDir": output}}, tiles],
            "environment": environment}, out)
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
            envelopes = Envelopes()
            run(base, envelopes)
            validate(base + "/soap/services/Countries/MapServer?wsdl",
                     {"sent": envelopes.sent, "received": envelopes.received}, folder)
        finally:
            server.send_signal(signal.SIGTERM)
            server.wait(timeout=30)
    if failures:
        print("%d checks failed" % len(failures))
        sys.exit(1)
    print("all checks passed")


def run(base, envelopes):
    endpoint = base + "/soap/services/Countries/MapServer"
    client = zeep.Client(endpoint + "?wsdl", plugins=[envelopes])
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
    # The record sets keep the layer's ids, in the order the filter asks for.
    ordered = ogr_ordered("countries", where, "name DESC", ("name", "iso_a3"))
    ordered_filter = lambda: make("QueryFilter", WhereClause=where, SubFields="fid,name,iso_a3",
                                  PostfixClause="ORDER BY name DESC")
    data = service.QueryFeatureData(MapName=name, LayerID=layer, QueryFilter=ordered_filter())
    check(records(data) == ordered, "QueryFeatureData records %s" % records(data))
    description = make("LayerDescription", ID=layer)
    count2 = service.QueryFeatureCount2(MapName=name, LayerDescription=description,
                                        QueryFilter=make("QueryFilter", WhereClause=where))
    check(count2 == len(rows), "QueryFeatureCount2")
    check(set(service.QueryFeatureIDs2(MapName=name, LayerDescription=description,
                                       QueryFilter=make("QueryFilter", WhereClause=where))) == set(rows),
          "QueryFeatureIDs2")
    data2 = service.QueryFeatureData2(MapName=name, LayerDescription=description, QueryFilter=ordered_filter(),
                                      QueryResultOptions=make("QueryResultOptions", Format=0))
    check(records(data2.Object) == ordered, "QueryFeatureData2 records %s" % records(data2.Object))
    # The layer's geometry result options shape the answered polygons as OGR does.
    shaped = "name IN ('Norway', 'Chile', 'Italy')"
    for options, change in ((None, lambda g: g),
                            (dict(GeneralizeGeometries=True, MaximumAllowableOffset=0.5),
                             lambda g: g.SimplifyPreserveTopology(0.5)),
                            (dict(DensifyGeometries=True, LengthTolerance=0.25), lambda g: segmentized(g, 0.25))):
        values = dict(ID=layer) if options is None else dict(
            ID=layer, GeometryResultOptions=make("GeometryResultOptions", **options))
        answer = service.QueryFeatureData2(MapName=name, LayerDescription=make("LayerDescription", **values),
                                           QueryFilter=make("QueryFilter", WhereClause=shaped, SubFields="fid,geom"),
                                           QueryResultOptions=make("QueryResultOptions", Format=0))
        got = {record.Value[0]: vertices(record.Value[1]) for record in answer.Object.Records.Record}
        expected = {fid: ogr_vertices(change(geometry)) for fid, geometry in ogr_shapes("countries", shaped).items()}
        check(len(got) == 3 and got == expected,
              "QueryFeatureData2 shapes with %r: %s" % (options, {fid: len(v) for fid, v in got.items()}))

    # The standalone table over the same dataset.
    table = make("StandaloneTableDescription", ID=info.StandaloneTableInfos.MapTableInfo[0].ID)
    check(service.QueryRowCount(MapName=name, MapTableDescription=table,
                                QueryFilter=make("QueryFilter", WhereClause=where)) == len(rows), "QueryRowCount")
    check(set(service.QueryRowIDs(MapName=name, MapTableDescription=table,
                                  QueryFilter=make("QueryFilter", WhereClause=where))) == set(rows), "QueryRowIDs")
    table_data = service.QueryData(MapName=name, MapTableDescription=table, QueryFilter=ordered_filter())
    check(records(table_data.Object) == ordered, "QueryData records %s" % records(table_data.Object))

    # Measurement: the scale, PROJ's geodesic distance, screen points there and back.
    world = info.DefaultMapDescription
    scale = service.ComputeScale(MapDescription=world, MapImageDisplay=display)
    check(isinstance(scale, float) and scale > 0, "ComputeScale %r" % scale)
    paris = make("Point", X=2.3522, Y=48.8566)
    rome = make("Point", X=12.4964, Y=41.9028)
    meters = service.ComputeDistance(MapName=name, FromPoint=paris, ToPoint=rome, Units="ovraMeters")
    kilometers = service.ComputeDistance(MapName=name, FromPoint=paris, ToPoint=rome, Units="ovraKilometers")
    check(abs(meters - 1000 * kilometers) < 1e-6 * meters, "ComputeDistance units %r %r" % (meters, kilometers))
    if shutil.which("geod"):
        geod = subprocess.run(["geod", "+ellps=WGS84", "-I", "+units=m", "-f", "%.6f"], capture_output=True,
                              text=True, input="48.8566 2.3522 41.9028 12.4964\n")
        expected = float(geod.stdout.split()[2])
        check(abs(meters - expected) < 1e-3, "ComputeDistance %r equals PROJ's geodesic %r" % (meters, expected))
    xs, ys = [10, 200, 390], [20, 100, 180]
    points = service.ToMapPoints(MapDescription=world, MapImageDisplay=display,
                                 ScreenXValues=make("ArrayOfInt", Int=xs), ScreenYValues=make("ArrayOfInt", Int=ys))
    back = service.FromMapPoints(MapDescription=world, MapImageDisplay=display, MapPoints=points)
    back_xs, back_ys = list(back.ScreenXValues.Int), list(back.ScreenYValues.Int)
    check(len(back_xs) == 3 and len(back_ys) == 3 and all(abs(a - b) <= 1 for a, b in zip(back_xs + back_ys, xs + ys)),
          "ToMapPoints and FromMapPoints round trip %r %r" % (back_xs, back_ys))
    check(service.GetServiceConfigurationInfo() is not None, "GetServiceConfigurationInfo")
    france = sorted(ogr_rows("countries", "name = 'France'"))
    popups = service.QueryHTMLPopups(MapName=name, TableID=ids["Countries"], RowIDs=make("ArrayOfInt", Int=france))
    popups2 = service.QueryHTMLPopups2(MapName=name, MapTableDescription=make("LayerDescription", ID=ids["Countries"]),
                                       RowIDs=make("ArrayOfInt", Int=france))
    check(len(popups) == len(france) and list(popups) == list(popups2) and "France" in popups[0],
          "QueryHTMLPopups %r %r" % (popups, popups2))
    check(service.GetCacheName(MapName=name) in ("", None), "GetCacheName empty")
    for call, text in ((lambda: service.ComputeDistance(MapName=name, FromPoint=paris, ToPoint=rome,
                                                         Units="ovrameters"), "Units"),
                       (lambda: service.GetMapTile(MapName=name, Level=0, Row=0), "Missing parameter: Column")):
        try:
            call()
            check(False, "a fault naming %s" % text)
        except zeep.exceptions.Fault as fault:
            check(text in fault.message, "fault text %r" % fault.message)

    # Without the y values there is nothing to convert: an empty answer, no fault.
    try:
        empty = service.ToMapPoints(MapDescription=world, MapImageDisplay=display, ScreenXValues=make("ArrayOfInt", Int=xs))
        check(empty is None or not getattr(empty, "PointArray", None), "ToMapPoints without y values %r" % empty)
    except zeep.exceptions.Fault as fault:
        check(False, "ToMapPoints without y values faulted: %s" % fault.message)

    # Refusals are faults with their texts.
    plain = info.DefaultMapDescription
    for call, text in ((lambda: service.GetServerInfo(), "Missing parameter: MapName"),
                       (lambda: service.Find(), "Missing parameter: MapDescription"),
                       (lambda: service.Find(MapDescription=plain, MapImageDisplay=display),
                        "Missing parameter: SearchString"),
                       (lambda: service.Find(MapDescription=plain, MapImageDisplay=display, SearchString="France",
                                             FindOption=""), None),
                       (lambda: service.Identify(MapDescription=plain, MapImageDisplay=display, SearchShape=point,
                                                 IdentifyOption="ovraIdentifyEverything"), None),
                       (lambda: service.GetMapName(Index=1), None),
                       (lambda: service.QueryFeatureCount(MapName=name, LayerID=layer, QueryFilter=make(
                           "QueryFilter", WhereClause="1=1; DROP TABLE countries")), None)):
        try:
            call()
            check(False, "a fault for %s" % text)
        except zeep.exceptions.Fault as fault:
            check(text is None or fault.message == text, "fault text %r" % fault.message)

    # Operation names are matched with case; the capability list refuses the rest.
    check("Unsupported request name" in raw_fault(client, endpoint, "GetMapCount", "getMapCount"),
          "a lower-case operation name is refused")
    map_only = zeep.Client(base + "/soap/services/MapOnly/MapServer?wsdl").service
    try:
        map_only.Find(MapDescription=plain, MapImageDisplay=display, SearchString="France")
        check(False, "Find without the data capability")
    except zeep.exceptions.Fault as fault:
        check("The requested capability is not supported." in fault.message, "capability fault %r" % fault.message)
    check(map_only.GetMapCount() == 1, "GetMapCount with the map capability")

    lookups(base, client, envelopes, name, info, ids)


def raw_fault(client, endpoint, operation, sent_name):
    """The fault text answered to `operation`'s envelope with its body element renamed."""
    envelope = client.create_message(client.service, operation)
    body = envelope.find("{%s}Body" % SOAP_ENV)
    element = body[0]
    element.tag = element.tag.rsplit("}", 1)[0] + "}" + sent_name
    request = urllib.request.Request(endpoint, data=etree.tostring(envelope), method="POST",
                                     headers={"Content-Type": "text/xml; charset=utf-8"})
    try:
        with urllib.request.urlopen(request) as answer:
            return answer.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as error:
        return error.read().decode("utf-8", "replace")


def ogr_sql(sql):
    """The rows of an OGR SQL statement on the GeoPackage, each (fid, values...)."""
    source = ogr.Open(PACKAGE)
    layer = source.ExecuteSQL(sql)
    rows = [(f.GetFID(),) + tuple(f.GetField(i) for i in range(f.GetFieldCount())) for f in layer]
    source.ReleaseResultSet(layer)
    return rows


def items(answer, name):
    """The items of an array answer: zeep hands a top-level array out as a list."""
    if answer is None:
        return []
    return answer if isinstance(answer, list) else getattr(answer, name) or []


def definition(renderer):
    """The serializer's document of a renderer answer (zeep hands a one-field answer out as its text)."""
    return renderer if isinstance(renderer, str) else renderer.Definition


def properties(property_set):
    return {p.Key: p.Value for p in (property_set.Property if property_set is not None else [])}


def decodes_as_image(data, what):
    path = "/vsimem/soap-%s.png" % what
    gdal.FileFromMemBuffer(path, data)
    picture = gdal.Open(path)
    size = (picture.RasterXSize, picture.RasterYSize) if picture is not None else None
    picture = None
    gdal.Unlink(path)
    return size


def image_bytes(result):
    if result.MimeData:
        return result.MimeData
    with urllib.request.urlopen(result.URL) as answer:
        return answer.read()


def lookups(base, client, envelopes, name, info, ids):
    """Related records, attachments, subtypes, statistics, raster values, legends and the scale bar."""
    service = client.service
    make = lambda type_name, **values: client.get_type("ns0:" + type_name)(**values)
    countries, cities = ids["Countries"], ids["Cities"]
    country_info = [layer for layer in info.MapLayerInfos.MapLayerInfo if layer.ID == countries][0]
    relates = [r.RelationshipID for r in (country_info.RelateInfos.RelateInfo if country_info.RelateInfos else [])
               if r.RelatedTableID == cities]
    check(len(relates) == 1, "one relate from the countries to the cities: %r" % relates)
    sources = [30, 44, 156]
    expected = {}
    for country in sources:
        joined = sorted(row[1] for row in ogr_sql("SELECT related_id FROM countries_cities WHERE base_id = %d" % country))
        if joined:
            expected[country] = joined
    check(expected, "the mapping table joins the sample countries")
    relate = lambda **zone: make("RelateDescription", OutFields="fid,name", RelationshipID=relates[0] if relates else 0,
                                 ResultFormat=0, **zone)
    fids = lambda: make("FIDSet", FID=sources)
    for second in (False, True):
        if second:
            answer = service.QueryRelatedRecords2(MapName=name, MapTableDescription=make("LayerDescription", ID=countries),
                                                  SourceFIDSet=fids(), RelateDescription=relate())
        else:
            answer = service.QueryRelatedRecords(MapName=name, SourceTableID=countries, SourceFIDSet=fids(),
                                                 RelateDescription=relate())
        groups = {}
        for group in json.loads(answer.Text).get("relatedRecordGroups", []):
            groups[group["objectId"]] = sorted(r["attributes"]["fid"] for r in group["relatedRecords"])
        check(groups == expected, "QueryRelatedRecords%s equals the join: %r %r" % ("2" if second else "", groups, expected))
    # A time zone of the relate description is read (the related cities keep no dates, so the
    # rows stay those of the join).
    answer = service.QueryRelatedRecords(MapName=name, SourceTableID=countries, SourceFIDSet=fids(),
                                         RelateDescription=relate(TimeZone=make("TimeReference", TimeZone="UTC")))
    groups = {}
    for group in json.loads(answer.Text).get("relatedRecordGroups", []):
        groups[group["objectId"]] = sorted(r["attributes"]["fid"] for r in group["relatedRecords"])
    check(groups == expected, "QueryRelatedRecords with a TimeZone equals the join: %r %r" % (groups, expected))

    # Attachment infos and data equal the attachment table.
    source = ogr.Open(PACKAGE)
    stored, blobs = {}, {}
    for f in source.GetLayerByName("countries__ATTACH"):
        stored[f.GetFID()] = tuple(f.GetField(n) for n in ("REL_OBJECTID", "ATT_NAME", "CONTENT_TYPE", "DATA_SIZE"))
        blobs[f.GetFID()] = bytes(f.GetFieldAsBinary("DATA"))
    source = None
    parents = sorted({values[0] for values in stored.values()})
    for second in (False, True):
        table = dict(MapTableDescription=make("LayerDescription", ID=countries)) if second else dict(TableID=countries)
        infos = (service.QueryAttachmentInfos2 if second else service.QueryAttachmentInfos)(
            MapName=name, RowIDs=make("ArrayOfInt", Int=parents), **table)
        got = {}
        for item in items(infos, "PropertySet"):
            values = properties(item)
            got[values["AttachmentID"]] = (values["ParentID"], values["Name"], values["ContentType"], values["Size"])
        check(got == stored, "QueryAttachmentInfos%s equals countries__ATTACH: %r %r" % ("2" if second else "", got, stored))
        data = (service.QueryAttachmentData2 if second else service.QueryAttachmentData)(
            MapName=name, AttachmentIDs=make("ArrayOfInt", Int=sorted(stored)), TransportType="anything", **table)
        got = {properties(item)["AttachmentID"]: bytes(properties(item)["Data"]) for item in items(data, "PropertySet")}
        check(got == blobs, "QueryAttachmentData%s bytes equal the blobs" % ("2" if second else ""))

    # Subtype infos equal the subtype table; both forms answer the same.
    subtypes = ogr_sql("SELECT subtype_code, subtype_name, is_default, subtype_field FROM gdb_subtypes "
                       "WHERE table_name = 'countries' ORDER BY subtype_code")
    infos = service.GetMapTableSubtypeInfos(MapName=name, TableIDs=make("ArrayOfInt", Int=[countries]))
    infos2 = service.GetMapTableSubtypeInfos2(MapName=name, TableIDs=make(
        "ArrayOfLayerDescription", LayerDescription=[make("LayerDescription", ID=countries)]))
    for form, answer in (("", infos), ("2", infos2)):
        tables = [t for t in items(answer, "MapTableSubtypeInfo") if t.ID == countries]
        check(len(tables) == 1, "GetMapTableSubtypeInfos%s answers the countries" % form)
        if tables:
            got = [(s.Code, s.Name) for s in tables[0].Subtypes.SubtypeInfo]
            check(got == [(row[1], row[2]) for row in subtypes], "subtypes%s %r %r" % (form, got, subtypes))
            check(tables[0].SubtypeFieldName == subtypes[0][4], "subtype field %r" % tables[0].SubtypeFieldName)
            check(tables[0].DefaultSubtypeCode == [row[1] for row in subtypes if row[3]][0], "default subtype")

    # Statistics by continent equal OGR's SQL aggregates.
    parts = [make("StatisticDescription", StatisticFieldName=field, StatisticType=kind, OutStatisticFieldName=out)
             for field, kind, out in (("pop_est", 0, "n"), ("pop_est", 1, "total"), ("pop_est", 3, "top"))]
    request = make("StatisticsRequest", StatisticDescriptions=make("ArrayOfStatisticDescription",
                                                                   StatisticDescription=parts),
                   GroupByFields="continent")
    answer = service.QueryDataStatistics(MapName=name, MapTableDescription=make("LayerDescription", ID=countries),
                                         StatisticsRequest=request)
    fields = [field.Name.lower() for field in answer.Fields.Field]
    got = {}
    for record in answer.Records.Record:
        values = dict(zip(fields, record.Value))
        got[values["continent"]] = (int(values["n"]), float(values["total"]), float(values["top"]))
    expected = {row[1]: (row[2], float(row[3]), float(row[4])) for row in ogr_sql(
        "SELECT continent, COUNT(pop_est), SUM(pop_est), MAX(pop_est) FROM countries GROUP BY continent")}
    check(got == expected, "QueryDataStatistics equals OGR's aggregates: %r %r" % (got, expected))

    # The SQL syntax of the countries' data source.
    syntax = service.GetSQLSyntaxInfo(MapName=name, LayerID=countries)
    check(syntax is not None and syntax.StringQuote == "'", "GetSQLSyntaxInfo %r" % syntax)

    # Legend patches and the scale bar decode as images.
    mime = make("ImageType", Format=4, ReturnType=1)
    legends = service.GetLegendInfo(MapName=name, LayerIDs=make("ArrayOfInt", Int=[countries]),
                                    LegendPatch=make("MapServerLegendPatch", Width=20.0, Height=10.0, DPI=96.0),
                                    ImageType=mime)
    patches = [c.SymbolImage for legend in items(legends, "MapServerLegendInfo") for group in legend.LegendGroups.LegendGroup
               for c in group.Classes.LegendClass if c.SymbolImage is not None]
    check(patches and all(decodes_as_image(image_bytes(p), "patch") for p in patches), "GetLegendInfo patches")
    # The patch shapes of a legend patch: the service's line across or area filling the patch.
    for shape in ("LinePatch", "AreaPatch"):
        shaped = service.GetLegendInfo(MapName=name, LayerIDs=make("ArrayOfInt", Int=[countries]),
                                       LegendPatch=make("MapServerLegendPatch", Width=20.0, Height=10.0, DPI=96.0,
                                                        **{shape: make(shape)}), ImageType=mime)
        shaped_patches = [c.SymbolImage for legend in items(shaped, "MapServerLegendInfo")
                          for group in legend.LegendGroups.LegendGroup for c in group.Classes.LegendClass
                          if c.SymbolImage is not None]
        check(shaped_patches and all(decodes_as_image(image_bytes(p), "shaped") for p in shaped_patches),
              "GetLegendInfo with a %s" % shape)
    world = info.DefaultMapDescription
    display = make("ImageDisplay", Width=400, Height=200, DPI=96.0)
    legends2 = service.GetLegendInfo2(MapDescription=world, MapImageDisplay=display, ImageType=mime)
    check(len(items(legends2, "MapServerLegendInfo")) >= 1, "GetLegendInfo2")
    bar = service.ExportScaleBar(ScaleBar=make("ScaleBar"), MapDescription=world, MapDisplay=display,
                                 BackGroundColor=make("Color", RGB=0xFFFFFF),
                                 ImageDescription=make("ImageDescription", Type=mime, Display=make(
                                     "ImageDisplay", Width=300, Height=40, DPI=96.0)))
    check(decodes_as_image(image_bytes(bar), "bar") == (300, 40), "ExportScaleBar image")

    # A generated renderer, as the object serializer's document: its unique values are the
    # continents OGR finds.
    continents = sorted(row[1] for row in ogr_sql("SELECT DISTINCT continent FROM countries"))
    unique = service.GenerateDataClasses(MapName=name, MapTableDescription=make("LayerDescription", ID=countries),
                                         DataClassificationDef=make("UniqueValueDefinition", FieldNames=make(
                                             "ArrayOfString", String=["continent"])))
    document = etree.fromstring(definition(unique).encode())
    values = sorted(e.text for e in document.iter() if etree.QName(e).localname == "Value" and e.text)
    check(values == continents, "GenerateDataClasses unique values %r %r" % (values, continents))

    # Class breaks, equal interval and quantile: the breaks equal the REST generateRenderer's.
    method_ids = {1: "{04468737-590D-46E8-A3B8-ABB356E2BC6D}", 2: "{E923717B-7F15-412F-874C-9476A38458B7}"}
    for method, keyword in ((1, "ovraClassifyEqualInterval"), (2, "ovraClassifyQuantile")):
        breaks = service.GenerateDataClasses(MapName=name, MapTableDescription=make("LayerDescription", ID=countries),
                                             DataClassificationDef=make("ClassBreaksDefinition",
                                                                        ClassificationField="pop_est", BreakCount=5,
                                                                        ClassificationMethod=method))
        document = etree.fromstring(definition(breaks).encode())
        got = [float(e.text) for e in document.iter() if etree.QName(e).localname == "Break"]
        rest_def = json.dumps({"type": "classBreaksDef", "classificationField": "pop_est", "breakCount": 5,
                               "classificationMethod": keyword})
        with urllib.request.urlopen(base + "/rest/services/Countries/MapServer/layers/%d/generateRenderer?f=json"
                                    "&classificationDef=%s" % (countries, urllib.parse.quote(rest_def))) as answer:
            rest = [info["classMaxValue"] for info in json.load(answer)["classBreakInfos"]]
        check(len(got) == 5 and got == rest, "GenerateDataClasses %s breaks %r, REST %r" % (keyword, got, rest))
        held = ["".join(e.itertext()).strip().upper() for e in document.iter()
                if etree.QName(e).localname == "ClassificationMethod"]
        check(held == [method_ids[method]], "the classification method travels with the renderer: %r" % held)
    drawings = service.GetDefaultLayerDrawingDescriptions(MapName=name, LayerIDs=make("ArrayOfInt",
                                                                                      Int=[countries, cities]))
    drawn = [(d.LayerID, d.FeatureRenderer is not None and "clsid" in d.FeatureRenderer.Definition)
             for d in items(drawings, "FeatureLayerDrawingDescription")]
    check(drawn == [(countries, True), (cities, True)], "GetDefaultLayerDrawingDescriptions %r" % drawn)

    # The cache description: a map without a tile cache has none, and that is a fault.
    try:
        service.GetCacheDescriptionInfo(MapName=name)
        check(False, "GetCacheDescriptionInfo of a map without a cache is a fault")
    except zeep.exceptions.Fault:
        pass

    # The cache control information: the cached service's client caching setting as
    # configured; a map without a cache has none, and that is a fault, not an empty answer.
    tiles = zeep.Client(base + "/soap/services/Tiles/MapServer?wsdl", plugins=[envelopes])
    control = tiles.service.GetCacheControlInfo(MapName=tiles.service.GetDefaultMapName())
    # (zeep hands a one-field answer out as its value)
    check(getattr(control, "ClientCachingAllowed", control) is False, "GetCacheControlInfo %r" % control)
    described = tiles.service.GetCacheDescriptionInfo(MapName=tiles.service.GetDefaultMapName())
    check(described is not None and described.TileCacheInfo is not None,
          "GetCacheDescriptionInfo of the cached map %r" % described)
    try:
        service.GetCacheControlInfo(MapName=name)
        check(False, "GetCacheControlInfo of a map without a cache is a fault")
    except zeep.exceptions.Fault:
        pass

    # Raster values of the sample raster equal gdallocationinfo's.
    relief = zeep.Client(base + "/soap/services/Relief/MapServer?wsdl", plugins=[envelopes])
    relief_info = relief.service.GetServerInfo(MapName=relief.service.GetDefaultMapName())
    raster = [layer.ID for layer in relief_info.MapLayerInfos.MapLayerInfo if layer.Name == "Relief"]
    check(len(raster) == 1, "the relief layer")
    pixels = [(0, 0), (100, 50), (362, 83), (719, 359)]
    values = relief.service.QueryRasterValue(MapName=relief_info.Name, SourceTableID=raster[0] if raster else 0,
                                            RowIDs=make("ArrayOfInt", Int=[v for p in pixels for v in p]))
    for (column, row), item in zip(pixels, items(values, "PropertySet")):
        where = subprocess.run(["gdallocationinfo", "-valonly", os.path.join(SAMPLES, "relief.tif"), str(column),
                                str(row)], capture_output=True, text=True).stdout.split()
        got = properties(item).get("Pixel Value")
        check(where and got is not None and float(got) == float(where[0]),
              "QueryRasterValue at %d %d: %r, gdallocationinfo %r" % (column, row, got, where))
    check(len(items(values, "PropertySet")) == len(pixels), "QueryRasterValue count")
    # A scale bar or colour of the wrong content is a fault naming the element.
    endpoint = base + "/soap/services/Countries/MapServer"
    for element, text in (("<t:ScaleBar><t:Divisions>4</t:Divisions></t:ScaleBar>", "ScaleBar"),
                          ("<t:BackGroundColor xsi:type=\"t:ImageDisplay\"/>", "BackGroundColor")):
        body = ('<soap:Envelope xmlns:soap="%s" xmlns:t="http://schemas.ovra.example/mapserver" '
                'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><soap:Body><t:ExportScaleBar>%s'
                '</t:ExportScaleBar></soap:Body></soap:Envelope>' % (SOAP_ENV, element))
        if text == "BackGroundColor":
            body = body.replace(element, "<t:MapDescription/><t:MapDisplay/>" + element)
        request = urllib.request.Request(endpoint, data=body.encode(), method="POST",
                                         headers={"Content-Type": "text/xml; charset=utf-8"})
        try:
            with urllib.request.urlopen(request) as answer:
                reply = answer.read().decode()
        except urllib.error.HTTPError as error:
            reply = error.read().decode()
        check("Fault" in reply and text in reply, "a fault naming %s: %s" % (text, reply[:300]))
    for call, text in ((lambda: service.QueryAttachmentData(MapName=name, AttachmentIDs=make("ArrayOfInt", Int=[1])),
                        "Missing parameter: TableID"),
                       (lambda: service.QueryRelatedRecords(MapName=name, SourceTableID=countries,
                                                            SourceFIDSet=fids()), "Missing parameter: RelateDescription"),
                       (lambda: service.QueryHyperlinks(MapDescription=world, MapImageDisplay=display), None),
                       # the sample service keeps no tile cache: its cache questions say so
                       (lambda: service.GetTileCacheInfo(MapName=name), "has no tile cache"),
                       (lambda: service.GetTileImageInfo(MapName=name), "has no tile cache"),
                       (lambda: service.GetCacheControlInfo(MapName=name), "has no tile cache"),
                       (lambda: service.GetMapTile(MapName=name, Level=0, Row=0, Column=0), "has no tile cache"),
                       # a cache whose service names no virtual cache directory has no URL to give
                       (lambda: tiles.service.GetVirtualCacheDirectory(MapName=tiles.service.GetDefaultMapName()),
                        None)):
        try:
            call()
            check(False, "a fault for %s" % text)
        except zeep.exceptions.Fault as fault:
            check(text is None or text in fault.message, "fault text %r" % fault.message)


main()
