#include <filesystem>
#include <system_error>

#include <ole/guid.h>

#include "Rendix/MapServiceHelpers.h"

namespace MapServiceHelpers {

String GenerateGUIDFileName(const String& directory, const String& prefix, const String& extension) {
  std::wstring ext = extension.str();
  if (!ext.empty() && ext[0] != L'.') ext.insert(ext.begin(), L'.');
  for (int attempt = 0; attempt < 16; ++attempt) {
    GUID guid;
    if (FAILED(CoCreateGuid(&guid))) return String();
    std::wstring digits;
    for (wchar_t c : ole::GuidToString(guid)) {
      if (c != L'{' && c != L'}' && c != L'-') digits += c;
    }
    std::filesystem::path path = std::filesystem::path(directory.str()) / (prefix.str() + digits + ext);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return String(path.wstring());
  }
  return String();
}

String FixInvalidFileName(const String& name) {
  std::wstring fixed = name.str();
  for (wchar_t& c : fixed) {
    if (c < 0x20 || c == L'/' || c == L'\\' || c == L':' || c == L'*' || c == L'?' || c == L'"' || c == L'<' ||
        c == L'>' || c == L'|') {
      c = L'_';
    }
  }
  // A parent-folder step never survives, so a fixed name stays inside its folder.
  for (size_t at = fixed.find(L".."); at != std::wstring::npos; at = fixed.find(L"..", at)) fixed.replace(at, 2, L"__");
  return String(fixed);
}

}  // namespace MapServiceHelpers
