// What a client reads of a map document changed for the case: each sample document is copied with
// one change (a renderer, time settings, ranges, a full extent), served by ovra-host and exported by
// `webmap export`; the served and exported JSON is checked against the values the document holds
// (and the layer's extent against the GeoPackage's own rtree, read with SQLite).
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <rapidjson/document.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

#include "DecodedPicture.h"
#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using ovra::test::HttpGet;
using ovra::test::ReadText;
using ovra::test::SamplesDir;

// Accept replays the value into a plain Writer, so the text has no whitespace and keeps members in
// their stored order. Tests that search exported text for a literal run of JSON rely on that
// compact form. A number stored as a double prints with a fraction, 10.0 rather than 10, which is
// why the range test accepts both spellings.
std::string ToText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

// Equal JSON values, numbers compared by value whether written as integers or not.
bool SameJSON(const rapidjson::Value& a, const rapidjson::Value& b) {
  // Numbers are handled before any type check, so an integer 4 and a double 4.0 match. The
  // comparison is exact, with no tolerance; a value that carries rounding has to be checked with
  // EXPECT_NEAR instead.
  if (a.IsNumber() && b.IsNumber()) return a.GetDouble() == b.GetDouble();
  if (a.IsObject() && b.IsObject()) {
    // The count check makes the one-way member search below sufficient. Without it {"a":1} would
    // match {"a":1,"b":2}, since the search walks the members of `a` and does not see an extra one
    // in `b`. Member order does not matter.
    if (a.MemberCount() != b.MemberCount()) return false;
    for (auto& member : a.GetObject())
      if (!b.HasMember(member.name) || !SameJSON(member.value, b[member.name])) return false;
    return true;
  }
  if (a.IsArray() && b.IsArray()) {
    // Arrays are compared position by position. The size test comes first because b[i] past the
    // end is an assertion failure in RapidJSON, not a plain mismatch.
    if (a.Size() != b.Size()) return false;
    for (rapidjson::SizeType i = 0; i < a.Size(); ++i)
      if (!SameJSON(a[i], b[i])) return false;
    return true;
  }
  // What is left is strings, booleans, nulls and pairs of different types. RapidJSON's own
  // comparison gives false when the types differ, so a null does not match a missing-looking value
  // such as "" or 0.
  return a == b;
}

// Returns a reference into the document, to the first layer with that name. The elements lie
// directly in the layerDefinitions array, so adding a layer to it can move them and leave the
// reference dangling; take the reference again, or copy the layer, before growing the array. It
// throws when there is no match, because a gtest ASSERT cannot be used in a function that returns
// a value.
rapidjson::Value& LayerNamed(rapidjson::Document& msd, const char* name) {
  for (auto& layer : msd["layerDefinitions"].GetArray())
    if (std::string(layer["name"].GetString()) == name) return layer;
  throw std::runtime_error(std::string("no layer ") + name);
}

// Sets one member of `into`, a value within `msd`, from a piece of JSON text. The text has to be a
// complete JSON value, so a string needs its own quotes: R"("abc")" and not "abc". A parse error
// throws, which stops the change before a half-edited document can be served.
void Put(rapidjson::Document& msd, rapidjson::Value& into, const char* key, const std::string& json) {
  // The piece is parsed with the document's allocator, so its memory lives as long as the document
  // does and not just as long as this call.
  rapidjson::Document part(&msd.GetAllocator());
  part.Parse(json.c_str());
  if (part.HasParseError()) throw std::runtime_error("bad JSON: " + json);
  // AddMember does not look for an existing key. Without the removal the object would hold the key
  // twice and a lookup would still find the old value. Removing an absent key does nothing. Both
  // steps can move the object's other members, so references to them should not be kept across a
  // call.
  into.RemoveMember(key);
  into.AddMember(rapidjson::Value(key, msd.GetAllocator()), rapidjson::Value(part, msd.GetAllocator()),
                 msd.GetAllocator());
}

// Follows a dotted path through nested objects and returns a pointer into `object`, which must
// outlive it. Null means that a step is missing or that its parent is no object. A member that is
// present with the JSON value null gives a non-null pointer, and several tests use this to tell
// "null" from "absent". Array elements cannot be reached by a path, and an empty path gives
// `object` itself.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* path) {
  const rapidjson::Value* at = &object;
  std::string rest(path);
  while (!rest.empty()) {
    const size_t dot = rest.find('.');
    // For "drawingInfo.renderer" the first pass finds the dot at 11, takes "drawingInfo" and
    // leaves "renderer". The second pass finds no dot, so substr up to npos takes the whole rest,
    // and the emptied `rest` ends the loop.
    const std::string key = rest.substr(0, dot);
    rest = dot == std::string::npos ? "" : rest.substr(dot + 1);
    if (!at->IsObject() || !at->HasMember(key.c_str())) return nullptr;
    at = &(*at)[key.c_str()];
  }
  return at;
}

// The polygon symbol JSON of one solid fill.
std::string Fill(const std::string& rgb) {
  // `rgb` is spliced in as text, so it must be three numbers joined by commas: "255,0,0" gives the
  // values [255,0,0,100]. The fourth value is the opacity in percent; 100 is served as 255. The
  // result is a whole symbol reference, ready to stand as the value of a "symbol" member.
  return R"({"type":"CIMSymbolReference","symbol":{"type":"CIMPolygonSymbol","symbolLayers":[)"
         R"({"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[)" +
         rgb + R"(,100]}}]}})";
}

// A point symbol with one vector marker. Its graphic is a closed ring that runs along the edges of
// the frame from -5 to 5, a square despite the name, and the web scene test expects the "square"
// icon for it. to_string writes a size of 4 as 4.000000, which JSON reads as a double equal to 4.
std::string Circle(const std::string& rgb, double size) {
  return R"({"type":"CIMSymbolReference","symbol":{"type":"CIMPointSymbol","symbolLayers":[)"
         R"({"type":"CIMVectorMarker","enable":true,"size":)" +
         std::to_string(size) +
         R"(,"frame":{"xmin":-5,"ymin":-5,"xmax":5,"ymax":5},"markerGraphics":[{"type":"CIMMarkerGraphic",)"
         R"("geometry":{"rings":[[[-5,-5],[-5,5],[5,5],[5,-5],[-5,-5]]]},"symbol":{"type":"CIMPolygonSymbol",)"
         R"("symbolLayers":[{"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[)" +
         rgb + R"(,100]}}]}}]}]}})";
}

// Fixture that holds one changed document and the server that publishes it. Serve has to run
// first: Get and SoapServerInfo need the running server, and Export needs the path of the document
// that Serve wrote. A test may call Serve again for its next case; it then resets server_
// beforehand, and the same directory is used with doc.msd and serve.json overwritten.
class ServedDocumentTest : public ::testing::Test {
 protected:
  // Copies the sample `sample` with `change` applied (its data beside it) and serves it as "Doc",
  // with the further service `properties` (JSON members after a comma) when given.
  void Serve(const char* sample, const std::function<void(rapidjson::Document&)>& change,
             const std::string& properties = "") {
    // Assertions here leave just this function, not the test that called it. Each caller therefore
    // checks HasFatalFailure() right after Serve and returns, or it would go on to use a server
    // that did not start.
    ASSERT_FALSE(dir_.Path().empty());
    std::error_code ec;
    // The data files are linked beside doc.msd, since documents name them without a directory, as
    // in DATABASE=naturalearth.gpkg. Errors are dropped into `ec` because the links already exist
    // when a test serves a second case. The links lead to the real samples, so a test that wants
    // to write to a data file must first put a copy in place of its link.
    for (const auto& entry : std::filesystem::directory_iterator(SamplesDir()))
      if (entry.path().extension() != ".msd")
        std::filesystem::create_symlink(entry.path(), dir_ / entry.path().filename(), ec);
    rapidjson::Document msd;
    msd.Parse(ReadText(SamplesDir() / sample).c_str());
    ASSERT_FALSE(msd.HasParseError());
    // The change runs once the data links are in place and before the server starts. A test can
    // thus also alter the data beside the document here, as the relationship test does.
    change(msd);
    document_ = dir_ / "doc.msd";
    // The stream is a temporary, closed at the end of the statement, so the whole document is on
    // disk before the server or an export reads it. The same holds for the configuration below.
    std::ofstream(document_) << ToText(msd);
    // One service, "Doc", with one instance. The paths and `properties` go into the JSON
    // unescaped, so they must be valid there as they stand, and `properties` has to begin with a
    // comma because it follows the OutputDir member. The capabilities "Map,Query,Data" are what
    // the raster test later compares against.
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "services": [
        {"name": "Doc", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << document_.string() << R"(", "OutputDir": ")" << (dir_ / "output").string()
                                        << R"(")" << properties << R"(}}]})";
    server_ = std::make_unique<ovra::test::HostServer>();
    // The server's own output is added to the failure message, since a document that it refuses
    // would otherwise show as no more than a failed start.
    ASSERT_TRUE(server_->Start((dir_ / "serve.json").string())) << server_->Output();
  }

  // The SOAP answer to GetServerInfo of the served map `map`.
  std::string SoapServerInfo(const std::string& map) {
    // `map` is the name of the map inside the document, such as "World", and not the service name
    // "Doc", which is in the request path. It is put into the XML as it is, so it must hold no
    // markup characters.
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:t=\"http://schemas.ovra.example/mapserver\">"
        "<soap:Body><t:GetServerInfo><MapName>" + map + "</MapName></t:GetServerInfo></soap:Body></soap:Envelope>";
    const ovra::test::HttpReply reply = ovra::test::HttpClient(server_->Port())
                                            .Send(boost::beast::http::verb::post, "/soap/services/Doc/MapServer",
                                                  envelope, "text/xml");
    // A non-fatal check, because fatal gtest assertions need a function returning void. The body
    // is returned even after a failure, so a caller's later checks then run against an error
    // answer and report more failures.
    EXPECT_EQ(200u, reply.status) << reply.body.substr(0, 800);
    return reply.body;
  }

  // `resource` is appended to the service path unchanged: "?f=json" asks for the root, "/1?f=json"
  // for layer 1. Query values must already be percent-encoded. The document is returned by value,
  // and callers keep it in a local variable for as long as they use pointers that Member returned
  // into it. When the body does not parse, the checks of the callers fail on a null value.
  rapidjson::Document Get(const std::string& resource) {
    const ovra::test::HttpReply reply = HttpGet(server_->Port(), "/rest/services/Doc/MapServer" + resource);
    EXPECT_EQ(200u, reply.status) << reply.body;
    rapidjson::Document json;
    json.Parse(reply.body.c_str());
    EXPECT_FALSE(json.HasParseError()) << reply.body;
    return json;
  }

  // The document `webmap export` writes of the served copy (a web map, or the `kind` given).
  rapidjson::Document Export(const std::string& kind = "webmap") {
    // Runs the host program a second time as a command that reads doc.msd from disk; the running
    // server takes no part in it. The paths stand in single quotes so that spaces do not split
    // them, while `kind` is a bare word such as webscene. Standard error goes to a file so that it
    // can be shown when the command fails.
    const std::filesystem::path out = dir_ / "exported.json", err = dir_ / "export.err";
    const std::string command = "'" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' webmap export '" +
                                document_.string() + "' --out '" + out.string() + "' --kind " + kind +
                                " >/dev/null 2>'" + err.string() + "'";
    // system() returns a wait status and not an exit code (exit code 1 reads as 256 on Linux),
    // hence the macros, with -1 ruled out first. The check matters when a test exports twice: a
    // failed second run would leave the first exported.json in place, and that would still parse.
    const int status = std::system(command.c_str());
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(err);
    rapidjson::Document json;
    json.Parse(ReadText(out).c_str());
    EXPECT_FALSE(json.HasParseError()) << ReadText(out);
    return json;
  }

  // The exported operational layer titled `title`.
  static const rapidjson::Value* ExportedLayer(const rapidjson::Value& webMap, const char* title) {
    // Looks through the top level of the operational layers and returns the first match; layers
    // nested in a group are not searched. The types are tested first because RapidJSON asserts
    // when GetString is called on something that is no string. Null means not found, so callers
    // can assert on it and print the export.
    const rapidjson::Value* layers = Member(webMap, "operationalLayers");
    if (!layers || !layers->IsArray()) return nullptr;
    for (const auto& layer : layers->GetArray())
      if (layer.IsObject() && layer.HasMember("title") && layer["title"].IsString() &&
          std::string(layer["title"].GetString()) == title)
        return &layer;
    return nullptr;
  }

  // The export can hold a layer's renderer in two places: in the layer's own definition, or in the
  // first layer of an embedded feature collection. The first place wins when both exist. Null
  // stands for an unknown title as well as for a layer without a renderer, and the rules case
  // depends on the latter.
  static const rapidjson::Value* ExportedRenderer(const rapidjson::Value& webMap, const char* title) {
    const rapidjson::Value* layer = ExportedLayer(webMap, title);
    if (!layer) return nullptr;
    if (const rapidjson::Value* renderer = Member(*layer, "layerDefinition.drawingInfo.renderer")) return renderer;
    // Done in two steps because Member cannot step into an array element.
    if (const rapidjson::Value* inner = Member(*layer, "featureCollection.layers")) {
      if (inner->IsArray() && !inner->Empty())
        return Member((*inner)[0], "layerDefinition.drawingInfo.renderer");
    }
    return nullptr;
  }

  // Declared before server_, so it is destroyed after it: the server goes first, while the
  // directory it reads from is still owned by the test.
  ovra::test::TempDir dir_{"served-document"};
  std::unique_ptr<ovra::test::HostServer> server_;
  // Empty until Serve has run. Export passes it to the command line.
  std::filesystem::path document_;
};

// The extent of a GeoPackage layer's geometries, read from its rtree.
bool RtreeExtent(const std::string& table, double* width, double* height) {
  // Reads the sample GeoPackage itself, not the linked copy, so the result does not depend on what
  // the test did to its directory. The outputs are written on success alone; a false return leaves
  // them as they were.
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((SamplesDir() / "naturalearth.gpkg").string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails, and it has to be closed too.
    // Closing a null handle is a harmless no-op.
    sqlite3_close(db);
    return false;
  }
  // A table name cannot be a bound parameter, so it is joined into the text, and callers pass
  // fixed names. The index follows the GeoPackage naming, rtree_<table>_<column>, with the
  // geometry column "geom". SQLite's rtree keeps 32-bit coordinates rounded outwards, so the
  // extent can be a trifle larger than that of the geometries.
  const std::string sql = "SELECT max(maxx) - min(minx), max(maxy) - min(miny) FROM rtree_" + table + "_geom";
  sqlite3_stmt* statement = nullptr;
  bool read = false;
  // An aggregate without GROUP BY gives exactly one row. Over an empty index its values are NULL,
  // which column_double reads as 0, so an empty table gives a zero extent and true.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
    *width = sqlite3_column_double(statement, 0);
    *height = sqlite3_column_double(statement, 1);
    read = true;
  }
  // The statement must be finalized before the connection is closed; otherwise sqlite3_close
  // reports busy and leaves the connection open. Finalizing a null statement, after a failed
  // prepare, does nothing.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return read;
}

// Sums of one column by another over a table of naturalearth.gpkg, read with SQLite.
std::vector<std::pair<std::string, double>> SumsBy(const std::string& table, const std::string& key,
                                                   const std::string& value) {
  // A failure to open or to prepare gives an empty list and no error, so a caller has to check
  // that rows came back before it compares them.
  std::vector<std::pair<std::string, double>> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((SamplesDir() / "naturalearth.gpkg").string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    // "ORDER BY 2" means the second result column, the sum, so the largest group comes first.
    // Table and column names are joined into the text because names cannot be bound.
    const std::string sql = "SELECT " + key + ", SUM(" + value + ") FROM " + table + " GROUP BY " + key +
                            " ORDER BY 2 DESC";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK)
      while (sqlite3_step(statement) == SQLITE_ROW)
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                          sqlite3_column_double(statement, 1));
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return rows;
}

// A layer's bar chart is exported as the document holds it, and the statistics the chart's query
// names, sent to the served layer, give the sums SQLite gives.
TEST_F(ServedDocumentTest, AnExportedChartsStatisticsGiveItsSeriesValues) {
  Serve("countries.msd", [](rapidjson::Document& msd) {
    // One of the pieces uses the delimiter R"j(...)j" because it contains SUM(pop_est) directly
    // followed by a quote, and that pair of characters would end a plain raw string. Adjacent
    // literals join into one text before Put parses it.
    Put(msd, LayerNamed(msd, "Countries"), "charts",
        R"([{"type":"CIMChart","name":"Population","generalProperties":{"type":"CIMChartGeneralProperties",)"
        R"("title":"People by continent","showTitle":true,"titleText":{"type":"CIMChartTextSymbol",)"
        R"("fontFamilyName":"DejaVu Sans","fontSize":12}},"legend":{"type":"CIMChartLegend","visible":true,"position":3},)"
        R"("series":[{"type":"CIMChartBarSeries","name":"Sum","uniqueName":"s1","fields":["continent","pop_est"],)"
        R"j("fieldAggregations":["","SUM"],"groupFields":["continent"],"orderFields":["SUM(pop_est)"],"sortOrders":[1],)j"
        R"("multipleBarType":2,"vertical":true,"fillSymbol":{"type":"CIMChartFillSymbol",)"
        R"("color":{"type":"CIMRGBColor","values":[10,20,30,100]}}}],)"
        R"("axes":[{"type":"CIMChartAxis","visible":true},{"type":"CIMChartAxis","visible":true,"formatString":"N0"}]}])");
  });
  // Serve's assertions return from Serve alone; this stops the test when the document was not
  // written or the server did not start.
  if (HasFatalFailure()) return;
  const rapidjson::Document exported = Export();
  const rapidjson::Value* layer = ExportedLayer(exported, "Countries");
  ASSERT_TRUE(layer) << ToText(exported);
  // The charts are accepted beside the layer's definition or inside it; their content is checked
  // the same way in both cases.
  const rapidjson::Value* charts = Member(*layer, "charts");
  if (!charts) charts = Member(*layer, "layerDefinition.charts");
  ASSERT_TRUE(charts && charts->IsArray() && charts->Size() == 1) << ToText(*layer);
  const rapidjson::Value& chart = (*charts)[0];
  // The values below each follow from one setting of the CIM chart: the name becomes the id,
  // legend position 3 "bottom", multipleBarType 2 "stacked", a vertical chart is not rotated, and
  // the format "N0" on the second axis allows 0 fraction digits.
  EXPECT_STREQ("Population", chart["id"].GetString());
  const rapidjson::Value* title = Member(chart, "title.content.text");
  ASSERT_TRUE(title && title->IsString()) << ToText(chart);
  EXPECT_STREQ("People by continent", title->GetString());
  EXPECT_STREQ("bottom", chart["legend"]["position"].GetString());
  const rapidjson::Value& series = chart["series"][0];
  EXPECT_STREQ("barSeries", series["type"].GetString());
  EXPECT_STREQ("s1", series["id"].GetString());
  EXPECT_STREQ("continent", series["x"].GetString());
  EXPECT_STREQ("stacked", series["stackedType"].GetString());
  EXPECT_FALSE(series["rotated"].GetBool());
  rapidjson::Document fill;
  // The document's colour has an opacity of 100 percent, which the web form writes as 255.
  fill.Parse("[10,20,30,255]");
  EXPECT_TRUE(SameJSON(fill, series["fillSymbol"]["color"])) << ToText(series);
  EXPECT_STREQ("category", chart["axes"][0]["valueFormat"]["type"].GetString());
  EXPECT_EQ(0, chart["axes"][1]["valueFormat"]["intlOptions"]["maximumFractionDigits"].GetInt());

  const rapidjson::Value& query = series["query"];
  ASSERT_TRUE(query.HasMember("outStatistics") && query["outStatistics"].Size() == 1) << ToText(series);
  // `y` names the output column of the statistic. It has to be the same in the series, in the
  // statistic's output name and in the ordering, or a client could not find the bar's value in the
  // answer. The document's sort order 1 comes out as DESC.
  const std::string y = series["y"].GetString();
  EXPECT_EQ(y, query["outStatistics"][0]["outStatisticFieldName"].GetString());
  EXPECT_EQ(y + " DESC", query["orderByFields"][0].GetString());
  // The series' statistics, grouped as the chart groups them (its ordering by the output name is
  // checked above as text).
  const rapidjson::Document answer =
      Get("/1/query?where=1%3D1&outStatistics=" + ovra::test::PercentEncode(ToText(query["outStatistics"])) +
          "&groupByFieldsForStatistics=" + query["groupByFieldsForStatistics"][0].GetString() + "&f=json");
  ASSERT_TRUE(answer.HasMember("features") && answer["features"].IsArray()) << ToText(answer);
  const auto sums = SumsBy("countries", "continent", "pop_est");
  // Guards the comparison below: had the SQLite query failed, `sums` would be empty and an empty
  // answer from the server would look right.
  ASSERT_GT(sums.size(), 3u);
  ASSERT_EQ(sums.size(), answer["features"].Size()) << ToText(answer);
  // Keyed by continent because the request leaves out the ordering, so the rows may come in any
  // order. Equal counts, together with each continent being found below, mean that both sides have
  // the same groups.
  std::map<std::string, double> served;
  for (const auto& feature : answer["features"].GetArray())
    served[feature["attributes"]["continent"].GetString()] = feature["attributes"][y.c_str()].GetDouble();
  for (const auto& [continent, sum] : sums) {
    // Asserted before the lookup, since operator[] on a map would insert a missing continent with
    // the value 0.
    ASSERT_TRUE(served.count(continent)) << continent << ": " << ToText(answer);
    // The tolerance grows with the sum: for 1,000,000,000 people it is 1000 + 1. The added 1 keeps
    // it above zero for a group whose sum is 0.
    EXPECT_NEAR(sum, served[continent], 1e-6 * std::fabs(sum) + 1) << continent;
  }
}

// A web scene export writes each symbol of the document as its scene symbol: a square marker as a
// square icon in its size and fill colour, a polygon's fill and outline as the fill layer's material
// and outline (a hatch's pattern by its classic form), and, for a layer extruded by an expression, as
// an extrusion whose edges are the outline, with the expression as a size variable (the values the
// document holds).
TEST_F(ServedDocumentTest, AWebSceneExportWritesTheDocumentsSymbolsAsSceneSymbols) {
  // Shared by the flat and the extruded case, so that the same symbol is seen written in two ways.
  // CIM colours carry opacity in percent and scene symbols carry transparency: the fill's 60
  // becomes 40, the stroke's 100 becomes 0.
  const std::string strokeAndFill =
      R"({"type":"CIMSolidStroke","enable":true,"width":1.5,"color":{"type":"CIMRGBColor","values":[10,20,30,100]}},)"
      R"({"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[200,100,50,60]}})";
  const struct Case {
    const char* name;
    std::string fill;       // the Countries layer's polygon symbol layers
    const char* extrusion;  // the Countries layer's extrusion, or null
    const char* polygon;    // the exported Countries symbol
    const char* variables;  // its renderer's "visualVariables", or null for none
  } cases[] = {
      {"flat", strokeAndFill, nullptr,
       R"({"type":"PolygonSymbol3D","symbolLayers":[{"material":{"color":[200,100,50],"transparency":40},)"
       R"("pattern":{"type":"style","style":"solid"},"type":"Fill",)"
       R"("outline":{"size":1.5,"color":[10,20,30],"transparency":0}}]})",
       nullptr},
      {"extruded", strokeAndFill, R"({"type":"CIMExtrusion","extrusionType":3,"expression":"$feature.pop_est / 1000000"})",
       R"({"type":"PolygonSymbol3D","symbolLayers":[{"type":"Extrude","size":0,)"
       R"("material":{"color":[200,100,50],"transparency":40},)"
       R"("edges":{"type":"solid","color":[10,20,30],"transparency":0,"size":1.5,"extensionLength":0}}]})",
       R"([{"type":"sizeInfo","valueExpression":"$feature.pop_est / 1000000"}])"},
      // A hatch's classic form gives the pattern; its line's colour is the fill's and the outline's.
      {"hatched",
       R"({"type":"CIMHatchFill","enable":true,"rotation":45,"separation":5,"lineSymbol":{"type":"CIMLineSymbol",)"
       R"("symbolLayers":[{"type":"CIMSolidStroke","enable":true,"width":1,"color":{"type":"CIMRGBColor",)"
       R"("values":[10,90,160,100]}}]}})",
       nullptr,
       R"({"type":"PolygonSymbol3D","symbolLayers":[{"material":{"color":[10,90,160],"transparency":0},)"
       R"("pattern":{"type":"style","style":"backward-diagonal"},"type":"Fill",)"
       R"("outline":{"size":2,"color":[10,90,160],"transparency":0}}]})",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's server is ended before Serve rewrites doc.msd and the configuration in
    // the same directory.
    server_.reset();
    Serve("countries.msd", [&](rapidjson::Document& msd) {
      // The same marker in all cases, so the expected point symbol does not depend on the case.
      Put(msd, LayerNamed(msd, "Cities"), "renderer",
          R"({"type":"CIMSimpleRenderer","symbol":)" + Circle("0,128,0", 4) + "}");
      // The reference stays valid through the calls below, as Put changes members inside the layer
      // and does not resize the array of layers.
      rapidjson::Value& countries = LayerNamed(msd, "Countries");
      Put(msd, countries, "renderer",
          R"({"type":"CIMSimpleRenderer","symbol":{"type":"CIMSymbolReference","symbol":{"type":"CIMPolygonSymbol",)"
          R"("symbolLayers":[)" + c.fill + "]}}}");
      // With an extrusion the symbol is expected as an "Extrude" layer of size 0, the height
      // coming from the size variable, and the stroke as its edges. Without one, the same fill and
      // stroke are a "Fill" layer with an outline.
      if (c.extrusion) Put(msd, countries, "extrusion", c.extrusion);
    });
    if (HasFatalFailure()) return;
    const rapidjson::Document scene = Export("webscene");
    rapidjson::Document point, polygon;
    point.Parse(R"({"type":"PointSymbol3D","symbolLayers":[{"type":"Icon","resource":{"primitive":"square"},)"
                R"("size":4,"anchor":"center","material":{"color":[0,128,0],"transparency":0}}]})");
    polygon.Parse(c.polygon);
    const rapidjson::Value* cities = ExportedRenderer(scene, "Cities");
    ASSERT_TRUE(cities && cities->HasMember("symbol")) << ToText(scene);
    EXPECT_TRUE(SameJSON(point, (*cities)["symbol"])) << ToText(*cities);
    const rapidjson::Value* countries = ExportedRenderer(scene, "Countries");
    ASSERT_TRUE(countries && countries->HasMember("symbol")) << ToText(scene);
    EXPECT_TRUE(SameJSON(polygon, (*countries)["symbol"])) << ToText(*countries);
    // For a case without variables the member has to be absent, not an empty array, so this is
    // checked by itself before the loop goes on.
    if (!c.variables) {
      EXPECT_FALSE(countries->HasMember("visualVariables")) << ToText(*countries);
      continue;
    }
    rapidjson::Document variables;
    variables.Parse(c.variables);
    EXPECT_TRUE(countries->HasMember("visualVariables") && SameJSON(variables, (*countries)["visualVariables"]))
        << ToText(*countries);
  }
}

// A line layer (the boundaries of naturalearth.gpkg, added to the document) in a web scene: a flat
// line as a "Line" layer, a volumetric strip as a "Path" with the stroke's join and cap.
TEST_F(ServedDocumentTest, AWebSceneExportWritesLineSymbolsAsLinesOrPaths) {
  // The two cases differ in volumetricPath, which turns the stroke into a "Path". In the strip
  // case joinStyle 2 is expected as "miter", capStyle 0 as "butt", and an opacity of 50 percent as
  // a transparency of 50.
  const struct Case {
    const char* name;
    const char* symbol;    // the CIM line symbol
    const char* expected;  // its exported scene symbol
  } cases[] = {
      {"line",
       R"({"type":"CIMLineSymbol","symbolLayers":[{"type":"CIMSolidStroke","enable":true,"width":2,)"
       R"("color":{"type":"CIMRGBColor","values":[0,0,255,100]}}]})",
       R"({"type":"LineSymbol3D","symbolLayers":[{"type":"Line","material":{"color":[0,0,255],"transparency":0},)"
       R"("size":2}]})"},
      {"strip",
       R"({"type":"CIMLineSymbol","volumetricPath":true,"symbolLayers":[{"type":"CIMSolidStroke","enable":true,)"
       R"("width":3,"lineStyle3D":1,"joinStyle":2,"capStyle":0,"color":{"type":"CIMRGBColor","values":[0,0,255,50]}}]})",
       R"({"type":"LineSymbol3D","symbolLayers":[{"width":3,"height":1,"anchor":"center","profile":"quad",)"
       R"("join":"miter","cap":"butt","type":"Path","material":{"color":[0,0,255],"transparency":50}}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.reset();
    Serve("countries.msd", [&](rapidjson::Document& msd) {
      // A deep copy of the Countries layer, made with the document's allocator, so the edits below
      // leave the original alone. Starting from a complete layer saves writing out all the members
      // a layer needs, but what identifies it or belongs to the countries table has to be replaced
      // or removed.
      rapidjson::Value boundaries(LayerNamed(msd, "Countries"), msd.GetAllocator());
      // operator[] needs the member to exist already, which holds because it came with the copy.
      // SetString on a literal keeps a pointer without copying, and a literal outlives the
      // document. Name, URI and service layer id must differ from those of the other layers.
      boundaries["name"].SetString("Boundaries");
      boundaries["uRI"].SetString("CIMPATH=map/boundaries.json");
      boundaries["serviceLayerID"].SetInt(2);
      boundaries["labelVisibility"].SetBool(false);
      boundaries["featureTable"]["dataConnection"]["dataset"].SetString("boundaries");
      // Field descriptions and label classes were written for the countries' columns and are
      // dropped, as the layer now reads another table.
      boundaries["featureTable"].RemoveMember("fieldDescriptions");
      boundaries.RemoveMember("labelClasses");
      Put(msd, boundaries, "renderer",
          std::string(R"({"type":"CIMSimpleRenderer","symbol":{"type":"CIMSymbolReference","symbol":)") + c.symbol +
              "}}");
      // PushBack moves the value, so `boundaries` is null after this line; all edits have to come
      // before it. It may also move the other layers in memory.
      msd["layerDefinitions"].PushBack(boundaries, msd.GetAllocator());
      // The map lists its layers by URI, so this entry must be spelled exactly like the uRI set
      // above, or the new definition would belong to no map.
      msd["mapDefinitions"][0]["layers"].PushBack("CIMPATH=map/boundaries.json", msd.GetAllocator());
    });
    if (HasFatalFailure()) return;
    const rapidjson::Document scene = Export("webscene");
    const rapidjson::Value* renderer = ExportedRenderer(scene, "Boundaries");
    ASSERT_TRUE(renderer && renderer->HasMember("symbol")) << ToText(scene);
    rapidjson::Document expected;
    expected.Parse(c.expected);
    EXPECT_TRUE(SameJSON(expected, (*renderer)["symbol"])) << ToText(*renderer);
  }
}

// Every renderer kind a feature layer is written with, served in its layer document and exported in
// the web map, both checked against the renderer the document holds.
TEST_F(ServedDocumentTest, EveryRendererKindIsServedAndExportedFromTheDocumentsValues) {
  // One row for each renderer. The same `check` runs on the served and on the exported renderer,
  // so an expectation holds for both forms at once.
  const struct Case {
    const char* name;
    const char* layer;
    int id;
    // An empty text leaves the renderer as the sample document stores it.
    std::string renderer;
    // A fatal assertion inside ends the check alone; the loop then goes on to the export and to
    // the next case, and the trace names the case that failed.
    std::function<void(const rapidjson::Value&)> check;
    bool exported = true;  // the web map export writes it (else it writes no renderer)
  } cases[] = {
      {"unique values (as stored)", "Countries", 1, "",
       [](const rapidjson::Value& r) {
         EXPECT_STREQ("uniqueValue", r["type"].GetString());
         EXPECT_STREQ("continent", r["field1"].GetString());
       }},
      {"unique values on two fields", "Countries", 1,
       R"({"type":"CIMUniqueValueRenderer","fields":["continent","name"],"useDefaultSymbol":false,)"
       R"("colorRamp":{"type":"CIMLinearContinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[0,0,255,100]},)"
       R"("toColor":{"type":"CIMRGBColor","values":[255,0,0,100]}},)"
       R"("groups":[{"type":"CIMUniqueValueGroup","classes":[{"type":"CIMUniqueValueClass","label":"Congo",)"
       R"("symbol":)" + Fill("1,2,3") + R"(,"values":[{"type":"CIMUniqueValue","fieldValues":["Africa","Congo, Dem. Rep."]},)"
       R"({"type":"CIMUniqueValue","fieldValues":["Africa","Congo"]}]}]}]})",
       [](const rapidjson::Value& r) {
         EXPECT_STREQ("uniqueValue", r["type"].GetString());
         EXPECT_STREQ("continent", r["field1"].GetString());
         EXPECT_STREQ("name", r["field2"].GetString());
         EXPECT_FALSE(r.HasMember("defaultSymbol") || r.HasMember("defaultLabel")) << ToText(r);
         // A value holds a comma: the next candidate joins the fields.
         EXPECT_STREQ(";", r["fieldDelimiter"].GetString());
         ASSERT_TRUE(r["uniqueValueInfos"].IsArray());
         // One class with two values becomes two entries, because each entry holds one value. The
         // class's label and symbol are repeated in both, as the loop below checks; index 2 of the
         // colour is the 3 of Fill("1,2,3").
         ASSERT_EQ(2u, r["uniqueValueInfos"].Size()) << ToText(r);
         EXPECT_STREQ("Africa;Congo, Dem. Rep.", r["uniqueValueInfos"][0]["value"].GetString());
         EXPECT_STREQ("Africa;Congo", r["uniqueValueInfos"][1]["value"].GetString());
         for (const auto& info : r["uniqueValueInfos"].GetArray()) {
           EXPECT_STREQ("Congo", info["label"].GetString());
           EXPECT_EQ(3, info["symbol"]["color"][2].GetInt());
         }
         const rapidjson::Value* ramp = Member(r, "authoringInfo.colorRamp");
         ASSERT_TRUE(ramp && ramp->IsObject() && ramp->HasMember("fromColor") && ramp->HasMember("toColor"))
             << ToText(r);
         rapidjson::Document from, to;
         from.Parse("[0,0,255,255]");
         to.Parse("[255,0,0,255]");
         EXPECT_TRUE(SameJSON(from, (*ramp)["fromColor"]) && SameJSON(to, (*ramp)["toColor"])) << ToText(*ramp);
       }},
      {"simple (as stored)", "Cities", 0, "",
       [](const rapidjson::Value& r) {
         EXPECT_STREQ("simple", r["type"].GetString());
         EXPECT_STREQ("City", r["label"].GetString());
       }},
      {"class breaks", "Countries", 1,
       R"({"type":"CIMClassBreaksRenderer","field":"pop_est","classBreakType":0,"classificationMethod":4,)"
       R"("minimumBreak":1000,"showInAscendingOrder":true,"breaks":[)"
       R"({"type":"CIMClassBreak","label":"Small","upperBound":10000000,"symbol":)" +
           Fill("255,0,0") +
           R"(},{"type":"CIMClassBreak","label":"Large","upperBound":2000000000,"symbol":)" + Fill("0,0,255") + "}]}",
       [](const rapidjson::Value& r) {
         EXPECT_STREQ("classBreaks", r["type"].GetString());
         EXPECT_STREQ("pop_est", r["field"].GetString());
         // minimumBreak becomes the minimum value and each upperBound the classMaxValue of its
         // class. Red for "Small" and blue for "Large" would show symbols that were given to the
         // wrong class. Method 4 is written by its name.
         EXPECT_EQ(1000, r["minValue"].GetDouble());
         EXPECT_STREQ("ovraClassifyNaturalBreaks", r["classificationMethod"].GetString());
         ASSERT_TRUE(r["classBreakInfos"].IsArray());
         ASSERT_EQ(2u, r["classBreakInfos"].Size());
         EXPECT_EQ(10000000, r["classBreakInfos"][0]["classMaxValue"].GetDouble());
         EXPECT_STREQ("Small", r["classBreakInfos"][0]["label"].GetString());
         EXPECT_EQ(2000000000, r["classBreakInfos"][1]["classMaxValue"].GetDouble());
         EXPECT_STREQ("Large", r["classBreakInfos"][1]["label"].GetString());
         EXPECT_EQ(255, r["classBreakInfos"][0]["symbol"]["color"][0].GetInt());
         EXPECT_EQ(255, r["classBreakInfos"][1]["symbol"]["color"][2].GetInt());
       }},
      {"unclassed colours", "Countries", 1,
       R"({"type":"CIMClassBreaksRenderer","field":"pop_est","classBreakType":2,"minimumBreak":0,)"
       R"("minimumLabel":"Few","showInAscendingOrder":true,"breaks":[{"type":"CIMClassBreak","label":"Many",)"
       R"("upperBound":2000000000,"symbol":)" + Fill("9,9,9") + R"(}],"visualVariables":[)"
       R"({"type":"CIMColorVisualVariable","field":"pop_est","minValue":0,"maxValue":1000000000,)"
       R"("colorRamp":{"type":"CIMLinearContinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[0,0,255,100]},)"
       R"("toColor":{"type":"CIMRGBColor","values":[255,0,0,100]}}}]})",
       [](const rapidjson::Value& r) {
         EXPECT_STREQ("classBreaks", r["type"].GetString());
         ASSERT_TRUE(r.HasMember("visualVariables") && r["visualVariables"].Size() == 1) << ToText(r);
         rapidjson::Document color, authoring;
         // In ascending order the first stop carries the break's label, the last the minimum label.
         color.Parse(R"({"type":"colorInfo","field":"pop_est","stops":[{"value":0,"color":[0,0,255,255],"label":"Many"},)"
                     R"({"value":1000000000,"color":[255,0,0,255],"label":"Few"}],)"
                     R"("legendOptions":{"title":"","showLegend":true,"order":"ascendingValues"}})");
         // The variable has no authoring info in this document, and the slider bounds are expected
         // to be its own minimum and maximum. The sized case further down gives authoring info,
         // and there the sliders are 5 and 50 while the data range is 1 to 100.
         authoring.Parse(R"([{"type":"colorInfo","minSliderValue":0,"maxSliderValue":1000000000}])");
         EXPECT_TRUE(SameJSON(color, r["visualVariables"][0])) << ToText(r["visualVariables"][0]);
         const rapidjson::Value* sliders = Member(r, "authoringInfo.visualVariables");
         EXPECT_TRUE(sliders && SameJSON(authoring, *sliders)) << ToText(r);
       }},
      {"proportional symbols", "Cities", 0,
       R"({"type":"CIMProportionalRenderer","field":"fid","minDataValue":1,"maxDataValue":250,)"
       R"("minimumSymbolSize":4,"maximumSymbolSize":24,"symbol":)" +
           Circle("0,128,0", 4) + "}",
       [](const rapidjson::Value& r) {
         EXPECT_STREQ("classBreaks", r["type"].GetString());
         EXPECT_STREQ("fid", r["field"].GetString());
         EXPECT_EQ(1, r["minValue"].GetDouble());
         ASSERT_TRUE(r["classBreakInfos"].IsArray());
         // A proportional renderer has no classes, so it is expected as a single break over the
         // whole data range, from 1 to 250.
         ASSERT_EQ(1u, r["classBreakInfos"].Size());
         EXPECT_EQ(250, r["classBreakInfos"][0]["classMaxValue"].GetDouble());
         EXPECT_EQ(128, r["classBreakInfos"][0]["symbol"]["color"][1].GetInt());
       }},
      {"proportional symbols sized by a variable", "Cities", 0,
       R"({"type":"CIMProportionalRenderer","field":"fid","minDataValue":1,"maxDataValue":250,)"
       R"("minimumSymbolSize":4,"maximumSymbolSize":24,"symbol":)" +
           Circle("0,128,0", 4) +
           R"(,"visualVariables":[{"type":"CIMSizeVisualVariable","minSize":2,"maxSize":20,"minValue":1,)"
           R"("maxValue":100,"authoringInfo":{"type":"CIMVisualVariableAuthoringInfo","minSliderValue":5,)"
           R"("maxSliderValue":50,"showLegend":true,"heading":"Size"}}]})",
       [](const rapidjson::Value& r) {
         EXPECT_STREQ("classBreaks", r["type"].GetString());
         ASSERT_TRUE(r.HasMember("visualVariables") && r["visualVariables"].Size() == 1) << ToText(r);
         rapidjson::Document size, authoring;
         // The variable names no field, so the renderer's "fid" is expected. Its own range of 1 to
         // 100 and sizes of 2 to 20 take the place of the renderer's 1 to 250 and 4 to 24. The
         // title comes from the authoring heading.
         size.Parse(R"({"type":"sizeInfo","field":"fid","minDataValue":1,"maxDataValue":100,"minSize":2,"maxSize":20,)"
                    R"("valueUnit":"unknown","legendOptions":{"title":"Size","showLegend":true}})");
         authoring.Parse(R"([{"type":"sizeInfo","minSliderValue":5,"maxSliderValue":50}])");
         EXPECT_TRUE(SameJSON(size, r["visualVariables"][0])) << ToText(r["visualVariables"][0]);
         const rapidjson::Value* sliders = Member(r, "authoringInfo.visualVariables");
         EXPECT_TRUE(sliders && SameJSON(authoring, *sliders)) << ToText(r);
       }},
      {"heat map", "Cities", 0,
       R"({"type":"CIMHeatMapRenderer","radius":10,"rendererQuality":10,"heading":"Cities",)"
       R"("colorScheme":{"type":"CIMLinearContinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[0,0,255,100]},)"
       R"("toColor":{"type":"CIMRGBColor","values":[255,0,0,100]}}})",
       [](const rapidjson::Value& r) {
         EXPECT_STREQ("heatmap", r["type"].GetString());
         EXPECT_EQ(8, r["blurRadius"].GetInt());
         EXPECT_STREQ("Cities", r["legendOptions"]["title"].GetString());
         // The expected maximum intensity is the shorter side of the layer's extent divided by
         // 2048 cells, so it has to be computed from the data. An extent of 360 by 180 would give
         // 180 / 2048, about 0.0879.
         double width = 0, height = 0;
         ASSERT_TRUE(RtreeExtent("cities", &width, &height));
         ASSERT_TRUE(r.HasMember("minPixelIntensity") && r.HasMember("maxPixelIntensity")) << ToText(r);
         EXPECT_EQ(0, r["minPixelIntensity"].GetDouble());
         // Level 10: a grid of 256 + 1792 cells.
         EXPECT_NEAR(std::min(width, height) / 2048.0, r["maxPixelIntensity"].GetDouble(), 1e-6);
       }},
      {"dot density", "Countries", 1,
       R"({"type":"CIMDotDensityRenderer","fields":["pop_est"],"labels":["People"],"dotValue":5000000,"dotSize":2,)"
       R"("dotSymbol":{"type":"CIMSymbolReference","symbol":{"type":"CIMPolygonSymbol","symbolLayers":[)"
       R"({"type":"CIMVectorMarker","enable":true,"size":2,"frame":{"xmin":-5,"ymin":-5,"xmax":5,"ymax":5},)"
       R"("markerGraphics":[{"type":"CIMMarkerGraphic","geometry":{"rings":[[[-5,-5],[-5,5],[5,5],[5,-5],[-5,-5]]]},)"
       R"("symbol":{"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill","enable":true,)"
       R"("color":{"type":"CIMRGBColor","values":[200,30,40,100]}}]}}]},)"
       R"({"type":"CIMHatchFill","enable":true,"lineSymbol":{"type":"CIMLineSymbol","symbolLayers":[)"
       R"({"type":"CIMSolidStroke","enable":true,"width":1,"color":{"type":"CIMRGBColor","values":[10,90,160,100]}}]}}]}}})",
       [](const rapidjson::Value& r) {
         EXPECT_STREQ("dotDensity", r["type"].GetString());
         ASSERT_TRUE(r["attributes"].IsArray());
         ASSERT_EQ(1u, r["attributes"].Size());
         EXPECT_STREQ("pop_est", r["attributes"][0]["field"].GetString());
         EXPECT_STREQ("People", r["attributes"][0]["label"].GetString());
         // The renderer gives no colour for the field; 200 is the red of the fill inside the dot
         // marker, the first layer of the dot symbol. The hatch, its second layer, gives the
         // background.
         EXPECT_EQ(200, r["attributes"][0]["color"][0].GetInt());
         EXPECT_EQ(5000000, r["dotValue"].GetDouble());
         // A hatch fill's colour is its line's.
         ASSERT_TRUE(r.HasMember("backgroundColor")) << ToText(r);
         EXPECT_EQ(160, r["backgroundColor"][2].GetInt());
       }},
      {"rules as unique values", "Cities", 0, R"({"type":"CIMRuleRenderer","ruleClassName":"cityrules"})",
       [](const rapidjson::Value& r) {
         // The document holds no more than the name of the rule class; the values and labels come
         // from the data. The check runs on the served form alone, since this case is marked as
         // not exported.
         EXPECT_STREQ("uniqueValue", r["type"].GetString());
         EXPECT_STREQ("fid", r["field1"].GetString());
         ASSERT_TRUE(r["uniqueValueInfos"].IsArray());
         ASSERT_EQ(3u, r["uniqueValueInfos"].Size());
         EXPECT_STREQ("Capital", r["uniqueValueInfos"][0]["label"].GetString());
         EXPECT_STREQ("Market town", r["uniqueValueInfos"][2]["label"].GetString());
       },
       false},
      {"visual variables", "Countries", 1,
       R"({"type":"CIMSimpleRenderer","symbol":)" + Fill("10,20,30") + R"(,"visualVariables":[)"
       R"({"type":"CIMSizeVisualVariable","field":"[pop_est]","minSize":4,"maxSize":24,"minValue":0,)"
       R"("maxValue":1000000,"axis":3,"authoringInfo":{"type":"CIMVisualVariableAuthoringInfo",)"
       R"("minSliderValue":1,"maxSliderValue":9,"showLegend":true,"heading":"People"}},)"
       R"({"type":"CIMColorVisualVariable","field":"gdp_md_est","minValue":0,"maxValue":100,)"
       R"("colorRamp":{"type":"CIMLinearContinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[0,0,255,100]},)"
       R"("toColor":{"type":"CIMRGBColor","values":[255,0,0,100]}}},)"
       R"({"type":"CIMTransparencyVisualVariable","field":"pop_est","dataValues":[0,10,20],"transparencyValues":[0,50]},)"
       R"({"type":"CIMRotationVisualVariable","rotationTypeZ":1,)"
       R"("visualVariableInfoZ":{"type":"CIMVisualVariableInfo","field":"[pop_est]"}}]})",
       [](const rapidjson::Value& r) {
         EXPECT_STREQ("simple", r["type"].GetString());
         ASSERT_TRUE(r.HasMember("visualVariables") && r["visualVariables"].IsArray()) << ToText(r);
         const rapidjson::Value& v = r["visualVariables"];
         ASSERT_EQ(4u, v.Size()) << ToText(r);
         rapidjson::Document size, color, transparency, rotation, authoring;
         // The document writes the field as "[pop_est]", and the brackets are expected to be gone.
         // Axis 3 is written as "widthAndDepth", and the legend title comes from the heading in
         // the authoring info.
         size.Parse(R"({"type":"sizeInfo","field":"pop_est","minSize":4,"maxSize":24,"minDataValue":0,)"
                    R"("maxDataValue":1000000,"axis":"widthAndDepth","legendOptions":{"title":"People","showLegend":true}})");
         color.Parse(R"({"type":"colorInfo","field":"gdp_md_est","stops":[{"value":0,"color":[0,0,255,255]},)"
                     R"({"value":100,"color":[255,0,0,255]}]})");
         // There are three data values but two transparency values, 0 and 50. The third stop, at
         // 20, is expected with a transparency of 0, so a short list neither fails nor repeats its
         // last value.
         transparency.Parse(R"({"type":"transparencyInfo","field":"pop_est","stops":[{"value":0,"transparency":0},)"
                            R"({"value":10,"transparency":50},{"value":20,"transparency":0}]})");
         rotation.Parse(R"({"type":"rotationInfo","field":"pop_est","rotationType":"arithmetic"})");
         // The size variable is the one that carries slider values, so there is a single authoring
         // entry beside four variables.
         authoring.Parse(R"({"visualVariables":[{"type":"sizeInfo","minSliderValue":1,"maxSliderValue":9}]})");
         EXPECT_TRUE(SameJSON(size, v[0])) << ToText(v[0]);
         EXPECT_TRUE(SameJSON(color, v[1])) << ToText(v[1]);
         EXPECT_TRUE(SameJSON(transparency, v[2])) << ToText(v[2]);
         EXPECT_TRUE(SameJSON(rotation, v[3])) << ToText(v[3]);
         EXPECT_TRUE(r.HasMember("authoringInfo") && SameJSON(authoring, r["authoringInfo"])) << ToText(r);
       }},
      {"dictionary", "Countries", 1,
       R"({"type":"CIMDictionaryRenderer","dictionaryName":"https://styles.example.net/dictionary/ordered.stylx",)"
       R"("fieldMap":[{"type":"CIMStringMap","key":"identity","value":"name"},)"
       R"({"type":"CIMStringMap","key":"model","value":"ORDERED"}],)"
       R"("configuration":[{"type":"CIMStringMap","key":"model","value":"ORDERED"}],)"
       R"("scalingExpressionInfo":{"type":"CIMExpressionInfo","title":"Scale","expression":"$view.scale / 1000"}})",
       [](const rapidjson::Value& r) {
         EXPECT_STREQ("dictionary", r["type"].GetString());
         // The dictionary's name is a web address here, so it is expected as "url", and the check
         // below makes sure that it is not written under its old key as well.
         EXPECT_STREQ("https://styles.example.net/dictionary/ordered.stylx", r["url"].GetString());
         EXPECT_FALSE(r.HasMember("dictionaryName"));
         rapidjson::Document fields, configuration, scaling;
         // The document lists "model" both in the field map and in the configuration. It is
         // expected in the configuration alone, as it names a setting and not a field; "identity"
         // stays as the one mapped field.
         fields.Parse(R"({"identity":"name"})");
         configuration.Parse(R"({"model":"ORDERED"})");
         scaling.Parse(R"({"expression":"$view.scale / 1000","title":"Scale"})");
         EXPECT_TRUE(r.HasMember("fieldMap") && SameJSON(fields, r["fieldMap"])) << ToText(r);
         EXPECT_TRUE(r.HasMember("configuration") && SameJSON(configuration, r["configuration"])) << ToText(r);
         EXPECT_TRUE(r.HasMember("scalingExpressionInfo") && SameJSON(scaling, r["scalingExpressionInfo"]))
             << ToText(r);
       }},
      {"pie charts", "Countries", 1,
       R"({"type":"CIMChartRenderer","fields":["pop_est","gdp_md_est"],"labels":["People","Product"],)"
       R"("chartSymbol":{"type":"CIMSymbolReference","symbol":{"type":"CIMPointSymbol","symbolLayers":[)"
       R"({"type":"CIMPieChartMarker","enable":true,"size":24,"parts":[)" +
           Fill("10,20,30") + "," + Fill("40,50,60") + "]}]}}}",
       [](const rapidjson::Value& r) {
         EXPECT_STREQ("pieChart", r["type"].GetString());
         ASSERT_TRUE(r["attributes"].IsArray());
         ASSERT_EQ(2u, r["attributes"].Size());
         // Fields, labels and the parts of the marker are matched by position: the first part's 10
         // goes with pop_est, the second part's 40 with gdp_md_est. The marker's size of 24
         // becomes the size of the pie.
         EXPECT_STREQ("pop_est", r["attributes"][0]["field"].GetString());
         EXPECT_STREQ("People", r["attributes"][0]["label"].GetString());
         EXPECT_EQ(10, r["attributes"][0]["color"][0].GetInt());
         EXPECT_STREQ("gdp_md_est", r["attributes"][1]["field"].GetString());
         EXPECT_EQ(40, r["attributes"][1]["color"][0].GetInt());
         EXPECT_EQ(24, r["size"].GetDouble());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends the server of the previous case before its document and configuration are replaced.
    server_.reset();
    Serve("countries.msd", [&](rapidjson::Document& msd) {
      if (!c.renderer.empty()) Put(msd, LayerNamed(msd, c.layer), "renderer", c.renderer);
    });
    if (HasFatalFailure()) return;
    // `served` has to stay alive through the check, since `renderer` points into it.
    const rapidjson::Document served = Get("/" + std::to_string(c.id) + "?f=json");
    const rapidjson::Value* renderer = Member(served, "drawingInfo.renderer");
    ASSERT_TRUE(renderer && renderer->IsObject() && renderer->HasMember("type")) << ToText(served);
    c.check(*renderer);
    const rapidjson::Document exported = Export();
    // The export is searched by title, which is the name of the layer in the document. For the
    // rules case a missing layer, a missing renderer or one without a type are all accepted.
    const rapidjson::Value* written = ExportedRenderer(exported, c.layer);
    if (!c.exported) {
      // The web map has no renderer kind for rules: the export writes none.
      EXPECT_TRUE(!written || !written->IsObject() || !written->HasMember("type")) << ToText(exported);
      continue;
    }
    ASSERT_TRUE(written && written->IsObject() && written->HasMember("type")) << ToText(exported);
    c.check(*written);
  }
}

// A dot density renderer that names its fields and takes their colours from its dot symbol draws
// its dots in the marker's colour.
TEST_F(ServedDocumentTest, DotDensityFieldsAreDrawnInTheMarkersColour) {
  Serve("countries.msd", [](rapidjson::Document& msd) {
    Put(msd, LayerNamed(msd, "Countries"), "renderer",
        R"({"type":"CIMDotDensityRenderer","fields":["pop_est"],"dotValue":1000000,"dotSize":3,)"
        R"("dotSymbol":{"type":"CIMSymbolReference","symbol":{"type":"CIMPolygonSymbol","symbolLayers":[)"
        R"({"type":"CIMVectorMarker","enable":true,"size":3,"frame":{"xmin":-5,"ymin":-5,"xmax":5,"ymax":5},)"
        R"("markerGraphics":[{"type":"CIMMarkerGraphic","geometry":{"rings":[[[-5,-5],[-5,5],[5,5],[5,-5],[-5,-5]]]},)"
        R"("symbol":{"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill","enable":true,)"
        R"("color":{"type":"CIMRGBColor","values":[255,0,255,100]}}]}}]}]}}})");
  });
  if (HasFatalFailure()) return;
  // The box is 80 by 50 units and the picture 200 by 125 pixels, 2.5 pixels to the unit both ways,
  // so the dots are not distorted. Showing layer 1 alone keeps other layers' colours out of the
  // count, and nothing else is drawn behind the dots.
  const ovra::test::HttpReply reply =
      HttpGet(server_->Port(), "/rest/services/Doc/MapServer/export?bbox=60,0,140,50&size=200,125&format=png32"
                              "&transparent=true&layers=show:1&f=image");
  ASSERT_EQ(200u, reply.status) << reply.body;
  EXPECT_EQ("image/png", reply.contentType);
  // Magenta dots: pixels whose red and blue are full and green is none.
  const ovra::test::DecodedPicture picture = ovra::test::DecodedPicture::Decode(reply.body);
  ASSERT_FALSE(picture.rgb.empty());
  size_t magenta = 0;
  // The decoded bytes are red, green, blue in turn, three to a pixel, and i + 2 keeps the last
  // read within the buffer. The limits of 200 and 60 leave room for edge pixels that are blended.
  // Each match adds 1, as a true condition counts as 1.
  for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
    magenta += picture.rgb[i] > 200 && picture.rgb[i + 1] < 60 && picture.rgb[i + 2] > 200;
  // A low floor and not an exact count, since the number of pixels depends on where the dots fall
  // and how they overlap.
  EXPECT_GT(magenta, 20u);
}

// The map's time settings reach the root's "timeInfo" (relation, window, live data, offset
// direction); a time-aware layer whose time settings name no time zone has "timeReference": null;
// the root tells the same height model as its layers.
TEST_F(ServedDocumentTest, TimeAndHeightSettingsComeFromTheDocument) {
  Serve("wms-world.msd", [](rapidjson::Document& msd) {
    Put(msd, msd["mapDefinitions"][0], "timeDimension",
        R"({"type":"CIMTimeTableDefinition","timeInterval":2,"timeIntervalUnits":5,"hasLiveData":true,)"
        R"("liveModeOffsetDirection":1,"timeRelation":2,"timeWindow":3})");
  });
  if (HasFatalFailure()) return;
  const rapidjson::Document root = Get("?f=json");
  const rapidjson::Value* time = Member(root, "timeInfo");
  ASSERT_TRUE(time && time->IsObject()) << ToText(root);
  // Relation 2 of the time dimension is expected by its long name, and offset direction 1 further
  // down as "future". The interval and the window are kept apart, 2 and 3, so a mix-up would show.
  EXPECT_STREQ("ovraTimeRelationAfterStartOverlapsEnd", (*time)["timeRelation"].GetString());
  EXPECT_EQ(2, (*time)["defaultTimeInterval"].GetDouble());
  EXPECT_EQ(3, (*time)["defaultTimeWindow"].GetDouble());
  // The document gives units for the interval and none for the window, so the window is expected
  // in the same units.
  EXPECT_STREQ((*time)["defaultTimeIntervalUnits"].GetString(), (*time)["defaultTimeWindowUnits"].GetString());
  EXPECT_TRUE((*time)["hasLiveData"].GetBool());
  EXPECT_STREQ("future", (*time)["liveModeOffsetDirection"].GetString());

  const rapidjson::Document dated = Get("/0?f=json");
  // Member returns null for a missing member but a valid pointer for a JSON null. The first check
  // thus demands that the key is written, the second that its value is null.
  const rapidjson::Value* reference = Member(dated, "timeInfo.timeReference");
  ASSERT_TRUE(reference) << ToText(dated);
  EXPECT_TRUE(reference->IsNull());

  const rapidjson::Document countries = Get("/2?f=json");
  const rapidjson::Value* layerModel = Member(countries, "heightModelInfo");
  const rapidjson::Value* rootModel = Member(root, "heightModelInfo");
  ASSERT_TRUE(layerModel && rootModel) << ToText(root);
  // Compared as text, which is stricter than SameJSON: the order of the members has to agree as
  // well.
  EXPECT_EQ(ToText(*layerModel), ToText(*rootModel));
}

// Adds the annotation layer "Notes" over the countries to the map, with `members` (JSON members
// after a comma) in its definition.
void AddAnnotationLayer(rapidjson::Document& msd, const std::string& members = "") {
  // The layer reads the countries table through an annotation layer, which gives tests a layer of
  // another kind over data they know. Its URI stands in the map's list and in the definition, and
  // the two must agree. `members` is placed before the closing brace, so it has to begin with a
  // comma, or be empty.
  rapidjson::Value& map = msd["mapDefinitions"][0];
  map["layers"].PushBack(rapidjson::Value("CIMPATH=map/notes.json", msd.GetAllocator()), msd.GetAllocator());
  rapidjson::Document notes(&msd.GetAllocator());
  notes.Parse((R"({"type": "CIMAnnotationLayer", "name": "Notes", "uRI": "CIMPATH=map/notes.json",
      "visibility": true, "dataConnection": {"type": "CIMStandardDataConnection",
      "workspaceFactory": 4, "workspaceConnectionString": "DATABASE=naturalearth.gpkg", "dataset": "countries",
      "datasetType": 0})" + members + "}").c_str());
  if (notes.HasParseError()) throw std::runtime_error("bad JSON: " + members);
  msd["layerDefinitions"].PushBack(rapidjson::Value(notes, msd.GetAllocator()), msd.GetAllocator());
}

// The text of the first element `name` within `xml` (its inner XML); "?" when there is none.
std::string ElementText(const std::string& xml, const std::string& name) {
  // Plain text search, not an XML parser. The opening tag is matched by its beginning, so
  // attributes are allowed; where one element name begins another, as DefaultTimeInterval does
  // DefaultTimeIntervalUnits, the shorter one must come first in the text. "<Extent" does not
  // match inside "<FullExtent", because the bracket is part of the search.
  const size_t open = xml.find("<" + name);
  if (open == std::string::npos) return "?";
  const size_t start = xml.find('>', open);
  if (start == std::string::npos) return "?";
  // A self-closed element such as <Fields/> counts as present and empty, unlike the "?" of a
  // missing one.
  if (xml[start - 1] == '/') return "";
  // The text ends at the first closing tag of that name, so an element nested in another of the
  // same name would cut it short.
  const size_t end = xml.find("</" + name + ">", start);
  return end == std::string::npos ? "?" : xml.substr(start + 1, end - start - 1);
}

// The layer info of the layer named `name` within a server information answer; empty when there is none.
std::string LayerInfoNamed(const std::string& body, const std::string& name) {
  // Finds the name first, then goes back to the nearest opening tag and forward to the next
  // closing tag. The returned piece limits later ElementText calls to this one layer, where the
  // whole answer would give the first layer's values.
  const size_t at = body.find("<Name>" + name + "</Name>");
  if (at == std::string::npos) return "";
  const size_t start = body.rfind("<MapLayerInfo", at), end = body.find("</MapLayerInfo>", at);
  if (start == std::string::npos || end == std::string::npos) return "";
  return body.substr(start, end - start);
}

// SOAP's server information of the map takes its full extent from the map definition's own, its
// initial extent from it too when the definition names none, and its default time interval and units
// from the map's time display (the time slider) over its time dimension; the window, the live-data
// flag and the time relation stay the time dimension's.
TEST_F(ServedDocumentTest, ServerInfoTakesTheDefinitionsFullExtentAndTheTimeDisplay) {
  Serve("wms-world.msd", [](rapidjson::Document& msd) {
    // The slider and the dimension are given different values, interval 4 against 2 and units 6
    // against 5, so the answer shows which of them was used. The slider has no window, live flag
    // or relation, and these must still come from the dimension.
    rapidjson::Value& map = msd["mapDefinitions"][0];
    Put(msd, map, "timeDimension",
        R"({"type":"CIMTimeTableDefinition","timeInterval":2,"timeIntervalUnits":5,"hasLiveData":true,)"
        R"("timeRelation":2,"timeWindow":3})");
    Put(msd, map, "timeSliderSettings",
        R"({"type":"CIMSliderSettings","stopInterval":4,"timeUnits":6})");
    Put(msd, map, "customFullExtent", R"({"xmin":-10,"ymin":-20,"xmax":30,"ymax":40,"spatialReference":{"wkid":4326}})");
    // With no initial extent in the definition, the initial extent has to fall back to the custom
    // full extent, so the loop below expects the same four numbers in both elements.
    map.RemoveMember("defaultExtent");
  });
  if (HasFatalFailure()) return;
  const std::string body = SoapServerInfo("World");
  for (const char* name : {"FullExtent", "Extent"}) {
    SCOPED_TRACE(name);
    const std::string extent = ElementText(body, name);
    // atof turns the "?" of a missing element into 0. None of the expected numbers is 0, so a
    // missing element cannot pass.
    EXPECT_EQ(-10, std::atof(ElementText(extent, "XMin").c_str())) << extent;
    EXPECT_EQ(-20, std::atof(ElementText(extent, "YMin").c_str())) << extent;
    EXPECT_EQ(30, std::atof(ElementText(extent, "XMax").c_str())) << extent;
    EXPECT_EQ(40, std::atof(ElementText(extent, "YMax").c_str())) << extent;
  }
  EXPECT_EQ("true", ElementText(body, "FullExtentFromMapDefinition"));
  EXPECT_EQ(4, std::atof(ElementText(body, "DefaultTimeInterval").c_str())) << body.substr(0, 3000);
  EXPECT_EQ("6", ElementText(body, "DefaultTimeIntervalUnits"));
  EXPECT_EQ(3, std::atof(ElementText(body, "DefaultTimeWindow").c_str()));
  EXPECT_EQ("true", ElementText(body, "HasLiveData"));
  // The relation is looked up inside the default map description, so a TimeRelation elsewhere in
  // the answer would not be taken for it.
  EXPECT_EQ("2", ElementText(ElementText(body, "DefaultMapDescription"), "TimeRelation"));
}

// The map's time slider, when it tells them, sets the live-data flag and the default time window over
// the time dimension's; a map without live data shows its time value in the default map description.
TEST_F(ServedDocumentTest, ServerInfoTakesLiveDataAndTheWindowFromTheTimeSlider) {
  struct Case {
    const char* name;
    bool dimensionLive;
    std::string slider;  // further members of the time slider
    const char* live;    // the served flag
    double window;       // the served window
  };
  // The dimension's window is 3 in all cases. A slider without the members leaves the dimension's
  // flag and window in force. The other two cases set the slider's flag against the dimension's,
  // once each way, and give a window of their own, so the slider must have won.
  const Case cases[] = {
      {"slider without them", true, "", "true", 3},
      {"slider of no live data", true, R"(,"hasLiveData":false,"timeWindow":7)", "false", 7},
      {"slider of live data", false, R"(,"hasLiveData":true,"timeWindow":0.5)", "true", 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.reset();
    Serve("wms-world.msd", [&](rapidjson::Document& msd) {
      rapidjson::Value& map = msd["mapDefinitions"][0];
      Put(msd, map, "timeDimension",
          std::string(R"({"type":"CIMTimeTableDefinition","timeInterval":2,"timeIntervalUnits":5,"hasLiveData":)") +
              (c.dimensionLive ? "true" : "false") + R"(,"timeRelation":2,"timeWindow":3})");
      Put(msd, map, "timeSliderSettings", R"({"type":"CIMSliderSettings","stopInterval":4,"timeUnits":6)" + c.slider + "}");
    });
    if (HasFatalFailure()) return;
    const std::string body = SoapServerInfo("World");
    EXPECT_EQ(c.live, ElementText(body, "HasLiveData")) << body.substr(0, 3000);
    EXPECT_EQ(c.window, std::atof(ElementText(body, "DefaultTimeWindow").c_str()));
    EXPECT_EQ(4, std::atof(ElementText(body, "DefaultTimeInterval").c_str()));
    // The map of live data shows the present: its default map description carries no time value.
    const std::string description = ElementText(body, "DefaultMapDescription");
    // Needed for the check below: "?" holds no time value, so a missing description would pass as
    // a map of live data.
    ASSERT_NE("?", description) << body.substr(0, 3000);
    // Tests both directions at once: a time value must be there when the flag is "false" and must
    // not be there when it is "true".
    EXPECT_EQ(std::string(c.live) == "false", description.find("<TimeValue") != std::string::npos) << description;
  }
}

// A group whose settings turn dynamic layers off keeps its members from supporting them; without
// such settings (or with them off) a member with a renderer supports them on a service that enables them.
TEST_F(ServedDocumentTest, AGroupsSettingsTurnDynamicLayersOffForItsMembers) {
  struct Case {
    const char* name;
    std::string settings;  // the group's settings, empty for none
    const char* supported;
  };
  const Case cases[] = {
      {"no settings", "", "true"},
      {"settings off", R"({"type":"CIMGroupLayerSettings","disableDynamicLayers":false})", "true"},
      {"settings on", R"({"type":"CIMGroupLayerSettings","disableDynamicLayers":true})", "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.reset();
    Serve("wms-world.msd", [&](rapidjson::Document& msd) {
      // The settings go on the group "Land", while the effect is read on "Countries", so the check
      // shows that a member follows its group. The service enables dynamic layers in all cases;
      // otherwise "false" would say nothing about the group.
      if (!c.settings.empty()) Put(msd, LayerNamed(msd, "Land"), "groupLayerSettings", c.settings);
    }, R"(, "enableDynamicLayers": "true")");
    if (HasFatalFailure()) return;
    const std::string body = SoapServerInfo("World");
    const std::string info = LayerInfoNamed(body, "Countries");
    ASSERT_FALSE(info.empty()) << body.substr(0, 2000);
    EXPECT_EQ(c.supported, ElementText(info, "SupportsDynamicLayers")) << info.substr(0, 3000);
    // The service itself still supports them.
    EXPECT_EQ("true", ElementText(body.substr(body.rfind("</MapLayerInfos>")), "SupportsDynamicLayers"));
  }
}

// The layer info of an annotation layer takes its display field, definition expression and fields
// from the layer's own feature table, as a feature layer's does (the fields are the table's, by SQLite).
TEST_F(ServedDocumentTest, ServerInfoOfAnAnnotationLayerTakesItsFeatureTable) {
  // The feature table given here names a display field and an expression but no fields, so the
  // list of fields in the answer has to come from the database table.
  Serve("countries.msd", [](rapidjson::Document& msd) {
    AddAnnotationLayer(msd, R"(, "featureTable": {"type": "CIMFeatureTable", "displayField": "iso_a3",
        "definitionExpression": "continent = 'Asia'"})");
  });
  if (HasFatalFailure()) return;
  const std::string body = SoapServerInfo("World");
  const std::string info = LayerInfoNamed(body, "Notes");
  ASSERT_FALSE(info.empty()) << body.substr(0, 2000);
  EXPECT_EQ("iso_a3", ElementText(info, "DisplayField")) << info.substr(0, 3000);
  EXPECT_EQ("continent = 'Asia'", ElementText(info, "DefinitionExpression"));
  const std::string fields = ElementText(info, "Fields");
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2((SamplesDir() / "naturalearth.gpkg").c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  sqlite3_stmt* columns = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('countries')", -1, &columns, nullptr));
  int seen = 0;
  while (sqlite3_step(columns) == SQLITE_ROW) {
    const std::string column = reinterpret_cast<const char*>(sqlite3_column_text(columns, 0));
    EXPECT_NE(std::string::npos, fields.find("<Name>" + column + "</Name>")) << column << "\n" << fields.substr(0, 2000);
    ++seen;
  }
  sqlite3_finalize(columns);
  sqlite3_close(db);
  // Makes sure that the loop ran: with no rows, no column would have been checked and the test
  // would pass.
  EXPECT_GT(seen, 3);
}

// Range infos, the floor field of the table's floor settings and the map's own full extent, served
// as the document holds them.
TEST_F(ServedDocumentTest, RangesFloorsAndTheCustomFullExtentAreServed) {
  Serve("countries.msd", [](rapidjson::Document& msd) {
    rapidjson::Value& countries = LayerNamed(msd, "Countries");
    Put(msd, countries, "layerRanges",
        R"([{"type":"CIMLayerRange","name":"Population","fieldName":"pop_est",)"
        R"("currentRange":{"type":"CIMValueRange","min":10,"max":20},"fullRange":{"type":"CIMValueRange","min":0,"max":100},)"
        R"("aliasExpression":{"type":"CIMExpressionInfo","title":"Level","expression":"$feature.floor"}}])");
    // The feature table is looked up again through `countries` here and not kept from before, as
    // the Put above may have moved the layer's members.
    Put(msd, countries["featureTable"], "layerFloorFilterSettings",
        R"({"type":"CIMLayerFloorFilterSettings","floorField":"size_class","filterType":3})");
    Put(msd, msd["mapDefinitions"][0], "customFullExtent",
        R"({"xmin":-10,"ymin":-20,"xmax":30,"ymax":40,"spatialReference":{"wkid":4326}})");
  });
  if (HasFatalFailure()) return;
  const rapidjson::Document layer = Get("/1?f=json");
  const rapidjson::Value* ranges = Member(layer, "rangeInfos");
  ASSERT_TRUE(ranges && ranges->IsArray() && ranges->Size() == 1) << ToText(layer);
  const rapidjson::Value& range = (*ranges)[0];
  rapidjson::Document currentRange, fullRange;
  // A range is an object with "min" and "max" in the document and a pair in the served layer: 10
  // and 20 become [10,20]. SameJSON accepts the pair whether it is written with integers or with
  // fractions.
  currentRange.Parse("[10,20]");
  fullRange.Parse("[0,100]");
  EXPECT_TRUE(SameJSON(currentRange, range["currentRangeExtent"])) << ToText(range);
  EXPECT_TRUE(SameJSON(fullRange, range["fullRangeExtent"])) << ToText(range);
  EXPECT_STREQ("Level", range["aliasExpressionTitle"].GetString());
  EXPECT_STREQ("$feature.floor", range["aliasExpression"].GetString());
  // The floor field is set on the feature table, yet it is expected on the layer itself, under
  // "floorInfo".
  const rapidjson::Value* floor = Member(layer, "floorInfo.floorField");
  ASSERT_TRUE(floor && floor->IsString()) << ToText(layer);
  EXPECT_STREQ("size_class", floor->GetString());

  const rapidjson::Document root = Get("?f=json");
  const rapidjson::Value* full = Member(root, "fullExtent");
  ASSERT_TRUE(full && full->IsObject()) << ToText(root);
  EXPECT_EQ(-10, (*full)["xmin"].GetDouble());
  EXPECT_EQ(-20, (*full)["ymin"].GetDouble());
  EXPECT_EQ(30, (*full)["xmax"].GetDouble());
  EXPECT_EQ(40, (*full)["ymax"].GetDouble());

  // The web map export carries the same ranges.
  const rapidjson::Document exported = Export();
  const rapidjson::Value* exportedLayer = ExportedLayer(exported, "Countries");
  ASSERT_TRUE(exportedLayer) << ToText(exported);
  // The export is searched as text, so it does not matter at which depth of the layer the ranges
  // stand. The two spellings differ just in how whole numbers are written.
  const std::string text = ToText(*exportedLayer);
  EXPECT_TRUE(text.find(R"("currentRangeExtent":[10.0,20.0])") != std::string::npos ||
              text.find(R"("currentRangeExtent":[10,20])") != std::string::npos)
      << text;
  EXPECT_NE(std::string::npos, text.find(R"("aliasExpression":"$feature.floor")")) << text;
}

// A manual display filter list names its chosen filter; the export writes it as "activeFilterId".
TEST_F(ServedDocumentTest, TheChosenManualDisplayFilterIsExported) {
  Serve("countries.msd", [](rapidjson::Document& msd) {
    rapidjson::Value& countries = LayerNamed(msd, "Countries");
    // These values are pieces of JSON: `true` and `0` without quotes, and the filter's name with
    // its own quotes inside the raw string.
    Put(msd, countries, "enableDisplayFilters", "true");
    Put(msd, countries, "displayFiltersType", "0");
    Put(msd, countries, "activeDisplayFilterName", R"("<Large>")");
    Put(msd, countries, "manualDisplayFilters",
        R"([{"type":"CIMDisplayFilter","name":"<Large>","whereClause":"pop_est > 100000000"}])");
    // A second list, of a filter tied to scales. The expected text closes the array of filters
    // right after "Large", so the "Near" filter must not be written while the manual mode is
    // chosen.
    Put(msd, countries, "displayFilters",
        R"([{"type":"CIMDisplayFilter","name":"Near","whereClause":"1=1","minScale":1000000,"maxScale":0}])");
  });
  if (HasFatalFailure()) return;
  const rapidjson::Document exported = Export();
  const rapidjson::Value* layer = ExportedLayer(exported, "Countries");
  ASSERT_TRUE(layer) << ToText(exported);
  // The expected text is one unbroken run, so it also fixes the order of the members and that no
  // further member stands among them.
  const std::string text = ToText(*layer);
  EXPECT_NE(std::string::npos,
            text.find(R"("displayFilterInfo":{"filterMode":"manual","activeFilterId":"<Large>","filters":[)"
                      R"({"id":"Large","title":"Large","where":"pop_est > 100000000"}]})"))
      << text;
}

// A label class that cannot be published leaves "labelingInfo" null in the layer document and in
// the layers resource alike.
TEST_F(ServedDocumentTest, AFailedLabelClassIsNullInEveryLayerDocument) {
  Serve("countries.msd", [](rapidjson::Document& msd) {
    // A class whose expression is a whole script function, and not an expression on fields, is
    // what makes publishing fail. The reference is used right away, and the calls below alter
    // members of this label class alone.
    rapidjson::Value& label = LayerNamed(msd, "Countries")["labelClasses"][0];
    Put(msd, label, "expressionEngine", "1");
    Put(msd, label, "expression", R"("Function FindLabel ( [name] ) FindLabel = [name] End Function")");
  });
  if (HasFatalFailure()) return;
  const rapidjson::Document layer = Get("/1?f=json");
  const rapidjson::Value* own = Member(layer, "drawingInfo.labelingInfo");
  // The key has to be present with the value null. A missing key gives a null pointer and fails
  // here; an empty array fails on the next line.
  ASSERT_TRUE(own) << ToText(layer);
  EXPECT_TRUE(own->IsNull()) << ToText(*own);
  const rapidjson::Document layers = Get("/layers?f=json");
  ASSERT_TRUE(layers.HasMember("layers") && layers["layers"].IsArray()) << ToText(layers);
  bool found = false;
  for (const auto& entry : layers["layers"].GetArray()) {
    // Other layers may have valid labels, so they are skipped. `found` is checked after the loop
    // because a list without layer 1 would otherwise pass with nothing tested.
    if (!entry.HasMember("id") || entry["id"].GetInt() != 1) continue;
    found = true;
    const rapidjson::Value* listed = Member(entry, "drawingInfo.labelingInfo");
    ASSERT_TRUE(listed) << ToText(entry);
    EXPECT_TRUE(listed->IsNull()) << ToText(*listed);
  }
  EXPECT_TRUE(found);
}

// The map's label engine picks the placement properties a label class is served with, and the
// map's expression conversion turns a bracketed field into an expression on the feature; the values
// come from the Cities label class of the document (priorities, weights, expression, name, text
// symbol).
TEST_F(ServedDocumentTest, TheMapsLabelEngineAndConversionReachTheServedLabelClass) {
  const struct Case {
    const char* name;
    const char* general;  // the map's general placement properties, or null as stored
    int conversion;
    const char* expected;  // members of the served class
    // Members that must not be written. The Corvane and the standard properties are told apart by
    // these as much as by the expected ones: the first writes allowOverlapOfFeatureInterior, the
    // second allowOverlapOfLabel, and neither writes both.
    std::vector<const char*> absent;
  } cases[] = {
      {"Corvane (as stored)", nullptr, 0,
       R"({"labelExpression":"[name]","labelPlacement":"ovraServerPointLabelPlacementAboveRight",)"
       R"("deconflictionStrategy":"dynamic","allowOverlapOfFeatureInterior":"exclude","stackLabel":false,)"
       R"("removeDuplicates":"none","name":"City names","priority":1})",
       {"allowOverlapOfLabel", "offsetDistance", "labelExpressionInfo"}},
      {"standard", R"({"type":"CIMStandardGeneralPlacementProperties"})", 0,
       R"({"labelExpression":"[name]","labelPlacement":"ovraServerPointLabelPlacementAboveRight",)"
       R"("deconflictionStrategy":"dynamic","removeDuplicates":"none","stackLabel":false,)"
       R"("allowOverlapOfLabel":"exclude","name":"City names","priority":1})",
       {"allowOverlapOfFeatureInterior", "labelExpressionInfo"}},
      {"conversion", nullptr, 1, R"({"labelExpressionInfo":{"expression":"$feature.name"},"name":"City names"})",
       {"labelExpression"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.reset();
    Serve("countries.msd", [&](rapidjson::Document& msd) {
      rapidjson::Value& map = msd["mapDefinitions"][0];
      // With null the document keeps the properties it was stored with, which are those of the
      // first case. The conversion, by contrast, is set in all cases, so that 0 is stated and not
      // assumed.
      if (c.general) Put(msd, map, "generalPlacementProperties", c.general);
      Put(msd, map, "labelExpressionConversion", std::to_string(c.conversion));
    });
    if (HasFatalFailure()) return;
    const rapidjson::Document layer = Get("/0?f=json");
    const rapidjson::Value* labels = Member(layer, "drawingInfo.labelingInfo");
    ASSERT_TRUE(labels && labels->IsArray() && labels->Size() == 1) << ToText(layer);
    const rapidjson::Value& label = (*labels)[0];
    rapidjson::Document expected;
    expected.Parse(c.expected);
    // One-way comparison: the expected members must be there with these values, and others may be
    // present as well. Those that must be missing are listed in `absent`.
    for (const auto& member : expected.GetObject()) {
      const char* key = member.name.GetString();
      EXPECT_TRUE(label.HasMember(key) && SameJSON(member.value, label[key])) << key << ": " << ToText(label);
    }
    for (const char* key : c.absent) EXPECT_FALSE(label.HasMember(key)) << key << ": " << ToText(label);
    // The class's text symbol: black DejaVu Sans of 8, right and baseline aligned, no halo.
    rapidjson::Document symbol;
    // The same symbol for all three cases, as neither the engine nor the conversion should touch
    // it. The nulls are part of the expectation: background, border and halo have to be written as
    // null.
    symbol.Parse(R"({"type":"ovraTS","color":[0,0,0,255],"backgroundColor":null,"borderLineColor":null,)"
                 R"("borderLineSize":null,"verticalAlignment":"baseline","horizontalAlignment":"right",)"
                 R"("rightToLeft":false,"angle":0,"xoffset":0,"yoffset":0,"kerning":false,"haloColor":null,)"
                 R"("haloSize":null,"font":{"family":"DejaVu Sans","size":8,"style":"normal","weight":"normal",)"
                 R"("decoration":"none"}})");
    EXPECT_TRUE(label.HasMember("symbol") && SameJSON(symbol, label["symbol"])) << ToText(label);
  }
}

// A picture marker written in the names clients use ("url", enumeration names) reads back and is
// served in the same names and values.
TEST_F(ServedDocumentTest, APictureMarkerInClientNamesIsServedEqual) {
  // This one text is both what the document is given and what the answer is compared with, so the
  // two cannot drift apart when a member is changed.
  const std::string layer =
      R"({"type":"CIMPictureMarker","enable":true,"anchorPointUnits":"Relative","dominantSizeAxis3D":"Z","size":20,)"
      R"("billboardMode3D":"FaceNearPlane","invertBackfaceTexture":true,"scaleX":1,"textureFilter":"Picture",)"
      R"("url":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="})";
  Serve("countries.msd", [&](rapidjson::Document& msd) {
    Put(msd, LayerNamed(msd, "Cities"), "renderer",
        R"({"type":"CIMSimpleRenderer","label":"City","symbol":{"type":"CIMSymbolReference","symbol":)"
        R"({"type":"CIMPointSymbol","symbolLayers":[)" +
            layer + R"(],"haloSize":1,"scaleX":1,"angleAlignment":"Display"}}})");
  });
  if (HasFatalFailure()) return;
  // The path has "symbol" twice: the first is the symbol reference, the second the CIM symbol in
  // it. The full symbol is asked for with returnAdvancedSymbols, and its layers are what the
  // comparison needs.
  const rapidjson::Document served = Get("/0?f=json&returnAdvancedSymbols=true");
  const rapidjson::Value* symbol = Member(served, "drawingInfo.renderer.symbol.symbol");
  ASSERT_TRUE(symbol && symbol->IsObject() && symbol->HasMember("symbolLayers")) << ToText(served);
  EXPECT_STREQ("Display", (*symbol)["angleAlignment"].GetString());
  rapidjson::Document expected;
  expected.Parse(layer.c_str());
  const rapidjson::Value& written = (*symbol)["symbolLayers"][0];
  // Each member that was written must come back with an equal value; the server may add more. The
  // presence check is fatal because reading a missing member is an assertion failure in RapidJSON.
  for (auto& member : expected.GetObject()) {
    ASSERT_TRUE(written.HasMember(member.name)) << member.name.GetString() << " in " << ToText(written);
    EXPECT_TRUE(SameJSON(member.value, written[member.name])) << member.name.GetString() << ": "
                                                              << ToText(written[member.name]);
  }
}

}  // namespace

namespace {

// The geometry type the GeoPackage declares for a table.
std::string GpkgGeometryType(const std::string& table) {
  // Returns an empty text when the file, the query or the table fails, so a comparison with a type
  // name then fails as well.
  sqlite3* db = nullptr;
  std::string type;
  if (sqlite3_open_v2((SamplesDir() / "naturalearth.gpkg").string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    // The table name is a value in this query, so it is bound and not joined into the text.
    // Parameters count from 1, and SQLITE_TRANSIENT makes SQLite take its own copy of the text.
    // The && chain stops at the first step that fails, so the column is read only when there is a
    // row.
    if (sqlite3_prepare_v2(db, "SELECT geometry_type_name FROM gpkg_geometry_columns WHERE table_name = ?", -1,
                           &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      type = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return type;
}

}  // namespace

// An annotation layer over the countries' polygons reports no geometry type, in the root's entry
// as in its own document, while the feature layer over the same table reports polygons.
TEST_F(ServedDocumentTest, AnAnnotationLayerReportsNoGeometryType) {
  // Checks the ground the test stands on: the table does hold polygons, so an annotation layer
  // without a geometry type is not simply a table without one.
  ASSERT_EQ("MULTIPOLYGON", GpkgGeometryType("countries"));
  Serve("countries.msd", [](rapidjson::Document& msd) { AddAnnotationLayer(msd); });
  if (HasFatalFailure()) return;
  const rapidjson::Document root = Get("?f=json");
  ASSERT_TRUE(root.HasMember("layers") && root["layers"].IsArray()) << ToText(root);
  // Points at the entries inside `root`, which must stay alive and unchanged. operator[] would add
  // a null pointer for an unknown name, so the presence of both names is asserted before they are
  // used.
  std::map<std::string, const rapidjson::Value*> entries;
  for (const auto& entry : root["layers"].GetArray()) entries[entry["name"].GetString()] = &entry;
  ASSERT_TRUE(entries.count("Countries") && entries.count("Notes")) << ToText(root);
  const rapidjson::Value* polygons = Member(*entries["Countries"], "geometryType");
  ASSERT_TRUE(polygons && polygons->IsString()) << ToText(*entries["Countries"]);
  EXPECT_EQ("ovraGeometryPolygon", std::string(polygons->GetString()));
  // The two documents differ in how they tell that there is no type: the root's entry leaves the
  // key out, the layer's own document writes it as null.
  EXPECT_FALSE(entries["Notes"]->HasMember("geometryType")) << ToText(*entries["Notes"]);
  // The server's id for the added layer is read from the root, since the definition gives none.
  const rapidjson::Document notes = Get("/" + std::to_string((*entries["Notes"])["id"].GetInt()) + "?f=json");
  const rapidjson::Value* own = Member(notes, "geometryType");
  EXPECT_TRUE(own && own->IsNull()) << ToText(notes);
}

// The web JSON a point-cloud renderer of the document is exported as, built from the document's own
// values: the common properties, then the stops, breaks or values of its kind.
rapidjson::Document PointCloudRendererOf(const rapidjson::Value& cim) {
  // Builds the expected JSON here, apart from the server's own conversion, so that the test
  // compares two independent results. The values made along the way use this document's allocator,
  // because AddMember and PushBack move them in without copying.
  rapidjson::Document web(rapidjson::kObjectType);
  auto& a = web.GetAllocator();
  // Copies both the key and the text, so temporaries can be passed.
  auto text = [&](const char* key, const std::string& value, rapidjson::Value& into) {
    into.AddMember(rapidjson::Value(key, a), rapidjson::Value(value.c_str(), a), a);
  };
  // Three colour numbers as they are, and on request the opacity from percent to a byte. The
  // rounding is needed: 100 * 2.55 comes out a hair under 255 in floating point, and cutting it
  // off would give 254.
  auto rgb = [&](const rapidjson::Value& color, bool alpha) {
    rapidjson::Value out(rapidjson::kArrayType);
    for (int i = 0; i < 3; ++i) out.PushBack(color["values"][i].GetDouble(), a);
    if (alpha) out.PushBack(std::lround(color["values"][3].GetDouble() * 2.55), a);
    return out;
  };
  const std::string type = cim["type"].GetString();
  const std::map<std::string, std::string> kinds = {{"CIMPointCloudStretchRenderer", "pointCloudStretchRenderer"},
                                                    {"CIMPointCloudClassBreaksRenderer", "pointCloudClassBreaksRenderer"},
                                                    {"CIMPointCloudRGBRenderer", "pointCloudRGBRenderer"},
                                                    {"CIMPointCloudUniqueValueRenderer", "pointCloudUniqueValueRenderer"}};
  // at() throws for a renderer type that is not in the table, so a new kind in the sample fails
  // the test plainly and does not get an empty type.
  text("type", kinds.at(type), web);
  text("pointShape", cim["pointShape"].GetInt() == 0 ? "diskFlat" : "diskShaded", web);
  // Optional parts are built when the document has them. Since SameJSON counts members, an export
  // that writes a default for a missing part would not match.
  if (cim.HasMember("pointSizeAlgorithm")) {
    const rapidjson::Value& algorithm = cim["pointSizeAlgorithm"];
    rapidjson::Value out(rapidjson::kObjectType);
    // Two algorithms are told apart here, and whatever is not the fixed size is read as the splat
    // form. That branch needs scaleFactor and minSize to be present.
    if (std::string(algorithm["type"].GetString()) == "CIMPointCloudFixedSizeAlgorithm") {
      text("type", "pointCloudFixedSizeAlgorithm", out);
      out.AddMember("useRealWorldSymbolSizes", algorithm["useRealWorldSymbolSizes"].GetBool(), a);
      out.AddMember("size", algorithm["size"].GetDouble(), a);
    } else {
      text("type", "pointCloudSplatAlgorithm", out);
      out.AddMember("scaleFactor", algorithm["scaleFactor"].GetDouble(), a);
      out.AddMember("minSize", algorithm["minSize"].GetDouble(), a);
    }
    web.AddMember("pointSizeAlgorithm", out, a);
  }
  if (cim.HasMember("colorModulation")) {
    rapidjson::Value out(rapidjson::kObjectType);
    text("field", cim["colorModulation"]["field"].GetString(), out);
    out.AddMember("minValue", cim["colorModulation"]["minValue"].GetDouble(), a);
    out.AddMember("maxValue", cim["colorModulation"]["maxValue"].GetDouble(), a);
    web.AddMember("colorModulationInfo", out, a);
  }
  // These two values are the same for every renderer and are not read from the document.
  web.AddMember("useLightSource", false, a);
  web.AddMember("pointsPerInch", 10, a);
  text("field", cim["field"].GetString(), web);
  static const char* transforms[] = {"none", "lowFourBit", "highFourBit", "absoluteValue", "moduloTen"};
  const int transform = cim["fieldTransformType"].GetInt();
  // The code is an index into the list above: 1 gives "lowFourBit", 4 "moduloTen". A code outside
  // 0 to 4 is written as "none", which also keeps the index inside the array.
  text("fieldTransformType", transform >= 0 && transform <= 4 ? transforms[transform] : "none", web);
  if (cim.HasMember("colorRamp")) {
    rapidjson::Value stops(rapidjson::kArrayType);
    // Gives two stops, the minimum with the ramp's first colour and the maximum with its last.
    // These colours carry an opacity; the class colours below do not.
    for (const auto& [value, color] : {std::make_pair("minValue", "fromColor"), std::make_pair("maxValue", "toColor")}) {
      rapidjson::Value stop(rapidjson::kObjectType);
      stop.AddMember("value", cim[value].GetDouble(), a);
      stop.AddMember("color", rgb(cim["colorRamp"][color], true), a);
      stops.PushBack(stop, a);
    }
    web.AddMember("stops", stops, a);
  }
  // A class's label and description, when it has them, and its colour.
  auto described = [&](const rapidjson::Value& item, rapidjson::Value& out) {
    // A class without a label or description gets no such key, not an empty text. The colour is
    // expected in all classes.
    for (const char* key : {"label", "description"})
      if (item.HasMember(key)) text(key, item[key].GetString(), out);
    out.AddMember("color", rgb(item["color"], false), a);
  };
  if (cim.HasMember("colorClassBreaks")) {
    rapidjson::Value breaks(rapidjson::kArrayType);
    // The document holds upper bounds alone, so each class begins where the one before it ended
    // and the first begins at 0. Bounds of 10 and 20 give the classes 0 to 10 and 10 to 20. This
    // relies on the breaks being in ascending order.
    double lower = 0;
    for (const auto& item : cim["colorClassBreaks"].GetArray()) {
      rapidjson::Value out(rapidjson::kObjectType);
      out.AddMember("classMinValue", lower, a);
      lower = item["upperBound"].GetDouble();
      out.AddMember("classMaxValue", lower, a);
      described(item, out);
      breaks.PushBack(out, a);
    }
    web.AddMember("colorClassBreakInfos", breaks, a);
  }
  if (cim.HasMember("colorUniqueValues")) {
    rapidjson::Value values(rapidjson::kArrayType);
    for (const auto& item : cim["colorUniqueValues"].GetArray()) {
      // The web form allows several values to a class and the document has one, so it is wrapped
      // in an array of one text.
      rapidjson::Value out(rapidjson::kObjectType), value(rapidjson::kArrayType);
      value.PushBack(rapidjson::Value(item["value"].GetString(), a), a);
      out.AddMember("values", value, a);
      described(item, out);
      values.PushBack(out, a);
    }
    web.AddMember("colorUniqueValueInfos", values, a);
  }
  return web;
}

// Each point-cloud renderer kind of the lidar sample is exported, in the web map and the web scene, as
// the document holds it; the layers' own documents are served and, having no feature drawing, carry
// no "drawingInfo".
TEST_F(ServedDocumentTest, EveryPointCloudRendererKindIsExportedFromTheDocumentsValues) {
  // The document is served unchanged. It is then read again from the samples, so that the expected
  // values come from the source and not from the copy.
  Serve("pointcloud.msd", [](rapidjson::Document&) {});
  if (HasFatalFailure()) return;
  rapidjson::Document msd;
  msd.Parse(ReadText(SamplesDir() / "pointcloud.msd").c_str());
  ASSERT_TRUE(msd.IsObject());
  std::vector<std::string> kinds;
  for (const auto& layer : msd["layerDefinitions"].GetArray()) kinds.push_back(layer["renderer"]["type"].GetString());
  // Sorted so that the comparison does not depend on the order of the layers. Equality with the
  // full list shows that each of the four kinds occurs exactly once in the sample, so the loops
  // below cover them all.
  std::sort(kinds.begin(), kinds.end());
  const std::vector<std::string> all = {"CIMPointCloudClassBreaksRenderer", "CIMPointCloudRGBRenderer",
                                        "CIMPointCloudStretchRenderer", "CIMPointCloudUniqueValueRenderer"};
  EXPECT_EQ(all, kinds);

  // Relies on the layers being numbered from 0 in the order of the document's definitions; the
  // check of the name shows at once if that no longer holds.
  for (int id = 0; id < static_cast<int>(kinds.size()); ++id) {
    const rapidjson::Document served = Get("/" + std::to_string(id) + "?f=json");
    ASSERT_TRUE(served.IsObject() && served.HasMember("name")) << ToText(served);
    EXPECT_STREQ(msd["layerDefinitions"][id]["name"].GetString(), served["name"].GetString());
    EXPECT_FALSE(served.HasMember("drawingInfo")) << ToText(served);
  }
  for (const char* kind : {"webmap", "webscene"}) {
    SCOPED_TRACE(kind);
    const rapidjson::Document exported = Export(kind);
    for (const auto& layer : msd["layerDefinitions"].GetArray()) {
      SCOPED_TRACE(layer["name"].GetString());
      const rapidjson::Value* written = ExportedLayer(exported, layer["name"].GetString());
      ASSERT_TRUE(written) << ToText(exported);
      EXPECT_STREQ("PointCloudLayer", (*written)["layerType"].GetString());
      EXPECT_STREQ(layer["dataConnection"]["uRI"].GetString(), (*written)["url"].GetString());
      // The two flags have opposite senses: a layer that shows popups is exported with
      // disablePopup false.
      EXPECT_EQ(!layer["showPopups"].GetBool(), (*written)["disablePopup"].GetBool());
      EXPECT_FALSE(written->HasMember("opacity"));
      const rapidjson::Value* renderer = Member(*written, "layerDefinition.drawingInfo.renderer");
      ASSERT_TRUE(renderer) << ToText(*written);
      const rapidjson::Document expected = PointCloudRendererOf(layer["renderer"]);
      EXPECT_TRUE(SameJSON(expected, *renderer)) << ToText(*renderer) << "\nexpected " << ToText(expected);
    }
  }
}

// A raster layer's attribute table is served as the raster's fields, as GDAL reads the table, and the
// raster keeps the service's capabilities without "Data", which a feature layer keeps.
TEST_F(ServedDocumentTest, ARastersAttributeTableGivesItsFieldsButNoDataCapability) {
  Serve("relief.msd", [](rapidjson::Document& msd) {
    Put(msd, LayerNamed(msd, "Relief"), "attributeTable",
        R"({"type":"CIMFeatureTable","dataConnection":{"type":"CIMStandardDataConnection","workspaceFactory":4,)"
        R"("workspaceConnectionString":"DATABASE=naturalearth.gpkg","dataset":"countries_cities"}})");
  });
  if (HasFatalFailure()) return;
  std::vector<std::string> expected;
  {
    // GDAL can open nothing until its drivers are registered. The block limits the life of the
    // dataset, so the file is closed again before the server is asked.
    QzRegisterGdalDrivers();
    GDALDatasetUniquePtr ds(GDALDataset::Open((SamplesDir() / "naturalearth.gpkg").string().c_str(),
                                              GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    // The layer belongs to the dataset and must not be freed or used after this block, which is
    // why the names are copied out as strings.
    OGRLayer* table = ds->GetLayerByName("countries_cities");
    ASSERT_TRUE(table);
    // GDAL does not count the id column among the fields of a layer, so it is added by hand, in
    // front. The lists are compared as vectors, so the served fields must have this same order.
    expected.push_back(table->GetFIDColumn());
    for (int i = 0; i < table->GetLayerDefn()->GetFieldCount(); ++i)
      expected.push_back(table->GetLayerDefn()->GetFieldDefn(i)->GetNameRef());
  }
  const rapidjson::Document raster = Get("/1?f=json");
  ASSERT_TRUE(raster.IsObject() && raster.HasMember("fields")) << ToText(raster);
  ASSERT_TRUE(raster["fields"].IsArray()) << ToText(raster["fields"]);
  std::vector<std::string> served;
  for (const auto& field : raster["fields"].GetArray()) served.push_back(field["name"].GetString());
  EXPECT_EQ(expected, served) << ToText(raster["fields"]);
  // The service was set up with "Map,Query,Data". The raster loses the last of them even though it
  // now has a table with fields, and the feature layer checked below keeps it.
  EXPECT_STREQ("Map,Query", raster["capabilities"].GetString());
  const rapidjson::Document countries = Get("/0?f=json");
  EXPECT_STREQ("Map,Query,Data", countries["capabilities"].GetString());
}

// A relationship class whose origin and destination are both the countries (a self relation added to a
// copy of the GeoPackage) is listed by the countries layer in both roles: its entries come once from the
// origin pass and once more, in the same order, from the destination pass; the cities class once.
TEST_F(ServedDocumentTest, ARelationshipInBothRolesIsServedOnceForEachRole) {
  // Set by the change when the new relation is in the copy, and asserted after Serve. The lambda
  // cannot use a fatal assertion to end the test itself.
  bool added = false;
  Serve("countries.msd", [&](rapidjson::Document&) {
    const std::filesystem::path copy = dir_ / "naturalearth.gpkg";
    std::error_code ec;
    // The file in the directory is a link to the sample. It has to go first: copy_file refuses an
    // existing target, and writing through the link would change the sample for all tests.
    // Removing a link leaves its target alone.
    std::filesystem::remove(copy, ec);
    if (!std::filesystem::copy_file(SamplesDir() / "naturalearth.gpkg", copy, ec)) return;
    sqlite3* db = nullptr;
    // sqlite3_exec runs the statements in turn and stops at the first error, so SQLITE_OK means
    // that all of them took effect. They make a mapping table, list it as a table of attributes,
    // copy the extension entries of the existing countries_cities relation for it, and add a
    // relation with countries on both sides.
    if (sqlite3_open_v2(copy.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
      added = sqlite3_exec(db,
                           "CREATE TABLE countries_neighbours (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " base_id INTEGER NOT NULL, related_id INTEGER NOT NULL);"
                           "INSERT INTO countries_neighbours (base_id, related_id) VALUES (1, 2), (2, 1);"
                           "INSERT INTO gpkg_contents (table_name, data_type, identifier)"
                           " VALUES ('countries_neighbours', 'attributes', 'countries_neighbours');"
                           "INSERT INTO gpkg_extensions SELECT 'countries_neighbours', column_name, extension_name,"
                           " definition, scope FROM gpkg_extensions WHERE table_name = 'countries_cities';"
                           "INSERT INTO gpkgext_relations (base_table_name, base_primary_column, related_table_name,"
                           " related_primary_column, relation_name, mapping_table_name)"
                           " VALUES ('countries', 'fid', 'countries', 'fid', 'features', 'countries_neighbours');",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
  });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(added);
  const rapidjson::Document root = Get("?f=json");
  // Found by name, with -1 for not found, so the test does not depend on the layer's number.
  int countries = -1;
  for (const auto& layer : root["layers"].GetArray())
    if (std::string(layer["name"].GetString()) == "Countries") countries = layer["id"].GetInt();
  ASSERT_GE(countries, 0) << ToText(root);
  const rapidjson::Document layer = Get("/" + std::to_string(countries) + "?f=json");
  ASSERT_TRUE(layer.HasMember("relationships") && layer["relationships"].IsArray()) << ToText(layer);
  // Pointers into `layer`, which stays unchanged below. Whatever is not named "cities" counts as
  // part of the self relation.
  std::vector<const rapidjson::Value*> self, cities;
  for (const auto& entry : layer["relationships"].GetArray())
    (std::string(entry["name"].GetString()) == "cities" ? cities : self).push_back(&entry);
  EXPECT_EQ(1u, cities.size()) << ToText(layer["relationships"]);
  ASSERT_FALSE(self.empty());
  ASSERT_EQ(0u, self.size() % 2) << ToText(layer["relationships"]);
  // The two passes write the same entries in the same order, so entry i is matched with entry i +
  // half: of four entries, 0 goes with 2 and 1 with 3. The check for an even count above makes
  // sure that no entry is left out.
  const size_t half = self.size() / 2;
  bool origin = false, destination = false;
  for (size_t i = 0; i < half; ++i) {
    EXPECT_TRUE(SameJSON(*self[i], *self[i + half])) << ToText(*self[i]) << " / " << ToText(*self[i + half]);
    // Roles are gathered over the first half alone. That is enough, since the second half was just
    // found equal, and it shows that a single pass already lists the relation as origin and as
    // destination.
    const std::string role = (*self[i])["role"].GetString();
    origin = origin || role == "ovraRelRoleOrigin";
    destination = destination || role == "ovraRelRoleDestination";
  }
  EXPECT_TRUE(origin && destination) << ToText(layer["relationships"]);
}
