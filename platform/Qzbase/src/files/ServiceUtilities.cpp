#include "Qzbase/ServiceUtilities.h"

#include <cstdlib>
#include <string>

#include "Qzbase/ServerAdmin.h"

namespace ServiceUtilities {

HRESULT CreateTempFolder(FileSystemPath* folder) {
  if (!folder) return E_POINTER;
  folder->clear();
  std::string pattern = (FileSystemUtil::TempFolder() / "svcXXXXXX").string();
  if (!::mkdtemp(pattern.data())) return E_FAIL;
  *folder = pattern;
  return S_OK;
}

bool IsItemSystemManaged(IDataStoreItem* item) {
  VARIANT_BOOL managed = VARIANT_FALSE;
  return item && SUCCEEDED(item->get_IsSystemManaged(&managed)) && managed == VARIANT_TRUE;
}

void AutoDeleteFile::Delete() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  path_.clear();
}

}  // namespace ServiceUtilities
