// OGC Filter Encoding 1.0 as a where clause for one table: comparison operators, Like,
// Between, Null and the logical operators, with a BBOX at the top (or in a top-level And)
// as an extent. Property names must be fields of the table and are written as the table
// names them; literals are numbers only for numeric fields, quoted texts otherwise.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <Qzbase/XMLDocument.h>

namespace ovra {

struct OGCFilterField {
  std::wstring name;
  bool numeric = false;
};

struct OGCFilterExtent {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

class OGCFilterConverter {
 public:
  explicit OGCFilterConverter(std::vector<OGCFilterField> fields) : fields_(std::move(fields)) {}

  // The where clause (empty when the filter holds only an extent) and the extent, or false
  // when any part names no field, uses an operator not converted or is malformed.
  bool Convert(IXMLDOMNode* filter, std::wstring* where, std::optional<OGCFilterExtent>* extent) const;

 private:
  bool Predicate(IXMLDOMNode* node, std::wstring* clause, int depth) const;
  const OGCFilterField* Field(IXMLDOMNode* operation) const;

  std::vector<OGCFilterField> fields_;
};

}  // namespace ovra
