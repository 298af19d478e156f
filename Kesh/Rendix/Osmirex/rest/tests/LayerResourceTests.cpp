// The layer resource over the sample map regrouped (0 cities, 1 the group "Boundaries",
// 2 countries, 3 "Country facts", 4 the cities as a table): group and member
// documents, a table without indexes, and the refusals that leave the output untouched.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gdal.h>
#include <ogr_api.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>
#include <Servimo/TableDataSource.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "json/JSONSerializerRendix.h"
#include "rest/QueryJSONPlainTable.h"
#include "service/ServiceInstance.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

// The member's JSON text (with its name), or empty when it is absent.
std::string Member(const std::string& document, const std::string& name) {
  // The quoted name and its colon are searched as plain text, so the first match at any depth
  // wins. Asking for "name" gives the document's own name only when it is written before every
  // nested one, and a space before the colon would prevent a match.
  const std::string key = "\"" + name + "\":";
  const size_t at = document.find(key);
  if (at == std::string::npos) return {};
  size_t end = at + key.size();
  int depth = 0;
  // True while the scan is inside a string, where brackets and commas are content and must not
  // change the depth or end the value.
  bool text = false;
  for (; end < document.size(); ++end) {
    const char c = document[end];
    if (text) {
      // Steps over the escaped character as well, so \" does not close the string.
      if (c == '\\') ++end;
      else if (c == '"') text = false;
      continue;
    }
    if (c == '"') text = true;
    else if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') {
      // A closing bracket at depth 0 belongs to the object around the member, which was then its
      // last one. In {"a":{"b":1},"c":2} the value of a ends at the comma after its own bracket,
      // and the value of c ends here.
      if (depth == 0) break;
      --depth;
    } else if (c == ',' && depth == 0) {
      break;
    }
  }
  return document.substr(at, end - at);
}

// A CIM object read from its JSON; null when it does not read.
ComPtr<IUnknown> CIMOf(const std::string& json) {
  ComPtr<ICIMSerializer> serializer;
  ComPtr<IUnknown> object;
  // The object is dropped only when reading fails, in case something was already stored in it.
  // When no serializer can be created, it is still null from its declaration.
  if (SUCCEEDED(QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid())) &&
      serializer && FAILED(serializer->FromJSON(ole::FromUtf8(json).c_str(), object.GetAddressOf())))
    object = nullptr;
  return object;
}

// Null covers a definition that is not in the repository as well as one of another type, so
// callers need a single check.
ComPtr<ICIMGeoFeatureLayerDefinition> LayerOf(ICIMRepository* repository, const wchar_t* uri) {
  ComPtr<ICIMDefinition> definition;
  if (FAILED(repository->GetDefinition(uri, &definition)) || !definition) return nullptr;
  return definition.As<ICIMGeoFeatureLayerDefinition>();
}

// The member reached through `path` of object members; null when one is missing.
const rapidjson::Value* At(const rapidjson::Value& root, std::initializer_list<const char*> path) {
  // Each name takes the pointer one level down, and an empty path would give root itself. The
  // result points into the parsed document and must not be used after that document is gone.
  const rapidjson::Value* value = &root;
  for (const char* name : path) {
    // FindMember may only be called on an object, so an array or a number on the way ends the
    // search first.
    if (!value->IsObject()) return nullptr;
    auto member = value->FindMember(name);
    if (member == value->MemberEnd()) return nullptr;
    value = &member->value;
  }
  return value;
}

// A colour array as text ("255,0,0,255").
std::string ColorText(const rapidjson::Value* color) {
  // Neither message can be mistaken for channels. "no colour" is also an expected result, for the
  // marker whose colour must be absent.
  if (!color || !color->IsArray()) return "no colour";
  std::string text;
  for (const auto& value : color->GetArray()) {
    if (!value.IsNumber()) return "not a colour";
    // Rounding to the nearest whole number makes 255 and 255.0 read alike and turns an alpha of
    // 127.5 into 128.
    text += (text.empty() ? "" : ",") + std::to_string(std::lround(value.GetDouble()));
  }
  return text;
}

// A missing member and one that is no string both give "(none)", which differs from an empty
// string and reads well in a failed comparison.
std::string TextAt(const rapidjson::Value& root, std::initializer_list<const char*> path) {
  const rapidjson::Value* value = At(root, path);
  return value && value->IsString() ? value->GetString() : "(none)";
}

class LayerResourceTest : public SampleMapFixture {
 protected:
  // The base runs first because the engine is stored in its instance_. That engine is then
  // replaced by one over the regrouped map, where the cities also appear as table 4.
  void SetUp() override {
    SampleMapFixture::SetUp();
    instance_->engine = OpenEngine(true, L"cities");
    ASSERT_TRUE(instance_->engine);
  }
  // For requests that have to succeed. Another status is recorded as a failure, but the text is
  // still returned, so the caller's comparisons show what was answered.
  std::string Document(const wchar_t* path, const wchar_t* input = L"") {
    RESTAnswer answer = Dispatch(service_, L"Map,Query,Data", path, L"", input, L"json");
    EXPECT_EQ(S_OK, answer.hr) << path;
    return TextOf(answer.Object());
  }
};

// An empty expected text means that the member must not be written at all, which differs from one
// written as null, [] or {}. For the group, sourceSpatialReference and types are absent, while
// fields is present as null.
TEST_F(LayerResourceTest, AGroupLayerListsItsMembersAndHasNoSchema) {
  const std::string group = Document(L"layers/1");
  struct Expected {
    const char* member;
    const char* text;
  } expected[] = {
      {"geometryType", R"("geometryType":null)"},
      {"sourceSpatialReference", ""},
      {"parentLayer", R"("parentLayer":null)"},
      {"subLayers", R"("subLayers":[{"id":2,"name":"Countries"}])"},
      {"minScale", R"("minScale":50000000.0)"},
      {"hasAttachments", R"("hasAttachments":false)"},
      {"htmlPopupType", R"("htmlPopupType":"ovraServerHTMLPopupTypeNone")"},
      {"typeIdField", R"("typeIdField":null)"},
      {"defaultSubtypeCode", R"("defaultSubtypeCode":null)"},
      {"fields", R"("fields":null)"},
      {"geometryField", R"("geometryField":{})"},
      {"indexes", R"("indexes":[])"},
      {"types", ""},
      {"subtypes", R"("subtypes":[])"},
      {"relationships", R"("relationships":[])"},
  };
  for (const Expected& e : expected) EXPECT_EQ(e.text, Member(group, e.member)) << group;
  // The same relation from the other side: the member names the group as its parent and has an
  // empty list of its own.
  const std::string member = Document(L"layers/2");
  EXPECT_EQ(R"("parentLayer":{"id":1,"name":"Boundaries"})", Member(member, "parentLayer"));
  EXPECT_EQ(R"("subLayers":[])", Member(member, "subLayers"));
  // Asked for domain names, a layer without schema still writes empty "types".
  EXPECT_EQ(R"("types":[])", Member(Document(L"layers/1", L"{\"returnDomainNames\": true}"), "types"));
}

TEST_F(LayerResourceTest, ATableWithoutIndexesKeepsItsFields) {
  const std::string table = Document(L"layers/4");
  EXPECT_EQ(R"("name":"cities")", Member(table, "name"));
  EXPECT_EQ(R"("description":null)", Member(table, "description"));
  EXPECT_EQ(R"("indexes":null)", Member(table, "indexes"));
  // Searching backwards from position 0 can only match at the start, so a result of 0 means that
  // the text begins with this prefix. The same idiom is used in later tests.
  EXPECT_EQ(0u, Member(table, "fields").rfind(R"("fields":[{"name":")", 0)) << table;
  EXPECT_EQ(R"("hasAttachments":false)", Member(table, "hasAttachments"));
}

// Each case gives the definition of table 3 another time dimension and requests the document
// again. The two members depend on each other: the service's preferred reference becomes null
// exactly in the cases where timeInfo is written with a null timeReference, and stays when there
// is no timeInfo at all.
TEST_F(LayerResourceTest, TableTimeInformation) {
  ComPtr<ICIMStandaloneTableDefinition> facts;
  ASSERT_EQ(S_OK, instance_->engine->StandaloneTable(3)->get_Definition(facts.GetAddressOf()));
  // The service prefers a time reference; a table whose time has none suppresses it.
  ComPtr<ITimeReference> preferred = CreateTimeReference();
  ASSERT_TRUE(preferred);
  instance_->preferredTimeReference = ComPtr<IUnknown>(preferred.get());
  const char* kPreferred = R"("preferredTimeReference":{"timeZone":"","respectsDaylightSaving":false})";
  struct Case {
    const char* label;
    void (*set)(ICIMTimeDimension*);
    const char* timeInfo;
    const char* preferred;
  } cases[] = {
      {"time not used", [](ICIMTimeDimension* t) { t->put_StartTimeField(L"a"); }, "", kPreferred},
      {"time used alone", [](ICIMTimeDimension* t) { t->put_UseTime(VARIANT_TRUE); },
       R"("timeInfo":{"timeExtent":null,"timeReference":null,"exportOptions":{"useTime":true},"hasLiveData":false})",
       R"("preferredTimeReference":null)"},
      {"everything",
       [](ICIMTimeDimension* t) {
         t->put_UseTime(VARIANT_TRUE);
         // Of the cases with time in use only this one names a start field, and only here are the
         // three field members written. The empty end field and the track field that is never set
         // both come out as null.
         t->put_StartTimeField(L"start");
         t->put_EndTimeField(L"");
         // The object with startTime and endTime is answered as an array of two doubles.
         t->put_TimeExtent(L"{\"startTime\": 946684800000, \"endTime\": 978307200000}");
         t->put_TimeZone(L"UTC");
         t->put_RespectsDaylightSavingTime(VARIANT_TRUE);
         // With an interval of 0 the units are written as null although they are set on the next
         // line. The last case has an interval of 3 and the same units, and there they are named.
         t->put_TimeInterval(0);
         t->put_TimeIntervalUnits(5);
         t->put_TimeOffset(2);
         t->put_TimeOffsetUnits(5);
         t->put_TimeDataCumulative(VARIANT_TRUE);
         t->put_HasLiveData(VARIANT_TRUE);
       },
       R"("timeInfo":{"startTimeField":"start","endTimeField":null,"trackIdField":null,)"
       R"("timeExtent":[946684800000.0,978307200000.0],"timeReference":{"timeZone":"UTC","respectsDaylightSaving":true},)"
       R"("timeInterval":0.0,"timeIntervalUnits":null,"exportOptions":{"useTime":true,"timeDataCumulative":true,)"
       R"("timeOffset":2.0,"timeOffsetUnits":"ovraTimeUnitsDays"},"hasLiveData":true})",
       kPreferred},
      {"an extent without its end",
       [](ICIMTimeDimension* t) {
         t->put_UseTime(VARIANT_TRUE);
         // Half a range is not passed on: timeExtent becomes null, while the interval is written
         // as usual.
         t->put_TimeExtent(L"{\"startTime\": 946684800000}");
         t->put_TimeInterval(3);
         t->put_TimeIntervalUnits(5);
       },
       R"("timeInfo":{"timeExtent":null,"timeReference":null,"timeInterval":3.0,"timeIntervalUnits":"ovraTimeUnitsDays",)"
       R"("exportOptions":{"useTime":true,"timeDataCumulative":false,"timeOffset":0.0,"timeOffsetUnits":"ovraTimeUnitsUnknown"},)"
       R"("hasLiveData":false})",
       R"("preferredTimeReference":null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ComPtr<ICIMTimeDimension> time = CreateAs<ICIMTimeDimension>(CLSID_CIMTimeTableDefinition);
    ASSERT_TRUE(time);
    c.set(time);
    // A new time object replaces that of the previous case, so settings do not add up from one
    // case to the next.
    facts->putref_TimeDimension(time);
    const std::string table = Document(L"layers/3");
    EXPECT_EQ(c.timeInfo, Member(table, "timeInfo"));
    EXPECT_EQ(c.preferred, Member(table, "preferredTimeReference"));
    if (*c.timeInfo) {  // right after "description"
      // The text "description":null, is 19 characters long, so timeInfo has to begin directly
      // after its comma.
      EXPECT_EQ(table.find("\"timeInfo\""), table.find(R"("description":null,)") + 19);
    }
  }
}

TEST_F(LayerResourceTest, RefusalsLeaveTheOutputUntouched) {
  JSONSerializerRendix serializer;
  // One output object goes through all the failing calls, so the single check for {} after them
  // covers every one.
  ComPtr<IJSONObject> out = CreateJSONObject();
  IMELayer* countries = instance_->engine->Layer(2);
  ASSERT_TRUE(countries);
  JSONSerializerRendix::LayerOptions options;
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONLayer(nullptr, nullptr, countries, nullptr, nullptr, L"", nullptr, out,
                                                    options));
  EXPECT_EQ(E_INVALIDARG,
            serializer.QueryJSONLayer(instance_, nullptr, nullptr, nullptr, nullptr, L"", nullptr, out, options));
  // A layer outside the map, and a table definition the service does not know.
  ComPtr<IMELayer> outside;
  ComPtr<ICIMLayerDefinition> definition;
  countries->get_LayerDefinition(definition.GetAddressOf());
  // Built from the definition of layer 2, yet a separate object. Sharing a definition with a layer
  // of the map must not make it pass for that layer.
  ASSERT_EQ(S_OK, CreateMELayer(definition, ole::FromUtf8(ovra::test::SamplesDir().string()).c_str(),
                                outside.GetAddressOf()));
  // S_FALSE counts as success for SUCCEEDED, so a caller that tests only for failure would take
  // the empty output for a layer document.
  EXPECT_EQ(S_FALSE, serializer.QueryJSONLayer(instance_, nullptr, outside, nullptr, nullptr, L"", nullptr, out,
                                               options));
  ComPtr<ICIMStandaloneTableDefinition> stranger =
      CreateAs<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
  EXPECT_EQ(E_FAIL, serializer.QueryJSONTable(instance_, stranger, L"", out, false, false));
  // The definition now has the data of a table the service knows and is still refused: data alone
  // does not make a definition known.
  ASSERT_EQ(S_OK, servimo::AttachTableDataSource(stranger, instance_->engine->Table(3)));
  EXPECT_EQ(E_FAIL, serializer.QueryJSONTable(instance_, stranger, L"", out, false, false));
  // Without a service instance the table writer answers E_POINTER, where the layer writer above
  // answers E_INVALIDARG.
  EXPECT_EQ(E_POINTER, serializer.QueryJSONTable(nullptr, stranger, L"", out, false, false));
  EXPECT_EQ("{}", TextOf(out));

  // A path that is no number, or an id naming nothing, is an invalid argument: no document
  // of its own, the dispatcher answers the client error.
  struct Refusal {
    const wchar_t* path;
    HRESULT hr;
    LONG code;
  } refusals[] = {{L"layers/9", E_INVALIDARG, 400}, {L"layers/x", E_INVALIDARG, 400}, {L"layers/-1", E_INVALIDARG, 400}};
  // The map has ids 0 to 4, so 9 and -1 name nothing and x is no number. The status and the code
  // in the answer are checked separately.
  for (const Refusal& r : refusals) {
    RESTAnswer answer = Dispatch(service_, L"Map,Query,Data", r.path, L"", L"", L"json");
    EXPECT_EQ(r.hr, answer.hr) << r.path;
    EXPECT_EQ(r.code, answer.ErrorCode()) << r.path;
  }
}

// The id is read from the start of the path text: "2abc" and " 2" both lead to layer 2, while
// "abc" has no number. The metering name is the path as it was given, not the id. It is set once
// the layer is found and before the format is judged, so a request for kmz fails and still leaves
// "layers/2" behind.
TEST_F(LayerResourceTest, PathTextsAndMetering) {
  struct Case {
    const wchar_t* path;
    const wchar_t* format;
    HRESULT hr;
    const char* name;      // the document's "name", or empty
    const char* metering;  // the metering name afterwards
  } cases[] = {
      {L"layers/2abc", L"json", S_OK, R"("name":"Countries")", "layers/2abc"},
      {L"layers/ 2", L"json", S_OK, R"("name":"Countries")", "layers/ 2"},
      {L"layers/abc", L"json", E_INVALIDARG, "", "before"},
      {L"layers/2", L"kmz", E_INVALIDARG, "", "layers/2"},
      {L"layers/2", L"Amf", E_INVALIDARG, "", "layers/2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.path) + " " + ole::ToUtf8(c.format));
    // A marker value: if it is still there afterwards, the request did not touch the name.
    service_->MeteringOperationName = BString(L"before");
    ComPtr<IJSONObject> properties = JsonOf(L"{}");
    RESTAnswer answer = Dispatch(service_, L"Map,Query,Data", c.path, L"", L"", c.format, properties);
    EXPECT_EQ(c.hr, answer.hr);
    // A refused request has no document to take a name from, so only its status and metering name
    // are compared.
    if (*c.name) {
      EXPECT_EQ(c.name, Member(TextOf(answer.Object()), "name"));
    }
    EXPECT_EQ(c.metering, service_->MeteringOperationName.ToUtf8());
  }
  // The request must succeed as usual and leave the metering name alone.
  ComPtr<IJSONObject> disabled = JsonOf(L"{\"disableMetering\": true}");
  service_->MeteringOperationName = BString(L"before");
  EXPECT_EQ(S_OK, Dispatch(service_, L"Map,Query,Data", L"layers/2", L"", L"", L"json", disabled).hr);
  EXPECT_EQ("before", service_->MeteringOperationName.ToUtf8());
}

// The countries layer's extent as OGR reports it for the GeoPackage.
OGREnvelope OgrExtent(const char* layerName) {
  // GDALOpenEx can only open the file with a driver that has been registered.
  QzRegisterGdalDrivers();
  OGREnvelope envelope;
  GDALDatasetH data = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").c_str(),
                                 GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!data) return envelope;
  // TRUE makes OGR compute the extent when it is not at hand. The layer handle belongs to the
  // dataset and is not released on its own, while the envelope holds plain numbers that stay valid
  // after the close.
  if (OGRLayerH layer = GDALDatasetGetLayerByName(data, layerName)) OGR_L_GetExtent(layer, &envelope, TRUE);
  GDALClose(data);
  return envelope;
}

TEST_F(LayerResourceTest, UpdateDocuments) {
  const OGREnvelope ogr = OgrExtent("countries");
  // Catches a file or layer that could not be opened: an envelope that was never filled has no
  // MinX below its MaxX.
  ASSERT_LT(ogr.MinX, ogr.MaxX);
  const std::string countries = Document(L"layers/2", L"{\"returnUpdates\": true}");
  ComPtr<IJSONObject> update = JsonOf(ole::FromUtf8(countries).c_str()), extent;
  VARIANT_BOOL found = VARIANT_FALSE;
  ASSERT_EQ(S_OK, update->GetChild(BString(L"extent"), &extent, &found));
  ASSERT_TRUE(found);
  const std::pair<const wchar_t*, double> corners[] = {
      {L"xmin", ogr.MinX}, {L"ymin", ogr.MinY}, {L"xmax", ogr.MaxX}, {L"ymax", ogr.MaxY}};
  for (const auto& [name, value] : corners) {
    double read = 0;
    EXPECT_EQ(S_OK, extent->GetDouble(BString(name), &read, &found));
    // The corners went through JSON text, so they are compared with a small tolerance and not for
    // equality.
    EXPECT_NEAR(value, read, 1e-9) << ole::ToUtf8(name);
  }
  // The id and then the extent must open the update document, in this order.
  EXPECT_EQ(0u, countries.rfind(R"({"id":2,"extent":{)", 0)) << countries;
  EXPECT_NE(std::string::npos, countries.find(R"("spatialReference":{"wkid":4326)")) << countries;
  EXPECT_EQ("", Member(countries, "timeExtent"));

  struct Case {
    const char* label;
    const wchar_t* path;
    const char* timeExtent;
    const char* extent;  // its start, or empty when absent
  } cases[] = {
      {"time-aware layer", L"layers/0", R"("timeExtent":[946684800000.0,978307200000.0])", R"("extent":{"xmin")"},
      {"group layer", L"layers/1", "", R"("extent":{)"},
      {"table without time", L"layers/3", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The number 1 has to work like the true used above.
    const std::string text = Document(c.path, L"{\"returnUpdates\": 1}");
    EXPECT_EQ(c.timeExtent, Member(text, "timeExtent"));
    // When no extent is expected, the prefix is empty and this comparison holds for any text. The
    // check after it is what proves that the member is absent.
    EXPECT_EQ(0u, Member(text, "extent").rfind(c.extent, 0)) << text;
    if (!*c.extent) {
      EXPECT_EQ("", Member(text, "extent"));
    }
  }
  // A time extent without its end is null.
  ComPtr<ICIMTimeDimension> time;
  ASSERT_EQ(S_OK, instance_->engine->Layer(0)->get_TimeDimension(time.GetAddressOf()));
  // This changes the time dimension that the engine itself uses, so it has to come after the loop,
  // which expects the complete range for layer 0.
  time->put_TimeExtent(L"{\"startTime\": 946684800000}");
  EXPECT_EQ(R"("timeExtent":null)", Member(Document(L"layers/0", L"{\"returnUpdates\": true}"), "timeExtent"));
}

// The refused calls come first, so that {} shows they wrote nothing before the same object takes
// the real document. That document is compared as a whole: three members in this order and no
// others.
TEST_F(LayerResourceTest, PlainTableDocument) {
  ITable* table = instance_->engine->Table(4);
  ASSERT_TRUE(table);
  ComPtr<IJSONObject> out = CreateJSONObject();
  EXPECT_EQ(E_INVALIDARG, QueryJSONPlainTable(4, nullptr, out));
  EXPECT_EQ(E_INVALIDARG, QueryJSONPlainTable(4, table, nullptr));
  EXPECT_EQ("{}", TextOf(out));
  ASSERT_EQ(S_OK, QueryJSONPlainTable(4, table, out));
  EXPECT_EQ(R"({"id":4,"name":"cities","type":"Table"})", TextOf(out));
}

TEST_F(LayerResourceTest, ADocumentTheWriterCannotFinishIsAnError) {
  // The table's definition loses its data: the writer fails, and no part of the document
  // is answered as the table's.
  ComPtr<ICIMStandaloneTableDefinition> facts;
  ASSERT_EQ(S_OK, instance_->engine->StandaloneTable(3)->get_Definition(facts.GetAddressOf()));
  // Attaching null takes the data away from the definition the engine holds, so the request meets
  // a table it can find but not describe.
  ASSERT_EQ(S_OK, servimo::AttachTableDataSource(facts, nullptr));
  RESTAnswer answer = Dispatch(service_, L"Map,Query,Data", L"layers/3", L"", L"", L"json");
  // A failure of the writer is answered as 500, unlike the 400 for a path that names no layer.
  EXPECT_EQ(500, answer.ErrorCode());
  EXPECT_EQ(L"Unable to complete operation.", answer.ErrorMessage());
  // The name must not appear even if it was written before the failure.
  EXPECT_EQ("", Member(TextOf(answer.Object()), "name"));
  // The update document asks no writer.
  EXPECT_EQ(R"({"id":3})", Document(L"layers/3", L"{\"returnUpdates\": true}"));
}

// The layer document of the cities (0) or countries (1) of the sample map, ungrouped, after
// `prepare` changed the definitions, parsed.
class ChangedDefinitionsTest : public LayerResourceTest {
 protected:
  // Skips the SetUp of LayerResourceTest on purpose: its regrouped map would shift the ids, and
  // each DocumentOf opens an engine of its own anyway.
  void SetUp() override { SampleMapFixture::SetUp(); }
  // prepare is handed to OpenEngine and changes the definitions there. Each call opens a new
  // engine in place of the last, so a change made for one case does not reach the next.
  rapidjson::Document DocumentOf(const wchar_t* path, const Preparation& prepare) {
    rapidjson::Document parsed;
    instance_->engine = OpenEngine(false, nullptr, prepare);
    if (!instance_->engine) {
      // An ASSERT cannot be used in a function that returns a value. The empty document returned
      // here makes the lookups in the caller fail instead of crash.
      ADD_FAILURE() << "no engine";
      return parsed;
    }
    const std::string text = Document(path);
    parsed.Parse(text.c_str());
    // A text that does not parse or an error document has no drawingInfo and is reported here with
    // its content.
    EXPECT_TRUE(At(parsed, {"drawingInfo"})) << text;
    return parsed;
  }
};

// A renderer's colour ramp reaches the client with every colour of its parts or its list.
TEST_F(ChangedDefinitionsTest, ColourRampsKeepTheirColours) {
  // The fourth value of a CIM colour is an opacity from 0 to 100, while the client's runs from 0
  // to 255: 100 is expected as 255, and 50 as 128, rounded from 127.5.
  auto color = [](const char* values) { return std::string(R"({"type":"CIMRGBColor","values":[)") + values + "]}"; };
  auto linear = [&](const char* from, const char* to) {
    return R"({"type":"CIMLinearContinuousColorRamp","fromColor":)" + color(from) + R"(,"toColor":)" + color(to) + "}";
  };
  struct Case {
    const char* label;
    std::string ramp;
    std::vector<std::pair<std::string, std::string>> parts;  // from and to colour of each part
  } cases[] = {
      {"three-colour multipart ramp",
       R"({"type":"CIMMultipartColorRamp","colorRamps":[)" + linear("255,0,0,100", "0,255,0,100") + "," +
           linear("0,255,0,100", "0,0,255,100") + "]}",
       {{"255,0,0,255", "0,255,0,255"}, {"0,255,0,255", "0,0,255,255"}}},
      {"three-part multipart ramp",
       R"({"type":"CIMMultipartColorRamp","colorRamps":[)" + linear("255,0,0,100", "255,255,0,100") + "," +
           linear("0,128,0,100", "0,0,255,50") + "," + linear("10,20,30,100", "40,50,60,100") + "]}",
       {{"255,0,0,255", "255,255,0,255"}, {"0,128,0,255", "0,0,255,128"}, {"10,20,30,255", "40,50,60,255"}}},
      {"list of three colours",
       R"({"type":"CIMFixedColorRamp","colors":[)" + color("255,0,0,100") + "," + color("0,255,0,100") + "," +
           color("0,0,255,100") + "]}",
       {{"255,0,0,255", "255,0,0,255"}, {"0,255,0,255", "0,255,0,255"}, {"0,0,255,255", "0,0,255,255"}}},
      // Sampled: 13 colours for a renderer of fewer classes, each a part of one colour.
      {"random ramp",
       R"({"type":"CIMRandomHSVColorRamp","seed":7,"minH":{"type":"CIMHSVColor","values":[0,50,50,100]},)"
       R"("maxH":{"type":"CIMHSVColor","values":[360,90,90,100]}})",
       std::vector<std::pair<std::string, std::string>>(13)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const rapidjson::Document document = DocumentOf(L"layers/1", [&](ICIMRepository* repository, ICIMMapDefinition*) {
      ComPtr<ICIMGeoFeatureLayerDefinition> countries = LayerOf(repository, L"CIMPATH=map/countries.json");
      ComPtr<ICIMRenderer> renderer;
      // A failing ASSERT leaves only this lambda, not the test. The document is still requested,
      // and the checks after it run on whatever the layer then holds.
      ASSERT_TRUE(countries && SUCCEEDED(countries->get_Renderer(&renderer)) && renderer);
      ComPtr<ICIMColorRamp> ramp = CIMOf(c.ramp).As<ICIMColorRamp>();
      ASSERT_TRUE(ramp);
      ASSERT_EQ(S_OK, renderer.As<ICIMUniqueValueRenderer>()->putref_ColorRamp(ramp));
    });
    const rapidjson::Value* ramp = At(document, {"drawingInfo", "renderer", "authoringInfo", "colorRamp"});
    ASSERT_TRUE(ramp);
    // Every ramp arrives as a multipart one made of algorithmic parts, a plain list of colours
    // too: each of its colours becomes a part that starts and ends with it.
    EXPECT_EQ("multipart", TextAt(*ramp, {"type"}));
    const rapidjson::Value* parts = At(*ramp, {"colorRamps"});
    ASSERT_TRUE(parts && parts->IsArray());
    // This has to be fatal, because the loop uses the same index for the expected parts.
    ASSERT_EQ(c.parts.size(), parts->Size());
    std::set<std::string> distinct;
    for (rapidjson::SizeType i = 0; i < parts->Size(); ++i) {
      const rapidjson::Value& part = (*parts)[i];
      EXPECT_EQ("algorithmic", TextAt(part, {"type"})) << i;
      const std::string from = ColorText(At(part, {"fromColor"})), to = ColorText(At(part, {"toColor"}));
      // An empty expected colour marks the random ramp, whose colours are not known beforehand and
      // can only be held against its limits.
      if (c.parts[i].first.empty()) {
        // Within the ramp's bounds: value 50 to 90 (the largest channel), saturation 50 to 90.
        const rapidjson::Value* color = At(part, {"fromColor"});
        ASSERT_TRUE(color && color->IsArray() && color->Size() == 4) << from;
        const double r = (*color)[0].GetDouble(), g = (*color)[1].GetDouble(), b = (*color)[2].GetDouble();
        const double high = std::max({r, g, b}), low = std::min({r, g, b});
        // A value of 50 percent is 127.5 of 255 and one of 90 percent is 229.5; the limits leave a
        // little room for rounding.
        EXPECT_TRUE(high >= 127 && high <= 231) << from;
        // The lowest channel is the highest times one minus the saturation, so saturations of 50
        // to 90 percent put it between half and a tenth of the highest. With a highest of 200 it
        // may lie between 19 and 101, one unit of slack included.
        EXPECT_TRUE(low <= high * 0.5 + 1 && low >= high * 0.1 - 1) << from;
        EXPECT_EQ(255, (*color)[3].GetDouble()) << from;
        EXPECT_EQ(from, to) << i;
        distinct.insert(from);
      } else {
        EXPECT_EQ(c.parts[i].first, from) << i;
        EXPECT_EQ(c.parts[i].second, to) << i;
      }
    }
    if (c.parts.front().first.empty()) {
      // Thirteen equal colours would pass every limit above, so at least two have to differ.
      EXPECT_LT(1u, distinct.size());
    }
  }
}

// A rotated point label is laid out by its alignment type: 0 along the angle (perpendicular
// when asked), 2 perpendicular, others and an absent one horizontal.
TEST_F(ChangedDefinitionsTest, RotatedPointLabelsTakeTheirLayoutFromTheAlignment) {
  const struct {
    const char* alignment;  // members added to the rotation
    const char* layout;
  } cases[] = {
      {R"(,"alignmentType":0)", "straight"},
      {R"(,"alignmentType":0,"perpendicularToAngle":true)", "perpendicular"},
      {R"(,"alignmentType":2)", "perpendicular"},
      {R"(,"alignmentType":2,"perpendicularToAngle":true)", "perpendicular"},
      {R"(,"alignmentType":1,"alignLabelToAngle":true)", "horizontal"},
      {R"(,"alignmentType":3)", "horizontal"},
      {"", "horizontal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alignment);
    // The JSON stops inside rotationProperties, so that a case can add its members before the
    // closing brackets. The empty case adds none and leaves alignmentType out.
    const std::string placement =
        std::string(R"({"type":"CIMCorvaneLabelPlacementProperties","featureType":0,"pointPlacementMethod":1,)"
                    R"("rotationProperties":{"type":"CIMCorvaneRotationProperties","enable":true,"rotationField":"ANGLE")") +
        c.alignment + "}}";
    const rapidjson::Document document = DocumentOf(L"layers/0", [&](ICIMRepository* repository, ICIMMapDefinition*) {
      ComPtr<ICIMGeoFeatureLayerDefinition> cities = LayerOf(repository, L"CIMPATH=map/cities.json");
      ComPtr<IArrayOfCIMLabelClass> classes;
      ComPtr<ICIMLabelClass> first;
      ASSERT_TRUE(cities && SUCCEEDED(cities->get_LabelClasses(&classes)) && classes &&
                  SUCCEEDED(classes->get_Item(0, &first)) && first);
      ComPtr<ICIMCorvaneLabelPlacementProperties> corvane = CIMOf(placement).As<ICIMCorvaneLabelPlacementProperties>();
      ASSERT_TRUE(corvane);
      ASSERT_EQ(S_OK, first->putref_CorvaneLabelPlacementProperties(corvane));
    });
    const rapidjson::Value* labeling = At(document, {"drawingInfo", "labelingInfo"});
    // Only the first label class was changed. A single entry in the answer makes sure that the
    // layout read below is the one of that class.
    ASSERT_TRUE(labeling && labeling->IsArray() && labeling->Size() == 1);
    EXPECT_EQ(c.layout, TextAt((*labeling)[0], {"textLayout"}));
  }
}

// A marker without a classic shape is a picture where its size allows one, a circle of its
// colour when it is too large for one, and the random marker, without colour, when too small.
TEST_F(ChangedDefinitionsTest, MarkersOfSizesNoPictureTakesKeepTheirColour) {
  const struct {
    // Kept as text so that a number like 1e300 goes into the JSON exactly as written.
    const char* size;
    const char* type;
    bool coloured;
  } cases[] = {{"0", "ovraSMS", false}, {"100000", "ovraSMS", true}, {"1e300", "ovraSMS", true}, {"12", "ovraPMS", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // The only colour in this symbol is the fill of the graphic inside the marker, so a circle of
    // 200,30,40 in the answer must have taken it from there.
    const std::string symbol =
        std::string(R"({"type":"CIMSymbolReference","symbol":{"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMVectorMarker",)"
                    R"("enable":true,"size":)") + c.size +
        R"(,"frame":{"xmin":0,"ymin":0,"xmax":10,"ymax":10},"markerGraphics":[{"type":"CIMMarkerGraphic",)"
        R"("geometry":{"rings":[[[0,0],[5,10],[10,0],[0,0]]]},"symbol":{"type":"CIMPolygonSymbol","symbolLayers":[)"
        R"({"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[200,30,40,100]}}]}}]}]}})";
    const rapidjson::Document document = DocumentOf(L"layers/0", [&](ICIMRepository* repository, ICIMMapDefinition*) {
      ComPtr<ICIMGeoFeatureLayerDefinition> cities = LayerOf(repository, L"CIMPATH=map/cities.json");
      ComPtr<ICIMRenderer> renderer;
      ASSERT_TRUE(cities && SUCCEEDED(cities->get_Renderer(&renderer)) && renderer);
      ComPtr<ICIMSymbolReference> reference = CIMOf(symbol).As<ICIMSymbolReference>();
      ASSERT_TRUE(reference);
      ASSERT_EQ(S_OK, renderer.As<ICIMSimpleRenderer>()->putref_Symbol(reference));
    });
    const rapidjson::Value* written = At(document, {"drawingInfo", "renderer", "symbol"});
    ASSERT_TRUE(written);
    EXPECT_EQ(c.type, TextAt(*written, {"type"}));
    // Style and colour are compared for simple markers only; for the picture the type alone is
    // checked, and its coloured flag is not read.
    if (std::string(c.type) == "ovraSMS") {
      EXPECT_EQ("ovraSMSCircle", TextAt(*written, {"style"}));
      // At gives null for the marker of size 0, and ColorText turns that into "no colour", so the
      // colour must be missing there and not merely black.
      EXPECT_EQ(c.coloured ? "200,30,40,255" : "no colour", ColorText(At(*written, {"color"})));
    }
  }
}

// The height models are those of the layer's data and of the map: a map with a vertical
// system writes its gravity-related model, a local plan neither member.
TEST_F(ChangedDefinitionsTest, HeightModelsFollowTheSpatialReferences) {
  const struct {
    const wchar_t* reference;
    const char* map;  // the map's "heightModel", or empty when not written
  } cases[] = {
      {L"{\"wkid\": 4326, \"vcsWkid\": 5703}", "gravity_related_height"},
      {L"{\"wkid\": 4326}", "ellipsoidal"},
      {LR"({"wkt": "LOCAL_CS[\"Plan\",LOCAL_DATUM[\"Plan\",0],UNIT[\"metre\",1],AXIS[\"X\",EAST],AXIS[\"Y\",NORTH]]"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.reference));
    // Only the map's reference is changed; the layer and its data stay as they are in the sample.
    const rapidjson::Document document = DocumentOf(L"layers/1", [&](ICIMRepository*, ICIMMapDefinition* map) {
      ASSERT_EQ(S_OK, map->put_SpatialReference(c.reference));
    });
    // Taken from the data of the layer, so it is the same in all the cases, the local plan
    // included.
    EXPECT_EQ("ellipsoidal", TextAt(document, {"sourceHeightModelInfo", "heightModel"}));
    if (*c.map) {
      EXPECT_EQ(c.map, TextAt(document, {"heightModelInfo", "heightModel"}));
      const rapidjson::Value* vcs = At(document, {"supportsVCSProjection"});
      EXPECT_TRUE(vcs && vcs->IsBool() && vcs->GetBool());
      EXPECT_EQ("meter", TextAt(document, {"heightModelInfo", "heightUnit"}));
      if (std::string(c.map) == "gravity_related_height") {
        // 5703 is the EPSG code of NAVD88 height. Only the start of the name is compared, so the
        // rest of it may vary.
        EXPECT_EQ(0u, TextAt(document, {"heightModelInfo", "vertCRS"}).rfind("NAVD88", 0));
      }
    } else {
      // At returns null only for a member that is absent. One written as null would be found and
      // fail the check.
      EXPECT_FALSE(At(document, {"heightModelInfo"}));
      EXPECT_FALSE(At(document, {"supportsVCSProjection"}));
    }
  }
}

}  // namespace
}  // namespace ovra
