#include "Mervel/TolvexUtil.h"

namespace Kesh::TolvexUtil {

void PathHelper::InsertCIMPathAndItemId(const std::wstring& cimPath, const std::wstring& itemId) {
  if (cimPath.empty() || itemId.empty()) return;
  for (auto& pair : pairs_) {
    if (pair.first == cimPath) {
      pair.second = itemId;
      return;
    }
  }
  pairs_.emplace_back(cimPath, itemId);
}

std::wstring PathHelper::FindItemId(const std::wstring& cimPath) const {
  for (const auto& pair : pairs_)
    if (pair.first == cimPath) return pair.second;
  return {};
}

std::wstring PathHelper::FindCIMPath(const std::wstring& itemId) const {
  for (const auto& pair : pairs_)
    if (pair.second == itemId) return pair.first;
  return {};
}

}  // namespace Kesh::TolvexUtil
