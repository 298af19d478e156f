// The workspace option scope over a GeoPackage workspace: it switches fresh reads on for its
// length, and leaves an option that was already on as it found it.
#include <memory>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/ClassIds.h>

#include "rest/WorkspaceOptionScope.h"
#include "TestSupport.h"

namespace ovra {
namespace {

ComPtr<IWorkspace> OpenSample() {
  ComPtr<IWorkspaceFactory> factory;
  ComPtr<IWorkspace> workspace;
  if (FAILED(QzCreateInstance(tabulon::CLSID_GeoPackageWorkspaceFactory, nullptr, CLSCTX_ALL, IID_IWorkspaceFactory,
                              factory.OutVoid())) ||
      !factory ||
      FAILED(factory->OpenFromFile(BString((test::SamplesDir() / "naturalearth.gpkg").wstring()), &workspace)))
    return nullptr;
  return workspace;
}

bool FreshReads(IWorkspace* workspace) {
  VARIANT_BOOL on = VARIANT_FALSE;
  ComPtr<IWorkspaceFreshReads> option = ComPtr<IWorkspace>(workspace).As<IWorkspaceFreshReads>();
  return option && SUCCEEDED(option->get_FreshReads(&on)) && on;
}

TEST(WorkspaceOptionScope, SwitchesFreshReadsOnlyWhenTheyWereOff) {
  ComPtr<IWorkspace> workspace = OpenSample();
  ASSERT_TRUE(workspace);
  ASSERT_FALSE(FreshReads(workspace));
  {
    WorkspaceOptionScope scope;
    ComPtr<IWorkspace> handed = workspace;
    AcquireWorkspaceOptionScope(&scope, std::addressof(handed));
    EXPECT_FALSE(handed);  // taken over
    EXPECT_TRUE(scope.option);
    EXPECT_TRUE(FreshReads(workspace));
    ReleaseWorkspaceOptionScope(&scope);
    EXPECT_FALSE(scope.option);
    EXPECT_FALSE(FreshReads(workspace));
  }
  // An option already on: a null scope, whose release leaves it on.
  ComPtr<IWorkspaceFreshReads> option = workspace.As<IWorkspaceFreshReads>();
  ASSERT_EQ(S_OK, option->put_FreshReads(VARIANT_TRUE));
  {
    FreshReadsScope scope(workspace);
    EXPECT_TRUE(FreshReads(workspace));
  }
  EXPECT_TRUE(FreshReads(workspace));
  option->put_FreshReads(VARIANT_FALSE);
  // A workspace without the option leaves the scope null.
  WorkspaceOptionScope none;
  ComPtr<IWorkspace> nothing;
  AcquireWorkspaceOptionScope(&none, std::addressof(nothing));
  EXPECT_FALSE(none.option);
}

}  // namespace
}  // namespace ovra
