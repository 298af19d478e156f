/*
 * Recognises tile caches, either as a folder or as a zip package, by finding a conf.xml or
 * root.json and checking that it parses as a tiling scheme. Both public functions end in
 * ReadsAsScheme, which takes a file on disk, so a package entry is first copied to a temporary
 * file. Every failure along the way simply means false.
 */
#include "Mervel/TileCacheDatasets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cpl_string.h>
#include <cpl_vsi.h>

#include <Plandra/TilingScheme.h>
#include <Qzbase/FileSystem.h>
#include <ole/oleauto.h>

namespace Kesh {

namespace {

// Archives listing more entries than this are not searched.
constexpr int kMaxPackageEntries = 100000;

// Uses lstat, which does not follow links, so a path naming a symbolic link to a folder is
// refused.
bool IsRealDirectory(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadsAsScheme(const std::wstring& file, bool json) {
  plandra::TilingScheme scheme;
  std::wstring why;
  return (json ? plandra::ReadRootJSON(file, &scheme, &why) : plandra::ReadConfXML(file, &scheme, &why)) == S_OK;
}

// Compares the first four bytes with the signature of a zip local file header. An archive with no
// entries starts with a different record and is refused, as is a file shorter than four bytes.
bool StartsAsZip(const std::string& path) {
  VSILFILE* file = VSIFOpenL(path.c_str(), "rb");
  if (!file) return false;
  unsigned char magic[4] = {};
  const bool read = VSIFReadL(magic, 1, sizeof magic, file) == sizeof magic;
  VSIFCloseL(file);
  return read && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4;
}

// Copies an archive entry of at most the configuration cap into a temporary file and reads it there.
bool EntryReadsAsScheme(const std::string& entry, bool json) {
  // The size is checked before the buffer is allocated, so an entry's stated size cannot cause an
  // allocation above the cap.
  VSIStatBufL st{};
  if (VSIStatL(entry.c_str(), &st) != 0 || !VSI_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<unsigned long long>(st.st_size) > plandra::kMaxCacheConfigBytes)
    return false;
  VSILFILE* in = VSIFOpenL(entry.c_str(), "rb");
  if (!in) return false;
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  const bool read = VSIFReadL(bytes.data(), 1, bytes.size(), in) == bytes.size();
  VSIFCloseL(in);
  if (!read) return false;
  FileSystemPath temp;
  if (FAILED(FileSystemUtil::GetTempName(L"ovra-tilescheme-", json ? L"json" : L"xml", &temp))) return false;
  bool ok = false;
  if (VSILFILE* out = VSIFOpenL(temp.c_str(), "wb")) {
    ok = VSIFWriteL(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Buffered data may fail to reach the disk until the close, so its result counts too. The
    // close stands first in the condition so that it also runs after a failed write.
    ok = VSIFCloseL(out) == 0 && ok;
  }
  ok = ok && ReadsAsScheme(temp.wstring(), json);
  ::unlink(temp.c_str());
  return ok;
}

}  // namespace

bool IsOVRACacheDataset(const std::wstring& path) {
  if (path.empty() || !IsRealDirectory(ole::ToUtf8(path))) return false;
  const FileSystemPath folder(path);
  // An existing conf.xml decides alone: if it does not parse, root.json is not tried.
  if (FileSystemPath conf = folder.AppendFile(L"conf.xml"); conf.IsFile()) return ReadsAsScheme(conf.wstring(), false);
  FileSystemPath root = folder.AppendFile(L"root.json");
  return root.IsFile() && ReadsAsScheme(root.wstring(), true);
}

bool IsOVRATPK(const std::wstring& path) {
  if (path.empty()) return false;
  const std::string file = ole::ToUtf8(path);
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !StartsAsZip(file)) return false;
  // The braces mark where the archive path ends, so GDAL accepts any file extension: /data/a.tpk
  // becomes /vsizip/{/data/a.tpk}.
  const std::string archive = "/vsizip/{" + file + "}";
  char** entries = VSIReadDirRecursive(archive.c_str());
  bool found = false;
  const int count = CSLCount(entries);
  for (int i = 0; i < count && i < kMaxPackageEntries && !found; ++i) {
    const std::string entry = entries[i];
    const size_t slash = entry.find_last_of('/');
    const std::string name = slash == std::string::npos ? entry : entry.substr(slash + 1);
    if (name == "conf.xml" || name == "root.json") {
      found = EntryReadsAsScheme(archive + "/" + entry, name == "root.json");
      // The first entry with either name settles the answer, at whatever folder depth; later
      // matches are not examined.
      break;
    }
  }
  CSLDestroy(entries);
  return found;
}

}  // namespace Kesh
