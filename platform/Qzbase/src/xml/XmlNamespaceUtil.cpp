#include "Qzbase/XmlNamespaceUtil.h"

#include <cwchar>

#include "Qzbase/XMLTypes.h"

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

long XmlNamespaceUtil::GetZintarVersionFromJSONDocumentVersion(const std::wstring& version) {
  long parts[3] = {0, 0, 0};
  size_t part = 0, digits = 0;
  for (wchar_t c : version) {
    if (c == L'.') {
      if (digits == 0 || ++part == 3) return 0;
      digits = 0;
    } else if (c >= L'0' && c <= L'9' && digits == 0) {
      parts[part] = c - L'0';
      digits = 1;
    } else {
      return 0;
    }
  }
  if (digits == 0) return 0;
  return parts[0] * 100 + parts[1] * 10 + parts[2];
}
