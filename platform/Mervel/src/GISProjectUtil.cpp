/*
 * Expresses one absolute path relative to another by text alone, without reading the disk: "/a/b"
 * and "/a/c/d" give "../c/d".
 */
#include "Mervel/GISProjectUtil.h"

#include <filesystem>

std::wstring GISProjectUtil::GetRelativePath(const wchar_t* base, const wchar_t* path) {
  if (!base || !path || !*base || !*path) return {};
  const std::filesystem::path from(base), to(path);
  if (!from.is_absolute() || !to.is_absolute()) return {};
  return to.lexically_normal().lexically_relative(from.lexically_normal()).wstring();
}
