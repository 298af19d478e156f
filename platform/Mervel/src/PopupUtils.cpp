#include "Mervel/PopupUtils.h"

#include <ole/comptr.h>

namespace Kesh::PopupUtils {

std::map<std::wstring, LONG> GetRelationshipNameToIdLookup(const RelationshipIdLookup& lookup) {
  std::map<std::wstring, LONG> ids;
  for (const auto& [name, entry] : lookup) ids.emplace(name, LONG(entry.first));
  return ids;
}

void ForEachExpressionInfo(ICIMPopupInfo* popup, const std::function<void(ICIMExpressionInfo*)>& visit) {
  ComPtr<IArrayOfCIMExpressionInfo> infos;
  if (!popup || popup->get_ExpressionInfos(&infos) != S_OK || !infos) return;
  LONG count = 0;
  infos->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMExpressionInfo> info;
    if (SUCCEEDED(infos->get_Item(i, &info)) && info) visit(info.get());
  }
}

}  // namespace Kesh::PopupUtils
