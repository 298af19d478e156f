// What a dictionary renderer reads of each feature: its dictionary style, the configuration
// the renderer sets (else the style's own) and the fields the style's attributes come from
// (the fields the renderer's field map names, else the fields of their own names).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <Mervel/DictionaryStyle.h>
#include <Tabulon/Row.h>
#include <ogr_core.h>

namespace servimo {

class DictionaryFeatures {
 public:
  // Opens the renderer's style; its failure with error info.
  HRESULT Open(ICIMDictionaryRenderer* renderer);
  // Finds the attributes' fields among the cursor's.
  void Bind(ICursor* cursor);
  // A feature's values: the configuration, its attribute values and "gt", its geometry kind.
  DictionaryUtil::ValueMap ValuesOf(IRow* row, OGRwkbGeometryType type) const;
  // A feature's attribute values alone, in the style's order, joined by ", ".
  std::wstring Label(const DictionaryUtil::ValueMap& values) const;
  const DictionaryUtil::DictionaryStyle& Style() const { return style_; }

 private:
  DictionaryUtil::DictionaryStyle style_;
  std::vector<std::pair<std::wstring, std::wstring>> fieldOf_;  // style name, field name
  DictionaryUtil::ValueMap fixed_;
  std::vector<std::wstring> names_;
  std::vector<std::pair<std::wstring, LONG>> read_;  // style name, field index
};

}  // namespace servimo
