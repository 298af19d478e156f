#include "servicedefinition/FdaCoreUtil.h"

#include <vector>

namespace ovra {
namespace {

bool PlainPart(const std::wstring& part) {
  if (part.empty() || (part[0] >= L'0' && part[0] <= L'9')) return false;
  for (wchar_t c : part)
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_'))
      return false;
  return true;
}

std::wstring QuoteOne(const std::wstring& name, const std::wstring& opening, const std::wstring& closing) {
  std::wstring out = opening;
  for (size_t i = 0; i < name.size();) {
    if (name.compare(i, closing.size(), closing) == 0) {
      out += closing;
      out += closing;
      i += closing.size();
    } else {
      out += name[i++];
    }
  }
  return out + closing;
}

}  // namespace

HRESULT FdaCoreUtil::AddDelimitersToIdentifier(const std::wstring& name, const std::wstring& opening,
                                               const std::wstring& closing, std::wstring* quoted) {
  if (!quoted) return E_POINTER;
  quoted->clear();
  if (name.empty() || opening.empty() != closing.empty()) return E_INVALIDARG;
  for (wchar_t c : name)
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) return E_INVALIDARG;
  const std::wstring open = opening.empty() ? L"\"" : opening;
  const std::wstring close = closing.empty() ? L"\"" : closing;
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (size_t dot = name.find(L'.'); dot != std::wstring::npos; dot = name.find(L'.', start)) {
    parts.push_back(name.substr(start, dot - start));
    start = dot + 1;
  }
  parts.push_back(name.substr(start));
  bool plain = parts.size() > 1;
  for (const auto& part : parts) plain = plain && PlainPart(part);
  if (!plain) {
    *quoted = QuoteOne(name, open, close);
    return S_OK;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) *quoted += L'.';
    *quoted += QuoteOne(parts[i], open, close);
  }
  return S_OK;
}

}  // namespace ovra
