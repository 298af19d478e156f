// Reads a zip or 7z archive through the 7-Zip engine and extracts all of it into a
// folder. An archive with an item that would land outside the folder (an absolute path,
// a ".." component) or that is a link is refused before anything is written.
#pragma once

#include <string>

#include <ole/comptr.h>

#include "archive/ArchiveCallbacks.h"
#include "archive/C7ZipBase.h"

namespace ovraSevenZip {

class C7ZipReader : public C7ZipBase {
 public:
  C7ZipReader() = default;
  ~C7ZipReader() override;

  // E_INVALIDARG for no path; E_FAIL for a file that is not a zip ("PK") or 7z ("7z")
  // archive or that the engine cannot open.
  HRESULT Open(BSTR archivePath);
  // Creates the folder (one level) when missing; E_FAIL for an unsafe item or a failed extraction.
  HRESULT Extract(const std::wstring& folder);

 private:
  void ReleaseArchive();
  // Every item's path stays below the folder and no item is a link.
  bool ItemsAreSafe();

  ComPtr<IInArchive> handler_;
  ComPtr<InFileStream> stream_;
  ComPtr<CArchiveOpenCallback> openCallback_;
};

}  // namespace ovraSevenZip
