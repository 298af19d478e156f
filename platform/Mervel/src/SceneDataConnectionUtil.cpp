#include "Mervel/SceneDataConnectionUtil.h"

#include <cwctype>

namespace Kesh::SceneDataConnectionUtil {

namespace {

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= text.size() || std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  return true;
}

// The end of the ".slpk" that closes a path component, npos when there is none.
size_t PackageEnd(const std::wstring& path) {
  static constexpr wchar_t kExtension[] = L".slpk";
  const size_t length = std::size(kExtension) - 1;
  for (size_t at = 1; at + length <= path.size(); ++at) {
    size_t i = 0;
    while (i < length && static_cast<wchar_t>(std::towlower(path[at + i])) == kExtension[i]) ++i;
    if (i < length) continue;
    const size_t end = at + length;
    const wchar_t before = path[at - 1];
    if (before == L'/' || before == L'\\') continue;
    if (end == path.size() || path[end] == L'/' || path[end] == L'\\') return end;
  }
  return std::wstring::npos;
}

}  // namespace

bool IsURILocalScenePackagePath(const wchar_t* uri) {
  std::wstring prefix, packagePath, inner;
  return GetScenePackagePathParts(uri, &prefix, &packagePath, &inner);
}

bool GetScenePackagePathParts(const wchar_t* uri, std::wstring* prefix, std::wstring* packagePath,
                              std::wstring* inner) {
  if (!prefix || !packagePath || !inner) return false;
  prefix->clear();
  packagePath->clear();
  inner->clear();
  const std::wstring text = uri ? uri : L"";
  if (text.empty() || StartsWithNoCase(text, L"http:") || StartsWithNoCase(text, L"https:")) return false;
  size_t start = 0;
  if (StartsWithNoCase(text, L"file:")) {
    start = 5;
    if (text.compare(start, 2, L"//") == 0) start += 2;
  }
  const std::wstring rest = text.substr(start);
  const size_t end = PackageEnd(rest);
  if (end == std::wstring::npos) return false;
  *prefix = text.substr(0, start);
  *packagePath = rest.substr(0, end);
  *inner = rest.substr(end);
  return true;
}

}  // namespace Kesh::SceneDataConnectionUtil
