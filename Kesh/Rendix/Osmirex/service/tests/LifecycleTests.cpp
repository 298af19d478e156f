// A host starts, stops and removes a map service: the output directory, and on removal
// the clean-up of the data-warehouse datasets the service generated, from its input
// directory or from an input folder uploaded to the platform.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <Qzbase/ClassRegistry.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerAdmin.h>
#include <Qzbase/ServerObjectHost.h>
#include <Qzbase/Variant.h>

#include <Osmirex/ClassIds.h>

#include "archive/C7ZipWriter.h"
#include "frame/ClassTable.h"
#include "service/Osmirex.h"
#include "TestSupport.h"

namespace ovra {
namespace {

namespace fs = std::filesystem;

fs::path Samples() { return ovra::test::SamplesDir(); }

std::wstring Wide(const fs::path& path) { return ole::FromUtf8(path.string()); }

// Creates missing parent folders first. The stream is a temporary, closed at the end of its
// statement, so the content is in the file when this returns.
void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Each test gets its own directory tree, log sink and host. SetUp lays out the files, StandUp
// starts the service on them, and the tests then call manager_ directly with admin_ and
// Configuration() as the host would. StandUp has to run before Configuration(), which reads the
// stored host configuration.
class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QzRegisterClass(CLSID_Osmirex, L"Osmirex", [](IUnknown* outer, REFIID iid, void** out) {
      ComPtr<IClassFactory> factory;
      HRESULT hr = GetClassObject(CLSID_Osmirex, IID_IClassFactory, factory.OutVoid());
      return FAILED(hr) ? hr : factory->CreateInstance(outer, iid, out);
    });
    std::string pattern = (fs::temp_directory_path() / "osmirex-lifecycle-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so the pattern has to be a writable
    // string, and dir_ is taken from it afterwards.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
    for (const char* sub : {"output", "tmp", "uploads", "input"}) fs::create_directory(dir_ / sub);
    // Temporary files are sent to a folder of the test's own, so an empty "tmp" proves that a
    // removal left nothing behind. An empty oldTmp_ tells TearDown to unset the variable again.
    const char* tmp = std::getenv("TMPDIR");
    if (tmp) oldTmp_ = tmp;
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);

    // The service's datasets, and one of another layer that stays.
    fs::path datasets = dir_ / "warehouse" / "countries";
    // Layer 1's dataset is a directory and layer 2's a plain file, so deletion has to cope with
    // both. Layer 9 appears in no list of kServiceInfo.
    WriteFile(datasets / "mv_1" / "rows", "1");
    WriteFile(datasets / "snapshot_2", "2");
    WriteFile(datasets / "mv_9", "9");
    // The service's input directory, unpacked and as an uploaded archive.
    WriteFile(dir_ / "input" / "extracted" / "samples" / "countries.msd", "{}");
    // The archive's file name is the upload id itself, without an extension; the tests pass it as
    // inputUploadId.
    ovraSevenZip::C7ZipWriter writer;
    ASSERT_EQ(S_OK, writer.CreateArchive(BString(Wide(dir_ / "uploads" / "u1"))));
    ASSERT_EQ(S_OK, writer.Compress({Wide(dir_ / "input" / "extracted" / "samples" / "countries.msd")},
                                    Wide(dir_ / "input").c_str(), false, true, nullptr));
  }
  void TearDown() override {
    // The host goes first, so the service shuts down while its configuration, log sink, TMPDIR and
    // directories are still in place.
    host_.Shutdown();
    QzInstallHostConfiguration(nullptr);
    QzSetLogSink(nullptr);
    if (oldTmp_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", oldTmp_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // Installs a host running the service "Roads/Streets" on the sample document and stands
  // it up; `properties` are added to the service's own.
  void StandUp(HostProperties properties, bool kubernetes) {
    // The ASSERT macros below return from StandUp alone, not from the test that called it; after a
    // failure here the test goes on with manager_ or admin_ possibly null.
    auto c = std::make_shared<HostConfiguration>();
    // High enough for the level 5 records that some tests look for.
    c->logLevel = 100;
    c->directories.push_back({Wide(dir_ / "input"), L"", ovraSDTypeInput});
    c->platform.container = kubernetes ? L"kubernetes" : L"";
    c->platform.uploadsDirectory = Wide(dir_ / "uploads");
    c->platform.dataWarehouseDirectory = Wide(dir_ / "warehouse");
    HostServiceConfiguration service;
    service.name = L"Roads/Streets";
    service.properties = {{L"FilePath", Variant(Wide(fs::absolute(Samples() / "countries.msd")))},
                          {L"OutputDir", Variant(Wide(dir_ / "output"))}};
    for (const auto& [name, value] : properties) HostConfiguration::SetProperty(service.properties, name.c_str(), value);
    c->services.push_back(service);
    // Kept for Configuration(), which builds its property sets from the first service in here.
    configuration_ = c;
    QzInstallHostConfiguration(c);
    QzSetLogSink(sink_);
    ASSERT_EQ(S_OK, host_.Create(CLSID_Osmirex, L"Roads/Streets", L"MapServer"));
    manager_.QueryFrom(host_.Object());
    ASSERT_TRUE(manager_);

    // Reaches the admin object the way a client does: connection factory, connection, object
    // manager, then the admin. OnRemoveEx learns from it whether the host runs on Kubernetes.
    ComPtr<IServerConnectionFactory> factory;
    ComPtr<IUnknown> connection, objectManager;
    QzCreateInstance(CLSID_ServerConnectionFactory, nullptr, CLSCTX_ALL, IID_IServerConnectionFactory,
                     factory.OutVoid());
    factory->Open(&connection);
    connection.As<IServerConnection>()->get_ServerObjectManager(&objectManager);
    objectManager.As<IServerObjectAdminAccess>()->get_ServerObjectAdmin(&admin_);
    ASSERT_TRUE(admin_);
  }

  // What the host hands the configuration manager: the configuration's name and type and
  // the map server object factory's properties (the service's).
  ComPtr<IPropertySet> Configuration(bool withFactory = true) {
    const HostServiceConfiguration& service = configuration_->services.front();
    HostProperties entries = {{L"CfgName", Variant(service.name)}, {L"CfgTypeName", Variant(service.typeName)}};
    if (withFactory) {
      ComPtr<IPropertySet> factory;
      // EXPECT instead of ASSERT, here and below, because the function returns a value and a fatal
      // assertion can be used in void functions only.
      EXPECT_EQ(S_OK, QzCreatePropertySet(configuration_->ServiceProperties(service), &factory));
      Variant value;
      value.vt = VT_UNKNOWN;
      // Detach passes the reference on to the Variant, so the count needs no change here.
      value.punkVal = factory.Detach();
      entries.emplace_back(L"ovraCarto.MapServerObjectFactory*", value);
    }
    ComPtr<IPropertySet> set;
    EXPECT_EQ(S_OK, QzCreatePropertySet(entries, &set));
    return set;
  }

  // Compares level, code and the whole text. A message with a varying part, such as a temporary
  // folder's name, needs a search of its own.
  bool Logged(int level, long code, const std::wstring& text) {
    for (const QzLogRecord& r : sink_->Records())
      if (r.level == level && r.code == code && r.text == text) return true;
    return false;
  }

  fs::path dir_;
  std::string oldTmp_;
  std::shared_ptr<const HostConfiguration> configuration_;
  std::shared_ptr<QzCapturingLogSink> sink_ = std::make_shared<QzCapturingLogSink>();
  ServerObjectHost host_;
  ComPtr<IServerObjectConfigurationManager> manager_;
  ComPtr<IUnknown> admin_;
};

// Names layer 1 for mv_1 and layer 2 for snapshot_2, the two datasets a removal should delete.
const wchar_t kServiceInfo[] = LR"({"usesCdwData": true, "layersToCreateMVsFor": [1], "layersToCreateSnapshotsFor": [2]})";

TEST_F(LifecycleTest, StartCreatesAndStopRemovesTheOutputDirectory) {
  StandUp({}, false);
  // The directory is named after the service and its type: the slash of "Roads/Streets" becomes an
  // underscore, and "MapServer" follows after another.
  fs::path directory = dir_ / "output" / "Roads_Streets_MapServer";
  WriteFile(directory / "stale" / "old.png", "x");
  ComPtr<IPropertySet> configuration = Configuration();
  ASSERT_EQ(S_OK, manager_->OnStart(admin_, configuration));
  EXPECT_TRUE(fs::is_directory(directory));
  EXPECT_TRUE(fs::is_empty(directory));  // emptied and made anew
  ASSERT_EQ(S_OK, manager_->OnStop(admin_, configuration));
  EXPECT_FALSE(fs::exists(directory));
  // Stop takes away the service's own directory, not the configured one above it.
  EXPECT_TRUE(fs::is_directory(dir_ / "output"));

  EXPECT_EQ(E_FAIL, manager_->OnStart(nullptr, nullptr));
  EXPECT_EQ(E_FAIL, manager_->OnStop(nullptr, nullptr));
  // Without CfgName nothing is resolved: start fails, stop deletes nothing.
  fs::create_directory(directory);
  // Removed from the set itself, so the start and the stop below both see a configuration without
  // a name.
  configuration->RemoveProperty(BString(L"CfgName"));
  EXPECT_EQ(E_FAIL, manager_->OnStart(admin_, configuration));
  EXPECT_EQ(S_OK, manager_->OnStop(admin_, configuration));
  EXPECT_TRUE(fs::is_directory(directory));
  // Has to come before the next case, which logs this very text: the sink isn't cleared in
  // between. A missing name thus fails the start without this record.
  EXPECT_FALSE(Logged(1, 10827, L"MapServer::OnStart() failed: can't create temp directory name."));
  // Without the factory's properties the resolution fails: logged and returned.
  EXPECT_EQ(E_FAIL, manager_->OnStart(admin_, Configuration(false)));
  EXPECT_TRUE(Logged(1, 10827, L"MapServer::OnStart() failed: can't create temp directory name."));
  EXPECT_EQ(S_OK, manager_->OnStop(admin_, Configuration(false)));
}

TEST_F(LifecycleTest, RemovalDeletesTheDatasetsOfTheInputDirectory) {
  StandUp({{L"serviceInfo", Variant(kServiceInfo)}}, false);
  fs::path datasets = dir_ / "warehouse" / "countries";
  ASSERT_EQ(S_OK, manager_->OnRemoveEx(admin_, Configuration()));
  EXPECT_FALSE(fs::exists(datasets / "mv_1"));
  EXPECT_FALSE(fs::exists(datasets / "snapshot_2"));
  EXPECT_TRUE(fs::exists(datasets / "mv_9"));
  EXPECT_TRUE(Logged(3, 13000, L"Osmirex::OnRemoveEx starting."));
  EXPECT_TRUE(Logged(3, 13000, L"Deleting the cdw datasets."));
  // The last folder of FilePath picks the subfolder of "extracted" in which the document is looked
  // up, which is why SetUp puts countries.msd under extracted/samples.
  EXPECT_TRUE(Logged(5, 13000, L"v10xFolderName is samples."));
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(LifecycleTest, RemovalOnKubernetesUnpacksTheUploadedInputFolder) {
  // The input directory of the host is not the one used: the upload is.
  fs::remove_all(dir_ / "input");
  // With the host's input folder gone, a successful removal can have read the document from upload
  // u1 alone.
  StandUp({{L"serviceInfo", Variant(kServiceInfo)}, {L"inputUploadId", Variant(L"u1")}}, true);
  fs::path datasets = dir_ / "warehouse" / "countries";
  ASSERT_EQ(S_OK, manager_->OnRemoveEx(admin_, Configuration()));
  EXPECT_FALSE(fs::exists(datasets / "mv_1"));
  EXPECT_FALSE(fs::exists(datasets / "snapshot_2"));
  EXPECT_TRUE(fs::exists(datasets / "mv_9"));
  EXPECT_TRUE(Logged(3, 13000, L"Running in kubernetes."));
  bool unpackedInTemp = false;
  // The unpacking folder's name isn't known beforehand, so just the start of the text is compared:
  // rfind with position 0 matches nowhere but at the beginning.
  for (const QzLogRecord& r : sink_->Records())
    unpackedInTemp |= r.level == 5 && r.text.rfind(L"inputFolderOnK8s is " + Wide(dir_ / "tmp"), 0) == 0;
  EXPECT_TRUE(unpackedInTemp);
  // Neither the downloaded archive nor the unpacked folder is left behind.
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  // The upload is read, not consumed; it stays where the platform keeps it.
  EXPECT_TRUE(fs::exists(dir_ / "uploads" / "u1"));
}

TEST_F(LifecycleTest, FailedDatasetDeletionIsReportedAsAFailure) {
  StandUp({{L"serviceInfo", Variant(kServiceInfo)}}, false);
  // The input directory and its document are still there, so the removal gets as far as the
  // deletion and fails at that step.
  fs::remove_all(dir_ / "warehouse");
  EXPECT_EQ(E_FAIL, manager_->OnRemoveEx(admin_, Configuration()));
  EXPECT_TRUE(Logged(1, 13000, L"Failed deleting the cdw datasets."));
}

TEST_F(LifecycleTest, RemovalWithNothingToDeleteOrFailingSteps) {
  // S_FALSE stands for nothing to delete, E_FAIL for a step that failed. Unreadable serviceInfo is
  // the mixed case: it is logged as an error but still gives S_FALSE. A missing upload id on
  // Kubernetes gives S_FALSE with no record, whereas an id that isn't found gives E_FAIL. "/" as
  // input directory exists but lacks the document, which separates it from the case before.
  struct Case {
    const char* what;
    HostProperties properties;
    bool kubernetes;
    HRESULT expected;
    const wchar_t* logged;  // at level 1, or null
  } cases[] = {
      {"no serviceInfo", {}, false, S_FALSE, nullptr},
      {"unreadable serviceInfo", {{L"serviceInfo", Variant(L"{usesCdwData")}}, false, S_FALSE,
       L"Failed reading the serviceInfo property."},
      {"no cdw data", {{L"serviceInfo", Variant(L"{\"usesCdwData\": false, \"layersToCreateMVsFor\": [1]}")}}, false,
       S_FALSE, nullptr},
      {"no layers", {{L"serviceInfo", Variant(L"{\"usesCdwData\": true}")}}, false, S_FALSE, nullptr},
      {"no input directory", {{L"serviceInfo", Variant(kServiceInfo)}, {L"CfgInputDir", Variant(L"/no/such/dir")}},
       false, E_FAIL, L"Input directory not found."},
      {"no map document", {{L"serviceInfo", Variant(kServiceInfo)}, {L"CfgInputDir", Variant(L"/")}}, false, E_FAIL,
       L"Unable to find map document."},
      {"no upload id", {{L"serviceInfo", Variant(kServiceInfo)}}, true, S_FALSE, nullptr},
      {"missing upload", {{L"serviceInfo", Variant(kServiceInfo)}, {L"inputUploadId", Variant(L"u9")}}, true, E_FAIL,
       L"Admin download error: The upload \"u9\" is not found.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case runs on a fresh host but on the same warehouse. That works because no case
    // deletes a dataset, as the check on mv_1 confirms each time.
    host_.Shutdown();
    StandUp(c.properties, c.kubernetes);
    // Drops the records of the start and of earlier cases, so a match has to come from this
    // removal.
    sink_->Clear();
    EXPECT_EQ(c.expected, manager_->OnRemoveEx(admin_, Configuration()));
    if (c.logged) {
      EXPECT_TRUE(Logged(1, 13000, c.logged));
    }
    EXPECT_TRUE(fs::exists(dir_ / "warehouse" / "countries" / "mv_1"));
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  }
  // A host object without the admin interface does not run on Kubernetes: the datasets
  // of the configured input directory go.
  host_.Shutdown();
  StandUp({{L"serviceInfo", Variant(kServiceInfo)}}, false);
  // Makes sure the cases above left the dataset in place; otherwise its absence after the call
  // would prove nothing.
  ASSERT_TRUE(fs::exists(dir_ / "warehouse" / "countries" / "mv_1"));
  // A property set takes the place of the host object here: a valid interface pointer that offers
  // no admin interface.
  EXPECT_EQ(S_OK, manager_->OnRemoveEx(Configuration(), Configuration()));
  EXPECT_FALSE(fs::exists(dir_ / "warehouse" / "countries" / "mv_1"));
  EXPECT_EQ(E_POINTER, manager_->OnRemoveEx(nullptr, Configuration()));
  // The configuration has a name but no factory entry, so there are no service properties to read:
  // a logged failure, unlike the E_POINTER for a null argument.
  EXPECT_EQ(E_FAIL, manager_->OnRemoveEx(admin_, Configuration(false)));
  EXPECT_TRUE(Logged(1, 13000, L"Map service properties not found."));
  EXPECT_EQ(E_POINTER, manager_->OnRemoveEx(admin_, nullptr));
}

TEST_F(LifecycleTest, AnUnsafeUploadIsRefusedWithNothingWrittenOutside) {
  // Builds an archive whose single entry climbs two folders up. The assertion stops the test when
  // python3 can't be run, since the removal would then fail merely for want of the upload.
  ASSERT_EQ(0, std::system(("python3 -c 'import zipfile; z = zipfile.ZipFile(\"" + (dir_ / "uploads" / "bad").string() +
                            "\", \"w\"); z.writestr(\"../../escaped.txt\", \"x\"); z.close()'")
                               .c_str()));
  StandUp({{L"serviceInfo", Variant(kServiceInfo)}, {L"inputUploadId", Variant(L"bad")}}, true);
  EXPECT_EQ(E_FAIL, manager_->OnRemoveEx(admin_, Configuration()));
  // From a folder directly inside "tmp", "../../" leads to dir_. The next check covers an
  // unpacking folder one level deeper.
  EXPECT_FALSE(fs::exists(dir_ / "escaped.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "tmp" / "escaped.txt"));
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  EXPECT_TRUE(fs::exists(dir_ / "warehouse" / "countries" / "mv_1"));
}

TEST_F(LifecycleTest, MapDocumentIsLookedForInTheExtractedFolder) {
  StandUp({}, false);
  // GetMsdPath is called on the class itself, hence the cast. The queried pointer is a temporary
  // that releases its reference after this statement, so object stays valid only as long as the
  // host and manager_ keep the service alive.
  Osmirex* object = static_cast<Osmirex*>(manager_.As<IServerObjectConfigurationManager2>().get());
  // Just the last folder and the file name of this path count: folderA and map.msd are looked up
  // under "extracted", and the rest is dropped.
  HostProperties properties = {{L"FilePath", Variant(L"C:\\x\\folderA\\map.msd")}};
  ComPtr<IPropertySet> service;
  ASSERT_EQ(S_OK, QzCreatePropertySet(properties, &service));
  BString path;
  // The file isn't there yet, so the call fails and logs the path it tried. Once that very file is
  // written, the same call returns it.
  EXPECT_EQ(E_FAIL, object->GetMsdPath(service, Wide(dir_ / "in"), &path));
  fs::path expected = dir_ / "in" / "extracted" / "folderA" / "map.msd";
  EXPECT_TRUE(Logged(1, 13000, L"file not found: " + Wide(expected)));
  WriteFile(expected, "{}");
  ASSERT_EQ(S_OK, object->GetMsdPath(service, Wide(dir_ / "in"), &path));
  EXPECT_EQ(Wide(expected), path.str());

  ComPtr<IPropertySet> empty;
  ASSERT_EQ(S_OK, QzCreatePropertySet({}, &empty));
  EXPECT_EQ(E_FAIL, object->GetMsdPath(empty, Wide(dir_ / "in"), &path));
}

TEST_F(LifecycleTest, CopyConfigurationHandsOutACopyOfTheInput) {
  StandUp({}, false);
  ComPtr<IPropertySet> configuration = Configuration();
  ComPtr<IUnknown> copy;
  EXPECT_EQ(E_POINTER, manager_->CopyConfiguration(nullptr, &copy));
  EXPECT_EQ(E_POINTER, manager_->CopyConfiguration(configuration, nullptr));
  ASSERT_EQ(S_OK, manager_->CopyConfiguration(configuration, &copy));
  ComPtr<IPropertySet> set = copy.As<IPropertySet>();
  // The copy has to be another object; handing back the input with one more reference would fail
  // here.
  ASSERT_TRUE(set && set.get() != configuration.get());
  Variant name;
  EXPECT_EQ(S_OK, set->GetProperty(BString(L"CfgName"), &name));
  EXPECT_EQ(std::wstring(L"Roads/Streets"), name.bstrVal);
  // The admin object isn't a property set. copy still held the earlier result, so the check below
  // shows that a failed call leaves it null.
  EXPECT_EQ(E_NOINTERFACE, manager_->CopyConfiguration(admin_, &copy));
  EXPECT_FALSE(copy);
}

}  // namespace
}  // namespace ovra
