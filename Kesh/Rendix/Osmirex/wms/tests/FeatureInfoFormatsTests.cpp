// The raw feature-info document, its templates and the checks of GetFeatureInfo's own
// parameters, on made-up identify results.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <Carto/SearchResults.h>
#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Qzbase/BString.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/Variant.h>

#include "LocalSiteTest.h"
#include "TestSupport.h"
#include "frame/TypedCreators.h"
#include "wms/FeatureInfoDocument.h"
#include "wms/FeatureInfoTemplate.h"
#include "wms/WMSGetFeatureInfo.h"

namespace ovra {
namespace {

// Two top-level feature layers with the ids 0 and 1. The name of layer 0 mixes quotes, a bare
// ampersand, angle brackets and a ready-made entity, so that missing or incomplete escaping shows
// in the layername attribute. Tests use id 7 for a layer this table does not know.
WMSLayerTable Table() {
  ComPtr<IMapLayerInfos> list = CreateAs<IMapLayerInfos>(carto::CLSID_MapLayerInfos);
  const std::pair<LONG, const wchar_t*> layers[] = {{0, L"Rivers & \"Lakes\" <big> &amp;"}, {1, L"Towns"}};
  for (const auto& [id, name] : layers) {
    ComPtr<IMapLayerInfo> info = CreateAs<IMapLayerInfo>(carto::CLSID_MapLayerInfo);
    ComPtr<IMapTableInfo> table = info.As<IMapTableInfo>();
    table->put_ID(id);
    table->put_Name(BString(name));
    info->put_Type(BString(L"Feature Layer"));
    info->put_ParentLayerID(-1);
    list->Add(info);
  }
  WMSLayerTable table;
  BuildWMSLayerTable(table, list, true);
  return table;
}

// Every value is stored as a string, so a number such as 5 reaches the writer as text. Without a
// `shape` argument the result carries a null shape.
ComPtr<IIdentifyResult> Result(LONG layer, std::vector<std::pair<std::wstring, std::wstring>> fields,
                               IUnknown* shape = nullptr) {
  ComPtr<IIdentifyResult> result = CreateAs<IIdentifyResult>(carto::CLSID_IdentifyResult);
  ComPtr<IPropertySet> properties = CreateAs<IPropertySet>(CLSID_PropertySet);
  for (const auto& [name, value] : fields) properties->SetProperty(BString(name), Variant(value.c_str()));
  result->put_Properties(properties.As<IUnknown>());
  result->put_LayerID(layer);
  result->put_Shape(shape);
  return result;
}

// Keeps the order of `items`, on which the tests for collection order and for the feature limit
// depend.
ComPtr<IUnknown> Results(const std::vector<ComPtr<IIdentifyResult>>& items) {
  ComPtr<IIdentifyResults> list = CreateAs<IIdentifyResults>(carto::CLSID_IdentifyResults);
  for (const auto& item : items) list->Add(item);
  return list.As<IUnknown>();
}

// The opening of the response, tabs and line breaks included. Tests expect it at position 0 of
// written documents, and also put it in front of hand-made closing tags to get input for the
// templates.
const std::wstring kHead =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    L"<ovra_wms:FeatureInfoResponse version=\"1.3.0\"\n"
    L"\txmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
    L"\txmlns:ovra_wms=\"http://www.osmirex.org/wms/featureinfo\"\n"
    L"\txmlns=\"http://www.osmirex.org/wms/featureinfo\">\n";

TEST(FeatureInfoDocument, CollectionsFieldsAndNames) {
  const WMSLayerTable table = Table();
  // Null results are no error: the answer is a complete response without a collection.
  EXPECT_EQ(kHead + L"</ovra_wms:FeatureInfoResponse>\n", WriteFeatureInfoDocument(nullptr, table, 1, L"text/xml"));

  // The layer ids come interleaved as 1, 0, 1, 7, 1, so features of one layer have to be gathered
  // from separate places. The first result has two field names that become equal once the blank
  // and the signs are stripped.
  const auto towns = Results({Result(1, {{L"POP 2010 (%)", L"5"}, {L"POP2010", L"6"}}),
                              Result(0, {{L"name", L"Rhine"}}), Result(1, {{L"POP 2010 (%)", L"7"}}),
                              Result(7, {{L"secret", L"kept out"}}), Result(1, {{L"POP 2010 (%)", L"8"}})});
  // With text/xml both names of the first result reduce to POP2010, and the second gets an
  // underscore to stay distinct; the other two formats keep the name as it was given. The count
  // applies to each layer by itself: with 2, Towns keeps the features with 5 and 7 and loses the
  // one with 8, while Rivers still appears. With 1, the feature with 7 goes as well. Layer 7 is
  // not in the table, so neither its field name nor its value may show up.
  const struct {
    const wchar_t* format;
    long count;
    std::vector<std::wstring> present;
    std::vector<std::wstring> absent;
  } cases[] = {
      // Layers in the order they first appear; at most `count` features each.
      {L"text/xml", 2,
       {L"  <ovra_wms:FeatureInfoCollection layername=\"Towns\">\n    <ovra_wms:FeatureInfo>\n<ovra_wms:CRS>0</ovra_wms:CRS>\n"
        L"      <ovra_wms:Field><ovra_wms:FieldName><![CDATA[POP2010]]></ovra_wms:FieldName>"
        L"<ovra_wms:FieldValue><![CDATA[5]]></ovra_wms:FieldValue></ovra_wms:Field>\n"
        L"      <ovra_wms:Field><ovra_wms:FieldName><![CDATA[POP2010_]]></ovra_wms:FieldName>",
        L"layername=\"Rivers &amp; &quot;Lakes&quot; &lt;big&gt; &amp;amp;\"", L"[CDATA[7]]"},
       {L"[CDATA[8]]", L"kept out", L"secret"}},
      {L"text/plain", 5, {L"[CDATA[POP 2010 (%)]]", L"[CDATA[8]]"}, {L"kept out"}},
      {L"application/vnd.ovra.wms_raw_xml", 1, {L"[CDATA[POP 2010 (%)]]"}, {L"[CDATA[7]]"}},
  };
  for (const auto& c : cases) {
    const std::wstring document = WriteFeatureInfoDocument(towns, table, c.count, c.format);
    // Zero is the position, not a count: nothing may stand in front of the declaration.
    EXPECT_EQ(0u, document.find(kHead));
    for (const auto& text : c.present)
      EXPECT_NE(std::wstring::npos, document.find(text)) << ole::ToUtf8(c.format) << "\n" << ole::ToUtf8(document);
    for (const auto& text : c.absent) EXPECT_EQ(std::wstring::npos, document.find(text)) << ole::ToUtf8(c.format);
    // The table lists Rivers first, so this order can only come from the results.
    EXPECT_LT(document.find(L"Towns"), document.find(L"Rivers")) << ole::ToUtf8(c.format);
  }
}

TEST(FeatureInfoDocument, HostileValuesStayInsideTheirSections) {
  const WMSLayerTable table = Table();
  // Holds the end mark of a CDATA section, an element, a quote, a backslash and two control
  // characters. The blank behind the second hex escape is needed: without it the `e` of `end`
  // would be read as another hex digit.
  const std::wstring hostile = L"a]]><x/>\"\\\x01\x1f end";
  const auto results = Results({Result(1, {{L"na\"me", hostile}})});
  const std::wstring xml = WriteFeatureInfoDocument(results, table, 1, L"text/plain");
  // The end mark is split over two sections, the brackets closing the first and the angle bracket
  // opening the second, so a parser joins them to the original value. The control characters are
  // gone, as XML 1.0 does not allow them; quote and backslash need no change here.
  EXPECT_NE(std::wstring::npos, xml.find(L"<![CDATA[a]]]]><![CDATA[><x/>\"\\ end]]>")) << ole::ToUtf8(xml);
  const std::wstring json = WriteFeatureInfoDocument(results, table, 1, L"application/geo+json");
  // For GeoJSON the text is escaped twice, for JSON and for CDATA, because the stylesheet first
  // reads it as XML and its output is then read as JSON. So the quote in the field name gets a
  // backslash in front.
  EXPECT_NE(std::wstring::npos, json.find(L"[CDATA[na\\\"me]]")) << ole::ToUtf8(json);
  // Control characters survive in this format, since their JSON escapes are plain text to the XML
  // parser.
  EXPECT_NE(std::wstring::npos, json.find(L"a]]]]><![CDATA[><x/>\\\"\\\\\\u0001\\u001f end")) << ole::ToUtf8(json);

  // Every format's template reads the document, and JSON readers read the GeoJSON.
  const std::wstring folder = test::SourceDir().wstring() + L"/Kesh/Rendix/Osmirex/wms/styles";
  for (const wchar_t* format : {L"text/xml", L"text/html", L"text/plain", L"application/vnd.ogc.wms_xml",
                                L"application/vnd.ovra.wms_featureinfo_xml", L"application/geo+json"}) {
    std::wstring answer;
    EXPECT_TRUE(ApplyFeatureInfoTemplate(WriteFeatureInfoDocument(results, table, 1, format), folder, L"", format,
                                         &answer))
        << ole::ToUtf8(format) << ole::ToUtf8(answer);
    // `end` is the last word of the hostile value, so finding it shows that the template read past
    // the characters in front of it.
    EXPECT_NE(std::wstring::npos, answer.find(L"end")) << ole::ToUtf8(format) << ole::ToUtf8(answer);
  }
  std::wstring geojson;
  // Stops the test on failure, as the rest would only feed an error text to the JSON reader.
  ASSERT_TRUE(ApplyFeatureInfoTemplate(json, folder, L"", L"application/geo+json", &geojson));
  const std::string path = test::TempDir("featureinfo-json").Path().string();
  std::filesystem::create_directories(path);
  const std::string file = path + "/answer.json";
  FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_TRUE(out);
  const std::string bytes = ole::ToUtf8(geojson);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  // The script looks up the field by its real name, with a bare quote in it, and exits with 0 when
  // the value begins as the original did, otherwise with 3; a document that does not parse ends it
  // with an error status too. The quote in the name passes through two layers: the C++ literal
  // leaves a backslash and a quote, and the shell, inside its double quotes, turns these into the
  // quote Python sees.
  const std::string command = "/usr/bin/python3 -c \"import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8'));"
                              " v=d['features'][0]['properties']['na\\\"me']; sys.exit(0 if v.startswith('a]]><x/>') else 3)\" " +
                              file;
  // The result is 0 only if the shell ran and the script exited with 0. The JSON text is printed
  // on failure, as the exit status alone says little.
  EXPECT_EQ(0, std::system(command.c_str())) << bytes;
}

TEST(FeatureInfoDocument, ShapesAreWrittenAsVertices) {
  // The shape field is named as the layer's geometry field, in any letter case.
  ComPtr<IGeometry> polygon = CreateAs<IGeometry>(formix::CLSID_Polygon);
  // Both interfaces belong to the one polygon: points go in through the first, part breaks through
  // the second.
  ComPtr<IPointCollection> points = polygon.As<IPointCollection>();
  ComPtr<ISegmentCollection> parts = polygon.As<ISegmentCollection>();
  ASSERT_TRUE(points && parts);
  // Pairs of x and y, four vertices: (0,0), (0,10), (10,10) and (0,0) again, so the ring closes on
  // its first point.
  const double outer[] = {0, 0, 0, 10, 10, 10, 0, 0};
  points->AddPoints(4, outer);
  // Has to stand between the two AddPoints calls. Without it all eight vertices would land in one
  // part and the ring count below would not be 2.
  parts->StartNewPart();
  const double inner[] = {1, 1, 1, 2, 2, 2, 1, 1};
  points->AddPoints(4, inner);
  std::wstring document;
  // The field is called `Geom` and the geometry field `GEOM`, so only a comparison without case
  // finds it. Its own text value, `Polygon`, is a placeholder; the vertices come from the shape.
  WriteFeatureInfoElement(Result(1, {{L"Geom", L"Polygon"}, {L"name", L"x"}}, polygon.As<IUnknown>()), L"GEOM",
                          L"text/xml", document);
  // The shape field is written under the fixed name Shape, not as Geom.
  EXPECT_NE(std::wstring::npos, document.find(L"        <ovra_wms:FieldName>Shape</ovra_wms:FieldName>\n"));
  EXPECT_NE(std::wstring::npos,
            document.find(L"<ovra_wms:Polygon>\n  <ovra_wms:Ring>\n<ovra_wms:Point>0.000000,0.000000</ovra_wms:Point>\n"))
      << ole::ToUtf8(document);
  // The last vertex of the inner ring is followed directly by the end of the polygon, so both
  // rings lie in one polygon element.
  EXPECT_NE(std::wstring::npos, document.find(L"<ovra_wms:Point>1.000000,1.000000</ovra_wms:Point>\n</ovra_wms:Ring>\n"
                                              L"</ovra_wms:Polygon>\n"))
      << ole::ToUtf8(document);
  // Counts the ring openings, each search starting one character behind the last hit so that the
  // loop moves on and ends.
  EXPECT_EQ(2u, [&] {
    size_t n = 0;
    for (size_t at = document.find(L"<ovra_wms:Ring>"); at != std::wstring::npos; at = document.find(L"<ovra_wms:Ring>", at + 1)) ++n;
    return n;
  }());
  // Without a shape: CRS 0 and no FieldGeometry.
  std::wstring bare;
  WriteFeatureInfoElement(Result(1, {{L"Geom", L"Polygon"}}), L"Geom", L"text/xml", bare);
  EXPECT_NE(std::wstring::npos, bare.find(L"<ovra_wms:CRS>0</ovra_wms:CRS>"));
  EXPECT_EQ(std::wstring::npos, bare.find(L"FieldGeometry"));
}

// A client's template file lies in the service's template folders; other files and
// addresses of hosts not allowed are refused.
TEST(FeatureInfoTemplate, TemplateFilesLieInTheServicesFolders) {
  const std::wstring folder = test::SourceDir().wstring() + L"/Kesh/Rendix/Osmirex/wms/styles";
  // A response without collections is enough here, as the heading the rows look for is printed
  // even when there are no features.
  const std::wstring raw = kHead + L"</ovra_wms:FeatureInfoResponse>\n";
  // `xslTemplate` decides over `format`: the row that names the HTML stylesheet under text/plain
  // expects an HTML answer. The format picks the template only when none is named. The two failure
  // messages show how far a template came: text that is no XML gives the message about loading,
  // XML that is no stylesheet gives the one about syntax, as the bare strings in `transforms`
  // show.
  const struct {
    std::wstring folder;
    std::wstring xslTemplate;
    const wchar_t* format;
    bool ok;
    std::wstring answer;  // in the answer
  } cases[] = {
      {folder, L"", L"application/vnd.ovra.wms_raw_xml", true, raw},
      {folder, L"featureinfo_text_plain.xsl", L"text/html", true, L"GetFeatureInfo results:"},
      {folder, L"", L"text/plain", true, L"GetFeatureInfo results:"},
      {L"", L"", L"text/plain", true, L"GetFeatureInfo results:"},
      // A failed load hands over its ServiceException document, which is no stylesheet.
      {folder, L"missing.xsl", L"text/plain", false, L"Stylesheet document has syntax error."},
      {folder, L"../styles/featureinfo_text_plain.xsl", L"text/plain", true, L"GetFeatureInfo results:"},
      {folder, folder + L"/featureinfo_text_plain.xsl", L"text/plain", true, L"GetFeatureInfo results:"},
      {folder, L"file://" + folder + L"/featureinfo_text_html.xsl", L"text/plain", true, L"<html>"},
      // An address of a host not allowed hands over the loader's report, which is no stylesheet.
      {folder, L"http://example.test/evil.xsl", L"text/plain", false, L"Stylesheet document has syntax error."},
      {folder, L"file:featureinfo_text_plain.xsl", L"text/plain", false, L"Stylesheet document has syntax error."},
      {folder, L"featureinfo_text_plain.txt", L"text/plain", false, L"Stylesheet document has syntax error."},
      {folder, L"../tests/FeatureInfoFormatsTests.cpp", L"text/plain", false, L"Can't load xsl document."},
      {folder, L"/etc/passwd", L"text/plain", false, L"Can't load xsl document."},
      {folder, L"file:///etc/passwd", L"text/plain", false, L"Can't load xsl document."},
      // Without a folder of the service's, the built-in templates.
      {L"", L"featureinfo_text_plain.xsl", L"text/plain", true, L"GetFeatureInfo results:"},
      {L"", folder + L"/featureinfo_text_plain.xsl", L"text/plain", false, L"Can't load xsl document."},
      {folder + L"/nowhere", L"", L"text/plain", false, L"Stylesheet document has syntax error."},
  };
  for (const auto& c : cases) {
    std::wstring answer;
    EXPECT_EQ(c.ok, ApplyFeatureInfoTemplate(raw, c.folder, c.xslTemplate, c.format, &answer))
        << ole::ToUtf8(c.xslTemplate) << ole::ToUtf8(answer);
    // Checked for failures too, since the error message is handed over in the same string as a
    // good answer.
    EXPECT_NE(std::wstring::npos, answer.find(c.answer)) << ole::ToUtf8(c.xslTemplate) << ole::ToUtf8(answer);
  }
  // These rows skip all file handling and pass both documents as text. Each of the first three
  // spoils one thing: a stylesheet that is no XML, one that is XML but no stylesheet, and an input
  // that is cut short.
  const struct {
    std::wstring xml, xsl, message;
  } transforms[] = {
      {L"<a/>", L"not xml", L"Can't load xsl document."},
      {L"<a/>", L"<b/>", L"Stylesheet document has syntax error."},
      {L"<a", L"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'/>",
       L"Can't load xml document."},
      {L"<a/>",
       L"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'><xsl:output method='xml'/>"
       L"<xsl:template match='/'><b/></xsl:template></xsl:stylesheet>",
       L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<b/>\n"},
  };
  for (const auto& t : transforms) {
    std::wstring out;
    TransformXmlWithXsl(t.xml, t.xsl, &out);
    // Compares the whole output, not a part of it, so the last row also fixes the declaration, the
    // empty line behind it and the closing line break.
    EXPECT_EQ(t.message, out);
  }
}

// A template at an address is fetched, as SLD documents are, from the allowed hosts only.
class FeatureInfoTemplateSiteTest : public test::LocalSiteTest {
 protected:
  void SetUp() override {
    // The process id keeps test runs that overlap on one machine out of each other's folder.
    root_ = std::filesystem::temp_directory_path() / ("wms-featureinfo-site-" + std::to_string(getpid()));
    std::filesystem::create_directories(root_ / "site");
    // The stream is a temporary that ends with this statement, so the file is written and closed
    // before the server starts. The stylesheet prints the number of collections, a text that no
    // built-in template is expected to give.
    std::ofstream(root_ / "site" / "count.xsl", std::ios::binary)
        << "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
           "xmlns:ovra_wms=\"http://www.osmirex.org/wms/featureinfo\"><xsl:output method=\"text\"/>"
           "<xsl:template match=\"/\">collections: <xsl:value-of select=\"count(//ovra_wms:FeatureInfoCollection)\"/>"
           "</xsl:template></xsl:stylesheet>";
    // The log lies beside the served folder, not in it.
    port_ = site_.Start(root_ / "site", root_ / "requests.log");
    // A fatal failure in SetUp keeps the test body from running, so no test works with an unusable
    // port.
    ASSERT_GT(port_, 0) << "python3 -m http.server did not start";
  }
};

TEST_F(FeatureInfoTemplateSiteTest, AnAddressIsFetchedFromAllowedHostsOnly) {
  // One empty collection, which the fetched stylesheet has to count as 1.
  const std::wstring raw = kHead + L"  <ovra_wms:FeatureInfoCollection layername=\"a\">\n  </ovra_wms:FeatureInfoCollection>\n" +
                           L"</ovra_wms:FeatureInfoResponse>\n";
  const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(port_) + L"/count.xsl";
  std::wstring answer;
  // With an empty list no host is allowed, not even the local one. This half has to come first:
  // after the allowed fetch the log would hold a GET and the check for none would fail.
  Allow(L"");
  EXPECT_FALSE(ApplyFeatureInfoTemplate(raw, L"", url, L"text/plain", &answer));
  // A false result alone could also mean that the answer was thrown away after fetching; the empty
  // log shows that no request was sent.
  EXPECT_EQ(std::string::npos, Requests().find("GET")) << Requests();
  Allow(Site());
  EXPECT_TRUE(ApplyFeatureInfoTemplate(raw, L"", url, L"text/plain", &answer)) << ole::ToUtf8(answer);
  EXPECT_EQ(L"collections: 1", answer);
  EXPECT_NE(std::string::npos, Requests().find("GET /count.xsl")) << Requests();
}

TEST(GetFeatureInfoChecks, PixelsAndInfoFormats) {
  // A null message means that no error is expected. The limit itself is still valid; 257 against
  // 256 is reported and brought back to 256, and -1 is reported and raised to 0. An empty text
  // counts as 0 without an error, and `12.7px` is read up to the point, giving 12.
  const struct {
    const wchar_t* text;
    LONG limit, value;
    const wchar_t* message;
  } pixels[] = {{L"256", 256, 256, nullptr},
                {L"257", 256, 256, L"Parameter X(or Y,I,J) out of the scope."},
                {L"-1", 256, 0, L"Parameter X(or Y,I,J) can't be negative."},
                {L"", 256, 0, nullptr},
                {L"12.7px", 256, 12, nullptr}};
  for (const auto& p : pixels) {
    WMSErrorList errors;
    EXPECT_EQ(p.value, ValidatePixelPosition(p.text, p.limit, errors)) << ole::ToUtf8(p.text);
    EXPECT_EQ(p.message ? 1u : 0u, errors.messages.size()) << ole::ToUtf8(p.text);
    // The second condition guards the index: a failed EXPECT does not stop the test, so the list
    // can be empty here.
    if (p.message && !errors.messages.empty()) {
      EXPECT_EQ(p.message, errors.messages[0]);
    }
  }
  // An empty type stands for a format that is not supported. HTML comes back in the letter case of
  // the request, GeoJSON in lower case whatever was asked.
  const struct {
    const wchar_t* format;
    const wchar_t* type;
  } formats[] = {{L"TEXT/HTML", L"TEXT/HTML"},
                 {L"Application/Geo+JSON", L"application/geo+json"},
                 {L"application/vnd.ovra.wms_raw_xml", L"application/vnd.ovra.wms_raw_xml"},
                 {L"image/png", L""},
                 {L"", L""}};
  for (const auto& f : formats) EXPECT_EQ(f.type, FeatureInfoContentType(f.format)) << ole::ToUtf8(f.format);
}

}  // namespace
}  // namespace ovra
