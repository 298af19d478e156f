#include "Qzbase/ServiceUtilities.h"

#include <cstdlib>
#include <string>

namespace ServiceUtilities {

HRESULT CreateTempFolder(FileSystemPath* folder) {
  if (!folder) return E_POINTER;
  folder->clear();
  std::string pattern = (FileSystemUtil::TempFolder() / "svcXXXXXX").string();
  if (!::mkdtemp(pattern.data())) return E_FAIL;
  *folder = pattern;
  return S_OK;
}

void AutoDeleteFile::Delete() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  path_.clear();
}

}  // namespace ServiceUtilities
