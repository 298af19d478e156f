// What the host's file-writing commands print when they stop, and the checks of the paths
// they are given.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include <ole/oleauto.h>

namespace hostcommand {

// "error: <what> failed (0x...)" on stderr; the exit code 1.
inline int Failed(const std::string& what, HRESULT hr) {
  std::fprintf(stderr, "error: %s failed (0x%08X)\n", what.c_str(), static_cast<unsigned>(hr));
  return 1;
}

// "error: <message>" on stderr; the exit code 1.
inline int Refused(const std::string& message) {
  std::fprintf(stderr, "error: %s\n", message.c_str());
  return 1;
}

inline std::string Text(BSTR text) { return text ? ole::ToUtf8(text, SysStringLen(text)) : std::string(); }

// The absolute form of `given` when it names a regular file (a folder with `folder`), else empty.
inline std::filesystem::path ExistingPath(const std::string& given, bool folder) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(given, ec);
  if (ec || !(folder ? std::filesystem::is_directory(path, ec) : std::filesystem::is_regular_file(path, ec))) return {};
  return path;
}

}  // namespace hostcommand
