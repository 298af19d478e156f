#include "webmap/StringArrayTexts.h"

#include <Qzbase/BString.h>

namespace ovra {

std::vector<std::wstring> TextsOfStringArray(IStringArray* array) {
  std::vector<std::wstring> texts;
  LONG count = 0;
  if (!array || FAILED(array->get_Count(&count))) return texts;
  for (LONG i = 0; i < count; ++i) {
    BString text;
    if (SUCCEEDED(array->get_Element(i, text.Out()))) texts.push_back(text.str());
  }
  return texts;
}

}  // namespace ovra
