// Popup helpers of the expression paths: the expression infos of a CIM popup and the
// relationship lookups made of a map's relationships.
//
// Related-field names: a popup names a field of a related table as "relationships/<r>/<field>".
// The web form gives <r> as the feature service's relationship id (a decimal number), the CIM
// form as the relationship's name; RelatedFieldNamesFromWebmapSpec turns the one into the other.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

#include <ole/comptr.h>
#include <Modelra/CIM.h>
#include <Qzbase/IJSONObject.h>

namespace Kesh::PopupUtils {

// Relationship name to its relationship id and the related table's label, as the map engine
// gives it.
using RelationshipIdLookup = std::map<std::wstring, std::pair<long, std::wstring>>;
// Relationship id of a feature service to the relationship's name.
using RelationshipNameLookup = std::map<long, std::wstring>;

// The leading text of every related-field name.
inline constexpr wchar_t c_relatedFieldPrefix[] = L"relationships/";

// Relationship name to relationship id.
std::map<std::wstring, LONG> GetRelationshipNameToIdLookup(const RelationshipIdLookup& lookup);
// Relationship name to the field descriptions of its related table, for the names whose
// relationship class `relationshipClassOf` (relationship id to an IRelationshipClass, null when
// unknown) gives: one visible description per field of the class's destination table. Names
// whose table cannot be read are left out.
std::map<std::wstring, ComPtr<IArrayOfCIMFieldDescription>> GetRelationshipNameToFieldDescLookup(
    const RelationshipIdLookup& lookup, const std::function<IUnknown*(long)>& relationshipClassOf);
// The relationship ids a feature service publishing the dataset (an IDataset that is a table)
// gives the relationship classes its table belongs to: numbered from 0 in the order the
// geodatabase lists the classes (either role), each class once. Empty for other objects.
RelationshipNameLookup GetFeatureServiceRelationshipNameLookup(IUnknown* dataset);
// The related-field names of the popup's field list rewritten from web form to CIM form with the
// lookup; names that are not related-field names, or whose id the lookup lacks, stay as they are.
// S_OK when a name changed, S_FALSE when none did, E_POINTER without a popup.
HRESULT RelatedFieldNamesFromWebmapSpec(const RelationshipNameLookup& lookup, ICIMPopupInfo* popup);
// One name rewritten as above.
std::wstring RelatedFieldNameFromWebmapSpec(const RelationshipNameLookup& lookup, const std::wstring& name);
// Calls `visit` with each expression info of the popup, in order (nothing without a popup).
void ForEachExpressionInfo(ICIMPopupInfo* popup, const std::function<void(ICIMExpressionInfo*)>& visit);
// Calls `visit` with each expression info object of a web popup JSON: the objects of its
// "expressionInfos", then the "expressionInfo" of each of its "popupElements" (nothing
// without a popup).
void ForEachExpressionInfo(IJSONObject* popupInfo, const std::function<void(IJSONObject*)>& visit);

}  // namespace Kesh::PopupUtils
