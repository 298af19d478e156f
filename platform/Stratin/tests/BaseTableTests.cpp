// Base tables of display tables over the sample GeoPackage: a table is its own base, a
// join stands on the table it starts from.
#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Stratin/BaseTable.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/RelQueryTable.h>
#include <Tabulon/Workspace.h>
#include <ole/comptr.h>

#include "TestSupport.h"

namespace {

template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> out;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), out.OutVoid());
  return out;
}

bool Same(IUnknown* a, IUnknown* b) {
  ComPtr<IUnknown> x, y;
  if (!a || !b) return false;
  a->QueryInterface(IID_IUnknown, x.OutVoid());
  b->QueryInterface(IID_IUnknown, y.OutVoid());
  return x.get() == y.get();
}

TEST(GetBaseTableFromDisplayTable, TablesAndJoins) {
  ComPtr<IWorkspaceFactory> factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(S_OK, factory->OpenFromFile(
                      BString(ole::FromUtf8((ovra::test::SamplesDir() / "naturalearth.gpkg").string())), &workspace));
  ComPtr<ITable> countries, links;
  ASSERT_EQ(S_OK, workspace->OpenTable(BString(L"countries"), &countries));
  ASSERT_EQ(S_OK, workspace->OpenTable(BString(L"countries_cities"), &links));

  ComPtr<ITable> base;
  EXPECT_EQ(E_POINTER, Kesh::GetBaseTableFromDisplayTable(countries.get(), nullptr));
  ASSERT_EQ(S_OK, Kesh::GetBaseTableFromDisplayTable(countries.get(), &base));
  EXPECT_TRUE(Same(countries.get(), base.get()));
  EXPECT_EQ(E_INVALIDARG, Kesh::GetBaseTableFromDisplayTable(workspace.get(), &base));
  EXPECT_FALSE(base);
  EXPECT_EQ(E_INVALIDARG, Kesh::GetBaseTableFromDisplayTable(nullptr, &base));

  ComPtr<IMemoryRelationshipClassFactory> relationships =
      Make<IMemoryRelationshipClassFactory>(tabulon::CLSID_MemoryRelationshipClassFactory);
  ComPtr<IRelQueryTableFactory> joins = Make<IRelQueryTableFactory>(tabulon::CLSID_RelQueryTableFactory);
  ASSERT_TRUE(relationships && joins);
  ComPtr<IUnknown> relationship;
  ASSERT_EQ(S_OK, relationships->Open(BString(L"links"), countries.get(), BString(L"fid"), links.get(),
                                      BString(L"base_id"), BString(L"to"), BString(L"from"), 2, &relationship));
  ComPtr<ITable> joined;
  ASSERT_EQ(S_OK, joins->Open(relationship.get(), VARIANT_TRUE, nullptr, nullptr, BString(L"*"), VARIANT_FALSE,
                              VARIANT_TRUE, &joined));
  ASSERT_TRUE(joined);
  ASSERT_EQ(S_OK, Kesh::GetBaseTableFromDisplayTable(joined.get(), &base));
  EXPECT_TRUE(Same(countries.get(), base.get()));
}

}  // namespace
