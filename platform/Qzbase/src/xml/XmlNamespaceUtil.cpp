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
