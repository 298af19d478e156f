// A dynamic mapping host over a temporary input directory: services made from their own
// MSD ("filePath") or generated from a description, hot services, freshness, erasure, and
// names and files that must be refused.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/ServiceDefinitionInterfaces.h>
#include <Qzbase/Base64.h>
#include <Qzbase/ErrorCollectionHelper.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/ServerObjectHost.h>
#include <Qzbase/Variant.h>

#include <Tabulon/ConnectionFileWorkspace.h>

#include "frame/ClassTable.h"
#include "frame/TypedCreators.h"
#include "service/DynamicServiceCache.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"
#include "service/tests/OsmirexClassRegistration.h"
#include "service/tests/RelationshipIdsOf.h"
#include "TestSupport.h"

namespace ovra {
namespace {

namespace fs = std::filesystem;

// Stands in for the service definition generator: writes the sample MSD to the path it
// is given and keeps the description it was handed.
class CopyingGenerator final : public QzObject<IServiceDefinitionConverter2> {
 public:
  // The state is static because the host creates the generator through its class id, so a test has
  // no instance to ask. SetUp resets calls and fail but leaves lastJson, which therefore means
  // something only after calls has gone up in the same test.
  static int calls;
  static std::string lastJson;
  static bool fail;
  HRESULT ConvertToMapServiceDefinition(BSTR json, LONG, BSTR output, IPropertySet*) override {
    ++calls;
    lastJson = BString(json).ToUtf8();
    // A failing call is still counted and its JSON kept, but nothing is written to the output
    // path.
    if (fail) return E_FAIL;
    std::error_code ec;
    // The overload with an error code reports a missing folder or file as a result instead of
    // throwing out of a COM method.
    fs::copy_file(ovra::test::SamplesDir() / "countries.msd", fs::path(BString(output).str()),
                  fs::copy_options::overwrite_existing, ec);
    return ec ? E_FAIL : S_OK;
  }
};
int CopyingGenerator::calls = 0;
std::string CopyingGenerator::lastJson;
bool CopyingGenerator::fail = false;

// The result is borrowed: the local ComPtr gives its reference back on return, so the pointer is
// good only while the host keeps the object alive. The query for IMapServer comes first because
// the downcast must start from that base and not from whichever IUnknown the host returned.
Osmirex* Inner(IUnknown* object) {
  ComPtr<IMapServer> map;
  object->QueryInterface(IID_IMapServer, map.OutVoid());
  return static_cast<Osmirex*>(map.get());
}

// Sets access and modification time alike, in whole seconds. The assertion returns from this
// helper alone; the calling test goes on unless it checks for fatal failures.
void SetAge(const fs::path& path, time_t when) {
  struct utimbuf times {when, when};
  ASSERT_EQ(0, utime(path.c_str(), &times));
}

// Gives each test a fresh directory with an "input" folder for service configurations and the MSD
// and database beside it, outside the input directory. A test first writes its files and fills the
// members that Create reads, then calls Create, then works through Object() and Cache().
class DynamicHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A function-local static runs its initializer once per process, so the classes are registered
    // by the first test's SetUp and not again by later ones.
    static const bool registered = [] {
      test::RegisterOsmirexClass();
      QzRegisterClass(CLSID_SDGenerator, L"CopyingGenerator", &QzCreateObjectOf<CopyingGenerator>);
      return true;
    }();
    (void)registered;
    CopyingGenerator::calls = 0;
    CopyingGenerator::fail = false;
    // mkdtemp replaces the six X in place, so it needs a writable buffer; afterwards the string
    // holds the name of the directory that was made.
    std::string pattern = (fs::temp_directory_path() / "osmirex-dynamic-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
    input_ = dir_ / "input";
    fs::create_directories(input_ / "a");
    // The link target is made absolute because a relative one would be resolved from the link's
    // own directory, not from the working directory.
    fs::create_symlink(fs::absolute(ovra::test::SamplesDir() / "naturalearth.gpkg"), dir_ / "naturalearth.gpkg");
    // A copy, since tests rename this file and change its date.
    fs::copy_file(ovra::test::SamplesDir() / "countries.msd", dir_ / "own.msd");
    // This variable takes precedence over the preLoadMapServices property, so a value inherited
    // from the shell would change which services are hot.
    unsetenv("QVS_PRELOADMAPSERVICES");
  }
  void TearDown() override {
    // The host goes first, while its configuration, log sink and files are still in place. Some
    // tests have already shut it down, so this is then a second call.
    host_.Shutdown();
    QzInstallHostConfiguration(nullptr);
    QzSetLogSink(nullptr);
    unsetenv("QVS_PRELOADMAPSERVICES");
    unsetenv("OVRA_TEST_ROOT");
    fs::remove_all(dir_);
  }

  void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // "a/b" becomes a/b.MapServer.json below the input directory. The properties are pasted in as
  // JSON text, so the caller supplies the quotes and the commas between them.
  void WriteService(const std::string& relative, const std::string& properties) {
    Write(input_ / (relative + ".MapServer.json"), "{\"properties\": {" + properties + "}}");
  }
  // The path is not escaped, so it must not contain a quote or a backslash.
  std::string FilePath(const fs::path& path) { return "\"filePath\": \"" + path.string() + "\""; }
  // The text lands inside a JSON string, so quotes in it must already be escaped; Base64 needs no
  // such care.
  std::string Description(const std::string& text) { return "\"featureServiceDescription\": \"" + text + "\""; }

  // Builds a new configuration from the arguments and from services_, extensionTypes_ and
  // environment_, installs it for the process and returns the result of creating the host. Changes
  // to those members after the call have no effect until the next one.
  HRESULT Create(HostProperties extra = {}, bool withInput = true) {
    auto configuration = std::make_shared<HostConfiguration>();
    configuration->logLevel = 100;
    // Without an input directory the creation is expected to end in E_INVALIDARG.
    if (withInput) configuration->directories.push_back(HostDirectory{input_.wstring(), L"", ovraSDTypeInput});
    HostServiceConfiguration service;
    service.name = L"System/DynamicMappingHost";
    service.properties = {{L"FilePath", Variant((ovra::test::SamplesDir() / "countries.msd").wstring())},
                          {L"dynamicMapsOnly", Variant(L"true")}};
    // Extras are applied after the two defaults above.
    for (auto& p : extra) HostConfiguration::SetProperty(service.properties, p.first.c_str(), p.second);
    configuration->services.push_back(service);
    for (const auto& more : services_) configuration->services.push_back(more);
    configuration->extensionTypes = extensionTypes_;
    configuration->environmentProperties = environment_;
    // Installed before the creation, which reads the service's properties from it.
    QzInstallHostConfiguration(configuration);
    QzSetLogSink(sink_);
    return host_.Create(CLSID_Osmirex, L"System/DynamicMappingHost", L"MapServer");
  }
  Osmirex* Object() { return Inner(host_.Object()); }
  // Usable only after a Create that succeeded and before Shutdown, because it goes through the
  // live object.
  DynamicServiceCache* Cache() { return Object()->instances.dynamicServiceCache; }
  fs::path HostFolder() { return input_ / "System" / "DynamicMappingHost.MapServer"; }
  // The process id is part of the file name, so processes sharing an input directory generate
  // separate files. With id 4711, "a/plain" gives a/plain.4711.MapServer.msd below the host's
  // folder.
  fs::path Generated(const std::string& relative) {
    return HostFolder() / (relative + "." + std::to_string(getpid()) + ".MapServer.msd");
  }

  // Select, check the engine and release; the entry key, empty on failure.
  std::wstring Use(const wchar_t* name, HRESULT expected = S_OK) {
    BString key;
    EXPECT_EQ(expected, Object()->SelectService(BString(name), key.Out())) << BString(name).ToUtf8();
    if (expected == S_OK) {
      ServiceInstance* current = Object()->instances.current;
      // The engine must be checked while the service is selected, before the release below.
      EXPECT_TRUE(current && current->engine);
    }
    std::wstring out = key.str();
    // An empty key means nothing was checked out, and releasing with one would answer S_FALSE.
    if (!out.empty()) {
      EXPECT_EQ(S_OK, Object()->ReleaseSelectedService(key));
    }
    return out;
  }
  LONG Entries() {
    // Starting from -1 keeps a call that sets nothing from passing for an empty cache.
    LONG count = -1, capacity = -1;
    Object()->GetCacheStats(&count, &capacity);
    return count;
  }
  // Serves "a/b" from its own MSD, leaves a "marker" object on it, dates its last check and
  // its MSD `checked` and `changed` seconds from now, and selects it again into `key`.
  void ReselectMarked(BString& key, time_t checked, time_t changed) {
    WriteService("a/b", FilePath(dir_ / "own.msd"));
    ASSERT_EQ(S_OK, Create());
    ASSERT_EQ(S_OK, Object()->SelectService(BString(L"a/b.MapServer"), key.Out()));
    // The marker belongs to this one instance. If it is found after the second selection, the
    // instance was reused; if it is missing, the service was made anew.
    ComPtr<IPropertySet> marker = CreateAs<IPropertySet>(CLSID_PropertySet);
    Object()->PutServiceObject(BString(L"marker"), marker.get());
    const time_t now = std::time(nullptr);
    // The stamp has to be set while the service is selected, since currentHolder refers to the
    // selected entry.
    Cache()->currentHolder->timeStamp = now + checked;
    SetAge(dir_ / "own.msd", now + changed);
    Object()->ReleaseSelectedService(key);
    // The old key is cleared so that what the caller receives comes from the second selection.
    key = BString();
    ASSERT_EQ(S_OK, Object()->SelectService(BString(L"a/b.MapServer"), key.Out()));
  }

  fs::path dir_, input_;
  // Further services, extension types and environment properties of the host.
  std::vector<HostServiceConfiguration> services_;
  // Read by Create, so a test fills them beforehand.
  std::vector<HostExtensionType> extensionTypes_;
  HostProperties environment_;
  std::shared_ptr<QzCapturingLogSink> sink_ = std::make_shared<QzCapturingLogSink>();
  // Members are destroyed in reverse order, so the host goes before the sink it may log to.
  ServerObjectHost host_;
};

TEST(DynamicServiceName, AcceptsOnlyPlainFolderAndServiceParts) {
  struct Case {
    std::wstring name;
    bool accepted;
  };
  // The explicit length of 15 keeps the embedded null in the string; without it the text would end
  // at "a/b" and test something else. The long name has 250 letters plus the ten characters of the
  // suffix, 260 in all. At most one folder is accepted, so "a/b/c" fails although its parts are
  // plain.
  const Case cases[] = {
      {L"a/b.MapServer", true},
      {L"b.MapServer", true},
      {L"A_1/b-2.MapServer", true},
      {L"../b.MapServer", false},
      {L"a/../b.MapServer", false},
      {L"/etc/b.MapServer", false},
      {L"/b.MapServer", false},
      {L"a\\b.MapServer", false},
      {std::wstring(L"a/b\0c.MapServer", 15), false},
      {L"a//b.MapServer", false},
      {L".MapServer", false},
      {L"a/.MapServer", false},
      {L"a/b/c.MapServer", false},
      {L"a/b", false},
      {L"a/b.msd", false},
      {std::wstring(250, L'x') + L".MapServer", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    std::wstring folder, service;
    EXPECT_EQ(c.accepted, SplitDynamicServiceName(c.name, &folder, &service)) << BString(c.name.c_str()).ToUtf8();
  }
  std::wstring folder, service;
  // The folder comes back without its slash, while the service part keeps the ".MapServer" suffix.
  ASSERT_TRUE(SplitDynamicServiceName(L"a/b.MapServer", &folder, &service));
  EXPECT_EQ(L"a", folder);
  EXPECT_EQ(L"b.MapServer", service);
}

TEST(ServiceDefinitionJSON, AdminInfoCapabilitiesAndTableNames) {
  struct Case {
    const char* capabilities;
    const char* expected;
  };
  // "Map" is appended with a comma when missing, stands alone when the list is empty, and is not
  // added again when present; the order of the others stays.
  const Case capabilityCases[] = {{"Query", "Query,Map"}, {"", "Map"}, {"Map,Query", "Map,Query"}};
  for (const Case& c : capabilityCases) {
    rapidjson::Document doc;
    doc.Parse((std::string("{\"capabilities\": \"") + c.capabilities + "\"}").c_str());
    // The document is changed in place as well as returned as text, which is why the checks read
    // doc after the call.
    const std::string out = BuildServiceDefinitionJSON(L"b", doc);
    EXPECT_EQ(c.expected, std::string(doc["capabilities"].GetString())) << out;
    // The input has no adminServiceInfo, so the name comes from the first argument; the cases
    // below show that a name already there is kept.
    EXPECT_EQ("b", std::string(doc["adminServiceInfo"]["name"].GetString()));
    EXPECT_EQ("Started", std::string(doc["adminServiceInfo"]["status"].GetString()));
    EXPECT_EQ("MapServer", std::string(doc["type"].GetString()));
  }
  // The same struct serves here with the table name in its capabilities member. Each part is put
  // in brackets, and a part that already has them does not get a second pair.
  const Case tableCases[] = {{"db.owner.parcels", "[db].[owner].[parcels]"}, {"[db].owner", "[db].[owner]"}};
  for (const Case& c : tableCases) {
    rapidjson::Document doc;
    doc.Parse((std::string("{\"adminServiceInfo\": {\"name\": \"kept\"}, \"layers\": [{\"adminLayerInfo\": "
                           "{\"tableName\": \"") +
               c.capabilities + "\"}}]}")
                  .c_str());
    BuildServiceDefinitionJSON(L"b", doc);
    EXPECT_EQ(c.expected, std::string(doc["layers"][0]["adminLayerInfo"]["tableName"].GetString()));
    EXPECT_EQ("kept", std::string(doc["adminServiceInfo"]["name"].GetString()));
  }
}

TEST_F(DynamicHostTest, SetupFromTheServiceProperties) {
  struct Case {
    HostProperties properties;
    bool withInput;
    HRESULT construct;
    std::wstring hostFolder;  // below the input directory
    LONG capacity;
    int32_t interval;
  };
  // The defaults are a capacity of 10 and an interval of 300. A capacity of -3 is raised to 1,
  // while an interval of -5 falls back to 300 and an interval of 0 is accepted as it is. Numbers
  // may come as text or as integers, and the dot in a CfgName becomes a folder separator. For the
  // two refused rows the last three columns are not checked.
  const Case cases[] = {
      {{}, true, S_OK, L"System/DynamicMappingHost.MapServer", 10, 300},
      {{{L"CfgName", Variant(L"System.DynamicMappingHost")}}, true, S_OK, L"System/DynamicMappingHost.MapServer", 10,
       300},
      {{{L"CfgName", Variant(L"")}}, true, E_INVALIDARG, L"", 0, 300},
      {{}, false, E_INVALIDARG, L"", 0, 300},
      {{{L"DmapsServiceCacheSize", Variant(L"-3")}, {L"ConnectionCheckInterval", Variant(L"-5")}}, true, S_OK,
       L"System/DynamicMappingHost.MapServer", 1, 300},
      {{{L"DmapsServiceCacheSize", Variant(LONG(4))}, {L"ConnectionCheckInterval", Variant(L"0")}}, true, S_OK,
       L"System/DynamicMappingHost.MapServer", 4, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.construct, Create(c.properties, c.withInput));
    if (c.construct == S_OK) {
      ASSERT_TRUE(Cache());
      EXPECT_EQ((input_ / c.hostFolder).wstring(), Cache()->hostServiceFolder.str());
      LONG count = -1, capacity = -1;
      Object()->GetCacheStats(&count, &capacity);
      EXPECT_EQ(c.capacity, capacity);
      EXPECT_EQ(c.interval, Object()->connectionCheckInterval);
    }
    // Ends this row's host so that the same member can create the next one.
    host_.Shutdown();
  }
}

TEST_F(DynamicHostTest, OwnMsdServiceIsCheckedOutPerThreadAndKeptAfterStop) {
  WriteService("a/b", FilePath(dir_ / "own.msd"));
  ASSERT_EQ(S_OK, Create({{L"DmapsServiceCacheSize", Variant(L"0")}}));
  VARIANT_BOOL isHost = VARIANT_FALSE;
  Object()->get_IsDynamicServiceHost(&isHost);
  EXPECT_EQ(VARIANT_TRUE, isHost);
  LONG count = 0, capacity = 0;
  Object()->GetCacheStats(&count, &capacity);
  EXPECT_EQ(1, capacity);  // a size below 1 counts as 1
  // The key of a cached service is its name, a "#" and the id of the calling thread.
  EXPECT_EQ(L"a/b.MapServer#" + std::to_wstring(gettid()), Use(L"a/b.MapServer"));
  EXPECT_EQ(1, Entries());
  // An empty key leaves the current name.
  BString key;
  ASSERT_EQ(S_OK, Object()->SelectService(BString(L"a/b.MapServer"), key.Out()));
  // The real key must still work after this call, which shows that the empty one gave nothing
  // back.
  EXPECT_EQ(S_FALSE, Object()->ReleaseSelectedService(BString(L"")));
  BString current;
  Object()->get_CurrentServiceName(current.Out());
  EXPECT_EQ(L"a/b.MapServer", current.str());
  EXPECT_EQ(S_OK, Object()->ReleaseSelectedService(key));
  host_.Shutdown();
  // An MSD named by filePath belongs to the user and outlives the cache, unlike a generated one.
  EXPECT_TRUE(fs::exists(dir_ / "own.msd"));
}

// A dynamic service numbers its relationships by its own configuration's flags, each false
// unless it says "true": the cities layer of the sample is joined twice by one class.
TEST_F(DynamicHostTest, RelationshipIdsFollowTheServicesOwnProperties) {
  WriteService("a/plain", FilePath(dir_ / "own.msd"));
  // The upper-case "TRUE" counts as true as well, for the ids differ from those of "a/plain".
  WriteService("a/gdb", FilePath(dir_ / "own.msd") + ", \"useGdbRelationshipIds\": \"TRUE\"");
  WriteService("a/unique", FilePath(dir_ / "own.msd") + ", \"useGdbRelationshipIds\": \"true\"" +
                               ", \"ensureUniqueRelationshipIds\": \"true\"");
  ASSERT_EQ(S_OK, Create());
  // Without flags the two joins are numbered 0 and 1. With the class's own ids both stand for 1,
  // so a single id is listed. When uniqueness is asked for too, the second join moves on to 2 and
  // both are listed.
  const struct {
    const wchar_t* service;
    std::vector<LONG> ids;
  } cases[] = {{L"a/plain.MapServer", {0, 1}}, {L"a/gdb.MapServer", {1}}, {L"a/unique.MapServer", {1, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(BString(c.service).ToUtf8());
    BString key;
    ASSERT_EQ(S_OK, Object()->SelectService(BString(c.service), key.Out()));
    EXPECT_EQ(c.ids, test::RelationshipIdsOf(host_.Object(), L"World", L"Cities"));
    Object()->ReleaseSelectedService(key);
  }
}

TEST_F(DynamicHostTest, VariablePathsJoinWithOrWithoutTrailingSlash) {
  WriteService("a/b", "\"filePath\": \"${OVRA_TEST_ROOT}/own.msd\"");
  ASSERT_EQ(S_OK, Create());
  const std::string roots[] = {dir_.string() + "/", dir_.string()};
  for (const std::string& root : roots) {
    // Set after the host was created: the variable is expanded when the service is made, not when
    // the host starts.
    setenv("OVRA_TEST_ROOT", root.c_str(), 1);
    EXPECT_FALSE(Use(L"a/b.MapServer").empty()) << root;
    // Drops the cached service; otherwise the second root would be answered from the cache without
    // being expanded.
    Object()->RefreshService(BString(L"a/b.MapServer"));
  }
  unsetenv("OVRA_TEST_ROOT");
  // An unset variable and an overlong value both make the selection fail, and neither leaves an
  // entry behind.
  EXPECT_TRUE(Use(L"a/b.MapServer", E_ABORT).empty());
  setenv("OVRA_TEST_ROOT", std::string(300, 'x').c_str(), 1);
  EXPECT_TRUE(Use(L"a/b.MapServer", E_ABORT).empty());
  EXPECT_EQ(0, Entries());
}

TEST_F(DynamicHostTest, DescriptionAsJsonOrBase64IsGeneratedOnceAndDeletedWithItsEntry) {
  // The backslashes left after the C++ escapes go into the file, where they protect the quotes
  // inside the JSON string. Once parsed, the value equals raw below.
  const std::string json = "{\\\"capabilities\\\": \\\"Query\\\", \\\"layers\\\": []}";
  const std::string raw = "{\"capabilities\": \"Query\", \"layers\": []}";
  WriteService("a/plain", Description(json));
  WriteService("a/coded", Description(QzBase64Encode(raw)));
  ASSERT_EQ(S_OK, Create({{L"DmapsServiceCacheSize", Variant(LONG(1))}}));
  EXPECT_FALSE(Use(L"a/plain.MapServer").empty());
  EXPECT_EQ(1, CopyingGenerator::calls);
  // The generator gets the completed definition, not the configured text: "Map" has been added and
  // the name taken from the service part of "a/plain.MapServer".
  EXPECT_NE(std::string::npos, CopyingGenerator::lastJson.find("\"capabilities\":\"Query,Map\""));
  EXPECT_NE(std::string::npos, CopyingGenerator::lastJson.find("\"name\":\"plain\""));
  EXPECT_TRUE(fs::exists(Generated("a/plain")));
  // Again from the cache: no second generation.
  EXPECT_FALSE(Use(L"a/plain.MapServer").empty());
  EXPECT_EQ(1, CopyingGenerator::calls);
  // Capacity 1: the other service evicts the first and its generated MSD goes with it.
  EXPECT_FALSE(Use(L"a/coded.MapServer").empty());
  EXPECT_EQ(2, CopyingGenerator::calls);
  EXPECT_NE(std::string::npos, CopyingGenerator::lastJson.find("\"name\":\"coded\""));
  EXPECT_FALSE(fs::exists(Generated("a/plain")));
  EXPECT_TRUE(fs::exists(Generated("a/coded")));
  EXPECT_EQ(1, Entries());
  host_.Shutdown();
  // Shutdown empties the cache, and the last generated MSD goes with its entry.
  EXPECT_FALSE(fs::exists(Generated("a/coded")));
}

TEST_F(DynamicHostTest, ExistingGeneratedMsdIsReusedAndAFailedGenerationLeavesNone) {
  WriteService("a/plain", Description("{}"));
  ASSERT_EQ(S_OK, Create());
  ErrorCollectionHelper errors(L"");
  // Calling the creation directly goes round the cache, so both results belong to this test and it
  // must delete them.
  auto* first = Cache()->CreateServiceInternal(L"a/plain.MapServer", &errors);
  ASSERT_TRUE(first);
  auto* second = Cache()->CreateServiceInternal(L"a/plain.MapServer", &errors);
  ASSERT_TRUE(second);
  // The second creation finds the file written by the first and does not call the generator again.
  EXPECT_EQ(1, CopyingGenerator::calls);
  delete second;
  delete first;
  EXPECT_FALSE(fs::exists(Generated("a/plain")));
  CopyingGenerator::fail = true;
  // The file is gone by now, so this lookup has to generate. Had it been left in place, it would
  // have been reused and the failing generator not asked at all.
  EXPECT_TRUE(Use(L"a/plain.MapServer", E_ABORT).empty());
  EXPECT_FALSE(fs::exists(Generated("a/plain")));
  EXPECT_EQ(0, Entries());
}

// Freshness is checked at most once per 15 seconds.
TEST_F(DynamicHostTest, CheckWithinFifteenSecondsIsSkipped) {
  BString key;
  // The last check lies 5 seconds back and the MSD is dated 100 seconds ahead, so a check would
  // find a change. As 5 is less than 15 there is none, and the marker is still there.
  ASSERT_NO_FATAL_FAILURE(ReselectMarked(key, -5, 100));
  ComPtr<IUnknown> found;
  EXPECT_EQ(S_OK, Object()->GetServiceObject(BString(L"marker"), found.GetAddressOf()));
  // Another name than the cache's current service gives nothing.
  Object()->currentDynamicServiceName = String(L"a/other.MapServer");
  Object()->instances.currentDynamicServiceName = String(L"a/other.MapServer");
  found = nullptr;
  EXPECT_EQ(E_FAIL, Object()->GetServiceObject(BString(L"marker"), found.GetAddressOf()));
  // The release goes by the key, so the altered name does not stand in its way.
  Object()->ReleaseSelectedService(key);
}

// The stamp is tested as it was before the check renews it: a change to the service's
// own MSD since the last check is seen.
TEST_F(DynamicHostTest, StaleOwnMsdIsRemadeAfterFifteenSeconds) {
  BString key;
  // Sixty seconds since the last check is more than 15, so the file is looked at, and its date of
  // 30 seconds ago is later than the stamp. Compared with a stamp already renewed to now, it would
  // look old and the change would be missed.
  ASSERT_NO_FATAL_FAILURE(ReselectMarked(key, -60, -30));  // changed after the last check, before now
  ComPtr<IUnknown> found;
  EXPECT_EQ(E_FAIL, Object()->GetServiceObject(BString(L"marker"), found.GetAddressOf()));
  Object()->ReleaseSelectedService(key);
  // The remade service takes the place of the stale one instead of being added to it.
  EXPECT_EQ(1, Entries());
}

TEST_F(DynamicHostTest, HeldEntryErasedOnRefreshLivesUntilItsRelease) {
  WriteService("a/b", FilePath(dir_ / "own.msd"));
  ASSERT_EQ(S_OK, Create());
  BString key;
  ASSERT_EQ(S_OK, Object()->SelectService(BString(L"a/b.MapServer"), key.Out()));
  // A borrowed pointer, valid until the release below and not to be read after it.
  ServiceInstance* held = Object()->instances.current;
  EXPECT_EQ(S_OK, Object()->RefreshCurrentService());
  ASSERT_TRUE(held->engine);  // still usable by this request
  EXPECT_EQ(0, Entries());    // counted out already
  Object()->ReleaseSelectedService(key);
  // The list still held the erased entry while this request used it; the release removes it.
  // Entries() above is the separate count, which had already dropped to 0.
  EXPECT_EQ(0u, Cache()->Entries().Size());
  EXPECT_TRUE(fs::exists(dir_ / "own.msd"));
}

TEST_F(DynamicHostTest, RefreshOfTheSelectedHotServiceMovesTheRequestToTheNewCopy) {
  WriteService("a/b", FilePath(dir_ / "own.msd"));
  ASSERT_EQ(S_OK, Create({{L"preLoadMapServices", Variant(L"a/b")}}));
  BString key;
  ASSERT_EQ(S_OK, Object()->SelectService(BString(L"a/b.MapServer"), key.Out()));
  // A hot service answers this fixed key, without a name or thread id, because it is not checked
  // out of the cache.
  EXPECT_EQ(L"hotservice", key.str());
  EXPECT_EQ(S_OK, Object()->RefreshCurrentService());
  ASSERT_TRUE(Cache()->currentHolder);
  // The refresh replaces the hot copy, so the request's current instance has to follow the holder;
  // otherwise it would point at the replaced one.
  EXPECT_EQ(Cache()->currentHolder->instance, Object()->instances.current);
  EXPECT_TRUE(Object()->instances.current->engine);
  // The key from before the refresh still releases the new copy.
  EXPECT_EQ(S_OK, Object()->ReleaseSelectedService(key));
}

TEST_F(DynamicHostTest, PreloadListMakesHotServicesOnceEach) {
  WriteService("a/b", FilePath(dir_ / "own.msd"));
  WriteService("c", FilePath(dir_ / "own.msd"));
  // Blanks around an item are dropped, the suffix is added where missing, the first two items name
  // one service, and the empty item is passed over. A service that cannot be made does not fail
  // the host.
  ASSERT_EQ(S_OK, Create({{L"preLoadMapServices", Variant(L"a/b, a/b.MapServer,,missing,c")}}));
  EXPECT_TRUE(Cache()->HasHotService(L"a/b.MapServer"));
  EXPECT_TRUE(Cache()->HasHotService(L"c.MapServer"));
  EXPECT_FALSE(Cache()->HasHotService(L"missing.MapServer"));
  EXPECT_EQ(L"hotservice", Use(L"a/b.MapServer"));
  // Hot services are kept apart from the cache and do not count as its entries.
  EXPECT_EQ(0, Entries());
  BString names;
  Object()->get_PreloadServiceNames(names.Out());
  // The list comes back as configured, with its duplicates, blanks and unusable names.
  EXPECT_EQ(L"a/b, a/b.MapServer,,missing,c", names.str());
  // The environment comes first.
  setenv("QVS_PRELOADMAPSERVICES", "c", 1);
  names = BString();
  Object()->get_PreloadServiceNames(names.Out());
  EXPECT_EQ(L"c", names.str());
  // A value of 300 characters is not taken, and the property is used again.
  setenv("QVS_PRELOADMAPSERVICES", std::string(300, 'c').c_str(), 1);
  names = BString();
  Object()->get_PreloadServiceNames(names.Out());
  EXPECT_EQ(L"a/b, a/b.MapServer,,missing,c", names.str());
}

TEST_F(DynamicHostTest, HotServiceThatCannotBeRemadeFallsBackToTheCache) {
  WriteService("a/b", FilePath(dir_ / "own.msd"));
  ASSERT_EQ(S_OK, Create({{L"preLoadMapServices", Variant(L"a/b")}}));
  fs::rename(dir_ / "own.msd", dir_ / "moved.msd");
  // The refresh answers S_OK although no new copy could be made, and the name stays on the list of
  // hot services.
  EXPECT_EQ(S_OK, Object()->RefreshService(BString(L"a/b.MapServer")));
  EXPECT_TRUE(Cache()->HasHotService(L"a/b.MapServer"));
  // With no hot copy to hand out, the lookup tries the cache, which fails too because the MSD is
  // still away.
  EXPECT_TRUE(Use(L"a/b.MapServer", E_ABORT).empty());
  fs::rename(dir_ / "moved.msd", dir_ / "own.msd");
  // The key with the thread id shows that the service now comes from the cache and not from a hot
  // copy.
  EXPECT_EQ(L"a/b.MapServer#" + std::to_wstring(gettid()), Use(L"a/b.MapServer"));
}

TEST_F(DynamicHostTest, BadConfigurationFilesFailTheLookupAndLeaveNothing) {
  struct Case {
    const char* service;
    std::string text;
  };
  // The "latin1" file names an existing MSD, so it is refused for its bytes, which are not valid
  // UTF-8. "deep" nests 600 arrays inside the description, and "huge" has a path of 17 MiB, or
  // 17,825,792 characters.
  const Case cases[] = {
      {"malformed", "{\"properties\": {"},
      {"latin1", std::string("{\"properties\": {\"filePath\": \"") + (dir_ / "own.msd").string() +
                     "\", \"note\": \"\xe9t\xe9\"}}"},
      {"nomsd", "{\"properties\": {\"filePath\": \"" + (dir_ / "none.msd").string() + "\"}}"},
      {"emptypath", "{\"properties\": {\"filePath\": \"\"}}"},
      {"noproperties", "{}"},
      {"notdescription", "{\"properties\": {\"featureServiceDescription\": \"not json, not base64\"}}"},
      {"objectdescription", "{\"properties\": {\"featureServiceDescription\": {}}}"},
      {"deep", "{\"properties\": {\"featureServiceDescription\": \"" + std::string(600, '[') + std::string(600, ']') + "\"}}"},
      {"huge", "{\"properties\": {\"filePath\": \"" + std::string(17u << 20, 'x') + "\"}}"},
  };
  for (const Case& c : cases) Write(input_ / "a" / (std::string(c.service) + ".MapServer.json"), c.text);
  ASSERT_EQ(S_OK, Create());
  for (const Case& c : cases) {
    const std::wstring name = L"a/" + String::FromUtf8(c.service).str() + L".MapServer";
    BString key;
    EXPECT_TRUE(FAILED(Object()->SelectService(BString(name.c_str()), key.Out()))) << c.service;
    EXPECT_TRUE(key.str().empty());
  }
  // A bad description is refused before it reaches the generator.
  EXPECT_EQ(0, CopyingGenerator::calls);
  EXPECT_EQ(0, Entries());
  // The folder for generated files is not made for a service that was refused.
  EXPECT_FALSE(fs::exists(HostFolder() / "a"));
}

TEST(ServiceDefinitionJSON, GeometryFieldsTakeTheSridOfTheLayerExtent) {
  struct Case {
    const char* layer;
    const char* srid;  // the geometry field's srid afterwards; null: no geometry field
  };
  // An empty, zero or missing srid is filled with the extent's wkid as text, while "3857" is kept.
  // A table, a layer without a type, one without an extent and one with the wkid 123456789 stay as
  // they were, and a layer without adminLayerInfo is not given one.
  const Case cases[] = {
      {R"({"type": "Feature Layer", "extent": {"spatialReference": {"wkid": 4326}},
           "adminLayerInfo": {"geometryField": {"srid": ""}}})", "4326"},
      {R"({"type": "Feature Layer", "extent": {"spatialReference": {"wkid": 4326}},
           "adminLayerInfo": {"geometryField": {"srid": "0"}}})", "4326"},
      {R"({"type": "Feature Layer", "extent": {"spatialReference": {"wkid": 4326}},
           "adminLayerInfo": {"geometryField": {}}})", "4326"},
      {R"({"type": "Feature Layer", "extent": {"spatialReference": {"wkid": 4326}},
           "adminLayerInfo": {"geometryField": {"srid": "3857"}}})", "3857"},
      {R"({"type": "Table", "extent": {"spatialReference": {"wkid": 4326}},
           "adminLayerInfo": {"geometryField": {"srid": ""}}})", ""},
      {R"({"extent": {"spatialReference": {"wkid": 4326}}, "adminLayerInfo": {"geometryField": {"srid": ""}}})", ""},
      {R"({"type": "Feature Layer", "extent": {"spatialReference": {"wkid": 123456789}},
           "adminLayerInfo": {"geometryField": {"srid": ""}}})", ""},
      {R"({"type": "Feature Layer", "adminLayerInfo": {"geometryField": {"srid": ""}}})", ""},
      {R"({"type": "Feature Layer", "extent": {"spatialReference": {"wkid": 4326}}})", nullptr},
  };
  for (const Case& c : cases) {
    rapidjson::Document doc;
    doc.Parse((std::string("{\"layers\": [") + c.layer + "]}").c_str());
    // A typing mistake in a case should stop here and not look like a result of the function.
    ASSERT_FALSE(doc.HasParseError()) << c.layer;
    BuildServiceDefinitionJSON(L"b", doc);
    const rapidjson::Value& layer = doc["layers"][0];
    if (!c.srid) {
      EXPECT_FALSE(layer.HasMember("adminLayerInfo")) << c.layer;
      // Reading a member that is not there is an error in rapidjson, so the lookup below must be
      // skipped.
      continue;
    }
    const rapidjson::Value& field = layer["adminLayerInfo"]["geometryField"];
    // A missing srid is read as an empty one, so the two cannot be told apart in these results.
    EXPECT_EQ(c.srid, std::string(field.HasMember("srid") ? field["srid"].GetString() : "")) << c.layer;
  }
}

TEST_F(DynamicHostTest, ExtensionsOfTheCurrentServiceByTheirKnownTypes) {
  Write(input_ / "a" / "b.MapServer.json",
        "{\"properties\": {" + FilePath(dir_ / "own.msd") +
            "}, \"extensions\": ["
            "{\"typeName\": \"WMSServer\", \"enabled\": \"true\", \"properties\": {\"title\": \"B\"}},"
            "{\"typeName\": \"KmlServer\", \"enabled\": \"false\", \"properties\": {}},"
            "{\"typeName\": \"Unlisted\", \"properties\": {}}]}");
  WriteService("a/c", FilePath(dir_ / "own.msd"));
  // The second name is matched with the typeName in the file, and the third is the key under which
  // the extension's properties are returned. "Unlisted" has no row here and is left out of the
  // answer.
  extensionTypes_ = {{L"MapServer", L"WMSServer", L"WMS"}, {L"MapServer", L"KmlServer", L"KML"}};
  ASSERT_EQ(S_OK, Create());
  ComPtr<IPropertySet> none;
  // No service is selected yet, so there is nothing to answer for.
  EXPECT_EQ(E_FAIL, Object()->GetServiceExtensions(none.GetAddressOf()));

  BString key;
  ASSERT_EQ(S_OK, Object()->SelectService(BString(L"a/b.MapServer"), key.Out()));
  ComPtr<IPropertySet> extensions;
  ASSERT_EQ(S_OK, Object()->GetServiceExtensions(extensions.GetAddressOf()));
  LONG count = 0;
  extensions->get_Count(&count);
  EXPECT_EQ(2, count);  // the enabled known type and "ExtensionNames"
  Variant names, wms;
  ASSERT_EQ(S_OK, extensions->GetProperty(BString(L"ExtensionNames"), &names));
  // Checked before punkVal is read, because the members of a VARIANT share storage and another
  // type would be taken for a pointer.
  ASSERT_EQ(VT_UNKNOWN, names.vt);
  ComPtr<IPropertySet> nameSet = ComPtr<IUnknown>(names.punkVal).As<IPropertySet>();
  Variant type;
  ASSERT_TRUE(nameSet && nameSet->GetProperty(BString(L"WMSServer"), &type) == S_OK);
  EXPECT_EQ(L"WMS", std::wstring(type.bstrVal));
  Variant kml;
  // KmlServer has a known type but is disabled, so its name is missing here.
  EXPECT_NE(S_OK, nameSet->GetProperty(BString(L"KmlServer"), &kml));
  ASSERT_EQ(S_OK, extensions->GetProperty(BString(L"WMS"), &wms));
  ComPtr<IPropertySet> wmsProperties = ComPtr<IUnknown>(wms.punkVal).As<IPropertySet>();
  Variant title;
  ASSERT_TRUE(wmsProperties && wmsProperties->GetProperty(BString(L"title"), &title) == S_OK);
  EXPECT_EQ(L"B", std::wstring(title.bstrVal));

  ComPtr<IUnknown> properties;
  // Unlike the set above, this lookup also finds a disabled extension; a name that the
  // configuration lacks fails.
  EXPECT_EQ(S_OK, Object()->GetExtensionProperties(BString(L"KmlServer"), properties.GetAddressOf()));
  EXPECT_EQ(E_FAIL, Object()->GetExtensionProperties(BString(L"Missing"), properties.GetAddressOf()));
  EXPECT_EQ(S_OK, Object()->ReleaseSelectedService(key));
  // The same name would have been found before the release; the answer depends on the selected
  // service.
  EXPECT_EQ(E_FAIL, Object()->GetExtensionProperties(BString(L"WMSServer"), properties.GetAddressOf()));

  // A service without extensions answers an empty name set.
  key = BString();
  ASSERT_EQ(S_OK, Object()->SelectService(BString(L"a/c.MapServer"), key.Out()));
  ASSERT_EQ(S_OK, Object()->GetServiceExtensions(extensions.GetAddressOf()));
  extensions->get_Count(&count);
  // What remains is "ExtensionNames" itself.
  EXPECT_EQ(1, count);
  Object()->ReleaseSelectedService(key);
}

TEST_F(DynamicHostTest, ConfigurationFromTheFileElseFromTheAdmin) {
  HostServiceConfiguration known;
  known.name = L"a/fromadmin";
  known.properties = {{L"filePath", Variant((dir_ / "own.msd").wstring())}};
  // Has to happen before Create, which copies the list into the configuration.
  services_.push_back(known);
  ASSERT_EQ(S_OK, Create());
  // No file in the input directory: the admin's configuration of "a/fromadmin".
  EXPECT_FALSE(Use(L"a/fromadmin.MapServer").empty());
  EXPECT_TRUE(Use(L"a/unknown.MapServer", E_ABORT).empty());
  // The failure is logged with the full service name, so the message tells which lookup went
  // wrong.
  EXPECT_TRUE(sink_->Mentions(L"Could not fetch service configuration for the service a/unknown.MapServer"));
  // A file of that name wins over the admin.
  WriteService("a/fromadmin", FilePath(dir_ / "none.msd"));
  // Without this the service cached from the admin's configuration would still be served.
  Object()->RefreshService(BString(L"a/fromadmin.MapServer"));
  // The file names an MSD that does not exist, so the failure itself shows that the file was used
  // and the admin's working path was not tried instead.
  EXPECT_TRUE(Use(L"a/fromadmin.MapServer", E_ABORT).empty());
}

TEST_F(DynamicHostTest, ServiceIdOfTheEnvironmentNamesTheConfigurationFolder) {
  struct Case {
    Variant serviceId;
    const wchar_t* name;
    const char* expected;  // below the input directory; null: refused
  };
  // An id takes the place of the folder, or adds one where the name has none: 42 turns both "a/b"
  // and "b" into 42/b. An empty id still removes the folder, which differs from having no id at
  // all. An id with dots and a slash or with a blank is refused by an empty path.
  const Case cases[] = {
      {Variant(), L"a/b.MapServer", "a/b.MapServer.json"},
      {Variant(), L"b.MapServer", "b.MapServer.json"},
      {Variant(LONG(42)), L"a/b.MapServer", "42/b.MapServer.json"},
      {Variant(L"42"), L"b.MapServer", "42/b.MapServer.json"},
      {Variant(L"../x"), L"a/b.MapServer", nullptr},
      {Variant(L""), L"a/b.MapServer", "b.MapServer.json"},
      {Variant(L"4 2"), L"a/b.MapServer", nullptr},
  };
  for (const Case& c : cases) {
    environment_.clear();
    // An empty variant leaves the property out, whereas an empty string sets it; the two rows
    // expect different paths.
    if (c.serviceId.vt != VT_EMPTY) environment_.push_back({L"ServiceID", c.serviceId});
    ASSERT_EQ(S_OK, Create());
    const String path = Cache()->ConfigurationPath(c.name);
    if (c.expected) EXPECT_EQ((input_ / c.expected).wstring(), path.str());
    else EXPECT_TRUE(path.IsEmpty()) << BString(path.c_str()).ToUtf8();
    host_.Shutdown();
  }
  environment_ = {{L"ServiceID", Variant(LONG(42))}};
  // There is no file under "a", so the selection below can succeed only through the id's folder.
  WriteService("42/b", FilePath(dir_ / "own.msd"));
  ASSERT_EQ(S_OK, Create());
  EXPECT_FALSE(Use(L"a/b.MapServer").empty());
}

// Each service writes into a folder of its own inside the host's output folder, reached
// under the host's virtual folder; a folder outside the host's refuses the service.
TEST_F(DynamicHostTest, EachServiceWritesIntoAnOutputFolderOfItsOwn) {
  const fs::path out = dir_ / "out";
  fs::create_directories(out / "own");
  // The blanks around the folder are deliberate: they must be trimmed before the path is used. The
  // service's own virtual folder must have no effect.
  WriteService("a/b", FilePath(dir_ / "own.msd") + ", \"OutputDir\": \" " + (out / "own").string() +
                          " \", \"VirtualOutputDir\": \"http://elsewhere/out\"");
  WriteService("c", FilePath(dir_ / "own.msd") + ", \"OutputDir\": \"\"");
  WriteService("d", FilePath(dir_ / "own.msd") + ", \"OutputDir\": \"/\"");
  ASSERT_EQ(S_OK, Create({{L"OutputDir", Variant(out.wstring())}, {L"VirtualOutputDir", Variant(L"http://host/out")}}));
  BString key;
  ASSERT_EQ(S_OK, Object()->SelectService(BString(L"a/b.MapServer"), key.Out()));
  ServiceInstance* instance = Object()->instances.current;
  ASSERT_TRUE(instance);
  // The service's folder is its name with the dot of the suffix turned into an underscore, below
  // its own OutputDir and ending in a slash.
  EXPECT_EQ((out / "own" / "a" / "b_MapServer").wstring() + L"/", instance->physicalOutputDirectory.str());
  EXPECT_TRUE(fs::is_directory(out / "own" / "a" / "b_MapServer"));
  // The part of the physical path below the host's output folder, own/a/b_MapServer, is appended
  // to the host's virtual folder, so both lead to the same place.
  EXPECT_EQ(L"http://host/out/own/a/b_MapServer/", instance->virtualOutputDirectory.str());
  Object()->ReleaseSelectedService(key);
  // Without a folder of its own, one in the host's.
  ASSERT_EQ(S_OK, Object()->SelectService(BString(L"c.MapServer"), key.Out()));
  ASSERT_TRUE(Object()->instances.current);
  EXPECT_EQ((out / "c_MapServer").wstring() + L"/", Object()->instances.current->physicalOutputDirectory.str());
  Object()->ReleaseSelectedService(key);
  // The root directory is not inside the host's output folder, so the service is refused, and the
  // last check makes sure that no folder was made there.
  EXPECT_NE(S_OK, Object()->SelectService(BString(L"d.MapServer"), key.Out()));
  Object()->ReleaseSelectedService(key);
  EXPECT_FALSE(fs::exists(fs::path("/d_MapServer")));
}

TEST_F(DynamicHostTest, PoolSettingsReachTheConnectionFileFactory) {
  WriteService("a/b", FilePath(dir_ / "own.msd"));
  // The database is given by its bare file name, and SetUp has put a link of that name in the same
  // directory.
  Write(dir_ / "data.pvq", "{\"database\": \"naturalearth.gpkg\"}");
  ASSERT_EQ(S_OK, Create({{L"EnablePVQConnectionPooling", Variant(L"true")},
                          {L"PVQConnectionPoolSize", Variant(LONG(3))},
                          {L"PVQConnectionPoolTimeoutSec", Variant(LONG(120))}}));
  // The cache size of 10 is the default, since the properties above do not set it.
  EXPECT_TRUE(sink_->Mentions(L"PVQ Connection pooling initialized. Service cache size: 10, PVQ connection pool "
                              L"size: 3, PVQ connection timeout(sec): 120"));
  ComPtr<IWorkspaceFactory> factory = CreateAs<IWorkspaceFactory>(tabulon::CLSID_PvqWorkspaceFactory);
  ComPtr<IConnectionStatistics> statistics = factory.As<IConnectionStatistics>();
  ASSERT_TRUE(statistics);
  LONG before = 0, open = 0, after = 0;
  statistics->GetConnectionCounts(&before, &open);
  // Each workspace is released at the end of its turn, so the second open can take over the first
  // one's connection. Without a pool the count of connections made would rise by two.
  for (int i = 0; i < 2; ++i) {
    ComPtr<IWorkspace> workspace;
    ASSERT_EQ(S_OK, factory->OpenFromFile(BString((dir_ / "data.pvq").wstring()), workspace.GetAddressOf()));
  }
  statistics->GetConnectionCounts(&after, &open);
  EXPECT_EQ(before + 1, after);  // the pool kept the first connection
  // Creation brackets the factories and lets go of them at its end.
  EXPECT_FALSE(Use(L"a/b.MapServer").empty());
  EXPECT_EQ(S_FALSE, factory.As<IRequestFinisher>()->put_Switch(VARIANT_FALSE));
  // Replaces the size of 3 and the timeout of 120, so that they do not carry over to later tests
  // in this process.
  factory.As<IConnectionPooling>()->SetPool(300, 0);
}

TEST_F(DynamicHostTest, HostileNamesLeaveACanaryOutsideUntouched) {
  // A configuration and an MSD one level above the input directory.
  Write(dir_ / "canary.MapServer.json", "{\"properties\": {" + FilePath(dir_ / "own.msd") + "}}");
  Write(dir_ / "canary.MapServer.msd", "canary");
  // The host's folder lies two levels below the input directory, so "../../canary" counted from
  // there leads to this file.
  Write(input_ / "canary.MapServer.msd", "canary");
  ASSERT_EQ(S_OK, Create());
  // The explicit length of 18 covers the six letters before the null, the null itself, the "x" and
  // the suffix.
  const std::wstring names[] = {L"../canary.MapServer",
                                L"../../canary.MapServer",
                                L"..\\canary.MapServer",
                                (dir_ / "canary.MapServer").wstring(),
                                L"System/../../canary.MapServer",
                                std::wstring(L"canary\0x.MapServer", 18)};
  for (const std::wstring& name : names) {
    BString key;
    // The length is passed on so that the name with the null arrives whole and is not cut to
    // "canary".
    BString bname(name.c_str(), name.size());
    EXPECT_TRUE(FAILED(Object()->SelectService(bname, key.Out())));
    // Refreshing a refused name is no error; what matters is that no file is deleted on the way,
    // as the checks below show.
    EXPECT_EQ(S_OK, Object()->RefreshService(bname));
  }
  EXPECT_EQ(0, Entries());
  std::ifstream in(dir_ / "canary.MapServer.msd");
  std::string text;
  in >> text;
  // The content is compared because a file overwritten with a generated MSD would still exist.
  EXPECT_EQ("canary", text);
  EXPECT_TRUE(fs::exists(input_ / "canary.MapServer.msd"));
}

}  // namespace
}  // namespace ovra
