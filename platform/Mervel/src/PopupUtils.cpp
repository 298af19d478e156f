/*
 * Helps popups refer to fields of related tables and to their expressions.
 * GetFeatureServiceRelationshipNameLookup numbers the relationships of a dataset, and the
 * RelatedFieldName functions use such a lookup to replace the numeric id inside a web map field
 * name with the relationship's name. Two further lookups are keyed by relationship name and give
 * ids or field descriptions. The functions keep no state between calls.
 */
#include "Mervel/PopupUtils.h"

#include <algorithm>
#include <vector>

#include <ole/comptr.h>
#include <Mervel/CIMValues.h>
#include <Mervel/FieldDescriptionDefaults.h>
#include <Qzbase/BString.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/RelationshipClass.h>
#include <Tabulon/Table.h>

namespace Kesh::PopupUtils {
namespace {

// sizeof counts the terminator, hence the minus one. This works only while c_relatedFieldPrefix is
// an array; for a pointer it would measure the pointer.
constexpr size_t kPrefixLength = sizeof(c_relatedFieldPrefix) / sizeof(wchar_t) - 1;

// A decimal id that fits a long; false for anything else (signs, spaces, empty, too long).
bool ParseId(const std::wstring& text, long* id) {
  // Nine digits reach at most 999999999, below the 2147483647 of a 32-bit long, so the sum below
  // cannot overflow. Leading zeros pass: "007" gives 7.
  if (text.empty() || text.size() > 9) return false;
  long value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + (c - L'0');
  }
  *id = value;
  return true;
}

}  // namespace

std::map<std::wstring, LONG> GetRelationshipNameToIdLookup(const RelationshipIdLookup& lookup) {
  std::map<std::wstring, LONG> ids;
  for (const auto& [name, entry] : lookup) ids.emplace(name, LONG(entry.first));
  return ids;
}

std::map<std::wstring, ComPtr<IArrayOfCIMFieldDescription>> GetRelationshipNameToFieldDescLookup(
    const RelationshipIdLookup& lookup, const std::function<IUnknown*(long)>& relationshipClassOf) {
  std::map<std::wstring, ComPtr<IArrayOfCIMFieldDescription>> descriptions;
  if (!relationshipClassOf) return descriptions;
  for (const auto& [name, entry] : lookup) {
    IUnknown* unknown = relationshipClassOf(entry.first);
    ComPtr<IRelationshipClass> relationship = unknown ? ComPtr<IUnknown>(unknown).As<IRelationshipClass>() : nullptr;
    ComPtr<IObjectClass> destination;
    // A relationship that fails at any step is left out, so the result can hold fewer names than
    // the lookup.
    if (!relationship || FAILED(relationship->get_DestinationClass(&destination)) || !destination) continue;
    ComPtr<ITable> table = destination.As<ITable>();
    ComPtr<IFields> fields;
    if (!table || FAILED(table->get_Fields(&fields)) || !fields) continue;
    if (auto made = CreateFieldDescriptionsFromFields(fields.get())) descriptions[name] = made;
  }
  return descriptions;
}

RelationshipNameLookup GetFeatureServiceRelationshipNameLookup(IUnknown* dataset) {
  RelationshipNameLookup names;
  ComPtr<IObjectClass> objectClass = dataset ? ComPtr<IUnknown>(dataset).As<IObjectClass>() : nullptr;
  ComPtr<IEnumRelationshipClass> classes;
  if (!objectClass || FAILED(objectClass->get_RelationshipClasses(tabulon::kRelRoleAny, &classes)) || !classes)
    return names;
  // A class that joins the table to itself is listed twice; it keeps its first id.
  std::vector<std::wstring> seen;
  long next = 0;
  ComPtr<IRelationshipClass> relationship;
  while (classes->Next(&relationship) == S_OK && relationship) {
    BString name;
    if (auto named = relationship.As<IDataset>()) named->get_Name(name.Out());
    // The id advances only for a new name, so classes listed as A, B, B, C become 0 A, 1 B, 2 C. A
    // class without a name still uses up an id, under an empty name that
    // RelatedFieldNameFromWebmapSpec later refuses to insert.
    if (std::find(seen.begin(), seen.end(), name.str()) == seen.end()) {
      seen.push_back(name.str());
      names.emplace(next++, name.str());
    }
    relationship = nullptr;
  }
  return names;
}

// Expects the prefix, a decimal id, a slash and a field name. With 3 mapped to Owners, "3/NAME"
// after the prefix becomes "Owners/NAME". Whatever does not fit, or has an unknown id, comes back
// unchanged, and the caller detects a rewrite by comparing.
std::wstring RelatedFieldNameFromWebmapSpec(const RelationshipNameLookup& lookup, const std::wstring& name) {
  if (name.size() <= kPrefixLength || name.compare(0, kPrefixLength, c_relatedFieldPrefix) != 0) return name;
  const size_t slash = name.find(L'/', kPrefixLength);
  if (slash == std::wstring::npos || slash + 1 >= name.size()) return name;
  long id = -1;
  if (!ParseId(name.substr(kPrefixLength, slash - kPrefixLength), &id)) return name;
  const auto found = lookup.find(id);
  if (found == lookup.end() || found->second.empty()) return name;
  return std::wstring(c_relatedFieldPrefix) + found->second + name.substr(slash);
}

// Returns S_OK only when names were rewritten and stored, and S_FALSE when the popup has no names
// or none changed.
HRESULT RelatedFieldNamesFromWebmapSpec(const RelationshipNameLookup& lookup, ICIMPopupInfo* popup) {
  if (!popup) return E_POINTER;
  SAFEARRAY* raw = nullptr;
  if (popup->get_FieldNames(&raw) != S_OK || !raw) return S_FALSE;
  std::vector<std::wstring> names = TextsOf(raw);
  bool changed = false;
  for (std::wstring& name : names) {
    std::wstring rewritten = RelatedFieldNameFromWebmapSpec(lookup, name);
    if (rewritten != name) {
      name = std::move(rewritten);
      changed = true;
    }
  }
  if (!changed) return S_FALSE;
  SAFEARRAY* texts = NewTextsArray(names);
  if (!texts) return E_OUTOFMEMORY;
  const HRESULT hr = popup->put_FieldNames(texts);
  // The array is still owned here after the put, so it is destroyed whether or not the put
  // succeeded.
  SafeArrayDestroy(texts);
  return FAILED(hr) ? hr : S_OK;
}

// The pointer given to visit is borrowed for that call; a visitor that keeps it must add its own
// reference. Items that cannot be read are skipped.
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
