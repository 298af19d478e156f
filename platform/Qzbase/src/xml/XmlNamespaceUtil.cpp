/*
 * Translates between XML namespaces, three-digit version numbers and their dotted or build-number
 * text. A version number carries one decimal digit per part, so 312 stands for "3.1.2". Unusable
 * input gives 0 or an empty string, never an error.
 */
#include "Qzbase/XmlNamespaceUtil.h"

#include <cwchar>
#include <string>

#include "Qzbase/XMLTypes.h"

// The comparison is exact, including case; an unknown namespace gives 0.
long XmlNamespaceUtil::MapNamespaceToVersion(const wchar_t* ns) {
  if (!ns) return 0;
  if (wcscmp(ns, kQzXmlNsOvra) == 0) return kCurrentVersion;
  if (wcscmp(ns, kQzXmlNsOvraVersion2) == 0) return 2;
  return 0;
}

std::wstring XmlNamespaceUtil::GetJSONDocumentVersion(long version) {
  if (version < 1 || version > 999) return std::wstring();
  return std::to_wstring(version / 100) + L"." + std::to_wstring(version / 10 % 10) + L"." +
         std::to_wstring(version % 10);
}

long XmlNamespaceUtil::GetZintarVersionFromJSONDocumentVersion(const wchar_t* version) {
  if (!version) return 0;
  std::wstring text(version);
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return 0;
  text = text.substr(first, text.find_last_not_of(L" \t") - first + 1);
  long value = 0;
  int parts = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    // A digit, then a dot before every further digit.
    if (c < L'0' || c > L'9' || ++parts > 3) return 0;
    value = value * 10 + (c - L'0');
    if (i + 1 < text.size() && (text[++i] != L'.' || i + 1 == text.size())) return 0;
  }
  for (; parts < 3; ++parts) value *= 10;
  return value >= 100 ? value : 0;
}

// 312 becomes "31200".
std::wstring XmlNamespaceUtil::GetBuildNumber(long version) {
  if (version < 100 || version > 999) return std::wstring();
  return std::to_wstring(version * 100);
}
