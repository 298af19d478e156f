// Every XML type of the map server's messages: written, valid against the generated schema
// (libxml2's validator), and read back into an object that writes the same XML.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <Formix/ClassIds.h>
#include <Formix/GeoTransformation.h>
#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Streams.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/XMLSerializer.h>
#include <Qzbase/XMLTypes.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Domain.h>
#include <Tabulon/FIDSet.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/RecordSet.h>
#include <Tabulon/Row.h>
#include <Tabulon/Table.h>

#include "Carto/ClassicRenderers.h"
#include "Carto/ClassicSymbols.h"
#include "Carto/Colors.h"
#include "Carto/DataClassificationDefs.h"
#include "Carto/LegendInfo.h"
#include "Carto/MapImage.h"
#include "Carto/QueryResult.h"
#include "Carto/RelateDescription.h"
#include "Carto/RequestDescriptions.h"
#include "Carto/SQLSyntaxInfo.h"
#include "Carto/SearchResults.h"
#include "Carto/ServerSymbolOutputOptions.h"
#include "Carto/ServiceDescription.h"
#include "Carto/StatisticsDescriptions.h"
#include "Carto/SubtypeInfo.h"

namespace {

// Creates a registered class and asks it for interface I. The check is not fatal: a failed
// creation is reported, and the caller receives a null pointer.
template <class I>
ComPtr<I> Make(const CLSID& clsid) {
  ComPtr<I> p;
  EXPECT_EQ(S_OK, QzCreateInstance(clsid, nullptr, 0, ole::iid_of<I>(), p.OutVoid()));
  return p;
}

// 4326 is the EPSG code of WGS 84. GeometriesByKind expects the same code after reading, so the
// two numbers must change together.
ComPtr<ISpatialReference> Wgs84() {
  auto factory = Make<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> sr;
  EXPECT_EQ(S_OK, factory->CreateSpatialReference(4326, &sr));
  return sr;
}

// Each inner list is one part, written as x, y, x, y. With {} the loop never runs and the geometry
// stays without coordinates, which is how a lone point is made before its own PutCoords.
ComPtr<IGeometry> Points(const CLSID& clsid, std::initializer_list<std::initializer_list<double>> parts) {
  auto g = Make<IGeometry>(clsid);
  ComPtr<IPointCollection> points = g.As<IPointCollection>();
  ComPtr<ISegmentCollection> segments = g.As<ISegmentCollection>();
  bool first = true;
  for (const auto& part : parts) {
    // A part break is wanted between parts, not before the first. A multipoint has no segments to
    // break, hence the null test. {{0, 0, 1, 1}, {2, 2, 3, 1e-7}} gives one break and two lines of
    // two points.
    if (!first && segments) segments->StartNewPart();
    first = false;
    std::vector<double> xy(part);
    // The count is in points, not numbers: the ring {0, 0, 10, 0, 10, 10, 0, 0} holds eight values
    // and passes 4.
    points->AddPoints(static_cast<LONG>(xy.size() / 2), xy.data());
  }
  g->putref_SpatialReference(Wgs84().get());
  return g;
}

// The corners go in as xmin, ymin, xmax, ymax, as in (-180, -90, 180, 90) for the whole world.
ComPtr<IEnvelope> Envelope(double a, double b, double c, double d) {
  auto e = Make<IEnvelope>(formix::CLSID_Envelope);
  e->PutCoords(a, b, c, d);
  e->putref_SpatialReference(Wgs84().get());
  return e;
}

// The schema of the types with one root element of any type, parsed by libxml2.
class Schema {
 public:
  Schema() {
    std::string xsd;
    EXPECT_EQ(S_OK, QzXmlBuildSchema(&xsd));
    // Validation has to start from a declared root element, so one is put in just before the last
    // closing tag. It has no type of its own, which lets the xsi:type in a document pick the type
    // to check. The insertion needs the literal </xs:schema> in the built text: without it rfind
    // returns npos and insert throws.
    xsd.insert(xsd.rfind("</xs:schema>"), "<xs:element name=\"Item\" nillable=\"true\"/>");
    // The parser context reads straight from the buffer of xsd, so the string has to live until
    // xmlSchemaParse is done. The parsed schema does not depend on the context, which is freed
    // right after.
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewMemParserCtxt(xsd.data(), static_cast<int>(xsd.size()));
    schema_ = parser ? xmlSchemaParse(parser) : nullptr;
    if (parser) xmlSchemaFreeParserCtxt(parser);
  }
  ~Schema() {
    if (schema_) xmlSchemaFree(schema_);
  }
  bool Parsed() const { return schema_ != nullptr; }
  // False covers text that is not well-formed, a schema that did not parse and a document that
  // breaks the schema. A test that expects false must therefore check Parsed as well.
  bool Valid(const std::string& xml) const {
    // XML_PARSE_NONET keeps libxml2 from fetching anything over the network while it parses.
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc || !schema_) return false;
    xmlSchemaValidCtxtPtr ctx = xmlSchemaNewValidCtxt(schema_);
    int rc = xmlSchemaValidateDoc(ctx, doc);
    xmlSchemaFreeValidCtxt(ctx);
    xmlFreeDoc(doc);
    // libxml2 returns 0 for a valid document, a positive code for an invalid one and -1 for an
    // internal error, so the last two both count as not valid.
    return rc == 0;
  }

 private:
  // Owned by this object and freed in the destructor; null when building or parsing failed.
  xmlSchemaPtr schema_ = nullptr;
};

// Built on the first call and shared by the tests after that, so the schema is generated and
// parsed once in a run.
const Schema& TheSchema() {
  static Schema schema;
  return schema;
}

// Item has to match the root element that the Schema constructor adds, or Valid would have no
// declaration to start from. Failures are reported without stopping, so the text may be incomplete
// after one.
std::string Write(IUnknown* object) {
  QzXmlNode item = QzXmlMakeNode(L"Item");
  EXPECT_EQ(S_OK, QzXmlWriteObject(object, L"", &item));
  std::string xml;
  EXPECT_EQ(S_OK, QzXmlSerialize(item, &xml));
  return xml;
}

// Written, valid, read back as typeName and written again the same; the object read.
ComPtr<IUnknown> RoundTrip(IUnknown* object, const wchar_t* typeName) {
  // Equality is judged on text, so a field lost in reading shows up as a difference in the second
  // writing. A field the writer leaves out both times would go unnoticed, which is why the tests
  // also ask getters for chosen values.
  const std::string xml = Write(object);
  EXPECT_TRUE(TheSchema().Valid(xml)) << xml;
  QzXmlNode root;
  EXPECT_EQ(S_OK, QzXmlParse(xml, &root));
  ComPtr<IUnknown> back;
  // The error object belongs to the thread and outlives a call. Clearing it first keeps the
  // message of an earlier failure from being printed for this one.
  SetErrorInfo(0, nullptr);
  HRESULT hr = QzXmlReadObject(root, typeName, &back);
  ComPtr<IErrorInfo> info;
  BString text;
  // GetErrorInfo answers S_FALSE when no error object is set, so the text stays empty unless the
  // reader left an explanation.
  if (FAILED(hr) && GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(&text);
  EXPECT_EQ(S_OK, hr) << text.ToUtf8();
  // Nothing was read, so there is nothing to write again; the caller gets the null pointer.
  if (!back) return back;
  EXPECT_EQ(xml, Write(back.get()));
  return back;
}

// Seconds and fraction are fixed at 30 and 250000 microseconds, so each time ends in :30.250000.
// The fraction is not zero, so a writer or reader that dropped it would be noticed.
ComPtr<ITime> TimeAt(LONG year, LONG month, LONG day, LONG hour, LONG minute) {
  auto time = Make<ITime>(CLSID_Time);
  EXPECT_EQ(S_OK, time->SetDateTime(year, month, day, hour, minute, 30, 250000));
  return time;
}

// A reference in a zone of daylight saving: the zone by name, its two rules.
ComPtr<ITimeReference> Berlin() {
  auto zones = Make<ITimeZoneFactory>(CLSID_TimeZoneInfo);
  ComPtr<ITimeZoneInfo> zone;
  EXPECT_EQ(S_OK, zones->GetTimeZone(BString(L"Europe/Berlin"), &zone));
  auto reference = Make<ITimeReference>(CLSID_TimeReference);
  reference->putref_TimeZone(zone.get());
  // The two flags get opposite values, so a reader that mixed them up would change the second
  // writing.
  reference->put_RespectsDaylightSaving(VARIANT_TRUE);
  reference->put_RespectsDynamicAdjustmentRules(VARIANT_FALSE);
  return reference;
}

// 2020-03-29 02:10 (the hour Berlin skips) to 2021-10-31.
ComPtr<ITimeExtent> SomeExtent(bool withEnd) {
  auto extent = Make<ITimeExtent>(CLSID_TimeExtent);
  // Without an end a null goes in and the extent stays open, which the request test sees as
  // S_FALSE from get_EndTime. The temporaries from TimeAt live until the whole statement ends, so
  // their raw pointers hold for the call.
  EXPECT_EQ(S_OK, extent->SetExtent(TimeAt(2020, 3, 29, 2, 10).get(), withEnd ? TimeAt(2021, 10, 31, 23, 59).get() : nullptr));
  extent->putref_TimeReference(Berlin().get());
  return extent;
}

ComPtr<IColor> Rgb(LONG rgb) {
  auto color = Make<IColor>(carto::CLSID_RgbColor);
  color->put_RGB(rgb);
  return color;
}

// One description with most of its parts filled, so that a single round trip goes through nested
// objects, lists, symbols and times. RequestTypesReadBackEqual expects several of its numbers: two
// layers, rotation 12.5, outline style 3 and marker style 4. It also serves as the default
// description inside the MapServerInfo answer.
ComPtr<IMapDescription> MapDescription() {
  auto map = Make<IMapDescription>(carto::CLSID_MapDescription);
  map->put_Name(BString(L"Layers"));
  auto area = Make<IMapExtent>(carto::CLSID_MapExtent);
  area->put_Extent(Envelope(-10, 35, 30, 60).get());
  map->put_MapArea(area.get());
  map->put_SpatialReference(Wgs84().get());
  map->put_Rotation(12.5);
  auto layers = Make<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
  // The layers differ on purpose: 0 is hidden and has no symbol, 1 is visible and has one. Both a
  // missing and a present symbol are thus written.
  for (LONG id : {0, 1}) {
    auto layer = Make<ILayerDescription>(carto::CLSID_LayerDescription);
    layer->put_ID(id);
    layer->put_Visible(id ? VARIANT_TRUE : VARIANT_FALSE);
    // The text holds >, <, & and quotes, characters with a meaning in XML, so it survives only if
    // the writer escapes it.
    layer->put_DefinitionExpression(BString(L"POP > 1000 AND NAME <> 'a&b'"));
    auto selection = Make<IFIDSet>(tabulon::CLSID_FIDSet);
    selection->Add(5);
    // Too large for 32 bits: cut down to them, 9000000000 would become 410065408 and the second
    // writing would differ.
    selection->Add(9000000000LL);
    layer->put_SelectionObject(selection.get());
    if (id == 1) {
      auto marker = Make<ISimpleMarkerSymbol>(carto::CLSID_SimpleMarkerSymbol);
      marker->put_Style(4);
      marker->put_Outline(VARIANT_TRUE);
      marker->put_OutlineSize(1.5);
      marker->put_OutlineColor(Rgb(0x000000FF).get());
      // Size, colour and angle belong to the general marker interface of the same object, so it is
      // asked for through As, while the style and outline come from ISimpleMarkerSymbol.
      marker.As<IMarkerSymbol>()->put_Size(9);
      marker.As<IMarkerSymbol>()->put_Color(Rgb(0x0000FF00).get());
      marker.As<IMarkerSymbol>()->put_Angle(45);
      layer->put_Symbol(marker.get());
    }
    layers->Add(layer.get());
  }
  map->put_LayerDescriptions(layers.get());
  auto color = Make<IColor>(carto::CLSID_RgbColor);
  color->put_RGB(0x00FF8000);
  map->put_TransparentColor(color.get());
  auto fill = Make<IFillSymbol>(carto::CLSID_SimpleFillSymbol);
  fill->put_Color(color.get());
  auto outline = Make<ISimpleLineSymbol>(carto::CLSID_SimpleLineSymbol);
  // Read back as 3 in RequestTypesReadBackEqual, through the background symbol and then its
  // outline.
  outline->put_Style(3);
  outline.As<ILineSymbol>()->put_Width(0.75);
  outline.As<ILineSymbol>()->put_Color(Rgb(0x00102030).get());
  fill->put_Outline(outline.get());
  map->put_BackgroundSymbol(fill.get());
  map->put_TimeValue(SomeExtent(true).get());
  map->put_TimeReference(Berlin().get());
  map->put_TimeRelation(2);
  return map;
}

// The order of the fields is relied on elsewhere: SomeRecords fills columns 1, 2 and 3 by number,
// and the subtype test takes field 1 for its coded domain. A new field belongs at the end.
ComPtr<IFields> SomeFields(bool withDomains) {
  auto fields = Make<IFields>(tabulon::CLSID_Fields);
  const struct {
    const wchar_t* name;
    LONG type;
  } defs[] = {{L"OBJECTID", tabulon::kFieldOID}, {L"NAME", tabulon::kFieldString}, {L"POP", tabulon::kFieldDouble},
              {L"Shape", tabulon::kFieldGeometry}};
  for (const auto& d : defs) {
    auto field = Make<IFieldEdit>(tabulon::CLSID_Field);
    field->put_Name(BString(d.name));
    field->put_AliasName(BString(d.name));
    field->put_Type(d.type);
    // The string field gets a list of codes and the double field a range, so both kinds of domain
    // are written where withDomains is set.
    if (withDomains && d.type == tabulon::kFieldString) {
      auto domain = Make<ICodedValueDomain>(tabulon::CLSID_CodedValueDomain);
      domain.As<IDomain>()->put_Name(BString(L"Kinds"));
      domain.As<IDomain>()->put_FieldType(tabulon::kFieldString);
      VARIANT code;
      code.vt = VT_BSTR;
      code.bstrVal = SysAllocString(L"C");
      domain->AddCode(code, BString(L"City"));
      // The VARIANT owns the string from SysAllocString, so it has to be cleared. The range bounds
      // below are plain doubles and need no such step.
      VariantClear(&code);
      field->putref_Domain(domain.As<IDomain>().get());
    }
    if (withDomains && d.type == tabulon::kFieldDouble) {
      auto domain = Make<IRangeDomain>(tabulon::CLSID_RangeDomain);
      VARIANT bound;
      bound.vt = VT_R8;
      // One VARIANT serves both ends of the range: the type stays VT_R8 and just the number
      // changes, from 0 to 1e9.
      bound.dblVal = 0;
      domain->put_MinValue(bound);
      bound.dblVal = 1e9;
      domain->put_MaxValue(bound);
      field->putref_Domain(domain.As<IDomain>().get());
    }
    // A geometry column also needs its shape type and spatial reference, which match the WGS 84
    // points that SomeRecords stores in it.
    if (d.type == tabulon::kFieldGeometry) {
      field->put_GeometryType(formix::kGeometryPoint);
      field->putref_SpatialReference(Wgs84().get());
    }
    fields.As<IFieldsEdit>()->AddField(field.As<IField>().get());
  }
  return fields;
}

// Two rows made through the table of a record set: Aachen with 1000.25 at (6.1, 50.8) and Köln
// with 2000.5 at (7.1, 50.8). Column 0, the object id, is not set here.
ComPtr<IRecordSet> SomeRecords() {
  auto records = Make<IRecordSet>(tabulon::CLSID_RecordSet);
  ComPtr<ITable> table;
  EXPECT_EQ(S_OK, records.As<IRecordSetInit>()->CreateTable(SomeFields(false).get(), &table));
  for (int i = 0; i < 2; ++i) {
    ComPtr<IRow> row;
    table->CreateRow(&row);
    VARIANT v;
    v.vt = VT_BSTR;
    // The ö lies outside ASCII, so the name also tests the way through UTF-8 and back.
    v.bstrVal = SysAllocString(i ? L"Köln" : L"Aachen");
    row->put_Value(1, v);
    // Frees the string before the same VARIANT is reused for a double; overwriting the type first
    // would lose track of it.
    VariantClear(&v);
    v.vt = VT_R8;
    v.dblVal = 1000.25 * (i + 1);
    row->put_Value(2, v);
    v.vt = VT_UNKNOWN;
    auto point = Points(formix::CLSID_Point, {});
    point.As<IPoint>()->PutCoords(6.1 + i, 50.8);
    // The pointer is borrowed without an AddRef, so v must not be cleared afterwards: VariantClear
    // would release a reference that point still owns. The point lives to the end of the loop
    // body, past the call.
    v.punkVal = point.get();
    row->put_Value(3, v);
    // Comes last, once the three values are in the row.
    row->Store();
  }
  return records;
}

TEST(XMLTypesTest, TheSchemaParsesAndRejectsJunk) {
  // This has to hold for the next check to mean anything, because Valid also answers false when
  // there is no schema.
  EXPECT_TRUE(TheSchema().Parsed());
  EXPECT_FALSE(TheSchema().Valid(
      "<t:Item xmlns:t=\"http://schemas.ovra.example/mapserver\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:type=\"t:ImageDisplay\"><t:Width>1</t:Width><t:Junk/></t:Item>"));
}

// The document never chooses a class: only the named type or its registered kinds.
TEST(XMLTypesTest, KindsAndContentRefused) {
  // Spliced into the start tag of each case. The element name E plays no part in choosing the
  // type, which is passed to the reader by name.
  const std::string ns = "xmlns:t=\"http://schemas.ovra.example/mapserver\" "
                         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
  // Each row gives a label, a document, the type to read it as and a piece of the expected
  // message. Messages name the path from the outside in: a bad Width inside Display gives "in
  // Display: in Width:" and then the reason. A new row should fail for one reason only, or the
  // text it matches proves little.
  const struct {
    const char* what;
    std::string xml;
    const wchar_t* type;
    const wchar_t* text;
  } cases[] = {
      {"kind of another type", "<t:E " + ns + " xsi:type=\"t:Point\"/>", L"MapDescription",
       L"xsi:type Point is not a kind of MapDescription"},
      {"abstract without kind", "<t:E " + ns + "><t:ID>1</t:ID></t:E>", L"MapTableDescription", L"needs an xsi:type"},
      {"abstract geometry", "<t:E " + ns + "><t:X>1</t:X></t:E>", L"Geometry", L"needs an xsi:type"},
      {"base for a kind", "<t:E " + ns + " xsi:type=\"t:QueryFilter\"/>", L"SpatialFilter", L"not a kind of"},
      {"unknown field", "<t:E " + ns + "><t:Width>1</t:Width><t:Clsid>x</t:Clsid></t:E>", L"ImageDisplay",
       L"Clsid is not part of ImageDisplay"},
      {"repeated field", "<t:E " + ns + "><t:Width>1</t:Width><t:Width>2</t:Width></t:E>", L"ImageDisplay", L"repeated"},
      {"bad number", "<t:E " + ns + "><t:DPI>9,6</t:DPI></t:E>", L"ImageDisplay", L"in DPI: \"9,6\" is not a number"},
      {"nested junk", "<t:E " + ns + "><t:Display><t:Width><t:B/></t:Width></t:Display></t:E>", L"ImageDescription",
       L"in Display: in Width: elements where a value belongs"},
      {"ring of junk", "<t:E " + ns + " xsi:type=\"t:Polygon\"><t:Ring><t:P/></t:Ring></t:E>", L"Geometry",
       L"not a valid Polygon"},
      {"value of a class", "<t:E " + ns + "><t:Property><t:Key>k</t:Key><t:Value xsi:type=\"t:MapDescription\"/></t:Property></t:E>",
       L"PropertySet", L"PropertySet"},
      {"extent ending first", "<t:E " + ns + "><t:StartTime>2020-01-02T00:00:00Z</t:StartTime><t:EndTime>2020-01-01T00:00:00Z</t:EndTime></t:E>",
       L"TimeExtent", L"the value of EndTime was refused"},
      {"bad date", "<t:E " + ns + "><t:Time>2020-13-01T00:00:00Z</t:Time></t:E>", L"TimeInstant",
       L"in Time: \"2020-13-01T00:00:00Z\" is not a date and time"},
      {"unknown zone", "<t:E " + ns + "><t:TimeZone>Mars/Olympus</t:TimeZone></t:E>", L"TimeReference",
       L"the value of TimeZone was refused"},
      {"time value without kind", "<t:E " + ns + "/>", L"TimeValue", L"needs an xsi:type"},
      {"unknown transformation", "<t:E " + ns + "><t:FactoryCode>4326</t:FactoryCode></t:E>", L"GeoTransformation",
       L"not a valid GeoTransformation"},
      {"transformation without code", "<t:E " + ns + "><t:Name>x</t:Name></t:E>", L"GeoTransformation",
       L"not a valid GeoTransformation"},
      {"line symbol without kind", "<t:E " + ns + "><t:Width>1</t:Width></t:E>", L"LineSymbol", L"needs an xsi:type"},
      {"marker as outline", "<t:E " + ns + "><t:Outline xsi:type=\"t:SimpleMarkerSymbol\"/></t:E>", L"FillSymbol",
       L"in Outline: xsi:type SimpleMarkerSymbol is not a kind of LineSymbol"},
  };
  for (const auto& c : cases) {
    QzXmlNode root;
    // The documents are well-formed, so the refusal has to come from the reader and not from the
    // XML parser.
    ASSERT_EQ(S_OK, QzXmlParse(c.xml, &root)) << c.what;
    // Otherwise the message of the case before could still be there and satisfy this one.
    SetErrorInfo(0, nullptr);
    ComPtr<IUnknown> object;
    EXPECT_EQ(E_INVALIDARG, QzXmlReadObject(root, c.type, &object)) << c.what;
    // A refused document must not leave a half-filled object in the out pointer.
    EXPECT_FALSE(object) << c.what;
    ComPtr<IErrorInfo> info;
    BString text;
    if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(&text);
    // A search and not a comparison, so a row can name just the telling part, such as "repeated".
    EXPECT_NE(std::wstring::npos, text.str().find(c.text)) << c.what << ": " << text.ToUtf8();
  }
}

TEST(XMLTypesTest, RequestTypesReadBackEqual) {
  auto map = MapDescription();
  // RoundTrip compares the two writings; the getters below make sure that values also arrived in
  // the object and were not merely missing from both.
  ComPtr<IUnknown> back = RoundTrip(map.get(), L"MapDescription");
  ComPtr<IMapDescription> mapBack = back.As<IMapDescription>();
  ASSERT_TRUE(mapBack);
  ComPtr<ILayerDescriptions> layers;
  mapBack->get_LayerDescriptions(&layers);
  LONG count = 0;
  ASSERT_TRUE(layers);
  layers->get_Count(&count);
  EXPECT_EQ(2, count);
  double rotation = 0;
  mapBack->get_Rotation(&rotation);
  // 12.5 has an exact binary form, so plain equality is fine here.
  EXPECT_EQ(12.5, rotation);
  // The time extent, its zone, and the symbols by their kinds.
  ComPtr<IUnknown> timeValue;
  // The value comes out as IUnknown because it may be an instant or an extent; the cast below
  // succeeds only if the reader built an extent.
  mapBack->get_TimeValue(&timeValue);
  ComPtr<ITimeExtent> extent = timeValue.As<ITimeExtent>();
  ASSERT_TRUE(extent);
  ComPtr<ITime> start;
  ASSERT_EQ(S_OK, extent->get_StartTime(&start));
  BString startText;
  start->get_Text(&startText);
  // The wall-clock time comes back as given, although Berlin's clocks jump from 02:00 to 03:00
  // that night. It is neither moved to a real hour nor converted to UTC.
  EXPECT_EQ(L"2020-03-29T02:10:30.250000", startText.str());
  ComPtr<ITimeReference> reference;
  ComPtr<ITimeZoneInfo> zone;
  BString zoneId;
  ASSERT_EQ(S_OK, extent->get_TimeReference(&reference));
  ASSERT_EQ(S_OK, reference->get_TimeZone(&zone));
  zone->get_ID(&zoneId);
  EXPECT_EQ(L"Europe/Berlin", zoneId.str());
  ComPtr<IFillSymbol> background;
  mapBack->get_BackgroundSymbol(&background);
  ComPtr<IUnknown> outline;
  ASSERT_TRUE(background);
  background->get_Outline(&outline);
  // Starts at a value that is not expected, so a getter that failed to write it cannot pass for a
  // style.
  LONG style = -1;
  ASSERT_TRUE(outline.As<ISimpleLineSymbol>());
  outline.As<ISimpleLineSymbol>()->get_Style(&style);
  EXPECT_EQ(3, style);
  ComPtr<ILayerDescription> second;
  // Position 1 holds the layer with the marker; the one at position 0 was given no symbol.
  layers->get_Element(1, &second);
  ComPtr<IUnknown> marker;
  second->get_Symbol(&marker);
  ASSERT_TRUE(marker.As<ISimpleMarkerSymbol>());
  marker.As<ISimpleMarkerSymbol>()->get_Style(&style);
  EXPECT_EQ(4, style);

  // A time value is an instant or an extent, chosen by xsi:type; an instant without a time
  // and an extent open at its end stay so.
  auto instant = Make<ITimeInstant>(CLSID_TimeInstant);
  instant->put_Time(TimeAt(1999, 12, 31, 23, 0).get());
  // Read under the general name TimeValue, so the kind must be in the XML: KindsAndContentRefused
  // shows the same name refused without an xsi:type.
  EXPECT_TRUE(RoundTrip(instant.get(), L"TimeValue").As<ITimeInstant>());
  ComPtr<ITime> none;
  // S_FALSE is how the getter says that no time is set, which keeps an empty instant apart from
  // both a filled one and a failure.
  EXPECT_EQ(S_FALSE, RoundTrip(Make<ITimeInstant>(CLSID_TimeInstant).get(), L"TimeInstant").As<ITimeInstant>()->get_Time(&none));
  ComPtr<ITime> end;
  EXPECT_EQ(S_FALSE, RoundTrip(SomeExtent(false).get(), L"TimeValue").As<ITimeExtent>()->get_EndTime(&end));
  // A reference with nothing set checks that absent fields are left out in a way the schema and
  // the reader both accept.
  RoundTrip(Make<ITimeReference>(CLSID_TimeReference).get(), L"TimeReference");

  auto image = Make<IImageDescription>(carto::CLSID_ImageDescription);
  auto type = Make<IImageType>(carto::CLSID_ImageType);
  type->put_Format(5);
  type->put_ReturnType(1);
  auto display = Make<IImageDisplay>(carto::CLSID_ImageDisplay);
  display->put_Width(800);
  display->put_Height(600);
  display->put_DPI(96);
  image->put_Type(type.get());
  image->put_Display(display.get());
  RoundTrip(image.get(), L"ImageDescription");
  // The display was already read as a part of the image; here it is the root, read under its own
  // type name.
  RoundTrip(display.get(), L"ImageDisplay");

  auto options = Make<IQueryResultOptions>(carto::CLSID_QueryResultOptionsAlias);
  options->put_Format(0);
  options->put_MaximumAllowableOffset(0.5);
  // NAD27 to WGS 84 (CONUS), by its code.
  ComPtr<IGeoTransformation> transformation;
  // Made from its code, and read back by it too: the refusal test shows that a transformation
  // without a code, or with one that is no transformation, is not accepted. Comparing 1173 below
  // is therefore the check that counts.
  ASSERT_EQ(S_OK, formix::CreateGeoTransformation(1173, &transformation));
  options->put_GeoTransformation(transformation.get());
  ComPtr<IQueryResultOptions> optionsBack = RoundTrip(options.get(), L"QueryResultOptions").As<IQueryResultOptions>();
  ASSERT_TRUE(optionsBack);
  ComPtr<IUnknown> transformationBack;
  optionsBack->get_GeoTransformation(&transformationBack);
  LONG code = 0;
  ASSERT_TRUE(transformationBack.As<IGeoTransformation>());
  transformationBack.As<IGeoTransformation>()->get_FactoryCode(&code);
  EXPECT_EQ(1173, code);

  auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
  filter->put_WhereClause(BString(L"NAME LIKE 'K%'"));
  filter->put_SubFields(BString(L"NAME,POP"));
  RoundTrip(filter.get(), L"QueryFilter");
  auto spatial = Make<ISpatialFilter>(tabulon::CLSID_SpatialFilter);
  // The ring is closed by repeating its first point: (0, 0), (10, 0), (10, 10), (0, 0).
  spatial->putref_Geometry(Points(formix::CLSID_Polygon, {{0, 0, 10, 0, 10, 10, 0, 0}}).get());
  spatial->put_SpatialRel(tabulon::kSpatialRelIntersects);
  // A spatial filter is a kind of query filter, chosen by xsi:type.
  EXPECT_TRUE(RoundTrip(spatial.get(), L"QueryFilter").As<ISpatialFilter>());

  // Written with little more than an id, so the other fields travel at their defaults.
  // MapTableDescription cannot be read without a kind, so the cast shows that the writer named it.
  auto layer = Make<ILayerDescription>(carto::CLSID_LayerDescription);
  layer->put_ID(3);
  EXPECT_TRUE(RoundTrip(layer.get(), L"MapTableDescription").As<ILayerDescription>());
  // So is a standalone table description, which answers as one.
  auto table = Make<IStandaloneTableDescription>(carto::CLSID_StandaloneTableDescription);
  table->put_ID(2);
  table->put_DefinitionExpression(BString(L"POP > 0"));
  ComPtr<IUnknown> tableBack = RoundTrip(table.get(), L"MapTableDescription");
  ComPtr<IUnknown> asTable;
  ASSERT_TRUE(tableBack.As<IStandaloneTableDescription>());
  // Asks the object that was read, not the one that was written, whether it answers to the
  // identity of the base type.
  EXPECT_EQ(S_OK, tableBack->QueryInterface(carto::IID_MapTableDescription, asTable.OutVoid()));

  auto ids = Make<ILongArray>(CLSID_LongArray);
  // Zero is a real entry of the list and must not be dropped as if it were empty.
  ids->Add(0);
  ids->Add(2);
  RoundTrip(ids.get(), L"ArrayOfInt");
}

// Each shape is read under the abstract name Geometry, so its class comes from the xsi:type alone.
// The type and the spatial reference are then asked of the new object.
TEST(XMLTypesTest, GeometriesByKind) {
  auto point = Points(formix::CLSID_Point, {});
  point.As<IPoint>()->PutCoords(1.5, -2.25);
  // The coordinates include a negative number, a fraction and 1e-7, which needs either an exponent
  // or many decimals and must still read back to the same text. The polyline has two parts, so the
  // break between them is tested too.
  const struct {
    const char* what;
    ComPtr<IGeometry> geometry;
    LONG kind;
  } cases[] = {
      {"point", point, formix::kGeometryPoint},
      {"multipoint", Points(formix::CLSID_Multipoint, {{1, 2, 3, 4}}), formix::kGeometryMultipoint},
      {"polyline", Points(formix::CLSID_Polyline, {{0, 0, 1, 1}, {2, 2, 3, 1e-7}}), formix::kGeometryPolyline},
      {"polygon", Points(formix::CLSID_Polygon, {{0, 0, 0, 1, 1, 1, 0, 0}}), formix::kGeometryPolygon},
      {"envelope", Envelope(1, 2, 3, 4), formix::kGeometryEnvelope},
  };
  for (const auto& c : cases) {
    ComPtr<IGeometry> back = RoundTrip(c.geometry.get(), L"Geometry").As<IGeometry>();
    ASSERT_TRUE(back) << c.what;
    // Begins at -1 so that a getter that wrote nothing is not taken for a shape type.
    LONG kind = -1;
    back->get_GeometryType(&kind);
    EXPECT_EQ(c.kind, kind) << c.what;
    ComPtr<ISpatialReference> sr;
    back->get_SpatialReference(&sr);
    LONG code = 0;
    // With no spatial reference the code stays 0 and the comparison below fails, without a call
    // through a null pointer.
    if (sr) sr->get_FactoryCode(&code);
    EXPECT_EQ(4326, code) << c.what;
  }
}

TEST(XMLTypesTest, ResponseTypesReadBackEqual) {
  auto info = Make<IMapServerInfo>(carto::CLSID_MapServerInfo);
  info->put_Name(BString(L"Layers"));
  info->put_FullExtent(Envelope(-180, -90, 180, 90).get());
  info->put_DefaultMapDescription(MapDescription().get());
  auto layers = Make<IMapLayerInfos>(carto::CLSID_MapLayerInfos);
  auto layer = Make<IMapLayerInfo>(carto::CLSID_MapLayerInfo);
  // The id, name, fields and times are reached through the table interface of the layer object;
  // the scale and the sublayers through its own.
  layer.As<IMapTableInfo>()->put_ID(0);
  layer.As<IMapTableInfo>()->put_Name(BString(L"Cities"));
  // With domains, so the answer carries a coded and a range domain inside its fields.
  layer.As<IMapTableInfo>()->put_Fields(SomeFields(true).get());
  layer->put_MinScale(1e8);
  // Open at its end here, while the extent of the whole service below is closed, so one document
  // holds both forms.
  layer.As<IMapTableInfo>()->put_TimeExtent(SomeExtent(false).get());
  layer.As<IMapTableInfo>()->put_TimeReference(Berlin().get());
  auto sub = Make<ILongArray>(CLSID_LongArray);
  sub->Add(1);
  layer->put_SubLayerIDs(sub.get());
  layers->Add(layer.get());
  info->put_MapLayerInfos(layers.get());
  auto bookmarks = Make<IMapServerBookmarks>(carto::CLSID_MapServerBookmarks);
  auto mark = Make<IMapServerBookmark>(carto::CLSID_MapServerBookmark);
  mark->put_Name(BString(L"Europe"));
  mark->put_Extent(Envelope(-10, 35, 30, 60).get());
  bookmarks->Add(mark.get());
  info->put_Bookmarks(bookmarks.get());
  info->put_TimeExtent(SomeExtent(true).get());
  RoundTrip(info.get(), L"MapServerInfo");

  auto image = Make<IMapImage>(carto::CLSID_MapImage);
  image->put_URL(BString(L"http://127.0.0.1:8080/output/a.png"));
  image->put_Width(400);
  image->put_Extent(Envelope(0, 0, 1, 1).get());
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 3);
  // Copies three bytes and leaves out the terminating zero of the literal. Three bytes make
  // exactly four base64 characters, so this image is written without padding; the legend test
  // takes four bytes and gets it.
  memcpy(bytes->pvData, "\x89PN", 3);
  image->putref_MimeData(bytes);
  RoundTrip(image.get(), L"MapImage");

  auto properties = Make<IPropertySet>(CLSID_PropertySet);
  VARIANT v;
  v.vt = VT_I4;
  v.lVal = 42;
  properties->SetProperty(BString(L"POP"), v);
  // A property may hold a geometry as well as a number, and the XML has to say which. The refusal
  // test shows the limit: a MapDescription as a value is turned down.
  v.vt = VT_UNKNOWN;
  auto shape = Points(formix::CLSID_Multipoint, {{1, 1}});
  // Borrowed from shape, which stays in scope to the end of the test, so v is never cleared. The
  // same shape is used again in the find and identify results.
  v.punkVal = shape.get();
  properties->SetProperty(BString(L"Shape"), v);
  RoundTrip(properties.get(), L"PropertySet");

  auto finds = Make<IFindResults>(carto::CLSID_FindResults);
  auto find = Make<IFindResult>(carto::CLSID_FindResult);
  find->put_LayerID(0);
  find->put_Value(BString(L"Köln"));
  find->put_FoundFieldName(BString(L"NAME"));
  find->put_FeatureId(7);
  find->put_Properties(properties.get());
  find->put_Shape(shape.get());
  finds->Add(find.get());
  // Lists are read under a type name of their own, here ArrayOfFindResult, not under the name of
  // their items.
  RoundTrip(finds.get(), L"ArrayOfFindResult");

  auto identifies = Make<IIdentifyResults>(carto::CLSID_IdentifyResults);
  auto identify = Make<IIdentifyResult>(carto::CLSID_IdentifyResult);
  identify->put_Name(BString(L"Cities"));
  identify->put_Shape(shape.get());
  // Built from both ends towards the middle: a related row goes into rows, rows into a group, the
  // group into groups and those into the identify result, so the round trip covers four levels of
  // nesting.
  auto groups = Make<IRelatedRecordGroups>(carto::CLSID_RelatedRecordGroups);
  auto group = Make<IRelatedRecordGroup>(carto::CLSID_RelatedRecordGroup);
  auto rows = Make<IRelatedRows>(carto::CLSID_RelatedRows);
  auto related = Make<IRelatedRow>(carto::CLSID_RelatedRow);
  related->put_FeatureId(4);
  related->put_Properties(properties.get());
  rows->Add(related.get());
  group->put_Rows(rows.get());
  group->put_Name(BString(L"Country"));
  groups->Add(group.get());
  identify->put_RelatedRecordGroups(groups.get());
  identifies->Add(identify.get());
  RoundTrip(identifies.get(), L"ArrayOfIdentifyResult");

  auto fids = Make<IFIDSet>(tabulon::CLSID_FIDSet);
  fids->Add(1);
  fids->Add(3);
  RoundTrip(fids.get(), L"FIDSet");

  auto records = SomeRecords();
  // The record set is tested alone first. If only the QueryResult below fails, the fault lies in
  // the wrapping and not in the records.
  RoundTrip(records.get(), L"RecordSet");
  // The result is filled through the setter interface of the QueryResult class, which takes the
  // object and a text side by side.
  auto result = Make<IQueryResultSetter>(carto::CLSID_QueryResult);
  result->putref_Object(records.get());
  result->put_Text(BString(L"two rows"));
  RoundTrip(result.get(), L"QueryResult");
}

// What the related-record, statistics, drawing-description, legend and renderer requests
// carry: read back as sent, a classification only by its kind.
TEST(XMLTypesTest, LookupAndClassificationRequestsReadBackEqual) {
  auto relate = Make<IRelateDescription>(carto::CLSID_RelateDescription);
  relate->put_OutFields(BString(L"NAME,POP"));
  relate->put_RelationshipID(2);
  relate->put_DefinitionExpression(BString(L"POP > 1000 AND NAME <> 'x'"));
  relate->put_ReturnGeometry(VARIANT_TRUE);
  relate->put_OutputSpatialReference(Wgs84().get());
  relate->put_ResultFormat(1);
  ComPtr<IRelateDescription> relateBack = RoundTrip(relate.get(), L"RelateDescription").As<IRelateDescription>();
  ASSERT_TRUE(relateBack);
  BString where;
  relateBack->get_DefinitionExpression(where.Out());
  // The operators > and <> are escaped in the XML and must come back as plain characters.
  EXPECT_EQ(L"POP > 1000 AND NAME <> 'x'", where.str());

  auto parts = Make<IStatisticDescriptions>(carto::CLSID_StatisticDescriptions);
  // Type 0 is a real statistic and not a missing one: a description that was given no type answers
  // -1. Writing it shows that zero is not skipped.
  for (LONG type : {0, 4}) {
    auto part = Make<IStatisticDescription>(carto::CLSID_StatisticDescription);
    part->put_StatisticFieldName(BString(L"POP"));
    part->put_StatisticType(type);
    part->put_OutStatisticFieldName(BString(type ? L"mean" : L"n"));
    parts->Add(part.get());
  }
  auto statistics = Make<IStatisticsRequest>(carto::CLSID_StatisticsRequest);
  statistics->put_StatisticDescriptions(parts.get());
  statistics->put_GroupByFields(BString(L"KIND"));
  ComPtr<IStatisticsRequest> statisticsBack = RoundTrip(statistics.get(), L"StatisticsRequest").As<IStatisticsRequest>();
  ASSERT_TRUE(statisticsBack);
  ComPtr<IStatisticDescriptions> partsBack;
  statisticsBack->get_StatisticDescriptions(&partsBack);
  LONG count = 0;
  ASSERT_TRUE(partsBack);
  partsBack->get_Count(&count);
  // Two parts went in, one for each type in the loop above.
  EXPECT_EQ(2, count);

  auto options = Make<IServerSymbolOutputOptions>(carto::CLSID_ServerSymbolOutputOptions);
  options->put_PictureOutputMode(2);
  options->put_ConvertLabelExpressions(VARIANT_TRUE);
  RoundTrip(options.get(), L"ServerSymbolOutputOptions");

  auto patch = Make<ILegendPatch>(carto::CLSID_LegendPatch);
  patch->put_Width(24);
  // Width is whole and height is not, so rounding the height to an integer would show in the
  // second writing.
  patch->put_Height(12.5);
  patch->put_DPI(192);
  // First without patch shapes and then, below, with them, so the same type is read both with
  // those fields absent and with them present.
  RoundTrip(patch.get(), L"MapServerLegendPatch");
  // The patch shapes come back as the shapes they were: a line across, an area filling.
  patch->put_LinePatch(Make<ILegendPatchShape>(carto::CLSID_LinePatch).get());
  patch->put_AreaPatch(Make<ILegendPatchShape>(carto::CLSID_AreaPatch).get());
  ComPtr<ILegendPatch> patchBack = RoundTrip(patch.get(), L"MapServerLegendPatch").As<ILegendPatch>();
  ASSERT_TRUE(patchBack);
  auto bounds = Make<IEnvelope>(formix::CLSID_Envelope);
  // A box of 20 by 10 to draw the patches in. The shape objects show no kind directly, so the
  // geometry each one produces tells them apart.
  bounds->PutCoords(0, 0, 20, 10);
  ComPtr<ILegendPatchShape> lineBack, areaBack;
  patchBack->get_LinePatch(&lineBack), patchBack->get_AreaPatch(&areaBack);
  ASSERT_TRUE(lineBack && areaBack);
  ComPtr<IGeometry> lineShape, areaShape;
  // Asserted, because the calls below go through the returned shapes without a null test.
  ASSERT_EQ(S_OK, lineBack->ShapeWithin(bounds.get(), &lineShape));
  ASSERT_EQ(S_OK, areaBack->ShapeWithin(bounds.get(), &areaShape));
  LONG lineKind = 0, areaKind = 0;
  lineShape->get_GeometryType(&lineKind), areaShape->get_GeometryType(&areaKind);
  EXPECT_EQ(3, lineKind);  // polyline
  EXPECT_EQ(4, areaKind);  // polygon

  auto names = Make<IStringArray>(CLSID_StringArray);
  names->Add(BString(L"KIND"));
  auto unique = Make<IUniqueValueDefinition>(carto::CLSID_UniqueValueDefinition);
  unique->put_FieldNames(names.get());
  // The symbol is created as plain IUnknown, since the setter needs no symbol interface. That the
  // class survived is checked after reading, by asking for IFillSymbol.
  unique->put_BaseSymbol(Make<IUnknown>(carto::CLSID_SimpleFillSymbol).get());
  ComPtr<IUnknown> uniqueBack = RoundTrip(unique.get(), L"DataClassificationDef");
  ASSERT_TRUE(uniqueBack.As<IUniqueValueDefinition>());
  ComPtr<IUnknown> symbol;
  uniqueBack.As<IUniqueValueDefinition>()->get_BaseSymbol(&symbol);
  EXPECT_TRUE(ComPtr<IUnknown>(symbol).As<IFillSymbol>());
  auto breaks = Make<IClassBreaksDefinition>(carto::CLSID_ClassBreaksDefinition);
  breaks->put_ClassificationField(BString(L"POP"));
  breaks->put_BreakCount(5);
  breaks->put_ClassificationMethod(2);
  // Unique values and class breaks are both read as DataClassificationDef, and the cast shows
  // which of the two the reader chose.
  EXPECT_TRUE(RoundTrip(breaks.get(), L"DataClassificationDef").As<IClassBreaksDefinition>());

  const std::string ns = "xmlns:t=\"http://schemas.ovra.example/mapserver\" "
                         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
  // Built like the table in KindsAndContentRefused: label, document, type to read and a piece of
  // the message. The two patch rows show that a patch shape is empty by rule and that one kind
  // cannot stand in for the other.
  const struct {
    const char* what;
    std::string xml;
    const wchar_t* type;
    const wchar_t* text;
  } refused[] = {
      {"classification without kind", "<t:E " + ns + "><t:FieldDelimiter>,</t:FieldDelimiter></t:E>",
       L"DataClassificationDef", L"needs an xsi:type"},
      {"classification of another kind", "<t:E " + ns + " xsi:type=\"t:LegendClass\"/>", L"DataClassificationDef",
       L"not a kind of DataClassificationDef"},
      {"patch shape with content", "<t:E " + ns + "><t:LinePatch><t:Width>1</t:Width></t:LinePatch></t:E>",
       L"MapServerLegendPatch", L"Width is not part of LinePatch"},
      {"patch shape of the other kind", "<t:E " + ns + "><t:AreaPatch xsi:type=\"t:LinePatch\"/></t:E>",
       L"MapServerLegendPatch", L"not a kind of AreaPatch"},
      // The relate's time zone is a TimeReference, not a zone's name.
      {"relate time zone as text", "<t:E " + ns + "><t:TimeZone>UTC</t:TimeZone></t:E>", L"RelateDescription",
       L"in TimeZone: text where elements belong"},
      {"statistic of junk", "<t:E " + ns + "><t:StatisticDescriptions><t:Junk/></t:StatisticDescriptions></t:E>",
       L"StatisticsRequest", L"Junk is not an item of ArrayOfStatisticDescription"},
      {"break count as text", "<t:E " + ns + " xsi:type=\"t:ClassBreaksDefinition\"><t:BreakCount>five</t:BreakCount></t:E>",
       L"DataClassificationDef", L"in BreakCount"},
  };
  for (const auto& c : refused) {
    QzXmlNode root;
    // Bad XML would end the test here, so a typing mistake in a row is not mistaken for a refusal
    // by the reader.
    ASSERT_EQ(S_OK, QzXmlParse(c.xml, &root)) << c.what;
    SetErrorInfo(0, nullptr);
    ComPtr<IUnknown> object;
    EXPECT_EQ(E_INVALIDARG, QzXmlReadObject(root, c.type, &object)) << c.what;
    // As in the other refusal test, a failed read must hand out no object.
    EXPECT_FALSE(object) << c.what;
    ComPtr<IErrorInfo> info;
    BString text;
    if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(&text);
    EXPECT_NE(std::wstring::npos, text.str().find(c.text)) << c.what << ": " << text.ToUtf8();
  }
}

// Legends with their patch images, the SQL syntax and the subtype infos a service answers.
TEST(XMLTypesTest, LegendSyntaxAndSubtypeAnswersAreValid) {
  auto image = Make<IImageResult>(carto::CLSID_ImageResult);
  image->put_Width(20);
  image->put_Height(20);
  image->put_DPI(96);
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 4);
  // The hex escape ends at P, which is no hex digit, so the literal is the four bytes 89 50 4E 47
  // without its final zero.
  memcpy(bytes->pvData, "\x89PNG", 4);
  image->putref_MimeData(bytes);
  auto values = Make<IStringArray>(CLSID_StringArray);
  values->Add(BString(L"C"));
  auto legendClass = Make<ILegendClass>(carto::CLSID_LegendClass);
  // The label holds & and angle brackets, which would break the document if written as they are.
  legendClass->put_Label(BString(L"City & <town>"));
  legendClass->put_Values(values.get());
  legendClass->put_SymbolImage(image.get());
  auto colour = Make<IColor>(carto::CLSID_RgbColor);
  colour->put_RGB(0x00FF00);
  legendClass->put_Color(colour.get());
  auto classes = Make<ILegendClasses>(carto::CLSID_LegendClasses);
  classes->Add(legendClass.get());
  auto group = Make<ILegendGroup>(carto::CLSID_LegendGroup);
  group->put_Heading(BString(L"KIND"));
  group->put_Classes(classes.get());
  auto groups = Make<ILegendGroups>(carto::CLSID_LegendGroups);
  groups->Add(group.get());
  auto legend = Make<IMapServerLegendInfo>(carto::CLSID_MapServerLegendInfo);
  legend->put_LayerID(1);
  legend->put_Name(BString(L"Cities"));
  legend->put_LegendGroups(groups.get());
  auto legends = Make<IMapServerLegendInfos>(carto::CLSID_MapServerLegendInfos);
  legends->Add(legend.get());
  const std::string legendXml = Write(legends.get());
  EXPECT_NE(std::string::npos, legendXml.find("ArrayOfMapServerLegendInfo")) << legendXml;
  // Four bytes give eight base64 characters: 89 50 4E becomes iVBO, and the remaining 47 becomes
  // Rw with two signs of padding.
  EXPECT_NE(std::string::npos, legendXml.find("iVBORw==")) << legendXml;
  RoundTrip(legends.get(), L"ArrayOfMapServerLegendInfo");

  // Written only, valid with the texts it has (none before a syntax is set).
  auto syntax = Make<ISQLSyntaxInfo>(carto::CLSID_SQLSyntaxInfo);
  // Only written and validated, so RoundTrip, which would also read it, is not used.
  const std::string syntaxXml = Write(syntax.get());
  EXPECT_TRUE(TheSchema().Valid(syntaxXml)) << syntaxXml;
  EXPECT_NE(std::string::npos, syntaxXml.find("SQLSyntaxInfo")) << syntaxXml;

  auto defaults = Make<IPropertySet>(CLSID_PropertySet);
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(L"C");
  defaults->SetProperty(BString(L"KIND"), v);
  // Releases the string before v is reused below for an object pointer.
  VariantClear(&v);
  auto domains = Make<IPropertySet>(CLSID_PropertySet);
  ComPtr<IFields> fields = SomeFields(true);
  ComPtr<IField> named;
  // Field 1 is NAME, the one that SomeFields gives a coded domain; the range domain sits on field
  // 2.
  fields->get_Field(1, &named);
  ComPtr<IDomain> domain;
  named->get_Domain(&domain);
  v.vt = VT_UNKNOWN;
  // Borrowed from domain, which outlives the call, so v is not cleared after this.
  v.punkVal = domain.get();
  domains->SetProperty(BString(L"NAME"), v);
  auto subtype = Make<ISubtypeInfo>(carto::CLSID_SubtypeInfo);
  subtype->put_Code(1);
  subtype->put_Name(BString(L"Capital"));
  subtype->put_DefaultValues(defaults.get());
  subtype->put_Domains(domains.get());
  auto subtypes = Make<ISubtypeInfos>(carto::CLSID_SubtypeInfos);
  subtypes->Add(subtype.get());
  auto table = Make<IMapTableSubtypeInfoImpl>(carto::CLSID_MapTableSubtypeInfo);
  table->put_ID(1);
  table->put_SubtypeFieldName(BString(L"KIND"));
  table->put_DefaultSubtypeCode(1);
  table->put_Fields(fields.get());
  table->put_Subtypes(subtypes.get());
  // A general object array, with nothing in it that says what it will hold. The writer therefore
  // has to settle the type name even when the array is empty, as checked next.
  auto infos = Make<IArray>(CLSID_Array);
  // The empty answer of a service over its domain limit is of the same type.
  EXPECT_NE(std::string::npos, Write(infos.get()).find("ArrayOfMapTableSubtypeInfo"));
  infos->Add(table.get());
  // Written only (a client never sends domains back): valid, with the domain by its kind.
  const std::string subtypeXml = Write(infos.get());
  // Validity and the name of the domain's kind are checked on the text, since there is no object
  // read back to ask.
  EXPECT_TRUE(TheSchema().Valid(subtypeXml)) << subtypeXml;
  EXPECT_NE(std::string::npos, subtypeXml.find("CodedValueDomain")) << subtypeXml;
  // An object array holding anything else is no subtype answer.
  infos->Add(legend.get());
  // Called directly and on a fresh node, because Write expects success and would report the
  // refusal as a failure. The array now holds a valid subtype entry followed by a legend, so the
  // writer must look beyond the first item.
  QzXmlNode item = QzXmlMakeNode(L"Item");
  EXPECT_EQ(E_INVALIDARG, QzXmlWriteObject(infos.get(), L"", &item));
}

// A generated renderer and default drawing descriptions: valid, the renderer as the object
// serializer's document, which reads back into a renderer of the same class and fields.
TEST(XMLTypesTest, RenderersTravelAsTheSerializersDocument) {
  auto renderer = Make<IUniqueValueRenderer>(carto::CLSID_UniqueValueRenderer);
  renderer->put_Fields(BString(L"KIND"));
  // The label passes through XML twice: it is escaped in the serializer's document, and that
  // document is then carried as text in Definition. Brackets, & and quotes show whether both
  // layers are undone.
  renderer->put_DefaultLabel(BString(L"<other> & \"more\""));
  renderer->put_DefaultSymbol(Make<IUnknown>(carto::CLSID_SimpleFillSymbol).get());
  auto description = Make<IFeatureLayerDrawingDescription>(carto::CLSID_FeatureLayerDrawingDescription);
  description->put_LayerID(1);
  description->put_FeatureRenderer(renderer.get());
  description->put_Transparency(30);
  auto descriptions = Make<ILayerDrawingDescriptions>(carto::CLSID_LayerDrawingDescriptions);
  descriptions->Add(description.get());
  const std::string xml = Write(descriptions.get());
  EXPECT_TRUE(TheSchema().Valid(xml)) << xml;
  QzXmlNode root;
  ASSERT_EQ(S_OK, QzXmlParse(xml, &root));
  // One description went in, so the list has one child, and indexing it below is valid only after
  // this check.
  ASSERT_EQ(1u, root.children.size());
  const QzXmlNode* written = QzXmlChild(root.children[0], L"FeatureRenderer");
  ASSERT_TRUE(written);
  const QzXmlNode* definition = QzXmlChild(*written, L"Definition");
  ASSERT_TRUE(definition);

  // The parser has already undone the outer escaping, so this text is a complete document. The
  // stream takes bytes, hence the conversion to UTF-8.
  const std::string document = ole::ToUtf8(definition->text);
  auto stream = Make<IStream>(CLSID_MemoryBlobStream);
  ULONG done = 0;
  stream->Write(document.data(), static_cast<ULONG>(document.size()), &done);
  LARGE_INTEGER start{};
  // Writing leaves the position at the end of the stream; without going back to the start the
  // reader would find nothing to read.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  auto reader = Make<IXMLElementReader>(CLSID_XMLElementReader);
  ASSERT_EQ(S_OK, reader->ReadFrom(stream.get()));
  ComPtr<IUnknown> object;
  // No class is named here: the object comes back as IUnknown, and the cast below checks that the
  // document led to a unique value renderer.
  ASSERT_EQ(S_OK, Make<IXMLSerializer>(CLSID_XMLSerializer)->ReadObject(reader.get(), nullptr, nullptr, &object));
  ComPtr<IUniqueValueRenderer> back = object.As<IUniqueValueRenderer>();
  ASSERT_TRUE(back);
  BString label;
  back->get_DefaultLabel(label.Out());
  // The original characters, with neither layer of escaping left in them.
  EXPECT_EQ(L"<other> & \"more\"", label.str());
}

}  // namespace
