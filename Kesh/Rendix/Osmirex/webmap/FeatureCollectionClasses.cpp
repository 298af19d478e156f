#include "webmap/FeatureCollectionClasses.h"

#include <Qzbase/BString.h>
#include <Tabulon/ClassIds.h>

namespace ovra {

void FeatureCollectionClasses::Own(IWorkspace* workspace, const std::wstring& name) {
  CLSID factory{};
  if (!workspace || name.empty() || FAILED(workspace->get_WorkspaceFactoryID(&factory)) ||
      factory != tabulon::CLSID_InMemoryWorkspaceFactory)
    return;
  owned_.emplace_back(ComPtr<IWorkspace>(workspace), name);
}

void FeatureCollectionClasses::DropAll() {
  for (auto& [workspace, name] : owned_) {
    ComPtr<IWorkspaceDatasetDelete> drop;
    if (SUCCEEDED(workspace->QueryInterface(IID_IWorkspaceDatasetDelete, drop.OutVoid())) && drop)
      drop->DeleteDataset(BString(name.c_str()));
  }
  SetErrorInfo(0, nullptr);
  owned_.clear();
}

}  // namespace ovra
