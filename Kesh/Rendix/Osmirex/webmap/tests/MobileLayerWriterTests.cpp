// Mobile layers: item path texts, the keys every mobile layer has, layers left out, groups without their
// transportation networks, local and service tables, annotation layer definitions, what the entry
// removes and records, and local paths as file URLs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/LayerUtil.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "ExportWritersTestSupport.h"
#include "LayerExportTestSupport.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/MobileDataPath.h"
#include "webmap/MobileFileURL.h"
#include "webmap/MobileLayerWriter.h"

namespace {

using namespace webmaptest;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Checks the JSON written for mobile layers and tables, and the ids and objects the converter
// records along the way. A test reads a definition from JSON text, hands it with a Converter to a
// writer and compares single members or the whole text. WriteMobileLayerEntry is the usual way in:
// it has the layer written, drops an empty layerDefinition and records the finished id under the
// layer's URI. The converter keeps state between calls, so settings, scene flag and current
// document have to be set before the write.
JSONObj NewObject() { return JSONObj(ovra::CreateJSONObject().get()); }

// A null object gives "(none)", so failure messages can print an entry that was not written.
std::string Text(const JSONObj& json) { return json ? JSONText(json.Get()) : std::string("(none)"); }

// Finds the layer by the URI that Uri derives from its name, so it works for layers whose text was
// built with that same name.
ComPtr<ICIMLayerDefinition> LayerNamed(ICIMMapDocument* document, const std::wstring& name) {
  ComPtr<IArrayOfCIMDefinition> definitions;
  document->get_LayerDefinitions(definitions.GetAddressOf());
  return Kesh::LayerUtil::FindLayerDefinition(Uri(name).c_str(), definitions.get());
}

// Each call installs a new set with this one property, replacing the former set and its contents.
// A failed ASSERT leaves only this function, so the calling test goes on.
void UseSettings(Converter& converter, const wchar_t* name, const VARIANT& value) {
  auto settings = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
  ASSERT_TRUE(settings);
  settings->SetProperty(BString(name), value);
  ASSERT_EQ(converter->put_Settings(settings.get()), S_OK);
}

// A feature layer on a local GeoPackage table: classified as a feature layer, written by the web map writer.
std::wstring LocalFeatureLayer(const std::wstring& name, const std::wstring& more = L"") {
  // Callers pass extra members without a leading comma. The comma is added only when there are
  // any, since a trailing one would make the JSON invalid. The layer name doubles as the dataset
  // name.
  return LayerText(L"CIMFeatureLayer", name,
                   L"\"featureTable\":{\"type\":\"CIMFeatureTable\",\"dataConnection\":{\"type\":"
                   L"\"CIMStandardDataConnection\",\"workspaceFactory\":4,\"workspaceConnectionString\":"
                   L"\"DATABASE=/data/city.gpkg\",\"dataset\":\"" +
                       name + L"\",\"datasetType\":5}}" + (more.empty() ? L"" : L"," + more));
}

TEST(MobileDataPath, ItemPathOfLayersAndTables) {
  struct Case {
    const wchar_t* type;
    const wchar_t* path;
    LONG itemId;
    const wchar_t* expected;
  } cases[] = {
      {L"CIMFeatureLayer", L"C:\\data\\city.geodatabase", 7, L"C:\\data\\city.geodatabase?itemId=7"},
      {L"CIMFeatureLayer", L"C:\\data\\city.geodatabase", -2, L"C:\\data\\city.geodatabase?itemId=-2"},
      {L"CIMFeatureLayer", L"", 7, L""},
      {L"CIMStandaloneTable", L"/data/owners.geodatabase", 5, L"/data/owners.geodatabase?itemId=5"},
      {L"CIMStandaloneTable", L"", 5, L""},
  };
  // The id is appended as it is, so -2 gives "?itemId=-2". An empty path gives empty text, not a
  // query without a file in front.
  for (const Case& c : cases) {
    auto definition = ReadCIM<IUnknown>(std::wstring(L"{\"type\":\"") + c.type + L"\"}");
    ASSERT_TRUE(definition);
    // Layers and tables offer the same two properties through different interfaces, so the
    // definition is read as IUnknown and the interface it answers to decides.
    if (auto layer = Kesh::As<ICIMLayerDefinition>(definition)) {
      layer->put_DataPath(c.path);
      layer->put_DataItemID(c.itemId);
    } else if (auto table = Kesh::As<ICIMStandaloneTableDefinition>(definition)) {
      table->put_DataPath(c.path);
      table->put_DataItemID(c.itemId);
    }
    EXPECT_EQ(ovra::BuildMobileDataPath(definition.get()), c.expected) << ole::ToUtf8(c.type) << " " << c.itemId;
  }
  EXPECT_EQ(ovra::BuildMobileDataPath(nullptr), L"");
  EXPECT_EQ(ovra::BuildMobileDataPath(ovra::CreateJSONObject().get()), L"") << "not a definition";
}

// The text of a scalar member of JSON text, "(absent)" without it.
std::string WrittenValue(const std::string& text, const std::string& key) {
  // Finds the first place where the quoted key is followed by a colon, at whatever depth, and
  // takes the text up to the next comma or closing brace. From {"opacity":0.6} it returns 0.6. A
  // string value holding either character would be cut short, so it suits numbers.
  const std::string written = "\"" + key + "\":";
  const size_t at = text.find(written);
  if (at == std::string::npos) return "(absent)";
  const size_t start = at + written.size();
  return text.substr(start, text.find_first_of(",}", start) - start);
}

// Expected numbers are kept as JSON text, which makes their format part of the check: "0" and
// "120.0" are not interchangeable.
struct CommonCase {
  const char* label;
  const wchar_t* more;        // members of the annotation layer
  const char* opacity;        // the "opacity" member as written, null: absent
  const char* refresh;        // the "refreshInterval" member as written, null: absent
};

class MobileLayerCommon : public testing::TestWithParam<CommonCase> {};

TEST_P(MobileLayerCommon, OpacityAndRefreshOnlyWhenTheyTellSomething) {
  Converter converter;
  auto layer = ReadCIM<ICIMLayerDefinition>(LayerText(L"CIMAnnotationLayer", L"Labels", GetParam().more));
  ASSERT_TRUE(layer);
  JSONObj json = NewObject();
  ovra::WriteMobileLayerCommon(*converter.object, layer.get(), json);
  const std::string text = Text(json);
  const std::vector<std::wstring> names = MemberNames(json);
  // The range below takes the first four names, so a shorter list has to end the test here.
  ASSERT_GE(names.size(), 4u) << text;
  EXPECT_EQ(std::vector<std::wstring>(names.begin(), names.begin() + 4),
            (std::vector<std::wstring>{L"id", L"title", L"visibility", L"layerType"}))
      << text;
  // The id is generated and differs from one export to the next, so only its length can be
  // checked.
  EXPECT_EQ(json.GetString(L"id").str().size(), 32u) << text;
  EXPECT_EQ(json.GetString(L"title").str(), L"Labels");
  EXPECT_EQ(json.GetString(L"layerType").str(), L"ZintarAnnotationLayer");
  EXPECT_EQ(WrittenValue(text, "opacity"), GetParam().opacity ? GetParam().opacity : "(absent)");
  EXPECT_EQ(WrittenValue(text, "refreshInterval"), GetParam().refresh ? GetParam().refresh : "(absent)");
}

// Opacity is (100 - transparency) / 100: 40 gives 0.6 and 100 gives 0, while 0 is the default and
// is left out. The refresh interval is in minutes: 90 seconds give 1.5 and 2 hours give 120.0. A
// rate of 0 and a rate in months, which have no fixed length, give no member.
INSTANTIATE_TEST_SUITE_P(
    Cases, MobileLayerCommon,
    testing::Values(CommonCase{"Opaque", L"\"transparency\":0", nullptr, nullptr},
                    CommonCase{"FortyPercent", L"\"transparency\":40", "0.6", nullptr},
                    CommonCase{"Invisible", L"\"transparency\":100", "0", nullptr},
                    CommonCase{"NoRefresh", L"\"refreshRate\":0,\"refreshRateUnit\":3", nullptr, nullptr},
                    CommonCase{"RefreshInSeconds", L"\"refreshRate\":90,\"refreshRateUnit\":2", nullptr, "1.5"},
                    CommonCase{"RefreshInHours", L"\"refreshRate\":2,\"refreshRateUnit\":4", nullptr, "120.0"},
                    CommonCase{"RefreshInMonthsHasNoLength", L"\"refreshRate\":1,\"refreshRateUnit\":7", nullptr,
                               nullptr}),
    [](const testing::TestParamInfo<CommonCase>& info) { return info.param.label; });

struct AnnotationCase {
  const char* label;
  std::wstring layer;
  const char* layerDefinition;  // "layerDefinition" as written; null: absent
  const char* path;             // "path"; null: absent
};

class MobileAnnotationLayer : public testing::TestWithParam<AnnotationCase> {};

TEST_P(MobileAnnotationLayer, AlwaysCarriesItsBarrierWeight) {
  Converter converter;
  auto document = DocumentOf({GetParam().layer});
  ASSERT_TRUE(document);
  converter->CurrentMapDocument() = document;
  auto layer = Kesh::As<ICIMLayerDefinition>(ReadCIM<IUnknown>(GetParam().layer));
  const JSONObj json = ovra::WriteMobileLayerEntry(*converter.object, layer.get(), nullptr);
  ASSERT_TRUE(json);
  const JSONObj definition = json.GetChild(L"layerDefinition");
  // The whole text is compared, so an extra member or another order fails too.
  if (GetParam().layerDefinition) {
    EXPECT_EQ(Text(definition), GetParam().layerDefinition) << Text(json);
  } else {
    EXPECT_FALSE(definition) << Text(json);
  }
  // An empty expected path means a value that reads as empty text; null means that no text member
  // exists at all.
  if (GetParam().path) {
    EXPECT_EQ(json.GetString(L"path").ToUtf8(), GetParam().path) << Text(json);
  } else {
    EXPECT_FALSE(json.GetValue(L"path").vt == VT_BSTR) << Text(json);
  }
}

// Starts without a comma, so users join it themselves. The table has a filter but no data
// connection, and annotation layers still get an entry with it.
const std::wstring kAnnotationTable =
    L"\"featureTable\":{\"type\":\"CIMFeatureTable\",\"definitionExpression\":\"CLASS = 2\"}";

// A layer that names no weight is written as "High"; the stored values 1 and 0 become "Low" and
// "None". The filter comes before the weight. Data path and item id 12 are joined to "?itemId=12".
// With mapLayerType 14 neither layerDefinition nor path is written, although the layer has the
// same table.
INSTANTIATE_TEST_SUITE_P(
    Cases, MobileAnnotationLayer,
    testing::Values(
        AnnotationCase{"NothingButTheWeight", LayerText(L"CIMAnnotationLayer", L"A"), R"({"barrierWeight":"High"})",
                       ""},
        AnnotationCase{"ExpressionAndWeight",
                       LayerText(L"CIMAnnotationLayer", L"A",
                                 L"\"barrierWeight\":1,\"dataPath\":\"/data/city.geodatabase\",\"dataItemID\":12," +
                                     kAnnotationTable),
                       R"({"definitionExpression":"CLASS = 2","barrierWeight":"Low"})",
                       "/data/city.geodatabase?itemId=12"},
        AnnotationCase{"DimensionToo",
                       LayerText(L"CIMDimensionLayer", L"D", L"\"barrierWeight\":0," + kAnnotationTable),
                       R"({"definitionExpression":"CLASS = 2","barrierWeight":"None"})", ""},
        AnnotationCase{"MapLayerTypeWithoutOwnKeys",
                       LayerText(L"CIMAnnotationLayer", L"A", L"\"mapLayerType\":14," + kAnnotationTable), nullptr,
                       nullptr}),
    [](const testing::TestParamInfo<AnnotationCase>& info) { return info.param.label; });

// The two members move in opposite directions: disablePopup is the negated flag, and popupInfo
// exists only when popups are shown.
TEST(MobileAnnotationLayer, PopupFollowsTheShowPopupsFlag) {
  Converter converter;
  for (const bool show : {false, true}) {
    const std::wstring flag = std::wstring(L"\"showPopups\":") + (show ? L"true" : L"false");
    auto layer = ReadCIM<ICIMLayerDefinition>(LayerText(L"CIMAnnotationLayer", L"A", flag + L"," + kAnnotationTable));
    ASSERT_TRUE(layer);
    const JSONObj json = ovra::WriteMobileLayerEntry(*converter.object, layer.get(), nullptr);
    EXPECT_EQ(json.GetBool(L"disablePopup"), show ? VARIANT_FALSE : VARIANT_TRUE) << Text(json);
    EXPECT_EQ(static_cast<bool>(json.GetChild(L"popupInfo")), show) << Text(json);
  }
}

// Two feature layers get no entry: one over an X/Y event table and one without a table. Neither
// may leave an id or a written object in the converter, because references from other parts of the
// map would then name a layer that is not in it.
TEST(MobileLayerEntry, LayersLeftOutGiveNoEntryAndNoId) {
  Converter converter;
  // A layer over a table of X and Y columns, as CSV layers are read.
  const std::wstring csv = LayerText(
      L"CIMFeatureLayer", L"Stations",
      L"\"featureTable\":{\"type\":\"CIMFeatureTable\",\"dataConnection\":{\"type\":\"CIMXYEventDataConnection\","
      L"\"xFieldName\":\"lon\",\"yFieldName\":\"lat\"}}");
  for (const std::wstring& text : {csv, LayerText(L"CIMFeatureLayer", L"NoData")}) {
    auto layer = ReadCIM<ICIMLayerDefinition>(text);
    ASSERT_TRUE(layer);
    EXPECT_FALSE(ovra::WriteMobileLayerEntry(*converter.object, layer.get(), nullptr)) << ole::ToUtf8(text.c_str());
  }
  // A null layer is treated like one that is left out.
  EXPECT_FALSE(ovra::WriteMobileLayerEntry(*converter.object, nullptr, nullptr));
  EXPECT_TRUE(converter->MobileItemIdsByLayerURI().empty());
  EXPECT_TRUE(converter->WrittenJSON().empty());
}

// Values that the web map writer takes from the definition are kept: webMapLayerID becomes the id,
// so no 32-character one is generated. The mobile part adds the item path and the layer type.
TEST(MobileLayerEntry, WebMapWriterValuesStandAndTheFinishedIdIsRecorded) {
  Converter converter;
  // An earlier entry under another spelling of the URI takes the new id.
  converter->MobileItemIdsByLayerURI()[L"cimpath=MAP/PARCELS.JSON"] = L"stale";
  auto layer = ReadCIM<ICIMLayerDefinition>(LocalFeatureLayer(
      L"Parcels", L"\"sourceItemID\":\"a1b2\",\"webMapLayerID\":\"parcels-1\",\"transparency\":0,"
                  L"\"dataPath\":\"/data/city.geodatabase\",\"dataItemID\":3"));
  ASSERT_TRUE(layer);
  const JSONObj json = ovra::WriteMobileLayerEntry(*converter.object, layer.get(), nullptr);
  ASSERT_TRUE(json);
  // The layer has a sourceItemID, but the mobile entry must not carry it as itemId.
  EXPECT_FALSE(json.GetValue(L"itemId").vt == VT_BSTR) << Text(json);
  EXPECT_EQ(json.GetString(L"id").str(), L"parcels-1") << Text(json);
  EXPECT_EQ(json.GetString(L"path").str(), L"/data/city.geodatabase?itemId=3") << Text(json);
  EXPECT_EQ(json.GetString(L"layerType").str(), L"ZintarFeatureLayer");
  EXPECT_FALSE(json.GetChild(L"layerDefinition")) << Text(json);
  // A size of 1 shows that both spellings count as one key. A map that respected letter case would
  // hold "stale" and "parcels-1" side by side.
  ASSERT_EQ(converter->MobileItemIdsByLayerURI().size(), 1u);
  EXPECT_EQ(converter->MobileItemIdsByLayerURI().begin()->second, L"parcels-1");
  EXPECT_EQ(converter->TolvexPaths().FindItemId(Uri(L"Parcels")), L"parcels-1");
  // The pointers are compared: the converter records the returned object itself, so a later change
  // made through either is seen by both.
  EXPECT_EQ(converter->FindWrittenJSON(Kesh::As<ICIMDefinition>(layer.get()).get()).Get(), json.Get());
}

TEST(MobileLayerEntry, EmptyLayerDefinitionIsRemoved) {
  Converter converter;
  // Has to be set before writing, since the elevation part belongs to scenes.
  converter->WebSceneFlag() = true;
  // A notes layer of a mobile scene: its elevation goes into "layerDefinition", which stays empty here.
  auto layer = ReadCIM<ICIMLayerDefinition>(LocalFeatureLayer(L"Notes", L"\"mapLayerType\":3"));
  ASSERT_TRUE(layer);
  JSONObj json = NewObject();
  // Called first without the entry step, to show that the writer itself leaves the empty
  // layerDefinition behind. The removal below is therefore the work of WriteMobileLayerEntry.
  ASSERT_TRUE(ovra::WriteMobileLayerJSON(*converter.object, layer.get(), nullptr, json));
  ASSERT_TRUE(json.GetChild(L"layerDefinition")) << Text(json);
  const JSONObj entry = ovra::WriteMobileLayerEntry(*converter.object, layer.get(), nullptr);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry.GetChild(L"layerDefinition")) << Text(entry);
  // The layer has no data path, so the item path reads as empty text without an "?itemId=" part.
  EXPECT_EQ(entry.GetString(L"path").str(), L"") << Text(entry);
}

// With a simple renderer the scene draws the layer and no drawingInfo is written, unless
// sceneDefaultDrawing is false. A heat map carries its drawingInfo even without that flag. Path
// and popup do not depend on this choice.
TEST(MobileSceneFeatureLayer, OwnDrawingOnlyWhenTheSceneTakesIt) {
  Converter converter;
  converter->WebSceneFlag() = true;
  const std::wstring base = L"\"showPopups\":true,\"dataPath\":\"/data/city.geodatabase\",\"dataItemID\":2";
  // Begins with a comma because it is appended to base.
  const std::wstring simple = L",\"renderer\":{\"type\":\"CIMSimpleRenderer\"}";
  const struct {
    const char* label;
    std::wstring more;
    bool drawingInfo;
  } cases[] = {
      {"SceneDefault", base + simple, false},
      {"OwnDrawing", base + simple + L",\"sceneDefaultDrawing\":false", true},
      {"HeatMapAlwaysOwn", base + L",\"renderer\":{\"type\":\"CIMHeatMapRenderer\"}", true},
  };
  for (const auto& c : cases) {
    auto layer = ReadCIM<ICIMGeoFeatureLayerDefinition>(LocalFeatureLayer(L"Notes", c.more));
    ASSERT_TRUE(layer) << c.label;
    JSONObj json = NewObject();
    ovra::WriteMobileSceneFeatureLayer(*converter.object, layer.get(), nullptr, json);
    EXPECT_EQ(json.GetString(L"path").str(), L"/data/city.geodatabase?itemId=2") << c.label;
    EXPECT_TRUE(json.GetChild(L"popupInfo")) << c.label << " " << Text(json);
    EXPECT_EQ(static_cast<bool>(json.GetNestedChild(L"layerDefinition.drawingInfo")), c.drawingInfo)
        << c.label << " " << Text(json);
  }
}

// G lists A, Roads, B, H and is written from the end: H, B, then A, with Roads skipped. Inside H,
// which lists C and G, G is already being written and is passed over, so only C remains. That
// gives "H[C],B,A".
TEST(MobileGroupLayer, MembersBottomFirstWithoutTransportationNetworks) {
  Converter converter;
  auto document = DocumentOf({GroupText(L"G", {L"A", L"Roads", L"B", L"H"}), GroupText(L"H", {L"C", L"G"}),
                              LayerText(L"CIMAnnotationLayer", L"A"), LayerText(L"CIMAnnotationLayer", L"B"),
                              LayerText(L"CIMAnnotationLayer", L"C"),
                              LayerText(L"CIMTransportationNetworkLayer", L"Roads")});
  ASSERT_TRUE(document);
  // A group names its members by URI and they are looked up in the current document, so it has to
  // be set before the entry is written.
  converter->CurrentMapDocument() = document;
  auto group = LayerNamed(document.get(), L"G");
  const JSONObj json = ovra::WriteMobileLayerEntry(*converter.object, group.get(), nullptr);
  ASSERT_TRUE(json);
  EXPECT_EQ(json.GetString(L"layerType").str(), L"GroupLayer");
  EXPECT_EQ(Titles(json.GetArray(L"layers")), L"H[C],B,A") << "a group inside itself is not entered again";
  // For the group and each nested member, the recorded id has to be the one in its written JSON;
  // otherwise references resolved through the id map would point nowhere.
  for (const wchar_t* name : {L"G", L"H", L"A", L"B", L"C"}) {
    const auto found = converter->MobileItemIdsByLayerURI().find(Uri(name));
    ASSERT_NE(found, converter->MobileItemIdsByLayerURI().end()) << ole::ToUtf8(name);
    EXPECT_EQ(converter->FindWrittenJSON(Kesh::As<ICIMDefinition>(LayerNamed(document.get(), name).get()).get())
                  .GetString(L"id")
                  .str(),
              found->second);
  }
  // Neither id map knows the network, which means it is skipped before a writer is called, not
  // removed from the result afterwards.
  EXPECT_EQ(converter->MobileItemIdsByLayerURI().count(Uri(L"Roads")), 0u);
  EXPECT_EQ(converter->WebMapIdsByLayerURI().count(Uri(L"Roads")), 0u) << "no writer saw the network";
}

// The same function serves both kinds of table. A local one is named by its item path; one whose
// data connection leads to a feature service gets a url.
TEST(MobileTable, LocalTablesByItemPathServiceTablesByTheWebTableWriter) {
  Converter converter;
  auto local = ReadCIM<ICIMStandaloneTableDefinition>(
      L"{\"type\":\"CIMStandaloneTable\",\"name\":\"Owners\",\"uRI\":\"CIMPATH=map/owners.json\","
      L"\"dataPath\":\"/data/city.geodatabase\",\"dataItemID\":4}");
  ASSERT_TRUE(local);
  JSONObj json = NewObject();
  ovra::WriteMobileTableJSON(*converter.object, local.get(), json);
  EXPECT_EQ(json.GetString(L"path").str(), L"/data/city.geodatabase?itemId=4") << Text(json);
  EXPECT_EQ(json.GetString(L"title").str(), L"Owners");
  const std::wstring id = json.GetString(L"id").str();
  EXPECT_EQ(id.size(), 32u) << Text(json);
  EXPECT_FALSE(json.GetChild(L"layerDefinition")) << Text(json);
  EXPECT_EQ(json.GetBool(L"disablePopup"), VARIANT_TRUE);
  // Tables record their id with the path object and their JSON in the converter, as layers do, but
  // stay out of the ids by layer URI.
  EXPECT_EQ(converter->TolvexPaths().FindItemId(L"CIMPATH=map/owners.json"), id);
  EXPECT_EQ(converter->FindWrittenJSON(Kesh::As<ICIMDefinition>(local.get()).get()).Get(), json.Get());
  EXPECT_TRUE(converter->MobileItemIdsByLayerURI().empty()) << "tables keep out of the layer id map";

  // The same definition is exported a second time with the same URI, so the different id below
  // cannot come from another table.
  local->put_Name(L"Filtered");
  Kesh::As<ICIMDisplayTableDefinition>(local.get())->put_DefinitionExpression(L"OWNER IS NOT NULL");
  JSONObj filtered = NewObject();
  ovra::WriteMobileTableJSON(*converter.object, local.get(), filtered);
  EXPECT_EQ(Text(filtered.GetChild(L"layerDefinition")), R"({"definitionExpression":"OWNER IS NOT NULL"})");
  EXPECT_NE(filtered.GetString(L"id").str(), id) << "every export gets new ids";

  // This table also has a data path and an item id, but the service connection decides. The url is
  // the connection's address plus "/" and the dataset name "2", and no path is written.
  auto service = ReadCIM<ICIMStandaloneTableDefinition>(
      L"{\"type\":\"CIMStandaloneTable\",\"name\":\"Permits\",\"uRI\":\"CIMPATH=map/permits.json\","
      L"\"dataPath\":\"/data/city.geodatabase\",\"dataItemID\":9,"
      L"\"dataConnection\":{\"type\":\"CIMStandardDataConnection\",\"workspaceFactory\":14,"
      L"\"workspaceConnectionString\":\"URL=https://example.test/FeatureServer\",\"dataset\":\"2\","
      L"\"datasetType\":1}}");
  ASSERT_TRUE(service);
  JSONObj remote = NewObject();
  ovra::WriteMobileTableJSON(*converter.object, service.get(), remote);
  EXPECT_EQ(remote.GetString(L"url").str(), L"https://example.test/FeatureServer/2") << Text(remote);
  EXPECT_FALSE(remote.GetValue(L"path").vt == VT_BSTR) << Text(remote);

  JSONObj untouched = NewObject();
  ovra::WriteMobileTableJSON(*converter.object, nullptr, untouched);
  // A null table leaves the object without a single member.
  EXPECT_EQ(untouched.GetMemberCount(), 0);
}

// A path that cannot be converted returns false and comes back unchanged, here a relative one and
// one of 3010 characters. Converted paths keep blanks, letters beyond ASCII, "?", "#" and existing
// percent signs as they are, with nothing escaped.
TEST(MobileFileURL, ConvertsEscapesAndRelativePaths) {
  const std::wstring longPath = L"/data/" + std::wstring(3000, L'x') + L".kml";
  const struct {
    const char* label;
    std::wstring path;
    // With "/data" as base, /data/sub/city.kml becomes sub/city.kml, without the file scheme. A
    // base that is a number or cannot serve as a folder does not fail the call: the full file URL
    // is returned instead.
    Variant relativePath;  // VT_EMPTY: no settings
    bool converted;
    std::wstring result;
  } cases[] = {
      {"Plain", L"/data/city.kml", Variant(), true, L"file:///data/city.kml"},
      {"QueryAndFragmentCharacters", L"/data/a?b#c.kml", Variant(), true, L"file:///data/a?b#c.kml"},
      {"PercentStaysAsGiven", L"/data/100%25 sure.kml", Variant(), true, L"file:///data/100%25 sure.kml"},
      {"BlanksAndLetters", L"/data/Stra\u00dfen \u00e4 \u65e5\u672c.kml", Variant(), true,
       L"file:///data/Stra\u00dfen \u00e4 \u65e5\u672c.kml"},
      {"RelativeGiven", L"data/city.kml", Variant(), false, L"data/city.kml"},
      {"TooLong", longPath, Variant(), false, longPath},
      {"MadeRelative", L"/data/sub/city.kml", Variant(L"/data"), true, L"sub/city.kml"},
      {"OtherVariantTypeIgnored", L"/data/sub/city.kml", Variant(7L), true, L"file:///data/sub/city.kml"},
      {"CannotBeMadeRelative", L"/data/sub/city.kml", Variant(L"folder"), true, L"file:///data/sub/city.kml"},
  };
  for (const auto& c : cases) {
    // A new converter for each case keeps the RelativePath of one from reaching the next.
    Converter converter;
    if (c.relativePath.vt != VT_EMPTY) UseSettings(converter, L"RelativePath", c.relativePath);
    // The marker shows that the output is assigned even when the function returns false; otherwise
    // it would still read "(unset)".
    std::wstring converted = L"(unset)";
    EXPECT_EQ(ovra::ConvertToMobileFileURL(*converter.object, c.path, converted), c.converted) << c.label;
    EXPECT_EQ(converted, c.result) << c.label;
  }
}

// The option has a value only when it is stored as text. No settings and the number 3 both give an
// empty optional, and the number is not turned into "3".
TEST(MobileFileURL, RelativePathOptionOnlyAsText) {
  Converter converter;
  EXPECT_FALSE(ovra::MobileRelativePathOption(*converter.object)) << "no settings";
  UseSettings(converter, L"RelativePath", Variant(3L));
  EXPECT_FALSE(ovra::MobileRelativePathOption(*converter.object));
  UseSettings(converter, L"RelativePath", Variant(L"/exports/m1"));
  EXPECT_EQ(ovra::MobileRelativePathOption(*converter.object), std::optional<std::wstring>(L"/exports/m1"));
}

TEST(MobileKMLLayer, LocalFileByFileURLServiceByWebMapWriter) {
  Converter converter;
  // The text goes into the JSON as it stands, so it must not hold quotes or backslashes.
  const auto kml = [](const std::wstring& uri) {
    return LayerText(L"CIMKMLLayer", L"K",
                     L"\"dataConnection\":{\"type\":\"CIMKMLDataConnection\",\"uRI\":\"" + uri + L"\"}");
  };
  auto local = ReadCIM<ICIMLayerDefinition>(kml(L"/data/trails 2.kml"));
  const JSONObj file = ovra::WriteMobileLayerEntry(*converter.object, local.get(), nullptr);
  // The blank in the file name stays a blank and does not become %20.
  EXPECT_EQ(file.GetString(L"path").str(), L"file:///data/trails 2.kml") << Text(file);
  EXPECT_FALSE(file.GetValue(L"url").vt == VT_BSTR) << Text(file);

  // A relative file name cannot be turned into a file URL. The layer is still written, only
  // without a path.
  auto relative = ReadCIM<ICIMLayerDefinition>(kml(L"trails.kml"));
  const JSONObj none = ovra::WriteMobileLayerEntry(*converter.object, relative.get(), nullptr);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none.GetValue(L"path").vt == VT_BSTR) << Text(none);

  // A web address is not taken for a local file; it is written unchanged as url.
  auto service = ReadCIM<ICIMLayerDefinition>(kml(L"https://example.test/trails.kmz"));
  const JSONObj remote = ovra::WriteMobileLayerEntry(*converter.object, service.get(), nullptr);
  EXPECT_EQ(remote.GetString(L"url").str(), L"https://example.test/trails.kmz") << Text(remote);
}

}  // namespace
