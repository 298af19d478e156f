// Typed reads of the members of a dynamic layer's JSON, each with a fallback for a
// missing member or one of another kind.
#pragma once

#include <string>

#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <ole/comptr.h>

namespace ovra::dynamiclayerjson {

// Empty when the member is missing or no string; `present` tells which.
inline std::wstring ReadText(IJSONObject* object, const wchar_t* name, bool* present = nullptr) {
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  const bool ok = object && SUCCEEDED(object->GetString(BString(name), &value, &found)) && found;
  if (present) *present = ok;
  return ok ? value.str() : L"";
}

// `preset` when the member is missing or no integer.
inline long ReadLong(IJSONObject* object, const wchar_t* name, long preset) {
  LONG value = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!object || FAILED(object->GetLong(BString(name), &value, &found)) || !found) return preset;
  return value;
}

// Null for a missing or null member.
inline ComPtr<IJSONObject> ReadObject(IJSONObject* object, const wchar_t* name) {
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!object || FAILED(object->GetChild(BString(name), &child, &found)) || !found) return nullptr;
  return child;
}

inline bool IsNullMember(IJSONObject* object, const wchar_t* name) {
  VARIANT_BOOL isNull = VARIANT_FALSE;
  return object && SUCCEEDED(object->IsNull(BString(name), &isNull)) && isNull;
}

}  // namespace ovra::dynamiclayerjson
