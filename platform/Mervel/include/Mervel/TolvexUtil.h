// Pairs of CIM path and web map layer id kept while a web map or web scene is converted, so
// that expressions naming a layer by its web id can be pointed at the CIM layer.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Kesh::TolvexUtil {

class PathHelper {
 public:
  // Forgets every pair.
  void Reset() { pairs_.clear(); }
  // Adds the pair; a later pair for the same CIM path replaces the earlier one. Empty texts
  // are not kept.
  void InsertCIMPathAndItemId(const std::wstring& cimPath, const std::wstring& itemId);

  // The web id of a CIM path, empty when none.
  std::wstring FindItemId(const std::wstring& cimPath) const;
  // The CIM path of a web id (the first pair that has it), empty when none.
  std::wstring FindCIMPath(const std::wstring& itemId) const;
  const std::vector<std::pair<std::wstring, std::wstring>>& Pairs() const { return pairs_; }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> pairs_;
};

}  // namespace Kesh::TolvexUtil
