// Member helpers the web map export's layer writers share: child objects and arrays made on demand.
#pragma once

#include <Mervel/JSONWrapper.h>

namespace ovra {

// The member object `key` of `json`, added when missing (empty when it cannot be made).
Kesh::JSONWrapper::JSONObj GetOrCreateChild(const Kesh::JSONWrapper::JSONObj& json, const wchar_t* key);

// A new member array `key` of `json` (empty when it cannot be made).
Kesh::JSONWrapper::JSONArr CreateChildArray(const Kesh::JSONWrapper::JSONObj& json, const wchar_t* key);

// A new object at the end of the array (empty when it cannot be made).
Kesh::JSONWrapper::JSONObj NewEntry(const Kesh::JSONWrapper::JSONArr& entries);

}  // namespace ovra
