/*
 * Checks that the file geodatabase factory keeps its data in a GeoPackage: Create makes a .gpkg
 * file, and OpenFromFile finds it from either that path or a .gdb path with the same base name.
 * OpenOrCreateFileGeodatabase is tested for making the file once and for refusing what is no
 * database. The last test covers the quoting of identifiers, with the syntax object of such a
 * workspace and without one. Each test works in a temporary folder of its own, so they share no
 * files and can run in any order.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Formix/GeometryTypes.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/FdaCoreUtil.h>
#include <Tabulon/FileGeodatabaseFactory.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/ObjectClassDescription.h>
#include <Tabulon/SQLSyntax.h>
#include <Tabulon/Workspace.h>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Returns null when the class can't be created. The check here is not fatal, so a caller should
// test the pointer before using it.
ComPtr<IWorkspaceFactory> Factory() {
  ComPtr<IWorkspaceFactory> factory;
  EXPECT_EQ(S_OK, QzCreateInstance(tabulon::CLSID_FileGDBWorkspaceFactory, nullptr, CLSCTX_ALL, IID_IWorkspaceFactory,
                                   factory.OutVoid()));
  return factory;
}

TEST(FileGeodatabaseFactory, OpensWhatCreateMadeOfTheBaseNameAndRefusesToMakeItTwice) {
  ovra::test::TempDir dir;
  ComPtr<IWorkspaceFactory> factory = Factory();
  ASSERT_TRUE(factory);
  const std::wstring gdbPath = (dir.Path() / "features.gdb").wstring();
  ComPtr<IWorkspace> workspace;
  // Opening never creates: before Create has run, the path is refused and no workspace comes back.
  EXPECT_EQ(E_INVALIDARG, factory->OpenFromFile(BString(gdbPath.c_str()), &workspace));
  EXPECT_FALSE(workspace);

  BString made;
  ASSERT_EQ(S_OK, factory->Create(BString(dir.Path().wstring().c_str()), BString(L"features"), made.Out()));
  EXPECT_EQ((dir.Path() / "features.gpkg").wstring(), made.str());
  // The path given (".gdb") finds the GeoPackage of its base name.
  ASSERT_EQ(S_OK, factory->OpenFromFile(BString(gdbPath.c_str()), &workspace));
  ASSERT_TRUE(workspace);
  EXPECT_TRUE(workspace.As<ISQLSyntax>());
  // A new file geodatabase takes feature classes, and they are there when it is opened again.
  ComPtr<IObjectClassDescription> description;
  ASSERT_EQ(S_OK, QzCreateInstance(tabulon::CLSID_FeatureClassDescription, nullptr, CLSCTX_ALL,
                                   IID_IObjectClassDescription, description.OutVoid()));
  ComPtr<IFields> required;
  ASSERT_EQ(S_OK, description->get_RequiredFields(&required));
  ComPtr<IFeatureClass> points;
  // No spatial reference is given; the class is created without one.
  ASSERT_EQ(S_OK, workspace->CreateFeatureClass(BString(L"Points"), required.get(), formix::kGeometryPoint, nullptr, &points));
  // Both references are dropped before the file is opened again, so the feature class found below
  // was read from the file and not from a workspace still held here.
  workspace.Reset();
  points.Reset();
  ASSERT_EQ(S_OK, factory->OpenFromFile(BString(made.c_str()), &workspace));
  VARIANT_BOOL exists = VARIANT_FALSE;
  workspace->get_NameExists(tabulon::kDatasetFeatureClass, BString(L"Points"), &exists);
  EXPECT_EQ(VARIANT_TRUE, exists);
  BString again;
  // The existing file is not overwritten; a second Create of the same name fails.
  EXPECT_EQ(E_INVALIDARG, factory->Create(BString(dir.Path().wstring().c_str()), BString(L"features"), again.Out()));
  // The name must be a plain base name: one that leads out of the given folder is refused.
  EXPECT_EQ(E_INVALIDARG, factory->Create(BString(dir.Path().wstring().c_str()), BString(L"../x"), again.Out()));
}

TEST(FileGeodatabaseFactory, OpenOrCreateMakesTheGeoPackageOnceAndAFileThatIsNoneIsRefused) {
  ovra::test::TempDir dir;
  const fs::path path = dir.Path() / "out.gpkg";
  ComPtr<IWorkspace> first, second;
  ASSERT_EQ(S_OK, tabulon::OpenOrCreateFileGeodatabase(path.wstring().c_str(), &first));
  EXPECT_TRUE(fs::is_regular_file(path));
  // The file exists now, so the same call opens it. The first workspace is still held, which shows
  // that two can be open on one file.
  ASSERT_EQ(S_OK, tabulon::OpenOrCreateFileGeodatabase(path.wstring().c_str(), &second));
  EXPECT_TRUE(second);

  // The extension alone is not enough: an existing file with other content is refused, neither
  // opened nor replaced.
  const fs::path text = dir.Path() / "notes.gpkg";
  { std::ofstream(text) << "not a database"; }
  ComPtr<IWorkspace> refused;
  EXPECT_EQ(E_INVALIDARG, tabulon::OpenOrCreateFileGeodatabase(text.wstring().c_str(), &refused));
  EXPECT_FALSE(refused);
  // Folders that are missing on the way to the file are not created; the call fails.
  EXPECT_EQ(E_INVALIDARG, tabulon::OpenOrCreateFileGeodatabase((dir.Path() / "no/such/x.gpkg").wstring().c_str(), &refused));
}

TEST(FdaCoreUtil, DelimitsOneIdentifierSoThatNoNameCanEndIt) {
  ovra::test::TempDir dir;
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(S_OK, tabulon::OpenOrCreateFileGeodatabase((dir.Path() / "d.gpkg").wstring().c_str(), &workspace));
  ComPtr<ISQLSyntax> syntax = workspace.As<ISQLSyntax>();
  // A quote inside a name is doubled, so a\"b becomes \"a\"\"b\" and the text after it stays part
  // of the name. A dot is no separator here: owner.table is delimited as one identifier. Empty
  // names and names with a line break are refused.
  struct Case {
    const wchar_t* name;
    HRESULT hr;
    const wchar_t* delimited;
  } cases[] = {
      {L"OBJECTID", S_OK, L"\"OBJECTID\""},
      {L"fid", S_OK, L"\"fid\""},
      {L"a\"b", S_OK, L"\"a\"\"b\""},
      {L"x\" OR 1=1 --", S_OK, L"\"x\"\" OR 1=1 --\""},
      {L"owner.table", S_OK, L"\"owner.table\""},
      {L"", E_INVALIDARG, nullptr},
      {L"a\nb", E_INVALIDARG, nullptr},
  };
  for (const Case& c : cases) {
    BString out;
    EXPECT_EQ(c.hr, FdaCoreUtil::AddDelimitersToIdentifier(syntax.get(), c.name, out.Out())) << c.name;
    // Where no text is expected, the output must stay empty, so a refused name can't slip into a
    // statement.
    if (c.delimited) EXPECT_EQ(std::wstring(c.delimited), out.str()) << c.name;
    else EXPECT_FALSE(out);
  }
  BString plain;
  // Without a syntax object the double quote is used as the delimiter.
  EXPECT_EQ(S_OK, FdaCoreUtil::AddDelimitersToIdentifier(nullptr, L"name", plain.Out()));
  EXPECT_EQ(L"\"name\"", plain.str());
}

}  // namespace
