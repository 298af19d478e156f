// Query tables of queries with quoted names, over the hostile-names sample: a quoted name
// stays one name, and no name reads another table or changes the data.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Table.h>
#include <Tabulon/Workspace.h>

#include "Rendix/DynamicDataSourceManager.h"
#include "TestSupport.h"

namespace {

// Reads in binary mode, so two results can be compared byte for byte; a file that does not open
// gives an empty string.
std::string Bytes(const std::filesystem::path& path) {
  std::string text;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return text;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

struct QueryCase {
  const wchar_t* query;
  HRESULT hr;
  // The expected row count; it is not looked at when `hr` is a failure.
  LONGLONG rows;
  const wchar_t* field;  // a field the table must have, or null
};

TEST(QuotedQueryTable, QuotedNamesStayOneName) {
  ovra::test::TempDir dir("quoted-query");
  const auto copy = dir.Path() / "hostile.gpkg";
  std::filesystem::copy_file(ovra::test::SamplesDir() / "hostile-names.gpkg", copy);
  // Taken before the workspace opens the copy, to be compared once every query has run.
  const std::string before = Bytes(copy);
  ComPtr<IWorkspaceFactory> factory;
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(S_OK, QzCreateInstance(tabulon::CLSID_GeoPackageWorkspaceFactory, nullptr, CLSCTX_ALL,
                                   IID_IWorkspaceFactory, factory.OutVoid()));
  ASSERT_EQ(S_OK, factory->OpenFromFile(BString(copy.wstring()), &workspace));
  {
    // The inner block ends `info` and the tables it handed out before the workspace is released
    // below.
    WorkspaceInfo info(L"hostile", workspace);
    // A doubled quote inside quotes stands for one quote, and ]] inside brackets for one ], so the
    // first two queries name the same table: odd "name"]; -- FROM x. Its three rows become two
    // with objectid > 1. The refused queries hold a name that swallows SQL text, a second
    // statement, an unclosed quote, a join or an empty name.
    const QueryCase cases[] = {
        {LR"(SELECT "shape","objectid","a""b","c]d","e;f","g--h","i j","FROM" FROM "odd ""name""]; -- FROM x")", S_OK, 3,
         L"e;f"},
        {LR"(SELECT [objectid],[c]]d] FROM [odd "name"]]; -- FROM x])", S_OK, 3, L"c]d"},
        {LR"(SELECT "objectid","FROM" FROM "odd ""name""]; -- FROM x" WHERE objectid > 1)", S_OK, 2, L"FROM"},
        {LR"(SELECT "objectid" , "i j" FROM "odd ""name""]; -- FROM x")", S_OK, 3, L"objectid"},
        {LR"(select * from "other")", S_OK, 1, L"secret"},
        {LR"(SELECT "a"" FROM other --" FROM "odd ""name""]; -- FROM x")", E_INVALIDARG, 0, nullptr},
        {LR"(SELECT * FROM "t; DROP TABLE other; --")", E_INVALIDARG, 0, nullptr},
        {LR"(SELECT "objectid" FROM "other"; DROP TABLE "other")", E_INVALIDARG, 0, nullptr},
        {LR"(SELECT "objectid FROM "other")", E_INVALIDARG, 0, nullptr},
        {LR"(SELECT "secret" FROM "other" WHERE 1=1; DELETE FROM other)", E_INVALIDARG, 0, nullptr},
        {LR"(SELECT "a" FROM "x" JOIN "other")", E_INVALIDARG, 0, nullptr},
        {LR"(SELECT "" FROM "other")", E_INVALIDARG, 0, nullptr},
    };
    for (const auto& c : cases) {
      ComPtr<IUnknown> result;
      const HRESULT hr = info.GetQueryTable(c.query, L"", 1, nullptr, &result);
      // Every failure code is folded into E_INVALIDARG, so the cases tell refusal from success but
      // not one refusal from another.
      EXPECT_EQ(c.hr, FAILED(hr) ? E_INVALIDARG : hr) << ole::ToUtf8(std::wstring(c.query));
      if (FAILED(c.hr)) {
        EXPECT_FALSE(result);
        continue;
      }
      ComPtr<ITable> table = result.As<ITable>();
      ASSERT_TRUE(table);
      // No table has -1 rows, so a count that was never written cannot pass for a right one.
      LONGLONG rows = -1;
      EXPECT_EQ(S_OK, table->RowCount(nullptr, &rows));
      EXPECT_EQ(c.rows, rows) << ole::ToUtf8(std::wstring(c.query));
      LONG index = -1;
      EXPECT_EQ(S_OK, table->FindField(BString(c.field), &index));
      EXPECT_GE(index, 0) << ole::ToUtf8(std::wstring(c.field));
    }
  }
  // Drops the test's own hold on the workspace before the file is read again.
  workspace.Reset();
  // Equal bytes show that neither the accepted nor the refused queries changed the data.
  EXPECT_EQ(before, Bytes(copy));
}

}  // namespace
