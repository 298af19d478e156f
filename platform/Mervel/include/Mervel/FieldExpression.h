// Field names as expressions of the Tolvex expression language.
#pragma once

#include <string>

namespace Kesh {

class FieldExpression {
 public:
  // `$feature["NAME"]` for the field NAME (enclosing brackets dropped; quotes and
  // backslashes in the name escaped).
  static std::wstring Tolvexify(const wchar_t* field);
};

}  // namespace Kesh
