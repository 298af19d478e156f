#include "Mervel/FieldExpression.h"

namespace Kesh {

std::wstring FieldExpression::Tolvexify(const wchar_t* field) {
  std::wstring name = field ? field : L"";
  if (name.size() >= 2 && name.front() == L'[' && name.back() == L']') name = name.substr(1, name.size() - 2);
  std::wstring text = L"$feature[\"";
  for (wchar_t c : name) {
    if (c == L'"' || c == L'\\') text.push_back(L'\\');
    text.push_back(c);
  }
  return text + L"\"]";
}

}  // namespace Kesh
