// The platform version of a message namespace of the map server.
#pragma once

#include <string>

#include <ole/oleauto.h>

// The map server's message namespace of the second version, still told apart from the
// current one (kQzXmlNsOvra).
inline constexpr wchar_t kQzXmlNsOvraVersion2[] = L"http://schemas.ovra.example/mapserver/2";

class XmlNamespaceUtil {
 public:
  static constexpr long kCurrentVersion = 3;
  // kCurrentVersion for kQzXmlNsOvra, 2 for kQzXmlNsOvraVersion2, 0 for null or any other
  // text (compared exactly).
  static long MapNamespaceToVersion(const wchar_t* ns);
  // The text of a JSON document version value: hundreds, tens and ones as "major.minor.patch"
  // (310 gives "3.1.0"); empty for values outside 1 to 999.
  static std::wstring GetJSONDocumentVersion(long version);
  // The release value of a JSON document version text, the inverse of GetJSONDocumentVersion:
  // "major.minor.patch" (missing parts 0, each 0 to 9) gives major * 100 + minor * 10 + patch
  // ("3.1.0" gives 310); 0 for an empty or malformed text.
  static long GetZintarVersionFromJSONDocumentVersion(const std::wstring& version);
};
