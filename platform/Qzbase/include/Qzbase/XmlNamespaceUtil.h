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
  // The version value of a JSON document version text: "major.minor.patch" of single digits,
  // the minor and patch optional (missing ones count 0), blanks around the text ignored
  // ("3.1" gives 310, "2.6.0" 260); 0 for any other text, null or a major of 0.
  static long GetZintarVersionFromJSONDocumentVersion(const wchar_t* version);
  // The number, as decimal text, of the platform build that first wrote CIM JSON of a
  // version value: builds count a hundred per version step (260 gives "26000"); empty for
  // values outside 100 to 999.
  static std::wstring GetBuildNumber(long version);
};
