// Writes a 7z (LZMA by default) or zip archive of files under one base folder through the
// 7-Zip engine; item names are the files' paths relative to the base folder, with '/'.
#pragma once

#include <string>
#include <vector>

#include "archive/C7ZipBase.h"

namespace ovraSevenZip {

class C7ZipWriter : public C7ZipBase {
 public:
  C7ZipWriter() = default;
  ~C7ZipWriter() override = default;

  // Loads the engine when needed, then creates (or empties) the archive file.
  HRESULT CreateArchive(BSTR archivePath);
  // Paths that do not exist are skipped; a path outside the base folder is E_INVALIDARG;
  // a file that cannot be read fails the whole archive (E_FAIL). `method` null is "LZMA"
  // (7z only); `compress` false stores zip items uncompressed.
  HRESULT Compress(const std::vector<std::wstring>& files, const wchar_t* baseFolder, bool sevenZip, bool compress,
                   const wchar_t* method);
};

}  // namespace ovraSevenZip
