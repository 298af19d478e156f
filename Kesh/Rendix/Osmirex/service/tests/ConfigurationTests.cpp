// A host constructs, activates and deactivates map services over the sample document and
// documents derived from it: a broken layer, three maps, embedded fonts.
#include <fontconfig/fontconfig.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include <Carto/ServiceDescription.h>
#include <Krgapi/KRGFontManager.h>
#include <Modelra/DynamicLayerPreparation.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/ClassFactoryLookup.h>
#include <Qzbase/ErrorCollectionHelper.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/InvalidDataRecord.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/ServerObjectHost.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/Variant.h>
#include <ole/registry.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/ConnectionFileWorkspace.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GdbTypes.h>
#include <Plandra/CacheControlInfo.h>
#include <Plandra/CacheDescription.h>
#include <Plandra/CloudStorage.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/TileCacheInterfaces.h>
#include "frame/ClassTable.h"
#include "frame/TypedCreators.h"
#include "service/MapServiceLoader.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/PrivateFontFolder.h"
#include "service/TemporaryFonts.h"
#include "service/TimeReferenceChecks.h"
#include "service/tests/OsmirexClassRegistration.h"
#include "service/tests/RelationshipIdsOf.h"
#include "TestSupport.h"

namespace ovra {
namespace {

namespace fs = std::filesystem;

using Sink = QzCapturingLogSink;

fs::path Samples() { return ovra::test::SamplesDir(); }

// Opened in binary so that font bytes come through unchanged. A file that cannot be opened gives
// an empty string, not an error, so a wrong path shows up only in what the caller does with the
// text.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// replaced again; DocumentInformationOfTheDocument relies on this when it extends a member with
// itself. `from` must not be empty, as an empty string is found at every position and the loop
// would not end.
void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The sample document with its maps renamed and repeated: `maps` names every map, the
// default map is `defaultMap`; `brokenCities` points the cities layer at a missing dataset.
std::string DerivedDocument(const std::vector<std::string>& maps, const std::string& defaultMap, bool brokenCities) {
  std::string text = ReadFile(Samples() / "countries.msd");
  // Done on the whole text before it is parsed, so all the copies of the map made below meet the
  // missing dataset: three maps give three errors in ValidationErrorsOfEveryMapAreKept.
  if (brokenCities) Replace(text, "\"dataset\": \"cities\"", "\"dataset\": \"no_such_layer\"");
  ComPtr<IJSONObject> document = CreateJSONObject();
  EXPECT_EQ(S_OK, document->FromJSONString(BString(String::FromUtf8(text))));
  ComPtr<IJSONArray> definitions;
  VARIANT_BOOL found = VARIANT_FALSE;
  document->GetArray(BString(L"mapDefinitions"), &definitions, &found);
  ComPtr<IJSONObject> world;
  definitions->GetObject(0, &world, &found);
  // The first map definition is kept as text and serves as the pattern for all the requested maps.
  // Text can be altered by plain replacement and parsed into an independent object for each name,
  // where a shared object would carry the last change into all of them.
  BString worldText;
  world->ToJSONString(worldText.Out());
  // The definitions are emptied only after the pattern has been written to worldText; the other
  // way round there would be nothing left to copy.
  definitions->Clear();
  for (const std::string& name : maps) {
    std::string map = worldText.ToUtf8();
    // The quotes are part of the search, so only a string that is exactly World is renamed and
    // longer texts containing the word stay. For "Europe" the map is called "Europe" and its path
    // becomes map/Europe.json, which keeps the paths of the copies distinct.
    Replace(map, "\"World\"", "\"" + name + "\"");
    Replace(map, "map/map.json", "map/" + name + ".json");
    ComPtr<IJSONObject> copy = CreateJSONObject();
    copy->FromJSONString(BString(String::FromUtf8(map)));
    definitions->AddObject(copy);
  }
  ComPtr<IJSONObject> info;
  document->GetChild(BString(L"documentInfo"), &info, &found);
  // The old default is taken out before the new one is added, so the key does not carry two
  // values. The name is not checked against `maps`: ThreeMapsGiveThreeInstances passes "C" for the
  // maps "A" and "B" on purpose.
  info->RemoveProperty(BString(L"defaultMapName"));
  info->AddString(BString(L"defaultMapName"), BString(String::FromUtf8(defaultMap)));
  BString out;
  document->ToJSONString(out.Out());
  return out.ToUtf8();
}

// Reaches the implementation object behind the interface. The static_cast holds only for objects
// whose IMapServer is implemented by Osmirex itself, and the reference taken by QueryInterface is
// released on return, so the pointer is good only while the caller keeps the object alive by other
// means.
Osmirex* Inner(IUnknown* object) {
  ComPtr<IMapServer> map;
  object->QueryInterface(IID_IMapServer, map.OutVoid());
  return static_cast<Osmirex*>(map.get());
}

// Gives each test a temporary folder, a capturing log sink and a host of its own. A test normally
// writes its documents with Write, starts the service with Create and then looks at the instances
// through Object and First. The host configuration and the log sink are process-wide, so TearDown
// takes them out again for the tests that follow.
class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A function-local static runs its initialiser once per process, so the class is registered by
    // the first test and not again by the later ones.
    static const bool registered = (test::RegisterOsmirexClass(), true);
    (void)registered;
    // mkdtemp writes the generated name over the X characters of the string it is given, so after
    // the call `pattern` holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "osmirex-config-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
    fs::create_directory(dir_ / "output");
    // Derived documents are written to this folder and look for their data beside themselves, as
    // the connection text in ValidateMapListsBrokenLayers shows. The link lets them find the
    // sample data without a copy; its target is made absolute because a relative one would be
    // resolved from the link's folder.
    fs::create_symlink(fs::absolute(Samples() / "naturalearth.gpkg"), dir_ / "naturalearth.gpkg");
  }
  void TearDown() override {
    // The service goes first, while the configuration, the sink and the files it may still use are
    // in place; the folder goes last.
    host_.Shutdown();
    QzInstallHostConfiguration(nullptr);
    QzSetLogSink(nullptr);
    fs::remove_all(dir_);
  }

  fs::path Write(const std::string& name, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path is returned. A subfolder in `name` has to exist already;
    // the stream does not create it.
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }

  // Installs a host running the service "World" with these properties and creates it;
  // returns Construct's result.
  HRESULT Create(HostProperties properties, int logLevel = 100, HostProperties environment = {}) {
    // A fresh configuration is built on each call, so properties of an earlier service in the same
    // test do not leak into the next one. userName_ is read here, which means a test has to set it
    // before calling Create.
    auto configuration = std::make_shared<HostConfiguration>();
    configuration->logLevel = logLevel;
    configuration->environmentProperties = std::move(environment);
    configuration->userName = userName_;
    HostServiceConfiguration service;
    service.name = L"World";
    service.properties = std::move(properties);
    configuration->services.push_back(service);
    QzInstallHostConfiguration(configuration);
    // Configuration and sink are installed before the object is created, because the service reads
    // its properties and writes its messages during construction.
    QzSetLogSink(sink_);
    return host_.Create(CLSID_Osmirex, L"World", L"MapServer");
  }

  Osmirex* Object() { return Inner(host_.Object()); }
  // Needs at least one instance, since front() of an empty list is undefined. The pointer belongs
  // to the service: after a Shutdown and another Create it has to be fetched anew.
  ServiceInstance* First() { return Object()->instances.instances.front(); }
  std::wstring Path(const fs::path& path) { return path.wstring(); }

  fs::path dir_;
  std::wstring userName_;
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
  ServerObjectHost host_;
};

std::wstring RecordedText(IPropertySet* record, const wchar_t* key, bool* found) {
  Variant value;
  *found = record->GetProperty(BString(key), &value) == S_OK;
  // An empty text is returned both for an absent key and for a key recorded as empty; `found` is
  // what tells the two apart. Values of other types are converted to text, and one that cannot be
  // converted reads as empty too.
  if (value.IsEmpty()) return L"";
  value.ChangeType(VT_BSTR);
  return value.vt == VT_BSTR ? BString(value.bstrVal).str() : L"";
}

// One service is given nearly all kinds of property at once: texts, numbers, booleans, odd letter
// case, surrounding blanks and values out of range. The expectations then follow them to the
// instance, its engine, the recorded properties, the log and the configuration information.
TEST_F(ConfigurationTest, SampleDocumentWithFullPropertySet) {
  const std::wstring output = Path(dir_ / "output");
  HRESULT hr = Create({{L"FilePath", Variant(Path(Samples() / "countries.msd"))},
                       {L"OutputDir", Variant(output)},
                       {L"VirtualOutputDir", Variant(L"  /rest/directories/output ")},
                       {L"MaxRecordCount", Variant(L"2000")},
                       {L"MaxImageWidth", Variant(L"-5")},
                       {L"MaxImageHeight", Variant(LONG(1024))},
                       {L"MaxDpi", Variant(96.0)},
                       {L"maxRecordCountFactor", Variant(2.5)},
                       {L"SupportedImageReturnTypes", Variant(L"mime")},
                       {L"standardizedQueries", Variant(L"TRUE")},
                       {L"enableLayerMetadata", Variant(false)},
                       {L"IsCached", Variant(L"false")},
                       {L"CacheOnDemand", Variant(L"true")},
                       {L"useEstimateForExceedsLimit", Variant(L"no")},
                       {L"failOnStartWhenDataInaccessible", Variant(L"true")},
                       {L"AntialiasingMode", Variant(L"BEST")},
                       {L"TextAntialiasingMode", Variant(L"NORMAL")},
                       {L"DisableDownsamplingTilesForExportMap", Variant(L"TRUE")},
                       {L"costUnitsPerRequestUnit_export", Variant(L"2.5")},
                       {L"costUnitsPerRequestUnit_find", Variant(L"-1")},
                       {L"costUnitsPerRequestOutObject_query", Variant(L"0")},
                       {L"customSetting", Variant(L"kept")}});
  // Asserted rather than expected, because Object and First below would work on a service that was
  // never built.
  ASSERT_EQ(S_OK, hr);
  Osmirex* object = Object();
  ASSERT_EQ(1u, object->instances.instances.size());
  ServiceInstance* in = First();
  EXPECT_EQ(L"World", in->serviceName.str());
  EXPECT_EQ(L"World_MapServer", object->serviceTypeName.str());
  EXPECT_EQ(L"World", in->defaultMapName.str());
  EXPECT_EQ(L"World", in->mapName.str());
  ASSERT_TRUE(in->engine);
  EXPECT_EQ(2000, in->MaxRecordCount);
  EXPECT_EQ(4096, in->MaxImageWidth);  // a negative width is ignored
  EXPECT_EQ(1024, in->MaxImageHeight);
  EXPECT_DOUBLE_EQ(96.0, in->MaxDpi);
  EXPECT_FLOAT_EQ(2.5f, in->MaxRecordCountFactor);
  // The record count also has to reach the table of limits, not just the MaxRecordCount field.
  EXPECT_EQ(2000, in->recordLimits[2][0]);
  // The text was "mime" in lower case, so the comparison ignores case; 1 is the value for MIME and
  // 0, as LoaderTableOfChecks shows, the one for URL.
  EXPECT_EQ(1, in->imageReturnType);
  EXPECT_TRUE(in->StandardizedQueries);
  EXPECT_EQ(VARIANT_FALSE, in->EnableLayerMetadata);
  EXPECT_EQ(VARIANT_FALSE, in->CacheOnDemand);  // forced off for a service without cache
  EXPECT_FALSE(in->UseEstimateForExceedsLimit);
  EXPECT_EQ(VARIANT_TRUE, in->FailOnStartWhenDataInaccessible);
  // "BEST" gives 8 for graphics and "NORMAL" gives 1 for text. The two settings use separate
  // scales: "NORMAL" for graphics gives 6 in AntialiasingFollowsTheDocumentThenTheProperties.
  EXPECT_EQ(8, in->AntialiasingMode);
  EXPECT_EQ(1, in->TextAntialiasingMode);
  EXPECT_EQ(VARIANT_TRUE, object->disableDownsampling);
  EXPECT_DOUBLE_EQ(2.5, object->costPerRequestUnit[0]);
  // The costs draw the line between -1 and 0: the negative cost for find is dropped and 1.0 stays,
  // while the 0 for query objects is a valid cost and is taken.
  EXPECT_DOUBLE_EQ(1.0, object->costPerRequestUnit[1]);
  EXPECT_DOUBLE_EQ(0.0, object->costPerQueryObject);

  // Output directories, on the instance and its engine.
  EXPECT_EQ(output + L"/", in->physicalOutputDirectory.str());
  // Given as "  /rest/directories/output ", so the blanks on both sides are trimmed and the
  // closing slash is added. The engine has to show the same two directories as the instance.
  EXPECT_EQ(L"/rest/directories/output/", in->virtualOutputDirectory.str());
  EXPECT_EQ(output + L"/", in->engine->PhysicalOutputDirectory().str());
  EXPECT_EQ(L"/rest/directories/output/", in->engine->VirtualOutputDirectory().str());

  // The record: given keys as given, always-keys empty when absent, the rest copied.
  bool found = false;
  // The record keeps the text "2000" although the instance holds the number, and "TRUE" keeps its
  // capitals further down.
  EXPECT_EQ(L"2000", RecordedText(in->serviceProperties, L"MaxRecordCount", &found));
  EXPECT_EQ(L"", RecordedText(in->serviceProperties, L"MaxBufferCount", &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(L"kept", RecordedText(in->serviceProperties, L"customSetting", &found));
  EXPECT_EQ(L"TRUE", RecordedText(in->serviceProperties, L"standardizedQueries", &found));
  RecordedText(in->serviceProperties, L"enableDynamicLayers", &found);
  // `found` was true from the preceding key, so this also shows that RecordedText resets it on
  // each call.
  EXPECT_FALSE(found);  // recorded only when present

  // The document information.
  Variant title;
  in->documentInfo->GetProperty(BString(L"Title"), &title);
  EXPECT_EQ(L"Countries of the world", BString(title.bstrVal).str());

  // Messages: the missing cache keys at level 5, the estimate setting at level 100.
  EXPECT_EQ(0u, sink_->Count(10823));
  // IsCached and CacheOnDemand are both given, and neither 10823 nor 10824 is logged.
  // LoaderTableOfChecks passes no key at all and gets all four codes from 10823 to 10826.
  EXPECT_EQ(0u, sink_->Count(10824));
  EXPECT_EQ(1u, sink_->Count(10825, L"IgnoreCache property not found."));
  EXPECT_EQ(1u, sink_->Count(10826, L"ClientCachingAllowed property not found."));
  EXPECT_EQ(1u, sink_->Count(10850, L"Service property 'useEstimateForExceedsLimit' set to false."));
  EXPECT_EQ(1u, sink_->Count(10850, L"Connected to Orrin MapServer"));

  ComPtr<IPropertySet> info;
  ASSERT_EQ(S_OK, object->GetServiceConfigurationInfo(&info));
  Variant records, standardized;
  info->GetProperty(BString(L"MaximumRecordCount"), &records);
  info->GetProperty(BString(L"UseStandardizedQueries"), &standardized);
  // The property came in as the text "2000", but the configuration information has to answer it as
  // a 32-bit integer.
  EXPECT_EQ(VT_I4, records.vt);
  EXPECT_EQ(2000, records.lVal);
  EXPECT_EQ(VARIANT_TRUE, standardized.boolVal);
}

TEST_F(ConfigurationTest, InternalInterfacesReachTheMap) {
  ASSERT_EQ(S_OK, Create({{L"FilePath", Variant(Path(Samples() / "countries.msd"))}}));
  ComPtr<IOsmirexObjects> objects;
  ASSERT_EQ(S_OK, host_.Object()->QueryInterface(IID_IOsmirexObjects, objects.OutVoid()));
  ComPtr<IUnknown> map, layer;
  // Lower-case "world" finds the map "World", and a null name means the default map. A name that
  // matches nothing is an error and does not fall back to the default.
  EXPECT_EQ(S_OK, objects->GetMap(BString(L"world"), &map));
  EXPECT_TRUE(map);
  EXPECT_EQ(S_OK, objects->GetMap(nullptr, &map));
  EXPECT_EQ(E_INVALIDARG, objects->GetMap(BString(L"Nowhere"), &map));
  EXPECT_EQ(E_POINTER, objects->GetMap(BString(L"World"), nullptr));
  ASSERT_EQ(S_OK, objects->GetLayer(nullptr, 0, &layer));
  ASSERT_TRUE(layer);
  // Starts at a value that is neither the expected 0 nor the -1 used for failure, so a call that
  // leaves the variable untouched is noticed.
  LONG id = -2;
  EXPECT_EQ(S_OK, objects->GetLayerID(nullptr, layer, &id));
  EXPECT_EQ(0, id);
  // An unknown layer id is answered with success and a null layer, whereas the unknown table id
  // below is a failure. Callers of GetLayer therefore have to test the pointer as well as the
  // result.
  EXPECT_EQ(S_OK, objects->GetLayer(nullptr, 999, &layer));
  EXPECT_FALSE(layer);
  ComPtr<ITable> table;
  EXPECT_EQ(E_FAIL, objects->GetDefaultTable(999, &table));
  // The object passed is a map and not a table, so no id can be found; the output is still written
  // and reads -1.
  EXPECT_EQ(E_FAIL, objects->GetDefaultTableID(map, &id));
  EXPECT_EQ(-1, id);

  ComPtr<IOsmirexImpl> impl;
  ASSERT_EQ(S_OK, host_.Object()->QueryInterface(IID_IOsmirexImpl, impl.OutVoid()));
  VARIANT_BOOL flag = VARIANT_FALSE;
  impl->SetHalvaneService(1);
  impl->GetHalvaneService(&flag);
  EXPECT_EQ(VARIANT_TRUE, flag);
  // Only VARIANT_TRUE, which is -1, turns this setting on; a plain 1 leaves it off.
  // SetHalvaneService above accepts 1 and reads back as VARIANT_TRUE, so the two setters do not
  // treat their argument alike.
  impl->SetOwnershipBasedAccessControl(1);
  EXPECT_FALSE(First()->ownershipBasedAccessControl);
  impl->SetOwnershipBasedAccessControl(VARIANT_TRUE);
  EXPECT_TRUE(First()->ownershipBasedAccessControl);
  ComPtr<IUnknown> time;
  // No time zone was configured for the service, and asking for its time reference then fails
  // instead of succeeding with null.
  EXPECT_EQ(E_FAIL, impl->GetDateFieldTimeReference(&time));
  // Reconnecting keeps one instance per map and installs no fonts.
  EXPECT_EQ(S_OK, impl->Reconnect(Path(Samples() / "countries.msd").c_str()));
  EXPECT_EQ(1u, Object()->instances.instances.size());
  EXPECT_TRUE(First()->engine);
}

// The map is built here the way a host might do it: open the document, take its first map
// definition, and create the map with the document as its repository. The service then has to use
// that very object.
TEST_F(ConfigurationTest, MapObjectHandedOverByTheHost) {
  ComPtr<IProjectDocument> document = CreateAs<IProjectDocument>(CLSID_ProjectDocument);
  ASSERT_EQ(S_OK, document->Open(Path(Samples() / "countries.msd").c_str(), 0));
  ComPtr<IEnumCIMItems> maps;
  ComPtr<IUnknown> item;
  ASSERT_EQ(S_OK, document->GetItems(ovraProjectItemMap, &maps));
  ASSERT_EQ(S_OK, maps->Next(&item));
  ComPtr<ICIMMapDefinition> definition;
  ASSERT_EQ(S_OK, definition.QueryFrom(item));
  ComPtr<IMEMap> map;
  ASSERT_EQ(S_OK, CreateMEMap(definition, document.As<ICIMRepository>(), &map));
  // A map object comes first; a "MapObject" that is no object is ignored.
  ASSERT_EQ(S_OK, Create({{L"MapObject", Variant(static_cast<IUnknown*>(map.get()))}, {L"FilePath", Variant(L"/nowhere.msd")}}));
  // Compared by address: an equal map loaded a second time would not do. The document path stays
  // empty because no document was opened by the service.
  EXPECT_EQ(map.get(), First()->engine->GetMap());
  EXPECT_EQ(L"World", First()->defaultMapName.str());
  EXPECT_TRUE(First()->documentPath.IsEmpty());
  host_.Shutdown();
  ASSERT_EQ(S_OK, Create({{L"MapObject", Variant(L"text")}, {L"FilePath", Variant(Path(Samples() / "countries.msd"))}}));
  // The text in "MapObject" is passed over and the file is loaded, which gives a map other than
  // the one built above.
  EXPECT_NE(map.get(), First()->engine->GetMap());
}

TEST_F(ConfigurationTest, BrokenLayerStartsOrFailsAsConfigured) {
  // The cities layer of this document names a dataset that the GeoPackage does not contain, so the
  // document opens but one layer has no data.
  const fs::path broken = Write("broken.msd", DerivedDocument({"World"}, "World", true));
  const std::wstring expected = L"The Layer:'Cities' in Map:'World' is invalid.";
  struct Case {
    const wchar_t* failOnStart;
    int logLevel;
    HRESULT result;
  } cases[] = {{L"false", 100, S_FALSE}, {L"false", 1, S_FALSE}, {L"true", 100, E_FAIL}, {L"true", 1, E_FAIL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fail on start " << BString(c.failOnStart).ToUtf8() << ", level " << c.logLevel);
    // All rows share one sink, so it is emptied to let the counts below speak for the current row.
    sink_->Clear();
    // Broken data counts whatever the log level; it is logged only when level 2 is.
    EXPECT_EQ(c.result, Create({{L"FilePath", Variant(Path(broken))},
                                {L"failOnStartWhenDataInaccessible", Variant(c.failOnStart)}},
                               c.logLevel));
    EXPECT_EQ(c.logLevel >= 2 ? 1u : 0u, sink_->Count(10801, expected));
    // The host gets the broken layer in its error info.
    ComPtr<IErrorInfo> info;
    // Stays empty when no error info was set, and the search below then fails with a readable
    // comparison instead of a null access.
    BString description;
    if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(description.Out());
    EXPECT_NE(std::wstring::npos, description.str().find(expected));
    // The service of this row has to be gone before the next row creates its own in the same host.
    host_.Shutdown();
  }
}

// The document information the service answers carries the document's own texts.
TEST_F(ConfigurationTest, DocumentInformationOfTheDocument) {
  std::string text = ReadFile(Samples() / "countries.msd");
  // The new members are put directly behind the type member, which is itself part of the
  // replacement text. That works because Replace continues after the inserted text.
  Replace(text, R"("type": "CIMDocumentInfo",)",
          R"("type": "CIMDocumentInfo", "author": "Atlas office", "summary": "Borders of 2020", "subject": "Borders",)"
          R"( "category": "Reference", "tags": "countries,borders", "credits": "Natural Earth",)");
  ASSERT_EQ(S_OK, Create({{L"FilePath", Variant(Path(Write("described.msd", text)))}}));
  ComPtr<IMapServer> server;
  ASSERT_EQ(S_OK, host_.Object()->QueryInterface(IID_IMapServer, server.OutVoid()));
  ComPtr<IPropertySet> info;
  ASSERT_EQ(S_OK, server->GetDocumentInfo(&info));
  ASSERT_TRUE(info);
  // Pairs the names the service answers with the texts put into the document. Several names differ
  // between the two: "summary" comes back as Comments and "tags" as Keywords. The title is the
  // sample's own and was not changed.
  const std::pair<const wchar_t*, const wchar_t*> expected[] = {
      {L"Title", L"Countries of the world"}, {L"Author", L"Atlas office"}, {L"Comments", L"Borders of 2020"},
      {L"Subject", L"Borders"},  {L"Category", L"Reference"}, {L"Keywords", L"countries,borders"},
      {L"Credits", L"Natural Earth"}};
  for (const auto& [name, value] : expected) {
    Variant got;
    ASSERT_EQ(S_OK, info->GetProperty(BString(name), &got)) << ole::ToUtf8(name);
    // The type is asserted before bstrVal is read, because that member of the variant is
    // meaningful only for VT_BSTR.
    ASSERT_EQ(VT_BSTR, got.vt) << ole::ToUtf8(name);
    EXPECT_EQ(value, BString(got.bstrVal).str()) << ole::ToUtf8(name);
  }
}

// The document's antialiasing modes are the service's unless its properties name others;
// the document information keeps the document's.
TEST_F(ConfigurationTest, AntialiasingFollowsTheDocumentThenTheProperties) {
  // A row gives modes to the document, to the properties, to both or to neither. `mode` and
  // `textMode` are what the service uses; the two texts are what the document information reports.
  // They part in the row "properties over the document", where the service uses 6 and 1 while the
  // information still says Best and None.
  struct Case {
    const char* name;
    const char* documentModes;  // members added to the document's "documentInfo"
    HostProperties properties;
    int32_t mode, textMode;
    const wchar_t *modeText, *textModeText;
  } cases[] = {
      {"neither", "", {}, 0, 2, L"None", L"Force"},
      {"document", R"("antialiasingMode": "Best", "textAntialiasingMode": "None",)", {}, 8, 0, L"Best", L"None"},
      {"document, other case", R"("antialiasingMode": "fast", "textAntialiasingMode": "normal",)", {}, 3, 1, L"Fast",
       L"Normal"},
      {"document, unknown texts", R"("antialiasingMode": "Smooth", "textAntialiasingMode": "Smooth",)", {}, 0, 2,
       L"None", L"Force"},
      {"document, graphics only", R"("antialiasingMode": "Fastest",)", {}, 1, 2, L"Fastest", L"Force"},
      {"properties over the document", R"("antialiasingMode": "Best", "textAntialiasingMode": "None",)",
       {{L"AntialiasingMode", Variant(L"NORMAL")}, {L"TextAntialiasingMode", Variant(L"NORMAL")}}, 6, 1, L"Best",
       L"None"},
      {"properties alone", "", {{L"AntialiasingMode", Variant(L"FAST")}}, 3, 2, L"None", L"Force"},
      {"property not a text", R"("antialiasingMode": "Best",)", {{L"AntialiasingMode", Variant(LONG(1))}}, 8, 2,
       L"Best", L"Force"},
  };
  // Taken by non-const reference because the path of the row's own document is appended to its
  // properties below.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = ReadFile(Samples() / "countries.msd");
    // With no modes in the row the replacement equals the searched text and the document stays as
    // it was. Unknown texts such as "Smooth" count as not given, which leaves the defaults 0 for
    // graphics and 2 for text.
    Replace(text, R"("type": "CIMDocumentInfo",)", std::string(R"("type": "CIMDocumentInfo",)") + c.documentModes);
    c.properties.push_back({L"FilePath", Variant(Path(Write("modes.msd", text)))});
    ASSERT_EQ(S_OK, Create(c.properties));
    ServiceInstance* in = First();
    EXPECT_EQ(c.mode, in->AntialiasingMode);
    EXPECT_EQ(c.textMode, in->TextAntialiasingMode);
    Variant mode, textMode;
    in->documentInfo->GetProperty(BString(L"AntialiasingMode"), &mode);
    in->documentInfo->GetProperty(BString(L"TextAntialiasingMode"), &textMode);
    ASSERT_EQ(VT_BSTR, mode.vt);
    ASSERT_EQ(VT_BSTR, textMode.vt);
    EXPECT_EQ(c.modeText, BString(mode.bstrVal).str());
    EXPECT_EQ(c.textModeText, BString(textMode.bstrVal).str());
    // The file name modes.msd is used again by the next row, so the service is shut down before
    // the file is overwritten.
    host_.Shutdown();
  }
}

TEST_F(ConfigurationTest, ValidateMapListsBrokenLayers) {
  // S_FALSE is required here: the service has to run with its broken layer, as a service that
  // failed to start could not be asked to validate.
  ASSERT_EQ(S_FALSE, Create({{L"FilePath", Variant(Path(Write("broken.msd", DerivedDocument({"World"}, "World", true))))}}));
  ComPtr<IObjectValidate> validate;
  ASSERT_EQ(S_OK, host_.Object()->QueryInterface(IID_IObjectValidate, validate.OutVoid()));
  ComPtr<IPropertySet> request = CreateAs<IPropertySet>(CLSID_PropertySet);
  // A request without the "ValidateMap" key succeeds even though the map has a broken layer, so
  // S_OK alone does not say that a map was looked at.
  EXPECT_EQ(S_OK, validate->ValidateMap(request));  // nothing to validate
  request->SetProperty(BString(L"ValidateMap"), Variant(L"World"));
  EXPECT_EQ(E_FAIL, validate->ValidateMap(request));
  ComPtr<IErrorInfo> info;
  BString description;
  ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
  info->GetDescription(description.Out());
  // The description is compared in full, so its labels, their order and the blanks between them
  // are fixed. The path shows that the document's relative data source was resolved against the
  // folder the document was written to.
  EXPECT_EQ(L"LAYER:Cities WSTYPE:Sqlite DATASET:no_such_layer CONNECTION:DATABASE=" + Path(dir_ / "naturalearth.gpkg"),
            description.str());
  // A map no instance serves is not reported as valid.
  request->SetProperty(BString(L"ValidateMap"), Variant(L"Nowhere"));
  EXPECT_EQ(E_INVALIDARG, validate->ValidateMap(request));
}

TEST_F(ConfigurationTest, ThreeMapsGiveThreeInstances) {
  // The default map is the second of the three, so code that simply took the first map as the
  // default would be noticed.
  const fs::path three = Write("three.msd", DerivedDocument({"World", "Europe", "Asia"}, "Europe", false));
  ASSERT_EQ(S_OK, Create({{L"FilePath", Variant(Path(three))},
                          {L"SupportedImageReturnTypes", Variant(L"MIME")},
                          {L"MaxRecordCount", Variant(LONG(50))},
                          {L"standardizedQueries", Variant(L"true")}}));
  // A reference to the live list, not a copy: after ResetServiceInstances the same variable shows
  // the shortened list.
  const auto& list = Object()->instances.instances;
  ASSERT_EQ(3u, list.size());
  const wchar_t* names[] = {L"World", L"Europe", L"Asia"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(list[i]->engine);
    EXPECT_EQ(names[i], list[i]->mapName.str());
    // All three instances carry the same default map and service name, while mapName follows the
    // order of the maps in the document.
    EXPECT_EQ(L"Europe", list[i]->defaultMapName.str());
    EXPECT_EQ(L"World", list[i]->serviceName.str());
    EXPECT_EQ(1, list[i]->imageReturnType);
    EXPECT_TRUE(list[i]->StandardizedQueries);
    // The limit reaches the engines of all three maps, although the MaxRecordCount field of the
    // further instances, checked after the loop, still has its default of 1000.
    EXPECT_EQ(50, list[i]->engine->GetMaxRecordCount());
  }
  // Settings that are not service-wide start afresh on the further instances.
  EXPECT_EQ(50, list[0]->MaxRecordCount);
  EXPECT_EQ(1000, list[1]->MaxRecordCount);

  ComPtr<IMapServerInit2> init;
  host_.Object()->QueryInterface(IID_IMapServerInit2, init.OutVoid());
  EXPECT_EQ(S_OK, init->ResetServiceInstances());
  // The reset leaves one instance in the list. The references and names from the loop above must
  // not be used after this point.
  EXPECT_EQ(1u, list.size());

  // "DataFrame" must name a map of the document.
  host_.Shutdown();
  EXPECT_EQ(E_INVALIDARG, Create({{L"FilePath", Variant(Path(three))}, {L"DataFrame", Variant(L"Mars")}}));
  host_.Shutdown();
  ASSERT_EQ(S_OK, Create({{L"FilePath", Variant(Path(three))}, {L"DataFrame", Variant(L"Asia")}}));
  // "DataFrame" overrides the default map stored in the document: Asia replaces Europe, and the
  // third instance is read to show that the change applies beyond the first.
  EXPECT_EQ(L"Asia", Object()->instances.instances[2]->defaultMapName.str());
  // A default map that names no map of the document fails.
  host_.Shutdown();
  // The document names "C" as its default but holds "A" and "B". This is E_FAIL, whereas a wrong
  // "DataFrame" is E_INVALIDARG: the one is a faulty document, the other a faulty property.
  EXPECT_EQ(E_FAIL, Create({{L"FilePath", Variant(Path(Write("none.msd", DerivedDocument({"A", "B"}, "C", false))))}}));
}

TEST_F(ConfigurationTest, JobMapsAreServedByInstancesMadeOnDemand) {
  // A service over two maps; the job folder's result document holds "Other" and "Job7".
  fs::create_directory(dir_ / "jobs");
  // The result document lies in the jobs folder and looks for its data beside itself, so this
  // folder needs a link of its own.
  fs::create_symlink(fs::absolute(Samples() / "naturalearth.gpkg"), dir_ / "jobs" / "naturalearth.gpkg");
  Write("jobs/Results.msd", DerivedDocument({"Other", "Job7"}, "Other", false));
  const Variant two(Path(Write("two.msd", DerivedDocument({"World", "Europe"}, "World", false))));
  // Only a service whose "isGPMapService" says "true" opens job maps.
  for (const wchar_t* gp : {L"", L"false"}) {
    host_.Shutdown();
    HostProperties properties{{L"FilePath", two}, {L"jobsDirectory", Variant(Path(dir_ / "jobs"))}};
    // The empty text in the loop stands for leaving the key out, so the two rounds cover an absent
    // key and an explicit "false".
    if (*gp) properties.push_back({L"isGPMapService", Variant(gp)});
    ASSERT_EQ(S_OK, Create(properties));
    ComPtr<IMapServer> server;
    host_.Object()->QueryInterface(IID_IMapServer, server.OutVoid());
    ComPtr<IMapServerInfo> info;
    // Job7 exists in the result document in both rounds, so the failure comes from the service not
    // being allowed to look there.
    EXPECT_EQ(E_FAIL, server->GetServerInfo(BString(L"Job7"), &info));
  }
  host_.Shutdown();
  ASSERT_EQ(S_OK, Create({{L"FilePath", two},
                          {L"jobsDirectory", Variant(Path(dir_ / "jobs"))},
                          {L"isGPMapService", Variant(L"True")}}));
  Osmirex* object = Object();
  const auto& list = object->instances.instances;
  // The two maps of the service have their instances from the start, and nothing is created for
  // the job folder until a map from it is asked for. The checks below use 2 as the resting size of
  // the list.
  ASSERT_EQ(2u, list.size());
  ComPtr<IMapServer> server;
  host_.Object()->QueryInterface(IID_IMapServer, server.OutVoid());

  struct Case {
    const wchar_t* map;
    HRESULT result;
  } cases[] = {
      {L"Job7", S_OK},   {L"JOB7", S_OK},
      {L"Europe", S_OK},  // a map of the service is served by its own instance
      {L"Nope", E_FAIL},  // no map of that name in the job's result document
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.map));
    ComPtr<IMapServerInfo> info;
    EXPECT_EQ(c.result, server->GetServerInfo(BString(c.map), &info));
    // Stays empty when the request failed. The comparison below is skipped for those rows and
    // ignores case for the others, since "JOB7" is answered with the name as the document writes
    // it.
    BString name;
    if (info) info->get_Name(name.Out());
    EXPECT_TRUE(c.result != S_OK || String(name.c_str()).EqualsNoCase(c.map)) << name.str();
    // The instance made for the request is gone with it.
    EXPECT_EQ(2u, list.size());
  }

  // Requests under one lease share its instance; the last lease deletes it.
  {
    // InstanceForMap makes the instance and the lease keeps it in use; the lease also gets the
    // list, from which it removes an on-demand instance when the last use ends.
    ServiceInstanceLease held(InstanceForMap(object, BString(L"Job7")), &object->instances);
    ASSERT_TRUE(held.Instance());
    EXPECT_TRUE(held.Instance()->createdOnDemand);
    ComPtr<IMapServerInfo> info;
    // This request needs Job7 as well. It has to find the leased instance instead of opening a
    // second one, which is why the list holds three entries and not four.
    EXPECT_EQ(S_OK, server->GetServerInfo(BString(L"Job7"), &info));
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(held.Instance(), list.back());
    // The request has returned its own use by now, so the count is back to the one held by `held`.
    EXPECT_EQ(1, held.Instance()->useCount);
  }
  // The lease went out of scope at the closing brace, and its instance left the list with it.
  EXPECT_EQ(2u, list.size());

  // Without the result document the request fails and says why.
  First()->JobsDirectory = Path(dir_ / "output");
  ComPtr<IMapServerInfo> info;
  EXPECT_EQ(E_FAIL, server->GetServerInfo(BString(L"Job7"), &info));
  EXPECT_EQ(1u, sink_->Count(10816, L"Can not open file " + Path(dir_ / "output" / "Results.msd")));
  EXPECT_EQ(2u, list.size());
}

TEST_F(ConfigurationTest, ValidationErrorsOfEveryMapAreKept) {
  const fs::path three = Write("three.msd", DerivedDocument({"World", "Europe", "Asia"}, "World", true));
  // The key failOnStartWhenDataInaccessible is not given, and the service starts in spite of three
  // broken maps. S_FALSE tells the host that something was wrong.
  ASSERT_EQ(S_FALSE, Create({{L"FilePath", Variant(Path(three))}}));
  // Held by a reference of its own. The errors are gathered on the object, not on an instance, so
  // one list covers all the maps.
  ComPtr<IArray> errors = Object()->validationErrors;
  ASSERT_TRUE(errors);
  LONG count = 0;
  errors->get_Count(&count);
  EXPECT_EQ(3, count);
  ComPtr<IUnknown> element;
  // The last of the three is taken, so an error list that was filled properly only for the first
  // map would fail here.
  errors->get_Element(2, &element);
  ComPtr<IInvalidDataMessage> message;
  ASSERT_EQ(S_OK, message.QueryFrom(element));
  BString text;
  message->get_Message(text.Out());
  EXPECT_EQ(L"Could not connect to the layer or table Cities", text.str());
  BString name;
  // The same object answers the message through one interface and the name of the layer through
  // another.
  message.As<IInvalidDataRecord>()->get_Name(name.Out());
  EXPECT_EQ(L"Cities", name.str());
  // Three broken layers give three log messages, although all three have the same name in the same
  // dataset.
  EXPECT_EQ(3u, sink_->Count(10801));
}

TEST_F(ConfigurationTest, DocumentPathsAndTheirFailures) {
  struct Case {
    // A row is a way of telling the service where its document is. Name and folder together work
    // with or without a separator at the folder's end; giving the name and a full path at once is
    // refused, and so is giving neither. A file with another extension has a result code of its
    // own.
    HostProperties properties;
    HRESULT result;
  };
  const std::wstring folder = Path(Samples());
  const Case cases[] = {
      {{{L"FileName", Variant(L"countries.msd")}, {L"INPUT_DIRECTORY", Variant(folder)}}, S_OK},
      {{{L"FileName", Variant(L"countries.msd")}, {L"INPUT_DIRECTORY", Variant(folder + L"/")}}, S_OK},
      {{{L"FileName", Variant(L"countries.msd")}, {L"FilePath", Variant(folder + L"/countries.msd")}}, E_INVALIDARG},
      {{}, E_INVALIDARG},
      {{{L"FilePath", Variant(Path(Write("map.txt", "{}")))}}, static_cast<HRESULT>(0x80043000)},
      {{{L"FilePath", Variant(Path(dir_ / "missing.msd"))}}, E_INVALIDARG},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // The host is shut down after failed rows too, so each one starts from a host without a
    // service.
    EXPECT_EQ(cases[i].result, Create(cases[i].properties));
    host_.Shutdown();
  }
  // The sink is never cleared in this test, so the count covers all rows: just one of them reports
  // that a file could not be opened.
  EXPECT_EQ(1u, sink_->Count(10816, L"Can not open file " + Path(dir_ / "missing.msd")));
}

TEST_F(ConfigurationTest, ConnectionRestoresDisableFGDBLocks) {
  const Variant path(Path(Samples() / "countries.msd"));
  // The environment gets the value "keep", which is neither true nor false. If connecting changes
  // the setting for a while, the original text has to be back afterwards, and a value rebuilt from
  // a flag would not match.
  ASSERT_EQ(S_OK, Create({{L"FilePath", path}}, 100, {{L"DisableFGDBLocks", Variant(L"keep")}}));
  ComPtr<IPropertySet> environment;
  ServerEnvHelpers::GetServerEnvironment()->get_Properties(&environment);
  Variant value;
  EXPECT_EQ(S_OK, environment->GetProperty(BString(L"DisableFGDBLocks"), &value));
  EXPECT_EQ(L"keep", BString(value.bstrVal).str());
  // Emptied so that the second lookup starts without the text of the first.
  value.Clear();
  host_.Shutdown();
  ASSERT_EQ(S_OK, Create({{L"FilePath", path}}));
  ServerEnvHelpers::GetServerEnvironment()->get_Properties(&environment);
  // This time the environment had no such key, and it must have none afterwards: restoring means
  // removing the key again, not leaving it there with an empty value.
  EXPECT_EQ(E_FAIL, environment->GetProperty(BString(L"DisableFGDBLocks"), &value));
}

TEST_F(ConfigurationTest, ActivationSetsRequestUrlsAndChecksConnections) {
  ASSERT_EQ(S_OK, Create({{L"FilePath", Variant(Path(Samples() / "countries.msd"))},
                          {L"VirtualOutputDir", Variant(L"/output")},
                          {L"ConnectionCheckInterval", Variant(LONG(60))}},
                         1, {{L"RequestContextURL", Variant(L"https://host/server")}}));
  Osmirex* object = Object();
  ServiceInstance* in = First();
  // Set directly, as an absolute URL. It serves as the contrast to the output directory, which is
  // only a path and therefore gets the request's host in front.
  in->virtualCacheDirectory = String(L"http://cache/tiles/");
  DynamicDataSourceManager* manager = DynamicDataSourceManager::GetDynamicDataSourceManager();

  // Checked when the interval has passed since the last check, on a monotonic clock.
  object->connectionCheckTime = -1000;
  // The release counter of the data source manager is used as the sign that a check ran: it goes
  // up by one with a check and stays where it is without one.
  const long releases = manager->ReleaseCount();
  ASSERT_EQ(S_OK, host_.Activate());
  EXPECT_EQ(L"https://host/server/output/", in->virtualOutputDirectory.str());
  EXPECT_EQ(L"http://cache/tiles/", in->virtualCacheDirectory.str());
  EXPECT_EQ(releases + 1, manager->ReleaseCount());
  // No identity setting was given in the environment, and the object then holds the text "false",
  // not an empty one.
  EXPECT_EQ(L"false", object->identityPushSetting.str());
  ASSERT_EQ(S_OK, host_.Deactivate());
  // Deactivation puts the configured path back. Without that the next activation would add the
  // host to a URL that already has one.
  EXPECT_EQ(L"/output/", in->virtualOutputDirectory.str());
  EXPECT_EQ(L"http://cache/tiles/", in->virtualCacheDirectory.str());
  ASSERT_EQ(S_OK, host_.Activate());  // within the interval: no new check
  EXPECT_EQ(releases + 1, manager->ReleaseCount());
  host_.Deactivate();

  // An unreachable layer on the re-check list fails activation until a later check.
  in->layerRecheckList.push_back(ComPtr<IUnknown>(nullptr));
  object->connectionCheckTime = -1000;
  EXPECT_EQ(E_FAIL, host_.Activate());
  EXPECT_EQ(1, object->connectionCheckFailed);
  // connectionCheckTime is not set back here, so no new check is due; the failure comes from
  // connectionCheckFailed, which the check before stored.
  EXPECT_EQ(E_FAIL, host_.Activate());  // the stored outcome within the interval
  // With an interval of 0 the stored failure no longer counts either: connectionCheckFailed was 1
  // a moment ago and activation succeeds all the same.
  object->connectionCheckInterval = 0;  // switched off: never checked, never failed
  const long before = manager->ReleaseCount();
  EXPECT_EQ(S_OK, host_.Activate());
  EXPECT_EQ(before, manager->ReleaseCount());
}

// The layers whose data the document reached at load are re-checked: activation fails
// while their data is missing and succeeds again once it is back.
TEST_F(ConfigurationTest, ConnectionCheckFollowsTheLayersData) {
  std::ifstream in(Samples() / "countries.msd", std::ios::binary);
  const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The document is written to the test's own folder, so its layers read the link placed there by
  // SetUp. That link can be renamed without disturbing the sample data.
  ASSERT_EQ(S_OK, Create({{L"FilePath", Variant(Path(Write("countries.msd", document)))},
                          {L"ConnectionCheckInterval", Variant(LONG(60))}}));
  Osmirex* object = Object();
  // The steps below prove nothing with an empty list, because no layer would be there to fail.
  ASSERT_FALSE(First()->layerRecheckList.empty());
  DynamicDataSourceManager* manager = DynamicDataSourceManager::GetDynamicDataSourceManager();
  const fs::path data = dir_ / "naturalearth.gpkg", away = dir_ / "moved.gpkg";
  // The order matters: data present, then gone, then back. The third step shows that a failure is
  // not final and a later check can lift it.
  const struct {
    const char* step;
    bool dataThere;
    HRESULT result;
  } steps[] = {{"data reachable", true, S_OK}, {"data gone", false, E_FAIL}, {"data back", true, S_OK}};
  for (const auto& step : steps) {
    // Renames only when the file is not yet in the state the step wants. The first step therefore
    // does nothing, the second moves the link away and the third moves it back.
    if (step.dataThere != fs::exists(data)) fs::rename(step.dataThere ? away : data, step.dataThere ? data : away);
    // Makes the next activation check at once. The second activation in the same step comes
    // without this, so it has to answer from the stored outcome.
    object->connectionCheckTime = -1000;
    EXPECT_EQ(step.result, host_.Activate()) << step.step;
    host_.Deactivate();
    EXPECT_EQ(step.result, host_.Activate()) << step.step << ": the stored outcome within the interval";
    host_.Deactivate();
    LONG opened = 0, failed = 0;
    manager->GetConnectionStatistics(&opened, &failed);
    // With the data gone one failure is counted, and with the data back the number is 0 again, so
    // the statistics describe the last check and do not add up over the steps.
    EXPECT_EQ(step.dataThere ? 0 : 1, failed) << step.step;
  }
}

// Descriptors this process holds open on `file`.
int OpenDescriptors(const fs::path& file) {
  // Walks the links under /proc/self/fd, which Linux provides for the open descriptors of the
  // process. Entries that are sockets or pipes have targets that are no files; comparing them sets
  // the error code and they are skipped. Files are compared by identity and not by name, so it
  // does not matter by which path one was opened.
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code own;
    const fs::path target = fs::read_symlink(entry.path(), own);
    if (!own && fs::equivalent(target, file, own) && !own) ++count;
  }
  return count;
}

// The map's layers and the connection check share one connection to the GeoPackage: the
// file is opened once through loading and the first check, and the check still fails
// while the file is gone.
TEST_F(ConfigurationTest, ConnectionCheckReadsTheMapsOpenGeoPackage) {
  // A copy of its own, so that no other test's connection to the sample counts.
  fs::remove(dir_ / "naturalearth.gpkg");
  fs::copy_file(Samples() / "naturalearth.gpkg", dir_ / "naturalearth.gpkg");
  std::ifstream in(Samples() / "countries.msd", std::ios::binary);
  const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(S_OK, Create({{L"FilePath", Variant(Path(Write("countries.msd", document)))},
                          {L"ConnectionCheckInterval", Variant(LONG(60))}}));
  const fs::path data = dir_ / "naturalearth.gpkg", away = dir_ / "moved.gpkg";
  ASSERT_FALSE(First()->layerRecheckList.empty());
  // Loading has opened the file once for all the layers that use it; a connection for each layer
  // would show as a higher number.
  EXPECT_EQ(1, OpenDescriptors(data));
  ASSERT_EQ(S_OK, host_.Activate());
  host_.Deactivate();
  // The first activation checked the connections, and the number is still 1: the check used the
  // connection that was open.
  EXPECT_EQ(1, OpenDescriptors(data));
  // The open descriptor stays valid after the rename, so reading through it could still work. The
  // check has to fail nevertheless, because the file is no longer found under its name.
  fs::rename(data, away);
  Object()->connectionCheckTime = -1000;
  EXPECT_EQ(E_FAIL, host_.Activate());
  host_.Deactivate();
}

// The instance's client caching setting; false when it has no cache control object.
bool ClientCachingAllowed(const ServiceInstance& in) {
  ComPtr<ICacheControlInfo> control = in.cacheControlInfo.As<ICacheControlInfo>();
  VARIANT_BOOL allowed = VARIANT_FALSE;
  // All three conditions have to hold: the object is there, the call succeeds and the value is
  // true. The callers that expect false therefore do not learn which of them was not met.
  return control && SUCCEEDED(control->get_ClientCachingAllowed(&allowed)) && allowed == VARIANT_TRUE;
}

TEST_F(ConfigurationTest, LoaderTableOfChecks) {
  struct Case {
    const char* name;
    HostProperties properties;
    HRESULT result;
    // A plain function pointer, to which a lambda without captures converts. It is null in the row
    // that expects a failure, where there are no settings to look at.
    void (*check)(const ServiceInstance&);
  };
  const Case cases[] = {
      {"record count 0 accepted", {{L"MaxRecordCount", Variant(LONG(0))}}, S_OK,
       [](const ServiceInstance& in) { EXPECT_EQ(0, in.MaxRecordCount); }},
      {"negative record count ignored", {{L"MaxRecordCount", Variant(L"-5")}}, S_OK,
       [](const ServiceInstance& in) { EXPECT_EQ(1000, in.MaxRecordCount); }},
      {"MIME,URL is URL", {{L"SupportedImageReturnTypes", Variant(L"MIME,URL")}}, S_OK,
       [](const ServiceInstance& in) { EXPECT_EQ(0, in.imageReturnType); }},
      {"cache on demand and ignore cache", {{L"IsCached", Variant(L"true")}, {L"CacheOnDemand", Variant(L"true")}, {L"IgnoreCache", Variant(L"true")}},
       E_INVALIDARG, nullptr},
      {"not cached forces cache flags off",
       {{L"IsCached", Variant(L"false")}, {L"CacheOnDemand", Variant(L"true")}, {L"IgnoreCache", Variant(L"true")}, {L"minScale", Variant(L"5")}}, S_OK,
       [](const ServiceInstance& in) {
         EXPECT_EQ(VARIANT_FALSE, in.CacheOnDemand);
         // Both flags were given as "true" and IsCached as "false". In the row above, with a
         // cache, the same pair is refused; without one it is accepted and switched off.
         EXPECT_EQ(VARIANT_FALSE, in.IgnoreCache);
         EXPECT_DOUBLE_EQ(0.0, in.MinScale);
       }},
      {"scales of a cached service",
       {{L"IsCached", Variant(L"true")}, {L"minScale", Variant(L"1000.5")}, {L"maxScale", Variant(250.0)}, {L"minLOD", Variant(LONG(3))}}, S_OK,
       [](const ServiceInstance& in) {
         EXPECT_DOUBLE_EQ(1000.5, in.MinScale);
         EXPECT_DOUBLE_EQ(250.0, in.MaxScale);
         // A level given as a number. The next row gives levels as texts, one of them with blanks
         // around it, and they have to be read as well.
         EXPECT_EQ(3, in.MinLOD);
       }},
      {"levels of detail given as text", {{L"IsCached", Variant(L"true")}, {L"minLOD", Variant(L" 2 ")}, {L"maxLOD", Variant(L"12")}},
       S_OK,
       [](const ServiceInstance& in) {
         EXPECT_EQ(2, in.MinLOD);
         EXPECT_EQ(12, in.MaxLOD);
       }},
      {"levels of detail that are no levels", {{L"IsCached", Variant(L"true")}, {L"minLOD", Variant(L"-3")}, {L"maxLOD", Variant(L"x")}},
       S_OK,
       [](const ServiceInstance& in) {
         // -1 is what both levels hold when no usable one was given: "-3" is negative and "x" is
         // no number, and neither makes loading fail.
         EXPECT_EQ(-1, in.MinLOD);
         EXPECT_EQ(-1, in.MaxLOD);
       }},
      {"export tile count needs export tiles", {{L"MaxExportTilesCount", Variant(LONG(7))}}, S_OK,
       [](const ServiceInstance& in) { EXPECT_EQ(0, in.MaxExportTilesCount); }},
      {"export tile count", {{L"ExportTilesAllowed", Variant(L"True")}, {L"MaxExportTilesCount", Variant(LONG(7))}}, S_OK,
       [](const ServiceInstance& in) { EXPECT_EQ(7, in.MaxExportTilesCount); }},
      {"estimate TRUE", {{L"useEstimateForExceedsLimit", Variant(L"TRUE")}}, S_OK,
       [](const ServiceInstance& in) { EXPECT_TRUE(in.UseEstimateForExceedsLimit); }},
      {"flags of non-empty text", {{L"exifInfoEnabled", Variant(true)}, {L"disableCoordinateQuantization", Variant(L"")}, {L"AccessInternalObjects", Variant(false)}}, S_OK,
       [](const ServiceInstance& in) {
         EXPECT_TRUE(in.ExifInfoEnabled);
         EXPECT_EQ(VARIANT_FALSE, in.DisableCoordinateQuantization);
         // Configured as false this is 0, while an instance without the key keeps -1, as the last
         // part of the test shows. The setting thus has three states, and 0 must not be taken for
         // "not configured".
         EXPECT_EQ(0, in.AccessInternalObjects);
       }},
      {"client caching not allowed", {{L"ClientCachingAllowed", Variant(L"false")}}, S_OK,
       [](const ServiceInstance& in) { EXPECT_FALSE(ClientCachingAllowed(in)); }},
      {"client caching of other text not allowed", {{L"ClientCachingAllowed", Variant(L"yes")}}, S_OK,
       [](const ServiceInstance& in) { EXPECT_FALSE(ClientCachingAllowed(in)); }},
      {"client caching TRUE allowed", {{L"ClientCachingAllowed", Variant(L"TRUE")}}, S_OK,
       [](const ServiceInstance& in) { EXPECT_TRUE(ClientCachingAllowed(in)); }},
  };
  QzSetLogSink(sink_);
  // Level 5 is enough for the messages about cache keys that were not found, which the last part
  // counts.
  QzSetLogLevel(5);
  ComPtr<IUnknown> unknown;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, GetClassObject(CLSID_Osmirex, IID_IClassFactory, factory.OutVoid()));
  // The object is made straight from its class factory, with no host and no document. The loader
  // needs it for the logger and the settings kept on the object; the instances are supplied by the
  // test.
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, unknown.OutVoid()));
  Osmirex* object = Inner(unknown);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_->Clear();
    // Declared inside the loop so that each row starts from the default values and not from the
    // settings of the row before.
    ServiceInstance instance;
    ComPtr<IPropertySet> properties;
    ASSERT_EQ(S_OK, QzCreatePropertySet(c.properties, &properties));
    MapServiceLoader loader(object->Logger(), object, &instance);
    // The second argument is the instance's own record, which the loader fills while it reads the
    // given properties.
    EXPECT_EQ(c.result, loader.LoadInstanceProperties(properties, instance.serviceProperties));
    if (c.check) c.check(instance);
    if (FAILED(c.result)) {
      // Logged once, so the refused combination of cache settings is reported as one problem and
      // not once for each of the two keys.
      EXPECT_EQ(1u, sink_->Count(10831));
    }
  }

  // No key at all: defaults stay and the four cache messages are logged.
  sink_->Clear();
  ServiceInstance instance;
  ComPtr<IPropertySet> empty = CreateAs<IPropertySet>(CLSID_PropertySet);
  MapServiceLoader loader(object->Logger(), object, &instance);
  ASSERT_EQ(S_OK, loader.LoadInstanceProperties(empty, instance.serviceProperties));
  EXPECT_EQ(1000, instance.MaxRecordCount);
  EXPECT_EQ(-1, instance.AccessInternalObjects);
  for (long code : {10823L, 10824L, 10825L, 10826L}) EXPECT_EQ(1u, sink_->Count(code));
  // An absent key means allowed, but a key with any text other than true, such as "yes" in the
  // table, means not allowed.
  EXPECT_TRUE(ClientCachingAllowed(instance));  // allowed when not configured
  bool found = false;
  RecordedText(instance.serviceProperties, L"standardizedQueries", &found);
  // The key was not given and is recorded nevertheless, unlike enableDynamicLayers in
  // SampleDocumentWithFullPropertySet, which is recorded only when present.
  EXPECT_TRUE(found);
  QzSetLogSink(nullptr);
}

TEST_F(ConfigurationTest, TimeZonesOfDateFields) {
  QzSetLogSink(sink_);
  QzSetLogLevel(100);
  ComPtr<IUnknown> unknown;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, GetClassObject(CLSID_Osmirex, IID_IClassFactory, factory.OutVoid()));
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, unknown.OutVoid()));
  Osmirex* object = Inner(unknown);
  // Loads a set of properties into an instance of the caller. The loader's result is not looked at
  // here; the tests read the instance and the log instead.
  auto load = [&](HostProperties given, ServiceInstance& instance) {
    ComPtr<IPropertySet> properties;
    EXPECT_EQ(S_OK, QzCreatePropertySet(given, &properties));
    MapServiceLoader(object->Logger(), object, &instance).LoadInstanceProperties(properties, instance.serviceProperties);
  };
  ServiceInstance zoned;
  load({{L"dateFieldsTimezoneID", Variant(L"Pacific Standard Time")},
        {L"dateFieldsRespectsDayLightSavingTime", Variant(L"true")},
        {L"preferredTimezoneID", Variant(L"Mars/Olympus")},
        {L"preferredTimezoneRespectsDayLightSavingTime", Variant(L"false")},
        {L"datesInUnknownTimezone", Variant(L"true")}},
       zoned);
  ComPtr<ITimeReference> reference;
  // Asserted because the reference is used right below. It is also the proof that the zone id was
  // recognised.
  ASSERT_EQ(S_OK, reference.QueryFrom(zoned.dateFieldTimeReference));
  VARIANT_BOOL respects = VARIANT_FALSE;
  reference->get_RespectsDaylightSaving(&respects);
  EXPECT_EQ(VARIANT_TRUE, respects);
  EXPECT_TRUE(zoned.dateFieldsRespectsDaylightSaving);
  // The unknown id leaves the reference null and writes one message; the valid date-field zone
  // loaded with it is not affected.
  EXPECT_FALSE(zoned.preferredTimeReference);
  EXPECT_EQ(1u, sink_->Count(10851, L"Unable to initialize timezoneinfo: Mars/Olympus."));
  // Loading alone leaves the contradiction standing. The check is called separately, as a second
  // step, and it is this call that turns the flag off.
  CheckDatesInUnknownTimezone(&zoned, L"Osmirex::Construct", object->Logger());
  EXPECT_FALSE(zoned.DatesInUnknownTimezone);
  EXPECT_EQ(1u, sink_->Count(10851, L"`dateFiledsTimeZoneID`"));

  // A zone without its daylight-saving key is neither set nor recorded.
  ServiceInstance half;
  load({{L"dateFieldsTimezoneID", Variant(L"UTC")}}, half);
  // Compare `zoned`, where the daylight-saving key came along: there the reference was made. The
  // id "UTC" alone is not enough.
  EXPECT_FALSE(half.dateFieldTimeReference);
  bool found = true;
  RecordedText(half.serviceProperties, L"dateFieldsTimezoneID", &found);
  EXPECT_TRUE(found);  // copied with the other keys, as given

  ComPtr<ITimeReference> holder, first, second;
  ASSERT_EQ(S_OK, CreateUTCTimeZone(holder, &first));
  ASSERT_EQ(S_OK, CreateUTCTimeZone(holder, &second));
  // `holder` keeps the object made by the first call, and the second call hands out the same one.
  // The addresses are compared, so an equal but separate object would fail.
  EXPECT_EQ(first.get(), second.get());
  QzSetLogSink(nullptr);
}

TEST_F(ConfigurationTest, OutputStoreSettingsNeverReachTheLog) {
  QzSetLogSink(sink_);
  QzSetLogLevel(100);
  ComPtr<IUnknown> unknown;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, GetClassObject(CLSID_Osmirex, IID_IClassFactory, factory.OutVoid()));
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, unknown.OutVoid()));
  Osmirex* object = Inner(unknown);
  const std::wstring output = Path(dir_ / "output");
  // Three settings that cannot be used, each failing in a different way: a provider that cannot be
  // initialised here, an empty provider, and a text that is no JSON. All contain the same marker
  // word, so one search at the end covers them.
  const wchar_t* stores[] = {L"{\"provider\":\"s3\",\"info\":{\"secretKey\":\"TOPSECRET\"}}",
                             L"{\"provider\":\"\",\"info\":{\"secretKey\":\"TOPSECRET\"}}",
                             L"not json TOPSECRET"};
  for (const wchar_t* store : stores) {
    ServiceInstance instance;
    ComPtr<IPropertySet> properties;
    ASSERT_EQ(S_OK, QzCreatePropertySet({{L"OutputDir", Variant(output)}, {L"serviceId", Variant(L"S1")},
                                         {L"outputStore", Variant(store)}},
                                        &properties));
    MapServiceLoader loader(object->Logger(), object, &instance);
    EXPECT_EQ(E_FAIL, loader.LoadOtherPropertiesAfterInstanceCreation(properties, instance.serviceProperties));
    // The physical folder is in place although the call failed. Code that reacts to the failure
    // cannot assume that the instance was left unchanged.
    EXPECT_EQ(output + L"/", instance.physicalOutputDirectory.str());  // set before the store
  }
  // A store in a local folder is served; its objects go under the service id.
  fs::create_directory(dir_ / "store");
  // A store that works also carries the marker word, so the message about success is covered by
  // the search as well and not just the messages about failures.
  const std::wstring folderStore =
      L"{\"provider\":\"fileSystem\",\"info\":{\"path\":\"" + Path(dir_ / "store") + L"\",\"key\":\"TOPSECRET\"}}";
  ServiceInstance served;
  ComPtr<IPropertySet> properties;
  ASSERT_EQ(S_OK, QzCreatePropertySet({{L"OutputDir", Variant(output)}, {L"serviceId", Variant(L"S1")},
                                       {L"outputStore", Variant(folderStore.c_str())},
                                       {L"VirtualOutputDir", Variant(L"/rest/output")}},
                                      &properties));
  MapServiceLoader loader(object->Logger(), object, &served);
  EXPECT_EQ(S_OK, loader.LoadOtherPropertiesAfterInstanceCreation(properties, served.serviceProperties));
  ComPtr<ICloudStorage2> store = served.outputStore.As<ICloudStorage2>();
  ASSERT_TRUE(store);
  EXPECT_EQ(L"S1", served.ServiceId.str());
  // With a store the service id is appended to the virtual directory, followed by a slash. That
  // matches the folder named after the id in which the uploaded object is expected below.
  EXPECT_EQ(L"/rest/output/S1/", served.virtualOutputDirectory.str());
  std::ofstream(dir_ / "image.png") << "png";
  // The object name has no folder in it; the store adds "S1" itself, as the path in the next check
  // shows.
  EXPECT_EQ(S_OK, store->UploadFile(BString(Path(dir_ / "image.png")), BString(L"image.png")));
  EXPECT_TRUE(fs::exists(dir_ / "store" / "S1" / "image.png"));
  EXPECT_EQ(1u, sink_->Count(10855, L"Initialized fileSystem output store for serviceId: S1."));

  // The sink has been collecting since the first line of the test and was never cleared, and the
  // level is 100, so the messages of all four stores are searched.
  EXPECT_FALSE(sink_->Mentions(L"TOPSECRET"));
  EXPECT_EQ(1u, sink_->Count(10855, L"Failed to initialize storage s3."));

  // An output folder that does not exist is logged and still taken.
  ServiceInstance instance;
  // The result is success although the folder is not there, so a caller learns of the problem only
  // from the log.
  EXPECT_EQ(S_OK, MapServiceLoader::PutPhysicalOutputDirectory(object->Logger(), &instance, L"/no/such/folder"));
  EXPECT_EQ(1u, sink_->Count(10853));
  EXPECT_EQ(L"/no/such/folder/", instance.physicalOutputDirectory.str());
  QzSetLogSink(nullptr);
}

TEST(ServiceDirectories, SeparatorsAndLimits) {
  // The separator follows the path's own style: a path with a slash gets a slash, one with a
  // backslash gets a backslash, and "out", which has neither, gets a backslash. An empty path
  // stays empty, since a lone separator would mean the root folder.
  const std::pair<const wchar_t*, const wchar_t*> separators[] = {
      {L"", L""}, {L"/srv/out", L"/srv/out/"}, {L"C:\\out", L"C:\\out\\"}, {L"out", L"out\\"}, {L"/srv/", L"/srv/"}};
  for (const auto& [in, out] : separators) {
    String path(in);
    EnsureTrailingSeparator(path);
    EXPECT_EQ(out, path.str());
  }
  ComPtr<IUnknown> unknown;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, GetClassObject(CLSID_Osmirex, IID_IClassFactory, factory.OutVoid()));
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, unknown.OutVoid()));
  ComPtr<IMapServerInit2> init;
  ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IMapServerInit2, init.OutVoid()));
  // The setter refuses 0, whereas the property loader accepts a MaxRecordCount of 0, as
  // LoaderTableOfChecks shows. 1 is the smallest value that can be set this way.
  EXPECT_EQ(E_INVALIDARG, init->put_MaxRecordCount(0));
  EXPECT_EQ(S_OK, init->put_MaxRecordCount(1));
  LONG count = 0;
  init->get_MaxRecordCount(&count);
  EXPECT_EQ(1, count);
  // Blanks are trimmed before the slash is added; in the other order the slash would end up behind
  // the blanks.
  init->put_VirtualCacheDirectory(BString(L"  https://host/cache  "));
  BString url;
  init->get_VirtualCacheDirectory(url.Out());
  EXPECT_EQ(L"https://host/cache/", url.str());
  EXPECT_EQ(E_POINTER, init->CheckPointerArgument(nullptr));
  ComPtr<IObjectConstruct> construct;
  unknown->QueryInterface(IID_IObjectConstruct, construct.OutVoid());
  EXPECT_EQ(E_POINTER, construct->Construct(nullptr));
}

TEST(TemporaryFonts, InstalledForTheProcessAndRemoved) {
  const std::string fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // The test needs a real font file, so it is skipped rather than failed on a machine without this
  // one.
  if (!fs::exists(fontPath)) GTEST_SKIP() << "no DejaVu font";
  auto sink = std::make_shared<Sink>();
  QzSetLogSink(sink);
  // Invalid fonts are logged at level 2, so with a lower level the messages counted below would
  // not be written.
  QzSetLogLevel(2);
  ComPtr<IProjectDocument> document = CreateAs<IProjectDocument>(CLSID_ProjectDocument);
  ASSERT_EQ(S_OK, document->Open((Samples() / "countries.msd").wstring().c_str(), 0));
  ComPtr<ICIMRepository> repository = document.As<ICIMRepository>();
  // Adds a binary reference to the open document, in memory only. Access to the array has to be
  // ended before the array is handed over, and the array is destroyed here afterwards. The ASSERT
  // macros return from this lambda and not from the test.
  auto addFont = [&](const wchar_t* name, const std::string& bytes) {
    ComPtr<ICIMBinaryReference> reference = CreateAs<ICIMBinaryReference>(CLSID_CIMBinaryReference);
    ASSERT_TRUE(reference);
    reference->put_Name(name);
    reference->put_URI((std::wstring(L"CIMPATH=fonts/") + name).c_str());
    SAFEARRAY* data = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* raw = nullptr;
    SafeArrayAccessData(data, &raw);
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(raw));
    SafeArrayUnaccessData(data);
    reference->put_Data(data);
    SafeArrayDestroy(data);
    ASSERT_EQ(S_OK, repository->AddBinaryReference(reference));
  };
  addFont(L"Embedded.ttf", ReadFile(fontPath));
  // The name passes as a font name, so the item is tried; its content is what makes it fail.
  addFont(L"Broken.ttf", "not a font at all");

  auto applicationFonts = [] {
    // A null configuration means fontconfig's current one, and the application set holds the fonts
    // added by the program itself. The set can be null while no such font was added, which counts
    // as 0.
    FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication);
    return set ? set->nfont : 0;
  };
  ServiceInstance instance;
  ASSERT_TRUE(instance.fontManager);
  auto registered = [&] {
    long count = -1;
    // `count` starts at -1, so an answer that was never written cannot pass for an empty manager.
    EXPECT_EQ(S_OK, instance.fontManager->get_FontCount(&count));
    return count;
  };
  auto family = [&](long index) {
    BString name;
    return SUCCEEDED(instance.fontManager->get_Family(index, name.Out())) ? name.str() : std::wstring(L"<none>");
  };
  // The folder is shared by the whole process, so other fonts may be in it already. The counts
  // below are compared with this number and not with fixed values.
  const size_t before = PrivateFontFolder::Instance().Count();
  OsmirexConverter::InstallTempFonts(&instance, document, ServerLogger(L"test"));
  EXPECT_EQ(1u, instance.temporaryFonts.size());
  EXPECT_TRUE(instance.temporaryFonts[0].font);
  EXPECT_EQ(before + 1, PrivateFontFolder::Instance().Count());
  // Only a lower limit, because fonts added elsewhere in the process would be in the same set.
  EXPECT_GE(applicationFonts(), 1);
  EXPECT_EQ(1u, sink->Count(10847, L"Invalid embedded font encountered: Broken.ttf"));
  // The manager holds the embedded font's family and nothing of the broken one.
  EXPECT_EQ(1, registered());
  long families = 0;
  EXPECT_EQ(S_OK, instance.fontManager->get_FamilyCount(&families));
  EXPECT_EQ(1, families);
  EXPECT_EQ(L"DejaVu Sans", family(0));
  EXPECT_EQ(L"<none>", family(1));
  VARIANT_BOOL has = VARIANT_FALSE;
  // The family is found although the name is in lower case, while get_Family above answers it with
  // its capitals.
  EXPECT_EQ(S_OK, instance.fontManager->HasFamily(BString(L"dejavu sans"), &has));
  EXPECT_EQ(VARIANT_TRUE, has);
  // A second installation replaces the first.
  OsmirexConverter::InstallTempFonts(&instance, document, ServerLogger(L"test"));
  EXPECT_EQ(1u, instance.temporaryFonts.size());
  // One more than at the start and not two: the first installation was undone before the second
  // one added its font.
  EXPECT_EQ(before + 1, PrivateFontFolder::Instance().Count());
  EXPECT_EQ(1, registered());
  RemoveTempFonts(&instance);
  EXPECT_TRUE(instance.temporaryFonts.empty());
  EXPECT_EQ(before, PrivateFontFolder::Instance().Count());
  // The folder and the manager are checked separately, because RemoveTempFonts has to take the
  // font out of both.
  EXPECT_EQ(0, registered());
  EXPECT_EQ(L"<none>", family(0));
  // Clearing the instance uninstalls its fonts as well.
  OsmirexConverter::InstallTempFonts(&instance, document, ServerLogger(L"test"));
  EXPECT_EQ(before + 1, PrivateFontFolder::Instance().Count());
  EXPECT_EQ(1, registered());
  instance.Clear();
  EXPECT_TRUE(instance.temporaryFonts.empty());
  EXPECT_EQ(before, PrivateFontFolder::Instance().Count());
  EXPECT_EQ(0, registered());

  // A font the manager refuses (or no manager) does not stay installed.
  struct RefusingManager : QzObject<IKRGFontManager> {
    HRESULT get_FontCount(long* count) override { return *count = 0, S_OK; }
    HRESULT get_FamilyCount(long* count) override { return *count = 0, S_OK; }
    HRESULT get_Family(long, BSTR*) override { return E_INVALIDARG; }
    HRESULT HasFamily(BSTR, VARIANT_BOOL* has) override { return *has = VARIANT_FALSE, S_OK; }
    HRESULT RegisterFont(IUnknown*, long, long, IUnknown**, long*) override { return E_FAIL; }
    HRESULT UnregisterFont(IUnknown*) override { return S_FALSE; }
    HRESULT UnregisterAllFonts() override { return S_FALSE; }
  };
  for (bool withManager : {true, false}) {
    SCOPED_TRACE(withManager);
    ServiceInstance refusing;
    // A ServiceInstance comes with a manager of its own, so it has to be replaced in both rounds,
    // in the second one by null.
    refusing.fontManager = withManager ? QzMakeObject<RefusingManager, IKRGFontManager>() : nullptr;
    // The shared sink already holds messages of earlier installations, so the check below looks
    // for one more than this number.
    const size_t logged = sink->Count(10847, L"Invalid embedded font encountered: Embedded.ttf");
    OsmirexConverter::InstallTempFonts(&refusing, document, ServerLogger(L"test"));
    EXPECT_TRUE(refusing.temporaryFonts.empty());
    // The valid font did get into the folder for a moment. The unchanged count shows that it was
    // removed by its handle after the refusal.
    EXPECT_EQ(before, PrivateFontFolder::Instance().Count());
    EXPECT_EQ(logged + 1, sink->Count(10847, L"Invalid embedded font encountered: Embedded.ttf"));
  }
  QzSetLogSink(nullptr);
}

// A host may run several services in one process: constructing one leaves its locale alone.
// (No data is opened: the spatial SQLite library GDAL loads for a geopackage sets LC_NUMERIC.)
TEST_F(ConfigurationTest, ConstructionLeavesTheProcessLocaleUnchanged) {
  // Copied into a string, because the text returned by setlocale may be overwritten by the next
  // call.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  // German uses a comma as the decimal separator, so this locale differs from the "C" locale in a
  // way that matters for numbers.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the locale de_DE.UTF-8 is not installed";
  // The failure is expected and enough: the service goes through its construction up to the
  // document it cannot open, and no data library is loaded on the way.
  EXPECT_EQ(E_INVALIDARG, Create({{L"FilePath", Variant(Path(dir_ / "missing.msd"))}}));
  EXPECT_STREQ("de_DE.UTF-8", std::setlocale(LC_NUMERIC, nullptr));
  // The locale belongs to the process, and the tests that follow should find it as it was.
  std::setlocale(LC_ALL, previous.c_str());
}

TEST(TimeReferenceChecks, ContradictionsResolvedForTheTimeZones) {
  auto sink = std::make_shared<Sink>();
  QzSetLogSink(sink);
  QzSetLogLevel(2);
  ServerLogger logger(L"test");
  ComPtr<IUnknown> zone = CreateAs<IUnknown>(CLSID_PropertySet);  // any object stands for a reference
  ServiceInstance both;
  both.DatesInUnknownTimezone = true;
  both.dateFieldTimeReference = zone;
  both.preferredTimeReference = zone;
  // The unknown-zone flag contradicts both zones, so this call writes two warnings and turns the
  // flag off. The next call has nothing to do, because a date-field zone is present; hence two
  // messages in total.
  CheckDatesInUnknownTimezone(&both, L"Osmirex::Construct", logger);
  CheckPreferredTimezone(&both, L"Osmirex::Construct", logger);
  EXPECT_FALSE(both.DatesInUnknownTimezone);
  // The preferred zone survives here and is dropped for `preferredOnly` below: the difference is
  // the date-field zone beside it.
  EXPECT_TRUE(both.preferredTimeReference);
  EXPECT_EQ(2u, sink->Count(10851));

  ServiceInstance preferredOnly;
  preferredOnly.preferredTimeReference = zone;
  CheckPreferredTimezone(&preferredOnly, L"Osmirex::Construct", logger);
  EXPECT_FALSE(preferredOnly.preferredTimeReference);
  EXPECT_EQ(1u, sink->Count(10851, L"'preferredTimezoneID' can only be set if 'dateFieldsTimezoneID' is set."));
  QzSetLogSink(nullptr);
}

// Where the cache properties put a service's cache: folders, virtual directories and web
// tile server URLs. No folder holds a cache, so every row that names one fails to connect
// after the directories are set: logged, and still a success for the service.
TEST_F(ConfigurationTest, CacheDirectoriesAndUrls) {
  ASSERT_EQ(S_OK, Create({{L"FilePath", Variant(Path(Samples() / "countries.msd"))}}));
  const std::wstring caches = Path(dir_ / "caches");
  const struct {
    const char* what;
    // Used as the service name of the instance. A slash in it becomes an underscore in the folder
    // name, so "Parcels/City" gives "Parcels_City".
    const wchar_t* configuration;
    HostProperties properties;
    bool reached;  // the connection step, whatever the connection gives: S_OK
    std::wstring physical, virtualDir, bundle, tile;
  } cases[] = {
      {"no cache folder", L"World", {}, true, L"", L"", L"", L""},
      {"folder joined with the name, separator added", L"Parcels/City", {{L"CacheDir", Variant(caches)}}, true,
       caches + L"/Parcels_City/", L"", L"", L""},
      {"folder with its own trailing separator", L"World", {{L"CacheDir", Variant(caches + L"/")}}, true,
       caches + L"/World/", L"", L"", L""},
      {"virtual directory gets the name", L"World",
       {{L"CacheDir", Variant(caches)}, {L"VirtualCacheDir", Variant(L"http://h/cache")}}, true, caches + L"/World/",
       L"http://h/cache/World/", L"", L""},
      {"text beginning with cloudStore is a folder", L"World", {{L"CacheDir", Variant(L"cloudStore/abc")}}, true,
       L"cloudStore/abc/World/", L"", L"", L""},
      {"text naming no registered cloud store fails", L"World", {{L"CacheDir", Variant(L"x/cloudStore/abc")}}, false,
       L"", L"", L"", L""},
      {"store id that cannot be looked up fails, no folder fallback", L"World",
       {{L"CacheDir", Variant(caches)}, {L"cacheStoreId", Variant(L"none")}}, false, L"", L"", L"", L""},
      {"tile URL gets a slash", L"World",
       {{L"WebTileServerBundleURL", Variant(L"http://127.0.0.1:1/b")}, {L"WebTileServerTileURL", Variant(L"http://t/x")}},
       true, L"", L"", L"http://127.0.0.1:1/b/World/World/", L"http://t/x/"},
      {"tile URL kept with its slash", L"World",
       {{L"WebTileServerBundleURL", Variant(L"http://127.0.0.1:1/b/")}, {L"WebTileServerTileURL", Variant(L"http://t/x/")}},
       true, L"", L"", L"http://127.0.0.1:1/b/World/World/", L"http://t/x/"},
      {"tile URL not text is ignored", L"World",
       {{L"WebTileServerBundleURL", Variant(L"http://127.0.0.1:1/b")}, {L"WebTileServerTileURL", Variant(LONG(5))}},
       true, L"", L"", L"http://127.0.0.1:1/b/World/World/", L""},
      {"tile URL without a bundle URL is not read", L"World", {{L"WebTileServerTileURL", Variant(L"http://t/x")}}, true,
       L"", L"", L"", L""},
      {"bundle URL not text is ignored", L"World", {{L"WebTileServerBundleURL", Variant(LONG(5))}}, true, L"", L"", L"",
       L""},
  };
  for (const auto& c : cases) {
    ServiceInstance* in = First();
    // One instance serves all the rows, so the results of the row before are cleared first. A row
    // that expects empty directories would otherwise see old ones.
    in->physicalCacheDirectory = String();
    in->virtualCacheDirectory = String();
    in->webTileServerBundleURL = BString();
    in->webTileServerTileURL = BString();
    in->usesWebTileServer = false;
    in->serviceName = String(c.configuration);
    ComPtr<IPropertySet> properties = CreateAs<IPropertySet>(CLSID_PropertySet);
    for (const auto& [name, value] : c.properties) properties->SetProperty(BString(name), value);
    // Called directly on the running service, so the rows need no new service each; the properties
    // are exactly those of the row and nothing is left from Create.
    const HRESULT hr = Object()->LoadCacheProperties(in, properties.get());
    // Just success or failure is compared. The two rows that fail name a cloud store that cannot
    // be found, and their directories have to stay empty.
    EXPECT_EQ(c.reached, SUCCEEDED(hr)) << c.what;
    EXPECT_EQ(c.physical, in->physicalCacheDirectory.str()) << c.what;
    EXPECT_EQ(c.virtualDir, in->virtualCacheDirectory.str()) << c.what;
    // c_str() can be null for an empty string, and a std::wstring must not be built from null, so
    // an empty literal takes its place.
    EXPECT_EQ(c.bundle, std::wstring(in->webTileServerBundleURL.c_str() ? in->webTileServerBundleURL.c_str() : L""))
        << c.what;
    EXPECT_EQ(c.tile, std::wstring(in->webTileServerTileURL.c_str() ? in->webTileServerTileURL.c_str() : L"")) << c.what;
    // The flag has to be set exactly when a bundle URL was accepted. A tile URL alone does not
    // turn it on.
    EXPECT_EQ(!c.bundle.empty(), in->usesWebTileServer) << c.what;
    EXPECT_TRUE(in->layerCaches.empty()) << c.what;
  }
}

// A tile cache object of PNG tiles that answers its storage, in the storage codes.
class StorageOnlyCooker final : public QzObject<IMapCooker, IMapCooker3> {
 public:
  HRESULT get_IsFixedScaleCache(VARIANT_BOOL* fixed) override {
    *fixed = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT get_TileCacheInfo(IUnknown** info) override {
    *info = nullptr;
    return E_FAIL;
  }
  HRESULT get_TileImageInfo(IUnknown** info) override {
    // The format is a text here, unlike the numeric storage code. The object is handed out with
    // its reference, which then belongs to the caller.
    ComPtr<ITileImageInfo> image = CreateAs<ITileImageInfo>(plandra::CLSID_TileImageInfo);
    if (image) image->put_Format(L"PNG");
    *info = image.As<IUnknown>().Detach();
    return *info ? S_OK : E_FAIL;
  }
  HRESULT put_CacheOnDemand(VARIANT_BOOL) override { return S_OK; }
  HRESULT get_CacheFolder(BSTR* folder) override {
    *folder = nullptr;
    return E_FAIL;
  }
  // The code is kept twice: in the storage object for get_CacheStorageInfo and in code_ for
  // get_StorageFormat. Both ways of asking therefore give the same answer.
  explicit StorageOnlyCooker(LONG code) : code_(code) {
    storage_ = CreateAs<ICacheStorageInfo>(plandra::CLSID_CacheStorageInfo);
    if (storage_) storage_->put_StorageFormat(code);
  }
  HRESULT get_CacheStorageInfo(IUnknown** info) override {
    *info = nullptr;
    // QueryInterface adds the reference the caller receives; the cooker keeps its own.
    return storage_ ? storage_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(info)) : E_FAIL;
  }
  HRESULT putref_CacheStorageInfo(IUnknown*) override { return E_FAIL; }
  HRESULT get_StorageFormat(LONG* format) override {
    *format = code_;
    return S_OK;
  }

 private:
  LONG code_;
  ComPtr<ICacheStorageInfo> storage_;
};

// The initialisation interface's virtual cache directory and the tiled map server's agree
// on the storage kinds whose folder is no URL: storage 0 and 2.
TEST_F(ConfigurationTest, VirtualCacheDirectoryFollowsTheCacheStorage) {
  ASSERT_EQ(S_OK, Create({{L"FilePath", Variant(Path(Samples() / "countries.msd"))}}));
  ComPtr<IMapServerInit2> init;
  ASSERT_EQ(S_OK, host_.Object()->QueryInterface(IID_IMapServerInit2, init.OutVoid()));
  ServiceInstance* in = First();
  const struct {
    // Storage 1 answers the directory as it is, while 0 and 2 answer an empty text with S_OK, so
    // an empty URL is not an error for the caller.
    LONG storage;
    std::wstring url;
  } cases[] = {{0, L""}, {1, L"http://h/cache/World/"}, {2, L""}};
  for (const auto& c : cases) {
    // Set again in each round, so that an empty answer can only come from the storage code and not
    // from a directory that was lost earlier.
    in->virtualCacheDirectory = String(L"http://h/cache/World/");
    in->layerCaches.clear();
    auto entry = std::make_unique<LayerCacheEntry>();
    entry->cache = QzMakeObject<StorageOnlyCooker, IUnknown>(c.storage);
    // The entry is filed under the default map, the one whose cache the initialisation interface
    // is expected to look up, since its call takes no map name.
    entry->mapName = in->defaultMapName;
    in->layerCaches.push_back(std::move(entry));
    BString url;
    ASSERT_EQ(S_OK, init->get_VirtualCacheDirectory(url.Out())) << c.storage;
    EXPECT_EQ(c.url, url.str()) << c.storage;
  }
  // The entries made by the test are removed before the service is shut down in TearDown, so the
  // service does not have to deal with them.
  in->layerCaches.clear();
}

// A map without a tile cache has no cache description; a service ignoring its cache
// answers none.
TEST_F(ConfigurationTest, CacheDescriptionOfAMapWithoutACache) {
  ASSERT_EQ(S_OK, Create({{L"FilePath", Variant(Path(Samples() / "countries.msd"))}}));
  ComPtr<ITiledMapServer2> tiled;
  ASSERT_EQ(S_OK, host_.Object()->QueryInterface(IID_ITiledMapServer2, tiled.OutVoid()));
  const BString map(First()->defaultMapName.c_str());
  ComPtr<IUnknown> description;
  // A known map without a cache and an unknown map give the same result, so the code does not tell
  // a caller which of the two it was.
  EXPECT_EQ(E_INVALIDARG, tiled->GetCacheDescriptionInfo(map, description.GetAddressOf()));
  EXPECT_EQ(E_INVALIDARG, tiled->GetCacheDescriptionInfo(BString(L"Atlas"), description.GetAddressOf()));
  // Changed on the running instance. The same request for the same map now succeeds with a null
  // description, so callers have to test the pointer even after S_OK.
  First()->IgnoreCache = VARIANT_TRUE;
  EXPECT_EQ(S_OK, tiled->GetCacheDescriptionInfo(map, description.GetAddressOf()));
  EXPECT_FALSE(description);
}

// The in-server identity drops the type from the configuration name; a cloud store of a
// pod whose user settings ask for it has its end point moved to this host first.
TEST_F(ConfigurationTest, InServerIdentityAndQuarnelEndPoints) {
  // Builds its own configuration instead of using Create, because it needs a type name and a
  // registered data store. The registry file is chosen before the service is made, since the user
  // settings are read from it.
  auto configure = [&](const wchar_t* name, const std::string& registry, bool managed) {
    host_.Shutdown();
    ole::SetRegistryPath((dir_ / registry).string());
    auto configuration = std::make_shared<HostConfiguration>();
    configuration->logLevel = 100;
    HostServiceConfiguration service;
    service.name = name;
    service.typeName = L"MapServer";
    service.properties = {{L"FilePath", Variant(Path(Samples() / "countries.msd"))},
                          {L"CacheDir", Variant(Path(dir_ / "caches"))},
                          {L"cacheStoreId", Variant(L"tiles")}};
    configuration->services.push_back(service);
    configuration->dataStores.push_back(
        {L"tiles", L"cloudStore", Path(dir_ / "store"), L"http://127.0.0.1:1/tiles", managed});
    QzInstallHostConfiguration(configuration);
    QzSetLogSink(sink_);
    sink_->Clear();
    return host_.Create(CLSID_Osmirex, name, L"MapServer");
  };
  fs::create_directories(dir_ / "store" / "zintarcache");
  // The registry path and the environment variable apply to the whole process; both are put back
  // at the end of the test.
  const std::string savedRegistry = ole::RegistryPath();
  setenv("QUARNEL_SERVICE_HOST", "10.0.0.1", 1);
  const struct {
    const wchar_t* service;
    bool settingOn;
    bool managed;  // the store item is the server's own
    // The name expected from GetInServerIdentity: ".MapServer" is cut off, and the folder part
    // "Parcels/" stays.
    const wchar_t* name;
    // The end point is moved once if the setting is on and the store item is managed, and not at
    // all if either is lacking. The last row differs from the second just in `managed`.
    size_t moved;
  } cases[] = {{L"World", false, true, L"World", 0},
               {L"Parcels/City.MapServer", true, true, L"Parcels/City", 1},
               {L"Parcels/City.MapServer", true, false, L"Parcels/City", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.service));
    const std::string registry = c.settingOn ? "on.registry" : "off.registry";
    // Written before the service is made, into a registry file used only by the rows with the
    // setting. The first row gets another file and so does not see the value.
    if (c.settingOn) {
      ole::SetRegistryPath((dir_ / registry).string());
      HKEY key = nullptr;
      ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\OVRA\\Kelbrix\\Settings", 0, nullptr, 0, KEY_ALL_ACCESS,
                                               nullptr, &key, nullptr));
      const DWORD one = 1;
      RegSetValueExW(key, L"QuarnelInWinExtMachine", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
      RegCloseKey(key);
    }
    configure(c.service, registry, c.managed);
    // The result of configure is not looked at, so this makes sure that there is an object to ask.
    ASSERT_TRUE(host_.Object());
    BString name, type;
    ASSERT_EQ(S_OK, Object()->GetInServerIdentity(name.Out(), type.Out()));
    EXPECT_EQ(std::wstring(c.name), name.str());
    EXPECT_EQ(L"MapServer", type.str());
    EXPECT_EQ(c.moved, sink_->Count(10850, L"calling ModifyEndPointUsingCurrentHost"));
    EXPECT_TRUE(First()->usesCloudStorage);
    // Each remote tile asks the in-server road afresh: a new message connection.
    const ComPtr<IUnknown> before = First()->messageConnection;
    // `before` keeps the old connection alive. Its address can then not be reused for the new one,
    // which makes the comparison of addresses below reliable.
    ASSERT_TRUE(before);
    SAFEARRAY* tile = nullptr;
    // The result is not checked, as this is not about the tile; what counts is that the request
    // replaced the message connection.
    Object()->GetMapTile(BString(L"World"), 0, 0, 0, 0, 13, &tile);
    if (tile) SafeArrayDestroy(tile);
    EXPECT_TRUE(First()->messageConnection);
    EXPECT_NE(before.get(), First()->messageConnection.get());
    EXPECT_EQ(L"http://127.0.0.1:1/tiles", First()->inServerURL.str());
  }
  unsetenv("QUARNEL_SERVICE_HOST");
  ole::SetRegistryPath(savedRegistry);
}

// The switched workspace factory as the construction sees it: every switch it is given.
std::vector<VARIANT_BOOL> switchesSeen;

// Takes the place of the switched factory and notes the values passed to put_Switch. Opening and
// creating workspaces fail, because the construction needs nothing but the switch from it. The
// notes go to a variable outside the class, since the service creates the factory itself and the
// test never holds it.
class RecordingSwitchFactory final : public QzObject<IWorkspaceFactory, IRequestFinisher> {
 public:
  HRESULT OpenFromFile(BSTR, IWorkspace**) override { return E_FAIL; }
  HRESULT Create(BSTR, BSTR, BSTR*) override { return E_FAIL; }
  HRESULT IsWorkspace(BSTR, VARIANT_BOOL*) override { return E_FAIL; }
  HRESULT get_Finished(VARIANT_BOOL* finished) override {
    *finished = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Finish() override { return S_OK; }
  HRESULT put_Switch(VARIANT_BOOL on) override {
    switchesSeen.push_back(on);
    return S_OK;
  }
};

TEST_F(ConfigurationTest, ConstructionHoldsTheWorkspaceFactorySwitch) {
  // Kept so that the platform's factory can be registered again afterwards; class registration is
  // process-wide.
  const QzClassFactoryFn platform = QzGetClassFactory(tabulon::CLSID_SwitchedPvqWorkspaceFactory);
  ASSERT_TRUE(platform);
  QzRegisterClass(tabulon::CLSID_SwitchedPvqWorkspaceFactory, L"RecordingSwitchFactory",
                  &QzCreateObjectOf<RecordingSwitchFactory>);
  switchesSeen.clear();
  const HRESULT hr = Create({{L"FilePath", Variant(Path(Samples() / "countries.msd"))}});
  // Copied before the class is registered again and before anything is asserted, so what happens
  // later in the test cannot change it.
  const std::vector<VARIANT_BOOL> seen = switchesSeen;
  QzRegisterClass(tabulon::CLSID_SwitchedPvqWorkspaceFactory, L"PvqWorkspaceFactory", platform);
  // Comes after the registration was restored: an assertion that fails leaves the test at once,
  // and the recording factory would then remain for the tests that follow.
  ASSERT_EQ(S_OK, hr);
  // On first, then off, and nothing else. The off value has to be there by the time Create
  // returned, which is what WorkspaceFactorySwitchScope does when it ends.
  EXPECT_EQ((std::vector<VARIANT_BOOL>{VARIANT_TRUE, VARIANT_FALSE}), seen);
}

// The platform's project document, except that it cannot be prepared for dynamic layers.
class UnpreparedDocument final : public QzObject<IProjectDocument, ICIMRepository, IDynamicLayerPreparation> {
 public:
  // repository_ is made from the member real_ and not from the parameter, which is empty after the
  // move. That is valid because real_ is declared first and members are initialised in the order
  // of their declaration.
  explicit UnpreparedDocument(ComPtr<IProjectDocument> real) : real_(std::move(real)), repository_(real_.As<ICIMRepository>()) {}
  // This call and the ones after it pass through to the real document, so the service can open and
  // read it normally and stops at the preparation alone.
  HRESULT Open(const wchar_t* path, LONG mode) override { return real_->Open(path, mode); }
  HRESULT New(const wchar_t* path) override { return real_->New(path); }
  HRESULT Save() override { return real_->Save(); }
  HRESULT SaveAs(const wchar_t* path) override { return real_->SaveAs(path); }
  HRESULT Close() override { return real_->Close(); }
  HRESULT get_Document(ICIMMapDocument** document) override { return real_->get_Document(document); }
  HRESULT GetItems(LONG kind, IEnumCIMItems** items) override { return real_->GetItems(kind, items); }
  HRESULT GetItemNames(IEnumCIMItemNames** names) override { return real_->GetItemNames(names); }
  HRESULT GetItem(const wchar_t* name, IUnknown** item) override { return real_->GetItem(name, item); }
  HRESULT get_DocumentProperties(IProjectDocumentProperties** properties) override {
    return real_->get_DocumentProperties(properties);
  }
  HRESULT PrepareForDynamicLayers(LONG, ICIMRepository** repository) override {
    *repository = nullptr;
    // The reason is left in the thread's error info, as COM objects do. The service has to pick it
    // up from there, since the result code itself says nothing but failure.
    ComPtr<ICreateErrorInfo> made;
    CreateErrorInfo(&made);
    made->SetDescription(const_cast<wchar_t*>(L"The layers of this document cannot be replaced."));
    SetErrorInfo(0, made.As<IErrorInfo>().get());
    return E_FAIL;
  }
  // The repository calls go to the same document through its other interface, so definitions and
  // binary data agree with what the document lists.
  HRESULT GetDefinition(const wchar_t* uri, ICIMDefinition** definition) override {
    return repository_->GetDefinition(uri, definition);
  }
  HRESULT AddDefinition(const wchar_t* uri, ICIMDefinition* definition, ICIMDefinition** stored) override {
    return repository_->AddDefinition(uri, definition, stored);
  }
  HRESULT MakeURI(const wchar_t* baseName, VARIANT_BOOL forMap, BSTR* uri) override {
    return repository_->MakeURI(baseName, forMap, uri);
  }
  HRESULT GetMap(ICIMMapDefinition* definition, ICIMMap** map) override { return repository_->GetMap(definition, map); }
  HRESULT GetBinaryReference(const wchar_t* uri, ICIMBinaryReference** reference) override {
    return repository_->GetBinaryReference(uri, reference);
  }
  HRESULT AddBinaryReference(ICIMBinaryReference* reference) override {
    return repository_->AddBinaryReference(reference);
  }

 private:
  ComPtr<IProjectDocument> real_;
  ComPtr<ICIMRepository> repository_;
};

// With dynamic layers on, the document is prepared for them before any map is loaded; a
// document that cannot be stops the service with the document's reason.
TEST_F(ConfigurationTest, DynamicLayersNeedAPreparedDocument) {
  const HostProperties properties{{L"FilePath", Variant(Path(Samples() / "countries.msd"))},
                                  {L"enableDynamicLayers", Variant(L"true")}};
  ASSERT_EQ(S_OK, Create(properties));
  ASSERT_TRUE(First()->engine);
  // The message shows that the preparation took place; a started engine alone would not, as it
  // starts without dynamic layers too.
  EXPECT_EQ(1u, sink_->Count(0, L"Preparing MapServer for Dynamic Layers."));
  host_.Shutdown();

  const QzClassFactoryFn platform = QzGetClassFactory(CLSID_ProjectDocument);
  ASSERT_TRUE(platform);
  // Registered under the platform's class id, so the service gets the wrapped document without
  // knowing. The factory captured in `platform` makes the real one inside.
  QzRegisterClass(CLSID_ProjectDocument, L"UnpreparedDocument", [platform](IUnknown*, REFIID iid, void** out) {
    ComPtr<IProjectDocument> real;
    HRESULT hr = platform(nullptr, IID_IProjectDocument, real.OutVoid());
    if (FAILED(hr)) return hr;
    // QueryInterface takes the reference for the caller before the temporary pointer releases its
    // own at the end of the statement.
    return QzMakeObject<UnpreparedDocument, IProjectDocument>(real)->QueryInterface(iid, out);
  });
  sink_->Clear();
  const HRESULT refused = Create(properties);
  // Evaluated from left to right, so First is reached only when there is an object with at least
  // one instance. The answer has to be taken before Shutdown removes the object.
  const bool loaded = host_.Object() && Object() && !Object()->instances.instances.empty() && First()->engine;
  host_.Shutdown();
  // Without dynamic layers nothing is asked of the document.
  const HRESULT plain = Create({{L"FilePath", Variant(Path(Samples() / "countries.msd"))}});
  host_.Shutdown();
  // All results are in variables by now, so the platform's class can be restored before the first
  // expectation is checked.
  QzRegisterClass(CLSID_ProjectDocument, L"ProjectDocument", platform);
  EXPECT_EQ(E_FAIL, refused);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(1u, sink_->Count(9999, L"The layers of this document cannot be replaced."));
  // The same refusing document was used for this start, so its success shows that preparation is
  // not asked for without the property.
  EXPECT_EQ(S_OK, plain);
}

// The relationship ids a client sees on the cities layer: the countries-to-cities class
// joins the layer and the "Country facts" table (both over the countries) to the cities.
TEST_F(ConfigurationTest, RelationshipIdsFollowTheServiceProperties) {
  // The rows differ in two properties. By default the two relationships are numbered 0 and 1 in
  // the map. With the class ids both would be 1, so the second becomes 2 to stay unique; with
  // uniqueness off a single 1 is left.
  const struct {
    HostProperties properties;
    std::vector<LONG> ids;
  } cases[] = {
      {{}, {0, 1}},  // numbered in the map
      {{{L"useGdbRelationshipIds", Variant(L"true")}}, {1, 2}},  // the class's id, kept unique
      {{{L"useGdbRelationshipIds", Variant(L"TRUE")}, {L"ensureUniqueRelationshipIds", Variant(L"false")}}, {1}},
      {{{L"useGdbRelationshipIds", Variant(true)}}, {0, 1}},  // only a text counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.properties.size());
    host_.Shutdown();
    // Copied because the rows are constant and the path has to be added.
    HostProperties properties = c.properties;
    properties.push_back({L"FilePath", Variant(Path(Samples() / "countries.msd"))});
    ASSERT_EQ(S_OK, Create(properties));
    EXPECT_EQ(c.ids, test::RelationshipIdsOf(host_.Object(), L"World", L"Cities"));
  }
}

// "SchemaLockingEnabled" other than "true" turns the schema locks of the data-source
// factories off: a table another part of the process holds open through a connection file
// then no longer keeps a field from being added to its dataset.
TEST_F(ConfigurationTest, SchemaLockingFollowsTheServiceProperty) {
  // A real copy and not a link, since this test adds fields to the dataset and the sample must
  // stay unchanged.
  fs::copy_file(fs::absolute(Samples() / "naturalearth.gpkg"), dir_ / "edit.gpkg");
  std::ofstream(dir_ / "edit.pvq") << R"({"database": "edit.gpkg"})";
  ComPtr<IWorkspaceFactory> pvq(CreateAs<IWorkspaceFactory>(tabulon::CLSID_PvqWorkspaceFactory));
  ComPtr<IWorkspace> held;
  ComPtr<ITable> table;
  ASSERT_EQ(S_OK, pvq->OpenFromFile(BString(Path(dir_ / "edit.pvq")), held.GetAddressOf()));
  // The table stays open for the whole test. It is this open table that holds the schema lock the
  // later attempts run into.
  ASSERT_EQ(S_OK, held->OpenTable(BString(L"cities"), table.GetAddressOf()));
  int added = 0;
  // Works like another part of the process: it opens the same file through a different factory, by
  // its own path and not by the connection file. Each call uses a new field name, f1, f2 and so
  // on, so an attempt cannot fail because the field exists.
  auto addField = [&] {
    ComPtr<IWorkspaceFactory> files(CreateAs<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory));
    ComPtr<IWorkspace> workspace;
    ComPtr<ITable> other;
    if (FAILED(files->OpenFromFile(BString(Path(dir_ / "edit.gpkg")), workspace.GetAddressOf())) ||
        FAILED(workspace->OpenTable(BString(L"cities"), other.GetAddressOf())))
      return E_UNEXPECTED;
    ComPtr<IFieldEdit> field(CreateAs<IFieldEdit>(tabulon::CLSID_Field));
    field->put_Name(BString(L"f" + std::to_wstring(++added)));
    field->put_Type(tabulon::kFieldString);
    field->put_Length(8);
    return other->AddField(field.As<IField>());
  };
  const struct {
    const wchar_t* setting;  // null: not given
    // Without the property and with "TRUE" the lock stands and adding fails. The row with "false"
    // comes last, because the setting it switches off belongs to the factories and outlasts the
    // service.
    HRESULT added;
  } cases[] = {{nullptr, E_FAIL}, {L"TRUE", E_FAIL}, {L"false", S_OK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? ole::ToUtf8(c.setting) : "none");
    host_.Shutdown();
    HostProperties properties{{L"FilePath", Variant(Path(Samples() / "countries.msd"))}};
    if (c.setting) properties.push_back({L"SchemaLockingEnabled", Variant(c.setting)});
    ASSERT_EQ(S_OK, Create(properties));
    EXPECT_EQ(c.added, addField());
  }
  // The last row left schema locking off for the process, so it is switched on again here for both
  // factories before other tests use them.
  pvq.As<ISchemaLockSetting>()->EnableSchemaLocking();
  ComPtr<ISchemaLockSetting> other(CreateAs<ISchemaLockSetting>(tabulon::CLSID_UnavailableConnectionFactory));
  if (other) other->EnableSchemaLocking();
}

// With "PushIdentityToDatabase" on, each activation pushes the caller to the database and
// its deactivation pops it.
TEST_F(ConfigurationTest, ActivationPushesTheCallerToTheDatabase) {
  // Asks a newly created factory for the identity, so what was pushed has to be visible beyond the
  // object it was pushed through. Any result other than S_OK reads as "(none)".
  auto current = [] {
    ComPtr<IWorkspaceFactory> factory(CreateAs<IWorkspaceFactory>(tabulon::CLSID_PvqWorkspaceFactory));
    BString name;
    const HRESULT hr = factory.As<IConnectionIdentity>()->get_Identity(name.Out());
    return hr == S_OK ? name.str() : std::wstring(L"(none)");
  };
  const struct {
    // A name with a domain is turned to lower case and put in quotes. A name without one, or with
    // nothing before the backslash, is passed on unchanged. An empty name pushes nothing even when
    // pushing is on.
    const wchar_t* user;
    const wchar_t* push;
    const wchar_t* pushed;
  } cases[] = {
      {L"DOMAIN\\User", L"TRUE", L"\"domain\\user\""},
      {L"User", L"true", L"User"},
      {L"\\Admin", L"true", L"\\Admin"},
      {L"User", L"false", L"(none)"},
      {L"", L"true", L"(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << ole::ToUtf8(c.user) << " " << ole::ToUtf8(c.push));
    host_.Shutdown();
    // Set before Create, which copies it into the configuration.
    userName_ = c.user;
    ASSERT_EQ(S_OK, Create({{L"FilePath", Variant(Path(Samples() / "countries.msd"))}}, 100,
                           {{L"PushIdentityToDatabase", Variant(c.push)}}));
    ASSERT_EQ(S_OK, host_.Activate());
    EXPECT_EQ(c.pushed, current());
    ASSERT_EQ(S_OK, host_.Deactivate());
    // After deactivation the identity has to be gone; otherwise the next request would reach the
    // database as the previous caller.
    EXPECT_EQ(L"(none)", current());
  }
}

}  // namespace
}  // namespace ovra
