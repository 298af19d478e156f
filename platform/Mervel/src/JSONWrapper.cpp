/*
 * Wraps the COM JSON objects and arrays so that callers can read them without checking pointers or
 * HRESULTs. A null wrapper, a missing key and a failed call come out the same way: an empty
 * string, an empty wrapper, an empty optional or a zero count. The wrappers can therefore be
 * chained, and a caller tests only the final result. Dotted paths are resolved one child at a time
 * by Walk, and the GetNested methods then do an ordinary read of the last key. The add and remove
 * methods report success as a bool.
 */
#include "Mervel/JSONWrapper.h"

#include <cwchar>

#include <Qzbase/TimeConversion.h>

namespace Kesh::JSONWrapper {

// True for a null wrapper as well as for an object with no members.
bool JSONObj::IsEmpty() const { return GetMemberCount() == 0; }

// The found flag is not passed on, so a missing key and an empty string look alike to the caller.
BString JSONObj::GetString(const wchar_t* key) const {
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object_) object_->GetString(BString(key), &value, &found);
  return value;
}

JSONObj JSONObj::GetChild(const wchar_t* key) const {
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object_) object_->GetChild(BString(key), &child, &found);
  return JSONObj(child.get());
}

JSONArr JSONObj::GetArray(const wchar_t* key) const {
  ComPtr<IJSONArray> array;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object_) object_->GetArray(BString(key), &array, &found);
  // This object goes along as the second argument, and JSONArr::GetObj hands its own owner_ on to
  // its elements in the same way.
  return JSONArr(array.get(), object_.get());
}

// The optional tells whether the key was there, not whether it is true: one holding VARIANT_FALSE
// still tests as set. VARIANT_TRUE is -1, so compare the value with VARIANT_FALSE and not with 1.
std::optional<VARIANT_BOOL> JSONObj::GetBool(const wchar_t* key) const {
  VARIANT_BOOL value = VARIANT_FALSE, found = VARIANT_FALSE;
  if (object_) object_->GetBoolean(BString(key), &value, &found);
  if (!found) return std::nullopt;
  return value;
}

std::optional<LONG> JSONObj::GetLong(const wchar_t* key) const {
  LONG value = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object_) object_->GetLong(BString(key), &value, &found);
  if (!found) return std::nullopt;
  return value;
}

std::optional<LONGLONG> JSONObj::GetInt64(const wchar_t* key) const {
  ComPtr<IJSONObjectInt64> int64;
  // Sixty-four-bit reads live on a separate interface. An object that does not offer it gives no
  // value, even when the key exists.
  if (!object_ || FAILED(object_->QueryInterface(IID_IJSONObjectInt64, int64.OutVoid()))) return std::nullopt;
  LONGLONG value = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  int64->GetInt64(BString(key), &value, &found);
  if (!found) return std::nullopt;
  return value;
}

std::optional<double> JSONObj::GetDouble(const wchar_t* key) const {
  double value = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object_) object_->GetDouble(BString(key), &value, &found);
  if (!found) return std::nullopt;
  return value;
}

// Reads the member as a number of JavaScript milliseconds and converts it; a date stored in a form
// that GetDouble does not read gives no value.
std::optional<double> JSONObj::GetDate(const wchar_t* key) const {
  std::optional<double> milliseconds = GetDouble(key);
  if (!milliseconds) return std::nullopt;
  return ConvertFromJStime(*milliseconds);
}

Variant JSONObj::GetValue(const wchar_t* key) const {
  Variant value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object_) object_->GetValue(BString(key), &value, &found);
  return value;
}

// Follows all but the last part of a dotted path and leaves that part in lastKey, which must not
// be null. For "a.b.c" it enters a, then b, returns b and sets lastKey to "c". A path without a
// dot returns this object itself. Since every dot separates, a key that contains one cannot be
// reached this way.
JSONObj JSONObj::Walk(const wchar_t* path, std::wstring* lastKey) const {
  std::wstring rest = path ? path : L"";
  JSONObj current = *this;
  for (size_t dot; (dot = rest.find(L'.')) != std::wstring::npos; rest.erase(0, dot + 1)) {
    current = current.GetChild(rest.substr(0, dot).c_str());
    // Stops at the first missing child. The returned wrapper is then empty, so the caller's read
    // of lastKey finds nothing, whatever part of the path is left in it.
    if (!current) break;
  }
  *lastKey = rest;
  return current;
}

JSONObj JSONObj::GetNestedChild(const wchar_t* path) const {
  std::wstring key;
  return Walk(path, &key).GetChild(key.c_str());
}

JSONArr JSONObj::GetNestedArray(const wchar_t* path) const {
  std::wstring key;
  return Walk(path, &key).GetArray(key.c_str());
}

BString JSONObj::GetNestedString(const wchar_t* path) const {
  std::wstring key;
  return Walk(path, &key).GetString(key.c_str());
}

std::optional<LONG> JSONObj::GetNestedLong(const wchar_t* path) const {
  std::wstring key;
  return Walk(path, &key).GetLong(key.c_str());
}

LONG JSONObj::GetMemberCount() const {
  LONG count = 0;
  if (object_) object_->GetMemberCount(&count);
  return count;
}

Variant JSONObj::GetMemberAt(LONG index, BSTR* name) const {
  Variant value;
  // Cleared first so that, without an object, the caller does not go on to use or free a stale
  // pointer.
  if (name) *name = nullptr;
  if (object_) object_->GetMemberAt(index, name, &value);
  return value;
}

bool JSONObj::AddProperty(const wchar_t* name, const VARIANT& value) {
  return object_ && SUCCEEDED(object_->AddVariant(BString(name), value));
}

bool JSONObj::AddProperty(const wchar_t* name, const wchar_t* text) {
  // Null text is stored as an empty string, so the property is still added.
  return object_ && SUCCEEDED(object_->AddString(BString(name), BString(text ? text : L"")));
}

bool JSONObj::AddProperty(const wchar_t* name, const JSONObj& child) {
  return object_ && SUCCEEDED(object_->AddObject(BString(name), child.Get()));
}

bool JSONObj::AddProperty(const wchar_t* name, const JSONArr& array) {
  return object_ && SUCCEEDED(object_->AddArray(BString(name), array.Get()));
}

// Tests for S_OK exactly, so another success code, such as S_FALSE, is reported as not removed.
bool JSONObj::RemoveProperty(const wchar_t* name) { return object_ && object_->RemoveProperty(BString(name)) == S_OK; }

BString JSONObj::ToJSONString() const {
  BString text;
  if (object_) object_->ToJSONString(&text);
  return text;
}

LONG JSONArr::GetCount() const {
  LONG count = 0;
  if (array_) array_->GetCount(&count);
  return count;
}

// An element that is not found as an object gives an empty wrapper, which callers must test before
// use.
JSONObj JSONArr::GetObj(LONG index) const {
  ComPtr<IJSONObject> object;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (array_) array_->GetObject(index, &object, &found);
  return JSONObj(object.get(), owner_.get());
}

BString JSONArr::GetString(LONG index) const {
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (array_) array_->GetString(index, &value, &found);
  return value;
}

std::optional<LONG> JSONArr::GetLong(LONG index) const {
  LONG value = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (array_) array_->GetLong(index, &value, &found);
  if (!found) return std::nullopt;
  return value;
}

std::optional<double> JSONArr::GetDouble(LONG index) const {
  double value = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (array_) array_->GetDouble(index, &value, &found);
  if (!found) return std::nullopt;
  return value;
}

Variant JSONArr::GetValue(LONG index) const {
  Variant value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (array_) array_->GetValue(index, &value, &found);
  return value;
}

// Elements that do not read as objects are skipped without notice, so the visitor cannot tell an
// element's index from the number of calls. The count is taken once, before the first visit.
void JSONArr::ForEachObject(const std::function<void(const JSONObj&)>& visit) const {
  for (LONG i = 0, n = GetCount(); i < n; ++i) {
    JSONObj object = GetObj(i);
    if (object) visit(object);
  }
}

void JSONArr::ForEachLong(const std::function<void(LONG)>& visit) const {
  for (LONG i = 0, n = GetCount(); i < n; ++i)
    if (std::optional<LONG> value = GetLong(i)) visit(*value);
}

void JSONArr::ForEachInt64(const std::function<void(LONGLONG)>& visit) const {
  for (LONG i = 0, n = GetCount(); i < n; ++i) {
    LONGLONG value = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    // The pointer needs no test here: a null array has count zero, so the loop body is not
    // entered.
    array_->GetInt64(i, &value, &found);
    if (found) visit(value);
  }
}

}  // namespace Kesh::JSONWrapper
