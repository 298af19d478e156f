// Hosted feature service descriptions and CIM map documents converted to map service
// definition documents, which must reopen with their map, layers and tables.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/DataConnectionData.h>
#include <Modelra/ProjectDocument.h>
#include <Osmirex/ServiceDefinitionInterfaces.h>

#include "ConversionTestSupport.h"
#include "GeneratorFakes.h"
#include "TestSupport.h"
#include "service/Osmirex.h"

namespace ovra::test {
namespace {

// Converts JSON descriptions and map documents to .msd files and checks what was written. Small
// builders nest raw JSON text: a database goes into a description, next to layers that are spliced
// in as text. Convert passes the result to the converter, and Written reopens the file strictly
// and parses it for the checks. A converter keeps its settings from one call to the next, so the
// order of conversions within a test matters. Refused conversions must leave no file behind. Some
// tests go on to run the written queries in sqlite3 or to load the document in the map service.
std::string Database(const std::string& path) {
  return R"({"cimWorkspaceFactory":"Sqlite","cimConnectionString":"DATABASE=)" + path + R"("})";
}

// Both arguments are pasted in unescaped. A table name with quotes must therefore arrive already
// escaped for JSON, and extra must be empty or start with a comma, because it follows the closed
// "fields" array as further members of the layer.
std::string Layer(const std::string& table, const std::string& extra = "") {
  return R"({"type":"Feature Layer","id":3,"name":"Parcels","geometryType":"ovraGeometryPoint",)"
         R"("objectIdField":"objectid","adminLayerInfo":{"tableName":")" + table +
         R"(","geometryField":{"name":"shape","srid":4326}},"fields":[)"
         R"({"name":"objectid","type":"ovraFieldTypeOID","alias":"Id","editable":false},)"
         R"({"name":"name","type":"ovraFieldTypeString","length":40}])" + extra + "}";
}

// The layers argument is any JSON value, which lets a test pass {} where an array belongs. The
// table "Facts" is part of every description built here, so even "[]" gives a document with one
// standalone table.
std::string Description(const std::string& layers, const std::string& database = Database("/nowhere/x.gpkg"),
                        const std::string& extra = "") {
  return R"({"adminServiceInfo":{"name":"Parcels","database":)" + database + R"(},"layers":)" + layers +
         R"(,"tables":[{"type":"Table","id":7,"name":"Facts","objectIdField":"fid","adminLayerInfo":{"tableName":"facts"}}])" +
         extra + "}";
}

// GoogleTest creates a new fixture object for each test, so the folder, the generator and the
// settings it remembers are not shared between tests. Within a test they persist.
class ConversionTest : public ::testing::Test {
 protected:
  // The map service class, so that a written document can be served.
  static void SetUpTestSuite() {
    ProcessAttach();
    QzRegisterClass(CLSID_Osmirex, L"Osmirex", [](IUnknown* outer, REFIID iid, void** out) {
      ComPtr<IClassFactory> factory;
      // Attach takes over the reference that new created. The instance made by the factory has its
      // own reference, so the factory can be released when the lambda returns.
      factory.Attach(new ClassFactory<Osmirex>());
      return factory->CreateInstance(outer, iid, out);
    });
  }
  void SetUp() override {
    generator_ = NewGenerator();
    ASSERT_TRUE(generator_);
    // A second interface of the same object, not a second object. Replacing generator_ without
    // asking again would leave converter_ on the old one with its old settings.
    converter_ = generator_.As<IServiceDefinitionConverter2>();
    ASSERT_TRUE(converter_);
  }
  std::filesystem::path Target(const std::string& name = "out.msd") const { return folder_.path() / name; }
  HRESULT Convert(const std::string& json, IPropertySet* options, const std::filesystem::path& target) {
    return converter_->ConvertToMapServiceDefinition(BString(ole::FromUtf8(json)), 1, BString(target.wstring()),
                                                     options);
  }
  // The written document, after it reopened strictly.
  ComPtr<IJSONObject> Written(const std::filesystem::path& target) {
    // A document that does not open is recorded as a failure but does not stop here. Callers that
    // need the parsed result test it with their own ASSERT.
    ComPtr<IProjectDocument> document = CreateProjectDocument();
    EXPECT_EQ(S_OK, document->Open(target.wstring().c_str(), 0)) << target;
    document->Close();
    return ParseJSON(ReadText(target));
  }

  // Declared before the interfaces so that it is destroyed after them, when the generator and
  // converter have been released.
  ConversionFolder folder_;
  ComPtr<ISDGenerator> generator_;
  ComPtr<IServiceDefinitionConverter2> converter_;
};

TEST_F(ConversionTest, ADescriptionBecomesAMapWithItsLayersAndTables) {
  const auto target = Target();
  // The 7 in labelingInfo is no label class and is passed over, which is why one class is expected
  // at the end.
  const std::string drawn = Layer("parcels", R"(,"drawingInfo":{"renderer":{"type":"simple","symbol":{"type":"ovraSMS",)"
                                                R"("style":"ovraSMSCircle","color":[255,0,0,255],"size":6}},)"
                                                R"("labelingInfo":[{"labelExpression":"[name]","symbol":{"type":"ovraTS"}},7]})");
  // A mixed list: the feature layer is converted, the group layer and the number 7 are skipped,
  // and the entry of type Table moves to the standalone tables.
  const std::string layers = "[" + drawn + R"(,{"type":"Group Layer","id":9},7,{"type":"Table","id":8,)"
                             R"("name":"Owners","adminLayerInfo":{"tableName":"owners"}}])";
  ASSERT_EQ(S_OK, Convert(Description(layers, Database("/nowhere/x.gpkg"),
                                      R"(,"description":"Land parcels","copyrightText":"Survey office",)"
                                      R"("fullExtent":{"xmin":0,"ymin":0,"xmax":10,"ymax":10},)"
                                      R"("initialExtent":{"xmin":1,"ymin":2,"xmax":3,"ymax":4},)"
                                      R"("spatialReference":{"wkid":4326})"),
                          Options({{L"EXPORTFIELDDEFINITIONS", L"true"}}), target));
  auto doc = Written(target);
  ASSERT_TRUE(doc);
  EXPECT_EQ(L"Parcels", TextAt(doc, L"mapDefinitions/0", L"name"));
  EXPECT_EQ(L"Land parcels", TextAt(doc, L"mapDefinitions/0", L"description"));
  EXPECT_EQ(L"Survey office", TextAt(doc, L"mapDefinitions/0", L"copyrightText"));
  ComPtr<IJSONObject> extent = At(doc, L"mapDefinitions/0/defaultExtent");
  double ymin = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  ASSERT_TRUE(extent);
  extent->GetDouble(BString(L"ymin"), &ymin, &found);
  // The 2 comes from initialExtent. With fullExtent as the source it would be 0.
  EXPECT_EQ(2.0, ymin);
  EXPECT_EQ(1, CountAt(At(doc, L"mapDefinitions/0"), L"layers"));
  EXPECT_EQ(2, CountAt(At(doc, L"mapDefinitions/0"), L"standaloneTables"));  // "Owners" of "layers" first
  EXPECT_EQ(L"Owners", TextAt(doc, L"tableDefinitions/0", L"name"));
  EXPECT_EQ(L"Facts", TextAt(doc, L"tableDefinitions/1", L"name"));
  const std::wstring connection = L"layerDefinitions/0/featureTable/dataConnection";
  EXPECT_EQ(L"CIMSqlQueryDataConnection", TextAt(doc, connection, L"type"));
  // The geometry field comes first, although it is named in adminLayerInfo and not in "fields".
  EXPECT_EQ(L"SELECT \"shape\",\"objectid\",\"name\" FROM \"parcels\"", TextAt(doc, connection, L"sqlQuery"));
  EXPECT_EQ(L"4326", TextAt(doc, connection, L"sRID"));
  EXPECT_EQ(L"objectid", TextAt(doc, connection, L"oIDFields"));
  EXPECT_EQ(2, CountAt(At(doc, L"layerDefinitions/0/featureTable"), L"fieldDescriptions"));
  // "Facts" lists no fields, so its query reads all columns.
  EXPECT_EQ(L"SELECT * FROM \"facts\"", TextAt(doc, L"tableDefinitions/1/dataConnection", L"sqlQuery"));
  EXPECT_TRUE(At(doc, L"layerDefinitions/0/renderer"));
  EXPECT_EQ(1, CountAt(At(doc, L"layerDefinitions/0"), L"labelClasses"));
}

TEST_F(ConversionTest, FieldQuotesOfTwoCharactersOnlyAndSettingsKeptAcrossCalls) {
  struct Case {
    const wchar_t* quotes;  // null: no option set at all
    const wchar_t* saveIds;
    const wchar_t* query;
    bool hasLayerId;
  };
  // The rows build on each other. "[" has one character and is ignored, leaving the default; "[]"
  // takes effect; "<>>" has three and is ignored, so the brackets stay; a call without options
  // keeps them too; two backticks replace them. Layer ids stay on after the first TRUE, and the
  // later "false" does not turn them off.
  const Case cases[] = {
      {L"[", nullptr, L"SELECT \"shape\",\"objectid\",\"name\" FROM \"parcels\"", false},
      {L"[]", L"TRUE", L"SELECT [shape],[objectid],[name] FROM [parcels]", true},
      {L"<>>", nullptr, L"SELECT [shape],[objectid],[name] FROM [parcels]", true},
      {nullptr, nullptr, L"SELECT [shape],[objectid],[name] FROM [parcels]", true},
      {L"``", L"false", L"SELECT `shape`,`objectid`,`name` FROM `parcels`", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto target = Target("q" + std::to_string(++n) + ".msd");
    ComPtr<IPropertySet> options;
    if (c.quotes) options = Options({{L"FIELDENQUOTES", c.quotes}});
    // Replaces the set made above instead of adding to it, so it repeats the quotes. A row with
    // saveIds therefore needs quotes that are not null.
    if (c.saveIds) options = Options({{L"FIELDENQUOTES", c.quotes}, {L"SAVELAYERIDS", c.saveIds}});
    ASSERT_EQ(S_OK, Convert(Description("[" + Layer("parcels") + "]"), options, target));
    auto doc = Written(target);
    EXPECT_EQ(std::wstring(c.query), TextAt(doc, L"layerDefinitions/0/featureTable/dataConnection", L"sqlQuery"));
    // The value itself is not compared. What counts is whether the member exists, which found
    // reports.
    LONG id = -1;
    VARIANT_BOOL found = VARIANT_FALSE;
    At(doc, L"layerDefinitions/0")->GetLong(BString(L"serviceLayerID"), &id, &found);
    EXPECT_EQ(c.hasLayerId, found == VARIANT_TRUE) << n;
  }
}

TEST_F(ConversionTest, TableNamesBracketedByDynamicHostingAreReadAsTheirNames) {
  // One pair of brackets around a whole name, or around each part of a dotted name, is taken off
  // before quoting. In the last row the outer pair goes, the inner ] stays as part of the name,
  // and the quotes are doubled, so the whole text remains one identifier.
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"[parcels]", L"SELECT \"shape\",\"objectid\",\"name\" FROM \"parcels\""},
      {"[owner].[parcels]", L"SELECT \"shape\",\"objectid\",\"name\" FROM \"owner\".\"parcels\""},
      {R"([odd \"name\"]; -- FROM x])", L"SELECT \"shape\",\"objectid\",\"name\" FROM \"odd \"\"name\"\"]; -- FROM x\""},
  };
  int n = 0;
  for (const auto& [table, query] : cases) {
    // A new file per row, so no row can read the output of the one before.
    const auto target = Target("b" + std::to_string(++n) + ".msd");
    ASSERT_EQ(S_OK, Convert(Description("[" + Layer(table) + "]"), nullptr, target)) << table;
    EXPECT_EQ(std::wstring(query), TextAt(Written(target), L"layerDefinitions/0/featureTable/dataConnection", L"sqlQuery"));
  }
}

// The JSON text of the written map's "datumTransforms"; empty without them.
std::wstring DatumTransformsOf(IJSONObject* doc) {
  ComPtr<IJSONArray> transforms;
  VARIANT_BOOL found = VARIANT_FALSE;
  // The next line calls through the same lookup, so a document without a map has to leave here.
  if (!At(doc, L"mapDefinitions/0")) return L"";
  At(doc, L"mapDefinitions/0")->GetArray(BString(L"datumTransforms"), transforms.GetAddressOf(), &found);
  BString text;
  if (transforms) transforms->ToJSONString(text.Out());
  return text.str();
}

TEST_F(ConversionTest, DatumTransformationsByIdAndByJSON) {
  const auto target = Target();
  // Three of the nine entries survive: the plain id, the id with REVERSE, and the JSON list with
  // one forward step, which is written in the same short form as an id. The ids 0, -4 and
  // 999999999, the text that is no JSON, the entry without a transformation and the bare 5 are
  // dropped without failing the conversion.
  ASSERT_EQ(S_OK, Convert(Description("[]", Database("/nowhere/x.gpkg"),
                                      R"(,"datumTransformations":[{"transformJson":1188},)"
                                      R"({"transformJson":1188,"transformDirection":"REVERSE"},)"
                                      R"({"transformJson":"[{\"wkid\":1188,\"transformForward\":true}]"},)"
                                      R"({"transformJson":0},{"transformJson":-4},{"transformJson":"garbage"},)"
                                      R"({"transformJson":999999999},{"transformDirection":"reverse"},5])"),
                          nullptr, target));
  auto doc = Written(target);
  EXPECT_EQ(L"[{\"forward\":true,\"wkid\":1188},{\"forward\":false,\"wkid\":1188},{\"forward\":true,\"wkid\":1188}]",
            DatumTransformsOf(doc.get()));
  // CountAt gives -1 for a member that does not exist, so both a missing list and an empty one
  // pass.
  EXPECT_LE(CountAt(At(doc, L"mapDefinitions/0"), L"layers"), 0);
}

// Composite and reverse steps keep every step in the map's list, in order.
TEST_F(ConversionTest, DatumTransformationsOfSeveralOrReverseSteps) {
  const auto target = Target();
  // Unlike a single forward step, these are written with a geoTransforms list. A step without
  // transformForward comes out as true. The reverse entry keeps both its own direction and that of
  // its step, each false. The last entry, which repeats step 1241, is left out.
  ASSERT_EQ(S_OK, Convert(Description("[]", Database("/nowhere/x.gpkg"),
                                      R"(,"datumTransformations":[)"
                                      R"({"transformJson":"[{\"wkid\":1241},{\"wkid\":1188,\"transformForward\":true}]"},)"
                                      R"({"transformJson":"[{\"wkid\":1188,\"transformForward\":false}]","transformDirection":"reverse"},)"
                                      R"({"transformJson":"[{\"wkid\":1241},{\"wkid\":1241}]"}])"),
                          nullptr, target));
  EXPECT_EQ(L"[{\"forward\":true,\"geoTransforms\":[{\"wkid\":1241,\"transformForward\":true},"
            L"{\"wkid\":1188,\"transformForward\":true}]},"
            L"{\"forward\":false,\"geoTransforms\":[{\"wkid\":1188,\"transformForward\":false}]}]",
            DatumTransformsOf(Written(target).get()));
}

TEST_F(ConversionTest, NoPasswordInTheClearInTheDocument) {
  const auto target = Target();
  const std::string database =
      R"({"connectionAttributes":{"serverName":"db1","instance":"i","databaseName":"hosted","userName":"owner",)"
      R"("password":"Cl3ar-Pa55","authenticationMode":"DBMS"}})";
  ASSERT_EQ(S_OK, Convert(Description("[" + Layer("parcels") + "]", database), nullptr, target));
  const std::string text = ReadText(target);
  // Searches the raw text of the whole document, not just the connection member, so the password
  // would be found wherever it had been written.
  EXPECT_EQ(std::string::npos, text.find("Cl3ar-Pa55"));
  EXPECT_NE(std::string::npos, text.find("ENCRYPTED_PASSWORD=v1:"));
  // Without the key setting the conversion fails and writes nothing.
  ::unsetenv("OVRA_PASSWORD_KEY_FILE");
  // Another name than the first target, whose file exists by now and would defeat the check that
  // nothing was written.
  const auto refused = Target("nokey.msd");
  EXPECT_EQ(E_FAIL, Convert(Description("[" + Layer("parcels") + "]", database), nullptr, refused));
  EXPECT_FALSE(std::filesystem::exists(refused));
}

TEST_F(ConversionTest, BadInputGivesItsResultAndNoFile) {
  // 100000 brackets that are never closed. The reader has to give up with an error; going one call
  // deeper per bracket without a limit could exhaust the stack.
  std::string deep(100000, '[');
  struct Case {
    std::string json;
    HRESULT hr;
  };
  // Text that cannot be parsed and parts with the wrong shape, such as layers given as an object,
  // mostly give E_FAIL. Names and values that are read but not acceptable give E_INVALIDARG: an
  // empty table name, the type "Text", a length of -1, a NUL or a line break. A layer whose own
  // database is incomplete fails even though the service has a good one.
  const Case cases[] = {
      {"not json", E_FAIL},
      {deep, E_FAIL},
      {Description("{}"), E_FAIL},
      {R"({"adminServiceInfo":{"name":"P","database":)" + Database("/x") + "}}", E_FAIL},
      {Description(R"([{"id":1}])"), E_FAIL},
      {Description(R"([{"type":"Feature Layer","name":"x"}])"), E_INVALIDARG},
      {Description(R"([{"type":"Feature Layer","adminLayerInfo":{}}])"), E_INVALIDARG},
      {Description(R"([{"type":"Table","adminLayerInfo":{"tableName":""}}])"), E_INVALIDARG},
      {Description(R"([{"type":"Feature Layer","adminLayerInfo":{"tableName":"t"},"fields":[{"name":"a","type":"Text"}]}])"),
       E_INVALIDARG},
      {Description(R"([{"type":"Feature Layer","adminLayerInfo":{"tableName":"t"},"fields":[{"name":"a","length":-1}]}])"),
       E_INVALIDARG},
      {Description(R"([{"type":"Feature Layer","adminLayerInfo":{"tableName":"t\u0000x"}}])"), E_INVALIDARG},
      {Description(R"([{"type":"Feature Layer","adminLayerInfo":{"tableName":"t"},"fields":[{"name":"a\nb"}]}])"),
       E_INVALIDARG},
      {Description(R"([{"type":"Feature Layer","adminLayerInfo":{"tableName":"t","database":{"cimWorkspaceFactory":"Sqlite"}}}])"),
       E_FAIL},
      {Description("[]", R"({"connectionAttributes":{"serverName":"a;b","instance":"i","databaseName":"d",)"
                         R"("userName":"u","password":"p","authenticationMode":"DBMS"}})"),
       E_INVALIDARG},
      {R"({"type":"CIMMapDocument"})", E_INVALIDARG},
      {R"({"type":"CIMMapDocument","layerInfos":[{"name":"no id"}]})", E_FAIL},
      {R"({"type":"CIMMapDocument","layerInfos":[],"mapDefinitions":"garbage"})", E_FAIL},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto target = Target("bad" + std::to_string(++n) + ".msd");
    // The message is cut to 200 characters because one input is 100000 long.
    EXPECT_EQ(c.hr, Convert(c.json, nullptr, target)) << c.json.substr(0, 200);
    EXPECT_FALSE(std::filesystem::exists(target)) << n;
  }
  // The folder of the target does not exist. It is not created, and the conversion fails.
  EXPECT_EQ(E_FAIL, Convert(Description("[]"), nullptr, folder_.path() / "missing" / "out.msd"));
  EXPECT_EQ(E_INVALIDARG, converter_->ConvertToMapServiceDefinition(nullptr, 1, BString(Target().wstring()), nullptr));
  EXPECT_EQ(E_INVALIDARG, Convert(Description("[]"), nullptr, ""));
}

// The hostile-names sample: a table and fields whose names hold quotes, brackets, ";",
// "--", blanks and FROM, and a table "other" that an injected name would read.
TEST_F(ConversionTest, HostileNamesGiveQueriesThatReadExactlyTheirTable) {
  const auto sample = SamplesDir() / "hostile-names.gpkg";
  ASSERT_TRUE(std::filesystem::exists(sample));
  const auto copy = folder_.path() / "hostile.gpkg";
  // Works on a copy, since the queries run against a real database file and its hash is compared
  // afterwards.
  std::filesystem::copy_file(sample, copy);
  // The backslashes are JSON escapes. The table is really called odd "name"]; -- FROM x.
  const std::string table = R"(odd \"name\"]; -- FROM x)";
  const std::string fields =
      R"("fields":[{"name":"objectid","type":"ovraFieldTypeOID"},{"name":"a\"b","type":"ovraFieldTypeInteger"},)"
      R"({"name":"c]d","type":"ovraFieldTypeString"},{"name":"e;f","type":"ovraFieldTypeDouble"},)"
      R"({"name":"g--h"},{"name":"i j"},{"name":"FROM"}])";
  auto layer = [&](const std::string& name, const std::string& fieldList) {
    return R"({"type":"Feature Layer","adminLayerInfo":{"tableName":")" + name +
           R"(","geometryField":{"name":"shape","srid":4326}},)" + fieldList + "}";
  };
  // Three layers: the real table with its real fields, a table name that carries a DROP statement,
  // and the real table with a field name that tries to redirect the query to "other".
  const std::string layers = "[" + layer(table, fields) + "," + layer("t; DROP TABLE other; --", fields) + "," +
                             layer(table, R"("fields":[{"name":"a\" FROM other --"}])") + "]";
  const auto target = Target();
  ASSERT_EQ(S_OK, Convert(Description(layers, Database(copy.string())), nullptr, target));
  // The result is not used; the call is made for its check that the document reopens.
  Written(target);
  // Every query prepares as one statement on the copy; the first reads exactly the rows
  // sqlite3 reads itself, the injected names read nothing, and the copy is unchanged.
  const auto script = folder_.path() / "check.py";
  // The stream is a temporary that closes at the end of this statement, so the script is complete
  // on disk before Python starts. Each layer adds its row count or the start of its error to one
  // output line. The length test on out limits the comparison with a hand-built query to the first
  // layer. A row containing "not for queries" would add "read other".
  std::ofstream(script) << R"PY(
import hashlib, json, sqlite3, sys
doc = json.load(open(sys.argv[1]))
db = sys.argv[2]
before = hashlib.sha256(open(db, "rb").read()).hexdigest()
con = sqlite3.connect(db)
out = []
for layer in doc["layerDefinitions"]:
    query = layer["featureTable"]["dataConnection"]["sqlQuery"]
    try:
        rows = con.execute(query).fetchall()
        out.append("rows %d" % len(rows))
        if any("not for queries" in repr(row) for row in rows):
            out.append("read other")
            continue
        if len(out) > 2:
            continue
        table = 'odd "name"]; -- FROM x'
        names = [r[1] for r in con.execute("PRAGMA table_info(\"%s\")" % table.replace('"', '""'))]
        order = ["shape", "objectid", 'a"b', "c]d", "e;f", "g--h", "i j", "FROM"]
        expected = con.execute("SELECT %s FROM \"%s\"" % (",".join('"%s"' % n.replace('"', '""') for n in order),
                                table.replace('"', '""'))).fetchall()
        out.append("same" if rows == expected and set(order) <= set(names) else "different")
    except sqlite3.Warning as e:
        out.append("more than one statement")
    except sqlite3.OperationalError as e:
        out.append(str(e).split(":")[0])
con.close()
out.append("unchanged" if hashlib.sha256(open(db, "rb").read()).hexdigest() == before else "changed")
print(";".join(out))
)PY";
  // The order matters: the script takes the document as its first argument and the database as its
  // second.
  const std::string command = "/usr/bin/python3 " + script.string() + " " + target.string() + " " + copy.string();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  char line[512] = {};
  // fgets keeps the line break, which is why the expected text ends with one. If the script prints
  // nothing the result is empty and the comparison fails.
  std::string result = std::fgets(line, sizeof line, pipe) ? line : "";
  ::pclose(pipe);
  // sqlite3 reads an unknown quoted column name as text: the injected name stays a name.
  EXPECT_EQ("rows 3;same;no such table;rows 3;unchanged\n", result);

  // The map service opens the document of the hostile table and describes its fields.
  const auto served = Target("served.msd");
  // Position 1 is just after the opening brace, so the name and geometry type become the first
  // members of the layer.
  const std::string servedLayer = layer(table, fields).insert(1, R"("name":"Odd","geometryType":"ovraGeometryPoint",)");
  // Written out instead of using Description, which would add the "Facts" table. The hostile layer
  // is the sole entry and is asked for as layer 0 below.
  ASSERT_EQ(S_OK, Convert(R"({"adminServiceInfo":{"name":"Odd","database":)" + Database(copy.string()) +
                              R"(},"layers":[)" + servedLayer + "]}",
                          nullptr, served));
  ComPtr<ISDGenerator> service = NewGenerator();
  ASSERT_EQ(S_OK, service->LoadMapDocument(BString(served.wstring())));
  Answer answer;
  ASSERT_EQ(S_OK, service->GetLayerJSON(BString(L"MapServer"), 0, &answer));
  for (const char* name : {R"("a\"b")", R"("c]d")", R"("e;f")", R"("g--h")", R"("i j")", R"("FROM")"})
    EXPECT_NE(std::string::npos, answer.str().find(std::string(R"("name":)") + name)) << name;
}

TEST_F(ConversionTest, MapDocumentsArePointedAtTheirHostedTables) {
  const std::string relief = ReadText(SamplesDir() / "relief.msd");
  const std::string world = ReadText(SamplesDir() / "wms-world.msd");
  // Inserts the members directly after the first brace and adds the comma, so the document must be
  // an object that already has at least one member.
  auto with = [](std::string document, const std::string& members) {
    document.insert(document.find('{') + 1, members + ",");
    return document;
  };
  const std::string admin = R"("adminServiceInfo":{"name":"Hosted","database":)" + Database("/nowhere/h.gpkg") + "}";
  // The id is what ties the entry to a layer of the document. The single field and the geometry
  // name "geom" explain the select lists expected below.
  auto info = [](int id, const std::string& table) {
    return R"({"id":)" + std::to_string(id) + R"(,"adminLayerInfo":{"tableName":")" + table +
           R"(","geometryField":{"name":"geom"}},"fields":[{"name":"name"}]})";
  };
  struct Case {
    std::string json;
    HRESULT hr;
    std::wstring query;  // of the first layer definition written
    LONG layerDefinitions;
    LONG mapLayers;
  };
  const Case cases[] = {
      // The raster layer is left out and so is its URI in the map; the later id 0 wins.
      {with(relief, admin + R"(,"layerInfos":[)" + info(0, "first") + "," + info(0, "hosted_countries") + "]"), S_OK,
       L"SELECT \"geom\",\"name\" FROM \"hosted_countries\"", 1, 1},
      // No service database: copied unchanged, the raster layer still left out.
      {with(relief, R"("layerInfos":[])"), S_OK, L"<missing>", 1, 1},
      // A feature layer whose id has no layer info.
      {with(relief, admin + R"(,"layerInfos":[)" + info(5, "t") + "]"), E_INVALIDARG, L"", 0, 0},
      // Groups are walked; their members and the group are written.
      {with(world, admin + R"(,"layerInfos":[)" + info(0, "c") + "," + info(1, "d") + "]"), S_OK,
       L"SELECT \"geom\",\"name\" FROM \"d\"", 3, 2},
      {R"({"type":"CIMMapDocument","layerInfos":[],"mapDefinitions":[{"type":"CIMFoo"}]})", E_FAIL, L"", 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto target = Target("doc" + std::to_string(++n) + ".msd");
    ASSERT_EQ(c.hr, Convert(c.json, Options({{L"SPATIALSTORAGETYPE", L"2"}}), target)) << n;
    if (FAILED(c.hr)) {
      EXPECT_FALSE(std::filesystem::exists(target)) << n;
      continue;
    }
    auto doc = Written(target);
    ASSERT_TRUE(doc) << n;
    // "<missing>" is what TextAt returns for an absent member. In the row without a service
    // database the layer keeps its own connection, which has no sqlQuery.
    EXPECT_EQ(c.query, TextAt(doc, L"layerDefinitions/0/featureTable/dataConnection", L"sqlQuery")) << n;
    EXPECT_EQ(c.layerDefinitions, CountAt(doc, L"layerDefinitions")) << n;
    EXPECT_EQ(c.mapLayers, CountAt(At(doc, L"mapDefinitions/0"), L"layers")) << n;
    // The layer infos are input for the conversion and must not be carried over into the written
    // document.
    EXPECT_EQ(L"<missing>", TextAt(doc, L"", L"layerInfos"));
    if (c.query != L"<missing>") {
      // The renderer of the document stays.
      EXPECT_TRUE(At(doc, L"layerDefinitions/0/renderer")) << n;
    }
  }
}

TEST_F(ConversionTest, AGroupHoldingItselfIsRefused) {
  std::string world = ReadText(SamplesDir() / "wms-world.msd");
  // Offsets are taken in the untouched text. The insertion at the front of the document has to
  // come last, because it shifts everything behind it.
  const size_t group = world.find(R"("uRI": "CIMPATH=map/land.json")");
  ASSERT_NE(std::string::npos, group);
  const size_t members = world.find(R"("layers": [)", group);
  ASSERT_NE(std::string::npos, members);
  // 11 is the length of the text "layers": [ including its quotes and blank, so the group's own
  // URI becomes its first member. Following members without noticing the repeat would never end.
  world.insert(members + 11, R"("CIMPATH=map/land.json",)");
  // Gives both layer ids a table, as in the accepted conversion of the same sample, so the group
  // that contains itself is what remains to be refused.
  world.insert(world.find('{') + 1, R"("adminServiceInfo":{"name":"H","database":)" + Database("/n/h.gpkg") +
                                        R"(},"layerInfos":[{"id":0,"adminLayerInfo":{"tableName":"c"}},)"
                                        R"({"id":1,"adminLayerInfo":{"tableName":"d"}}],)");
  const auto target = Target();
  EXPECT_EQ(E_INVALIDARG, Convert(world, nullptr, target));
  EXPECT_FALSE(std::filesystem::exists(target));
}

// A view layer keeps its filter only when the view extent is kept; its filter's
// failure fails the conversion only then.
TEST_F(ConversionTest, ViewLayersKeepTheirFilterWithThePreservedViewExtent) {
  auto view = [](const std::string& op) {
    // The offset is found in a layer without the extra member but used in one that has it. That
    // works because extra is appended at the end and leaves the earlier positions unchanged. The
    // filter thereby lands inside adminLayerInfo.
    return "[" + Layer("parcels", R"(,"isView":true)").insert(Layer("parcels").find(R"("geometryField")"),
                 R"("viewLayerDefinition":{"table":{"filter":{"operator":")" + op +
                     R"(","value":{"geometryType":"ovraGeometryPolygon","geometry":{"rings":[[[0,0],[0,5],[5,5],[0,0]]]}}}}},)") +
           "]";
  };
  const auto kept = Target("kept.msd"), plain = Target("plain.msd");
  // Has to run before the conversion with PRESERVEHFSVIEWAOI, as the option would still be in
  // force and the filter would be written here too.
  ASSERT_EQ(S_OK, Convert(Description(view("ovraSpatialRelWithin")), nullptr, plain));
  ASSERT_EQ(S_OK, Convert(Description(view("ovraSpatialRelWithin")), Options({{L"PRESERVEHFSVIEWAOI", L"TRUE"}}).get(),
                          kept));
  auto doc = Written(kept);
  ASSERT_TRUE(doc);
  ComPtr<IJSONObject> table = At(doc, L"layerDefinitions/0/featureTable");
  ASSERT_TRUE(table);
  LONG relation = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  table->GetLong(BString(L"spatialRelationship"), &relation, &found);
  EXPECT_EQ(7, relation);  // within
  const std::string keptText = ReadText(kept), plainText = ReadText(plain);
  EXPECT_NE(std::string::npos, keptText.find("filterGeometry")) << keptText;
  EXPECT_EQ(std::string::npos, plainText.find("filterGeometry"));
  // The flag outlives the call: an empty operator now fails, and nothing is written.
  const auto refused = Target("refused.msd");
  EXPECT_EQ(E_FAIL, Convert(Description(view("")), nullptr, refused));
  EXPECT_FALSE(std::filesystem::exists(refused));
  // Replaces the generator and the converter and so drops the remembered flag, while the folder
  // stays. The same description with an empty operator then converts, because the filter is no
  // longer read.
  ConversionTest::SetUp();
  EXPECT_EQ(S_OK, Convert(Description(view("")), nullptr, refused));
}

TEST_F(ConversionTest, EditingTemplatesOfTheLayerAndItsTypes) {
  // One template belongs to the layer and one to a type. The second has null attributes, which is
  // accepted.
  const std::string templates =
      R"(,"templates":[{"name":"Plot","description":"A new plot","prototype":{"attributes":{"name":"New"}}}],)"
      R"("types":[{"id":1,"templates":[{"name":"Corner","prototype":{"attributes":null}}]}])";
  const auto target = Target();
  ASSERT_EQ(S_OK, Convert(Description("[" + Layer("parcels", templates) + "]"), nullptr, target));
  auto doc = Written(target);
  ASSERT_TRUE(doc);
  // The layer's own template comes first, followed by that of the type.
  EXPECT_EQ(2, CountAt(At(doc, L"layerDefinitions/0"), L"featureTemplates"));
  EXPECT_EQ(L"Plot", TextAt(doc, L"layerDefinitions/0/featureTemplates/0", L"name"));
  EXPECT_EQ(L"A new plot", TextAt(doc, L"layerDefinitions/0/featureTemplates/0", L"description"));
  EXPECT_EQ(L"Corner", TextAt(doc, L"layerDefinitions/0/featureTemplates/1", L"name"));
  EXPECT_NE(std::string::npos, ReadText(target).find(R"("name":"New")"));
  // Templates the reader refuses leave the layer without any; the layer converts.
  for (const char* bad : {R"(,"templates":[7])", R"(,"templates":[{"prototype":[]}])", R"(,"types":[{"templates":{}}])"}) {
    const auto other = Target("bad-templates.msd");
    // The loop reuses one path. Removing the file ensures that the document read below was written
    // in this pass.
    std::filesystem::remove(other);
    ASSERT_EQ(S_OK, Convert(Description("[" + Layer("parcels", bad) + "]"), nullptr, other)) << bad;
    // -1 means that the member is absent altogether, not that it is an empty list.
    EXPECT_EQ(-1, CountAt(At(Written(other), L"layerDefinitions/0"), L"featureTemplates")) << bad;
  }
}

// Catalog layers draw the polygon footprints of their table through a standard
// connection, whatever the connection options say; a generated password decrypts when
// the table opens, and one of another key does not.
TEST_F(ConversionTest, CatalogLayersOverPolygonFootprints) {
  const auto copy = folder_.path() / "items.gpkg";
  std::filesystem::copy_file(SamplesDir() / "naturalearth.gpkg", copy);
  // Returns the whole layer list. The entry names neither fields nor a geometry field, so the
  // table itself has to supply what is needed.
  auto catalog = [](const std::string& table) {
    return R"([{"type":"Catalog Layer","name":"Items","description":"Footprints","copyrightText":"Survey",)"
           R"("adminLayerInfo":{"tableName":")" + table + R"("}}])";
  };
  const auto target = Target();
  // GDBCONNECTION is set to show that it has no influence here: the connection type checked below
  // is still the standard one.
  ASSERT_EQ(S_OK, Convert(Description(catalog("countries"), Database(copy.string())),
                          Options({{L"GDBCONNECTION", L"TRUE"}, {L"EXPORTFIELDDEFINITIONS", L"TRUE"}}).get(), target));
  auto doc = Written(target);
  ASSERT_TRUE(doc);
  EXPECT_EQ(L"CIMCatalogLayer", TextAt(doc, L"layerDefinitions/0", L"type"));
  EXPECT_EQ(L"Items", TextAt(doc, L"layerDefinitions/0", L"name"));
  EXPECT_EQ(L"Footprints", TextAt(doc, L"layerDefinitions/0", L"description"));
  EXPECT_EQ(L"Survey", TextAt(doc, L"layerDefinitions/0", L"attribution"));
  EXPECT_EQ(L"CIMStandardDataConnection", TextAt(doc, L"layerDefinitions/0/dataConnection", L"type"));
  EXPECT_EQ(L"countries", TextAt(doc, L"layerDefinitions/0/dataConnection", L"dataset"));
  EXPECT_EQ(1, CountAt(At(doc, L"mapDefinitions/0"), L"layers"));
  // The map service opens the document; the catalog layer draws nothing there.
  EXPECT_EQ(S_OK, NewGenerator()->LoadMapDocument(BString(target.wstring())));

  int n = 0;
  // "cities" exists in the file, as it is served further down, but is not accepted as footprints;
  // "nothing" does not exist. Feature layers convert even against a database path that leads
  // nowhere, but catalog layers need their table at conversion time.
  for (const char* table : {"cities", "nothing"}) {
    const auto refused = Target("catalog" + std::to_string(++n) + ".msd");
    EXPECT_EQ(E_INVALIDARG, Convert(Description(catalog(table), Database(copy.string())), nullptr, refused)) << table;
    EXPECT_FALSE(std::filesystem::exists(refused)) << table;
  }

  // The database name is the path of the copied file, so a connection built from attributes with a
  // password can really be opened.
  const std::string attributes = R"({"connectionAttributes":{"serverName":"db1","instance":"i","databaseName":")" +
                                 copy.string() +
                                 R"(","userName":"owner","password":"Cl3ar-Pa55","authenticationMode":"DBMS"}})";
  const auto encrypted = Target("encrypted.msd");
  ASSERT_EQ(S_OK, Convert(Description(catalog("countries"), attributes), nullptr, encrypted));
  const std::wstring connectionString =
      TextAt(Written(encrypted), L"layerDefinitions/0/dataConnection", L"workspaceConnectionString");
  ASSERT_NE(std::wstring::npos, connectionString.find(L"ENCRYPTED_PASSWORD=v1:"));
  ComPtr<ICIMDataConnection> connection = CreateCIMDataConnection();
  ASSERT_TRUE(connection);
  connection->put_WorkspaceConnectionString(connectionString.c_str());
  connection->put_Dataset(L"countries");
  // The document keeps the workspace path relative to its own folder.
  const std::wstring folder = folder_.path().wstring();
  ComPtr<ITable> opened;
  // The folder is passed as the base for the relative workspace path. Success also shows that the
  // password in the string was decrypted.
  EXPECT_EQ(S_OK, Kesh::GetTableFromDataConnection(connection, opened.GetAddressOf(), folder.c_str()));
  // The map service opens a feature layer over the same connection as long as its
  // password decrypts.
  const auto served = Target("served.msd");
  ASSERT_EQ(S_OK, Convert(Description("[" + Layer("cities") + "]", attributes), nullptr, served));
  ComPtr<ISDGenerator> service = NewGenerator();
  ASSERT_EQ(S_OK, service->LoadMapDocument(BString(served.wstring())));
  Answer answer;
  EXPECT_EQ(S_OK, service->GetLayerJSON(BString(L"MapServer"), 0, &answer));
  EXPECT_NE(std::string::npos, answer.str().find(R"("type":"Feature Layer")"));
  // Under another key neither the map service nor the mapping core opens it.
  std::ofstream(folder_.path() / "key.hex") << "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100\n";
  ComPtr<ISDGenerator> refused = NewGenerator();
  // Loading still succeeds under the wrong key. The failure appears when the layer's table is
  // needed, in the next request.
  ASSERT_EQ(S_OK, refused->LoadMapDocument(BString(served.wstring())));
  Answer refusedAnswer;
  EXPECT_EQ(E_FAIL, refused->GetLayerJSON(BString(L"MapServer"), 0, &refusedAnswer));
  // The answer to a failed request must not reveal the password either.
  EXPECT_EQ(std::string::npos, refusedAnswer.str().find("Cl3ar-Pa55"));
  // Lets go of the table from the first opening, so a table found at the end could only come from
  // the second attempt.
  opened.Reset();
  EXPECT_EQ(E_FAIL, Kesh::GetTableFromDataConnection(connection, opened.GetAddressOf(), folder.c_str()));
  EXPECT_FALSE(opened);
}

// The query's fields: the geometry field first with its geometry definition, then the
// named fields once each.
TEST_F(ConversionTest, QueryFieldsCarryTheGeometryDefinition) {
  const auto target = Target();
  const std::string layer = Layer("parcels", R"(,"hasZ":true)");
  // The last ] of the layer closes its "fields" array, since hasZ behind it contains none. The two
  // added entries are "NAME", which differs from "name" only in case, and one without a name.
  const std::string repeated =
      layer.substr(0, layer.rfind(']')) + R"(,{"name":"NAME","type":"ovraFieldTypeInteger"},{"alias":"unnamed"}])" +
      layer.substr(layer.rfind(']') + 1);
  ASSERT_EQ(S_OK, Convert(Description("[" + repeated + "]"), nullptr, target));
  auto doc = Written(target);
  ComPtr<IJSONObject> connection = At(doc, L"layerDefinitions/0/featureTable/dataConnection");
  ASSERT_TRUE(connection);
  BSTR raw = nullptr;
  ASSERT_EQ(S_OK, connection->ToJSONString(&raw));
  // Copies by the stored length, so the text is complete even with a NUL in it. The BSTR belongs
  // to the caller and is freed right after the copy.
  const std::wstring text(raw, SysStringLen(raw));
  SysFreeString(raw);
  const size_t fields = text.find(L"queryFields");
  ASSERT_NE(std::wstring::npos, fields) << text;
  // Cuts off everything before the query fields, so the checks below cannot match similar text
  // earlier in the connection.
  const std::wstring list = text.substr(fields);
  EXPECT_NE(std::wstring::npos, list.find(LR"("name":"shape","type":"ovraFieldTypeGeometry")")) << list;
  // The point type is written as 1, hasZ comes from the layer, hasM is false because the layer
  // does not mention it, and the srid is that of the geometry field.
  EXPECT_NE(std::wstring::npos, list.find(LR"("geometryType":1,"hasZ":true,"hasM":false,"srid":4326)")) << list;
  EXPECT_NE(std::wstring::npos, list.find(LR"("name":"objectid","type":"ovraFieldTypeOID","alias":"Id")")) << list;
  // Repeated names are detected regardless of case, and the first one wins. The entry without a
  // name is dropped, and its alias does not take the place of the name.
  EXPECT_EQ(std::wstring::npos, list.find(LR"("name":"NAME")")) << list;
  EXPECT_EQ(std::wstring::npos, list.find(LR"(unnamed)")) << list;
}

}  // namespace
}  // namespace ovra::test
