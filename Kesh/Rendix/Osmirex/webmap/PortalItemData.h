// The JSON data of the portal items that web map layers and tables name ("itemId",
// "serviceItemId"), fetched once per item and converter from the host's portal.
#pragma once

#include <cstddef>
#include <string>

#include <Mervel/JSONWrapper.h>

namespace ovra {

class JSONWebConverter;

// Longest item id taken.
inline constexpr size_t kMaxPortalItemIdLength = 64;

// Whether `itemId` is a plain item id: 1 to kMaxPortalItemIdLength ASCII letters and digits.
bool IsPlainPortalItemId(const std::wstring& itemId);

// The active portal's URL (as the portal gives it, no separator added), then
// "sharing/rest/content/items/", the item id and `suffix` when given.
std::wstring BuildPortalItemURL(const wchar_t* itemId, const wchar_t* suffix);

// The item's data as a JSON object, from the converter's cache (ids compared ignoring case) or
// fetched and cached. An id that is not plain gives "No portal item with ID of %s." and no
// request; data that cannot be fetched or is not a JSON object gives "Failed to find portal item
// at %s." with the data URL and is not cached. Both are warnings; the result is then empty.
Kesh::JSONWrapper::JSONObj FetchPortalItemData(JSONWebConverter& converter, const wchar_t* itemId);

}  // namespace ovra
