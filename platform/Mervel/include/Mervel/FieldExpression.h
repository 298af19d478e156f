// Field names as expressions of the Tolvex expression language.
#pragma once

#include <string>
#include <vector>

namespace Kesh {

class FieldExpression {
 public:
  // `$feature["NAME"]` for the field NAME (enclosing brackets dropped; quotes and
  // backslashes in the name escaped).
  static std::wstring Tolvexify(const wchar_t* field);

  // The field references of an expression: $feature.NAME, $feature["NAME"] (or single
  // quotes) and [NAME]; text inside string literals is no reference. Parsed only.
  struct FieldName {
    std::wstring name;
    size_t start = 0;   // of the reference's name in the current text
    size_t length = 0;  // of that name as written
  };
  FieldExpression() = default;
  explicit FieldExpression(const wchar_t* expression);
  std::vector<FieldName> GetFieldNames() const;
  // Puts `field` in place of the name of `reference` (one of GetFieldNames' results).
  void Replace(const FieldName& reference, const wchar_t* field);
  const std::wstring& GetCurrent() const { return text_; }

 private:
  std::wstring text_;
};

}  // namespace Kesh
