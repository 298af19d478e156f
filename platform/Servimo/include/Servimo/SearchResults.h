// The engine's find and identify records: how results are returned (SearchResultFormat)
// and what was found (SearchResult, walked through EnumSearchResult).
#pragma once

#include <cstdint>
#include <vector>

#include <Formix/Geometry.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

struct SearchResultFormat {
  int32_t valueKind = 2;  // 1: attribute values as read, 2: as text
  int32_t reserved = 0;
  bool useFieldAliases = true;  // attribute names are the fields' aliases
  bool returnGeometry = true;
  bool reservedFlag = false;
  bool disableRelates = true;  // no related records on identify results
  bool returnZ = false;
  bool returnM = false;
  bool returnTrueCurves = false;
  int32_t geometryPrecision = -2;  // -2: not given
  double maxAllowableOffset = 0.0;
};

// The rows of one relationship related to a result (or, nested, one related row).
struct RelatedRecord {
  ComPtr<IUnknown> relationship;  // IRelationshipClass
  String name;                    // the relationship's label; of a row, its display value
  ComPtr<IUnknown> table;         // the related ITable
  std::vector<RelatedRecord> rows;
  ComPtr<IUnknown> attributes;    // a row's IPropertySet
  int32_t id = -1;                // a row's object id
};

struct SearchResult {
  int32_t layerId = -1;
  ComPtr<IPropertySet> attributes;  // field (alias) to value, in field order
  int32_t objectId = -1;
  ComPtr<IGeometry> geometry;       // in the data's spatial reference; null without
  String foundFieldName;            // find: the field matched
  String value;                     // find: its value
  String displayValue;              // identify: the display field's value
  String htmlPopup;                 // identify: the popup, for the popup options
  std::vector<RelatedRecord> related;
};

// Results in the order found; Next gives each once after Reset.
class EnumSearchResult {
 public:
  void Reset() { next_ = 0; }
  // False after the last.
  bool Next(const SearchResult** result) {
    if (!result || next_ >= results_.size()) return false;
    *result = &results_[next_++];
    return true;
  }
  size_t Count() const { return results_.size(); }
  // Whether the search stopped at the record limit.
  bool ExceededTransferLimit() const { return exceeded_; }

  void Add(SearchResult result) { results_.push_back(std::move(result)); }
  void SetExceededTransferLimit() { exceeded_ = true; }

 private:
  std::vector<SearchResult> results_;
  size_t next_ = 0;
  bool exceeded_ = false;
};
