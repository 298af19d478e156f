// Paths of project items.
#pragma once

#include <string>

class GISProjectUtil {
 public:
  // `path` relative to the folder `base` ("styles/a.stylx", "../b/c.stylx"); empty when
  // either is empty or relative, or when the two have no common root.
  static std::wstring GetRelativePath(const wchar_t* base, const wchar_t* path);
};
