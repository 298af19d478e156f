// Small rules over web map layer JSON shared by the import readers and the export: layer type,
// title, template URL, parent basemap, emptiness, and the group nesting operations.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ValueArrays.h>

namespace ovra {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// How deep groups may nest unless a setting says otherwise: as deep as any web map the JSON parser reads
// can nest them (each group level takes an object and its "layers" array). It only bounds the walks
// over documents, whose groups name their members by URI at any depth.
inline constexpr int kDefaultGroupNestingLimit = kQzJSONMaxDepth / 2;

// "layerType", or "type" when that is empty.
BString GetLayerType(const JSONObj& layer);
// "title"; else the parent basemap's "title" (even when empty); else "name"; else, when asked, "id".
BString GetLayerTitle(const JSONObj& layer, bool idFallback);
// True when the layer stands in a basemap (its parent has a non-empty "baseMapLayers").
bool GetParentBaseMapTitle(const JSONObj& layer);
bool GetParentBaseMapTitle(const JSONObj& layer, BString& title);
// "templateURL", or "urlTemplate" when that is empty.
BString GetTemplateURL(const JSONObj& layer);

// The basemap role of a layer that stands in a basemap: map layer type 2 (reference) when its
// "isReference" is true, else 1. Operational layers keep their type.
void ApplyBaseMapRole(const JSONObj& layer, ICIMLayerDefinition* cimLayer);

// The converter setting that bounds group nesting (an integer, or its decimal text as hosts pass
// settings, 1 to kQzJSONMaxDepth), and its value in a settings set: kDefaultGroupNestingLimit when
// absent, not a whole number or out of range.
inline constexpr const wchar_t* c_groupNestingLimitSetting = L"GroupLayerNestingLimit";
int GroupNestingLimit(IPropertySet* settings);

// True when every member is an empty object or array, checked recursively; an object without
// members is empty. `depthLimit` bounds the recursion: anything deeper counts as content.
bool IsEmptyJSONObject(const JSONObj& object, int depthLimit = kQzJSONMaxDepth);

// True when the group's layer list visits at least one layer and all have `mapLayerType`.
bool AreAllLayersOfMapLayerType(ICIMGroupLayerDefinition* group, IArrayOfCIMDefinition* definitions, LONG mapLayerType);

// The value of the first pair whose key equals `key` ignoring case.
bool FindStringPairValue(const std::vector<std::pair<std::wstring, std::wstring>>& pairs, const wchar_t* key,
                         BString& value);

// "layerType" is exactly "GroupLayer".
bool IsGroupLayerJSON(const JSONObj& layer);

// Appends the layer, then its "layers" members depth first. Groups nested deeper than
// `nestingLimit` below the layer are not entered; returns false when that happened.
bool CollectNestedLayers(const JSONObj& layer, std::vector<JSONObj>& list, int nestingLimit = kDefaultGroupNestingLimit);

// Replaces each group of the object's "layers" by its non-group members, in depth-first order.
// Returns false when a group nested past `nestingLimit` was cut (its deeper members dropped).
bool FlattenGroupLayers(const JSONObj& object, int nestingLimit = kDefaultGroupNestingLimit);

// A new string array with the elements from last to first; null when it cannot be made.
ComPtr<IStringArray> ReverseStringArray(IStringArray* array);

}  // namespace ovra
