/*
 * Turns font bytes in memory into files that fontconfig loads for this process. Add writes a file
 * named after a running handle, checks that it holds a font and registers it; Remove looks the
 * handle up, deletes the file and rebuilds the set. The map of handles, the counter and the
 * fontconfig calls are shared by the whole process and guarded by one mutex.
 */
#include "service/PrivateFontFolder.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace ovra {
namespace {

std::mutex fontLock;
std::map<uintptr_t, std::string> installed;  // handle to file
uintptr_t nextHandle = 1;

// Created on first use, owner-only (mkdtemp); removed at process exit when empty.
struct Folder {
  std::string path;
  Folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ovra-fonts-XXXXXX";
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~Folder() {
    if (!path.empty()) rmdir(path.c_str());
  }
};

// TMPDIR is read once, on the first call. If the folder can't be created, the path stays empty and
// each later Add returns null.
const std::string& FolderPath() {
  static const Folder folder;
  return folder.path;
}

int FontsInFile(const std::string& file) {
  int count = 0;
  FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count);
  if (!pattern) return 0;
  FcPatternDestroy(pattern);
  return count > 0 ? count : 1;
}

// Fontconfig can clear its application fonts only as a whole, so the remaining files are added
// again.
void RebuildApplicationFonts() {
  FcConfigAppFontClear(nullptr);
  for (const auto& [handle, file] : installed)
    FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str()));
}

}  // namespace

PrivateFontFolder& PrivateFontFolder::Instance() {
  static PrivateFontFolder folder;
  return folder;
}

void* PrivateFontFolder::Add(const uint8_t* data, size_t size, int* fontCount) {
  if (fontCount) *fontCount = 0;
  if (!data || size == 0) return nullptr;
  std::lock_guard guard(fontLock);
  const std::string& folder = FolderPath();
  if (folder.empty() || !FcInit()) return nullptr;
  // Starts at 1, so a handle is never null as a pointer. A failed Add uses up its number too.
  uintptr_t handle = nextHandle++;
  std::string file = folder + "/font" + std::to_string(handle);
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return nullptr;
  bool written = std::fwrite(data, 1, size, out) == size;
  // Closing flushes buffered bytes and can fail itself, so it runs even after a short write.
  written = std::fclose(out) == 0 && written;
  int count = written ? FontsInFile(file) : 0;
  if (count == 0 || !FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str()))) {
    unlink(file.c_str());
    return nullptr;
  }
  installed.emplace(handle, file);
  if (fontCount) *fontCount = count;
  return reinterpret_cast<void*>(handle);
}

bool PrivateFontFolder::Remove(void* handle) {
  std::lock_guard guard(fontLock);
  auto found = installed.find(reinterpret_cast<uintptr_t>(handle));
  if (found == installed.end()) return false;
  unlink(found->second.c_str());
  installed.erase(found);
  RebuildApplicationFonts();
  return true;
}

size_t PrivateFontFolder::Count() const {
  std::lock_guard guard(fontLock);
  return installed.size();
}

}  // namespace ovra
