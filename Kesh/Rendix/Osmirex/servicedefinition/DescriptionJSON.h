// Readers of description JSON members: a value and whether it was found with its type.
#pragma once

#include <string>

#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <ole/comptr.h>

namespace ovra::description {

inline bool Text(IJSONObject* json, const wchar_t* name, std::wstring* out) {
  out->clear();
  if (!json) return false;
  BSTR value = nullptr;
  VARIANT_BOOL found = VARIANT_FALSE;
  const bool ok = SUCCEEDED(json->GetString(BString(name), &value, &found)) && found && value;
  if (ok) out->assign(value, SysStringLen(value));
  SysFreeString(value);
  return ok;
}

inline bool Long(IJSONObject* json, const wchar_t* name, LONG* out) {
  VARIANT_BOOL found = VARIANT_FALSE;
  return json && SUCCEEDED(json->GetLong(BString(name), out, &found)) && found;
}

inline bool Double(IJSONObject* json, const wchar_t* name, double* out) {
  VARIANT_BOOL found = VARIANT_FALSE;
  return json && SUCCEEDED(json->GetDouble(BString(name), out, &found)) && found;
}

inline bool Bool(IJSONObject* json, const wchar_t* name, bool* out) {
  VARIANT_BOOL value = VARIANT_FALSE, found = VARIANT_FALSE;
  if (!json || FAILED(json->GetBoolean(BString(name), &value, &found)) || !found) return false;
  *out = value != VARIANT_FALSE;
  return true;
}

inline ComPtr<IJSONObject> Child(IJSONObject* json, const wchar_t* name) {
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!json || FAILED(json->GetChild(BString(name), child.GetAddressOf(), &found)) || !found) child.Reset();
  return child;
}

inline ComPtr<IJSONArray> Array(IJSONObject* json, const wchar_t* name) {
  ComPtr<IJSONArray> array;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!json || FAILED(json->GetArray(BString(name), array.GetAddressOf(), &found)) || !found) array.Reset();
  return array;
}

inline ComPtr<IJSONObject> ElementObject(IJSONArray* array, LONG index) {
  ComPtr<IJSONObject> child;
  ovraJSONType type{};
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!array || FAILED(array->GetType(index, &type)) || type != ovraJSONObject ||
      FAILED(array->GetObject(index, child.GetAddressOf(), &found)) || !found)
    child.Reset();
  return child;
}

inline LONG Count(IJSONArray* array) {
  LONG count = 0;
  if (!array || FAILED(array->GetCount(&count))) return 0;
  return count;
}

}  // namespace ovra::description
