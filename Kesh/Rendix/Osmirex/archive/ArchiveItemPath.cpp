/*
 * Reduces an item's name to plain components and creates its folders level by level; the second
 * function splits at '/' alone and so relies on the first one's output.
 */
#include "archive/ArchiveItemPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cwctype>

#include <ole/oleauto.h>

namespace ovraSevenZip {

bool RelativeItemPath(const std::wstring& itemPath, std::wstring* relative) {
  relative->clear();
  if (itemPath.empty() || itemPath[0] == L'/' || itemPath[0] == L'\\') return false;
  if (itemPath.size() >= 2 && itemPath[1] == L':' && std::iswalpha(itemPath[0])) return false;
  std::wstring part;
  for (size_t i = 0; i <= itemPath.size(); ++i) {
    // A '/' is supplied past the end so that the last component passes the same tests: "a\.\b"
    // gives "a/b", and "a/.." is refused.
    wchar_t c = i < itemPath.size() ? itemPath[i] : L'/';
    if (c != L'/' && c != L'\\') {
      part += c;
      continue;
    }
    if (part == L"..") {
      relative->clear();
      return false;
    }
    if (!part.empty() && part != L".") {
      if (!relative->empty()) *relative += L'/';
      *relative += part;
    }
    part.clear();
  }
  return !relative->empty();
}

bool CreateFoldersBelow(const std::wstring& root, const std::wstring& relative) {
  std::string path = ole::ToUtf8(root);
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::string rest = ole::ToUtf8(relative);
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    path += '/';
    path.append(rest, start, end - start);
    start = end + 1;
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    struct stat st{};
    // EEXIST does not tell what exists; lstat does, without following a link.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

}  // namespace ovraSevenZip
