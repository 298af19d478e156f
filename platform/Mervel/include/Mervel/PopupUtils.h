// Popup helpers of the expression paths: the expression infos of a CIM popup and the
// relationship lookups made of a map's relationships.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

#include <Modelra/CIM.h>

namespace Kesh::PopupUtils {

// Relationship name to its relationship id and the related table's label, as the map engine
// gives it.
using RelationshipIdLookup = std::map<std::wstring, std::pair<long, std::wstring>>;

// Relationship name to relationship id.
std::map<std::wstring, LONG> GetRelationshipNameToIdLookup(const RelationshipIdLookup& lookup);
// Calls `visit` with each expression info of the popup, in order (nothing without a popup).
void ForEachExpressionInfo(ICIMPopupInfo* popup, const std::function<void(ICIMExpressionInfo*)>& visit);

}  // namespace Kesh::PopupUtils
