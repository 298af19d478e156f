// Connection files and their factories: what a .pvq names, when connections are reused
// (pool, control bracket, switch, sharing default) and when they are let go.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/ConnectionFileWorkspace.h"
#include "Tabulon/Fields.h"
#include "Tabulon/GdbTypes.h"
#include "RequestFinisherChecks.h"
#include "TestData.h"

namespace {

namespace fs = std::filesystem;

// Opens GeoPackages through small JSON connection files and checks which files are accepted, when
// a connection is reused and how an open table locks its schema. The fixture gives each test a
// directory of its own with a link to the sample and a file naming it. Reuse is measured by
// OpenTwice, which counts how many connections two opens in a row made. The pool, the bracket, the
// switch and the sharing default each alter that count, so every one is turned off again before
// the next is tried.
class ConnectionFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tabulon_pvq_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // The target is made absolute because a relative one would be looked up from the link's own
    // directory.
    fs::create_symlink(fs::absolute(SamplePath()), dir_ / "data.gpkg");
    Write("data.pvq", R"({"database": "data.gpkg"})");
    factory_ = Make<IWorkspaceFactory>(tabulon::CLSID_PvqWorkspaceFactory);
    ASSERT_TRUE(factory_);
  }
  void TearDown() override {
    // A pool size of 0 stops idle connections from being kept beyond this test and its directory.
    if (factory_) factory_.As<IConnectionPooling>()->SetPool(300, 0);
    fs::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  BString Path(const std::string& name) { return BString(ole::FromUtf8((dir_ / name).string())); }
  // Connections opened so far.
  LONG Opened() {
    LONG opened = 0, open = 0;
    factory_.As<IConnectionStatistics>()->GetConnectionCounts(&opened, &open);
    return opened;
  }
  // Opens data.pvq twice, dropping each workspace; how many connections that made.
  LONG OpenTwice() {
    // The answer is a difference, so earlier opens do not matter: 2 means no reuse, 1 that the
    // second open reused the first one's connection, and 0 that both used one kept from before.
    // Workspace and table are dropped at the end of each pass, so only a sharing mechanism can
    // keep the connection.
    const LONG before = Opened();
    for (int i = 0; i < 2; ++i) {
      ComPtr<IWorkspace> workspace;
      EXPECT_EQ(S_OK, factory_->OpenFromFile(Path("data.pvq"), workspace.GetAddressOf())) << LastError();
      ComPtr<ITable> table;
      EXPECT_EQ(S_OK, workspace->OpenTable(BString(L"cities"), table.GetAddressOf())) << LastError();
    }
    return Opened() - before;
  }

  fs::path dir_;
  ComPtr<IWorkspaceFactory> factory_;
};

TEST_F(ConnectionFiles, OnlyAConnectionFileNamingAGeoPackageOpens) {
  // Covers a full path; data.pvq covers a relative one, which is resolved from the directory of
  // the connection file.
  Write("absolute.pvq", "{\"database\": \"" + (dir_ / "data.gpkg").string() + "\"}");
  Write("none.pvq", "{\"server\": \"x\"}");
  Write("empty.pvq", "{\"database\": \"\"}");
  Write("text.pvq", "database=data.gpkg");
  Write("shapes.pvq", R"({"database": "data.shp"})");
  Write("missing.pvq", R"({"database": "missing.gpkg"})");
  // The name alone is 71,680 letters plus the extension, to make the connection file too big.
  Write("huge.pvq", "{\"database\": \"" + std::string(70 * 1024, 'x') + ".gpkg\"}");
  // Has the same content as data.pvq, so only its extension can get it refused.
  Write("data.json", R"({"database": "data.gpkg"})");
  struct Case {
    const char* file;
    HRESULT expected;
  };
  const Case cases[] = {{"data.pvq", S_OK},          {"absolute.pvq", S_OK},     {"none.pvq", E_INVALIDARG},
                        {"empty.pvq", E_INVALIDARG}, {"text.pvq", E_INVALIDARG}, {"shapes.pvq", E_INVALIDARG},
                        {"missing.pvq", E_INVALIDARG}, {"huge.pvq", E_INVALIDARG}, {"data.json", E_INVALIDARG},
                        {"absent.pvq", E_INVALIDARG}};
  for (const Case& c : cases) {
    ComPtr<IWorkspace> workspace;
    EXPECT_EQ(c.expected, factory_->OpenFromFile(Path(c.file), workspace.GetAddressOf())) << c.file;
    // A refused open must leave the pointer null, and an accepted one must fill it.
    EXPECT_EQ(c.expected == S_OK, static_cast<bool>(workspace)) << c.file;
    if (c.expected != S_OK) {
      EXPECT_FALSE(LastError().empty()) << c.file;
    }
  }
  VARIANT_BOOL is = VARIANT_TRUE;
  // Asking about an unusable file is no error: the call succeeds and answers through `is`, which
  // starts as true so that the false must be written.
  EXPECT_EQ(S_OK, factory_->IsWorkspace(Path("none.pvq"), &is));
  EXPECT_EQ(VARIANT_FALSE, is);
  BString made;
  EXPECT_EQ(E_NOTIMPL, factory_->Create(BString(L"/tmp"), BString(L"x"), made.Out()));
}

TEST_F(ConnectionFiles, ConnectionsAreReusedOnlyWhileSomethingKeepsThem) {
  EXPECT_EQ(2, OpenTwice());  // nothing keeps them

  ASSERT_EQ(S_OK, factory_.As<IConnectionPooling>()->SetPool(300, 2));
  // The first open makes a connection and the second takes it from the pool. It stays there, which
  // is why the next call makes none.
  EXPECT_EQ(1, OpenTwice());
  EXPECT_EQ(0, OpenTwice());  // still pooled
  ASSERT_EQ(S_OK, factory_.As<IConnectionPooling>()->SetPool(0, 2));
  EXPECT_EQ(2, OpenTwice());  // a time-out of 0 keeps nothing
  // Pooling goes off here; otherwise the counts below would show the pool at work and not the
  // bracket, the switch or the default.
  ASSERT_EQ(S_OK, factory_.As<IConnectionPooling>()->SetPool(300, 0));
  EXPECT_EQ(E_INVALIDARG, factory_.As<IConnectionPooling>()->SetPool(-1, 2));

  // The control bracket.
  ComPtr<IWorkspaceFactoryControl> control = factory_.As<IWorkspaceFactoryControl>();
  ASSERT_EQ(S_OK, control->Begin());
  VARIANT_BOOL took = VARIANT_FALSE;
  control->get_TookEffect(&took);
  EXPECT_EQ(VARIANT_TRUE, took);
  EXPECT_EQ(1, OpenTwice());
  // Lets go of what the bracket kept before it is closed; the count of 2 after End shows that
  // reuse stopped with it.
  control->ReleaseShared();
  EXPECT_EQ(S_OK, control->End());
  EXPECT_EQ(2, OpenTwice());

  // The switch; an unbalanced off takes no effect.
  ComPtr<IRequestFinisher> switched = Make<IRequestFinisher>(tabulon::CLSID_SwitchedPvqWorkspaceFactory);
  ASSERT_TRUE(switched);
  EXPECT_EQ(S_OK, switched->put_Switch(VARIANT_TRUE));
  EXPECT_EQ(1, OpenTwice());
  EXPECT_EQ(S_OK, switched->put_Switch(VARIANT_FALSE));
  EXPECT_EQ(S_FALSE, switched->put_Switch(VARIANT_FALSE));
  EXPECT_EQ(2, OpenTwice());

  // The sharing default.
  ComPtr<IConnectionSharingDefault> sharing = Make<IConnectionSharingDefault>(tabulon::CLSID_ConnectionSharingDefault);
  ASSERT_TRUE(sharing);
  // Sharing is off to begin with, so turning it off changes nothing and returns S_FALSE; the real
  // change after it returns S_OK.
  EXPECT_EQ(S_FALSE, sharing->put_SharedByDefault(VARIANT_FALSE));
  EXPECT_EQ(S_OK, sharing->put_SharedByDefault(VARIANT_TRUE));
  EXPECT_EQ(1, OpenTwice());
  EXPECT_EQ(S_OK, sharing->put_SharedByDefault(VARIANT_FALSE));
  EXPECT_EQ(2, OpenTwice());

  // Nothing kept once everything let go: every connection closes with its workspaces.
  LONG opened = 0, open = -1;
  factory_.As<IConnectionStatistics>()->GetConnectionCounts(&opened, &open);
  EXPECT_EQ(0, open);
}

TEST_F(ConnectionFiles, TheFactoryFinishesARequestOnce) {
  ComPtr<IRequestFinisher> finisher = Make<IRequestFinisher>(CLSID_RequestFinisher);
  ASSERT_TRUE(finisher);
  ovra::test::ExpectFinishedOnlyAfterFinish(finisher.get());
}

TEST(UnavailableConnectionFactory, OpensNothingAndItsControlTakesNoEffect) {
  ComPtr<IWorkspaceFactory> factory = Make<IWorkspaceFactory>(tabulon::CLSID_UnavailableConnectionFactory);
  ASSERT_TRUE(factory);
  ComPtr<IWorkspace> workspace;
  EXPECT_EQ(E_FAIL, factory->OpenFromFile(BString(L"/tmp/x.sde"), workspace.GetAddressOf()));
  EXPECT_FALSE(LastError().empty());
  ComPtr<IWorkspaceFactoryControl> control = factory.As<IWorkspaceFactoryControl>();
  ASSERT_TRUE(control);
  // S_FALSE is a success code, so a caller that tests only for failure goes on; whether the
  // bracket works is told by get_TookEffect.
  EXPECT_EQ(S_FALSE, control->Begin());
  VARIANT_BOOL took = VARIANT_TRUE;
  control->get_TookEffect(&took);
  EXPECT_EQ(VARIANT_FALSE, took);
}

// A table opened through a connection file holds its dataset's schema: another workspace
// of the process cannot add a field to it or drop it until the table goes, or until
// schema locking is turned off. What the file holds is read back through OGR.
TEST_F(ConnectionFiles, OpenTablesLockTheirSchema) {
  // A true copy and not a link, because this test adds fields and would otherwise change the
  // sample itself.
  fs::copy_file(fs::absolute(SamplePath()), dir_ / "edit.gpkg");
  Write("edit.pvq", R"({"database": "edit.gpkg"})");
  // Opens the file anew on each call, so it reports what has been written and not a schema cached
  // by an open workspace.
  auto hasField = [&](const char* field) {
    GDALDatasetH ds = GDALOpenEx((dir_ / "edit.gpkg").string().c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    OGRLayerH layer = ds ? GDALDatasetGetLayerByName(ds, "cities") : nullptr;
    const bool has = layer && OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), field) >= 0;
    if (ds) GDALClose(ds);
    return has;
  };
  // Uses the GeoPackage factory and a workspace of its own, so it acts as a second user of the
  // file. Both objects go when it returns, leaving no hold on the schema for the next step.
  auto addField = [&](const wchar_t* name) {
    auto files = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
    ComPtr<IWorkspace> workspace;
    ComPtr<ITable> table;
    EXPECT_EQ(S_OK, files->OpenFromFile(BString(ole::FromUtf8((dir_ / "edit.gpkg").string())), workspace.GetAddressOf()));
    EXPECT_EQ(S_OK, workspace->OpenTable(BString(L"cities"), table.GetAddressOf()));
    auto field = Make<IFieldEdit>(tabulon::CLSID_Field);
    field->put_Name(BString(name));
    field->put_Type(tabulon::kFieldString);
    field->put_Length(20);
    return table ? table->AddField(field.As<IField>()) : E_FAIL;
  };
  ComPtr<ISchemaLockSetting> setting = factory_.As<ISchemaLockSetting>();
  ASSERT_TRUE(setting);
  VARIANT_BOOL on = VARIANT_FALSE;
  ASSERT_EQ(S_OK, setting->get_SchemaLocking(&on));
  EXPECT_EQ(VARIANT_TRUE, on);
  {
    // These two live only in this block; the lock ends when the closing brace releases them.
    ComPtr<IWorkspace> held;
    ComPtr<ITable> table;
    ASSERT_EQ(S_OK, factory_->OpenFromFile(Path("edit.pvq"), held.GetAddressOf())) << LastError();
    ASSERT_EQ(S_OK, held->OpenTable(BString(L"cities"), table.GetAddressOf()));
    EXPECT_EQ(E_FAIL, addField(L"while_held"));
    // `addField` also returns E_FAIL when the table cannot be opened, so the message is what
    // proves that the lock was the cause.
    EXPECT_NE(std::wstring::npos, LastError().find(L"is locked")) << LastError();
    EXPECT_FALSE(hasField("while_held"));
    // Off, the open table no longer holds the schema.
    ASSERT_EQ(S_OK, setting->DisableSchemaLocking());
    // The table is still open here, so success comes from the setting alone. The setting is
    // reached through `factory_` but also governs the other factory used by `addField`.
    EXPECT_EQ(S_OK, addField(L"unlocked"));
    EXPECT_TRUE(hasField("unlocked"));
    // Locking is turned back on before the block ends, so the success after it is due to the table
    // being gone and not to the setting.
    ASSERT_EQ(S_OK, setting->EnableSchemaLocking());
  }
  // The table is gone: nothing holds the schema.
  EXPECT_EQ(S_OK, addField(L"after"));
  EXPECT_TRUE(hasField("after"));
}

}  // namespace
