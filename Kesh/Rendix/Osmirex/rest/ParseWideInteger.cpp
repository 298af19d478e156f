#include "rest/ParseWideInteger.h"

#include <locale>
#include <sstream>

namespace ovra {

bool ParseWideInteger(int32_t* value, const wchar_t* text) {
  if (!value || !text) return false;
  std::wistringstream stream(text);
  // Digits only: no grouping of the process locale.
  stream.imbue(std::locale::classic());
  int32_t number = 0;
  stream >> std::skipws >> number;
  if (stream.fail()) return false;
  *value = number;
  return true;
}

}  // namespace ovra
