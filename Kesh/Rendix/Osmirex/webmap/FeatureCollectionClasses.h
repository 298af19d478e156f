// The in-memory feature classes a converter's feature collection imports made: they live as
// long as the converter, so a long-running host does not fill the process's memory with them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <Tabulon/Workspace.h>
#include <ole/comptr.h>

namespace ovra {

class FeatureCollectionClasses {
 public:
  FeatureCollectionClasses() = default;
  FeatureCollectionClasses(const FeatureCollectionClasses&) = delete;
  FeatureCollectionClasses& operator=(const FeatureCollectionClasses&) = delete;
  ~FeatureCollectionClasses() { DropAll(); }

  // Records a feature class of an in-memory workspace; classes of other workspaces stay.
  void Own(IWorkspace* workspace, const std::wstring& name);
  // Drops every class recorded so far.
  void DropAll();
  size_t Count() const { return owned_.size(); }

 private:
  std::vector<std::pair<ComPtr<IWorkspace>, std::wstring>> owned_;
};

}  // namespace ovra
