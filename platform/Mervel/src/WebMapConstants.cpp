/*
 * Joins JSON keys with dots, skipping null and empty ones: "a", "", "b" gives "a.b".
 */
#include "Mervel/WebMapConstants.h"

namespace Kesh::WebMapConstants {

std::wstring MakeJSONPath(std::initializer_list<const wchar_t*> keys) {
  std::wstring path;
  for (const wchar_t* key : keys) {
    if (!key || !*key) continue;
    if (!path.empty()) path += L'.';
    path += key;
  }
  return path;
}

}  // namespace Kesh::WebMapConstants
