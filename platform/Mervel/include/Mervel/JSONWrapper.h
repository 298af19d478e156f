// The mapping core's wrappers around the JSON component. A wrapper refers to the wrapped
// object (null allowed) without copying it: a change made through it, or through a child
// taken from it, changes the document. Getters never fail: a missing member, a member of
// another kind or a missing step of a dotted path gives the empty or absent form.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <ole/comptr.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/Variant.h>

namespace Kesh::JSONWrapper {

class JSONArr;

class JSONObj {
 public:
  JSONObj() = default;
  // `parent` is the object holding the array in which this object stands, if any.
  explicit JSONObj(IJSONObject* object, IJSONObject* parent = nullptr) : object_(object), parent_(parent) {}

  IJSONObject* Get() const { return object_.get(); }
  explicit operator bool() const { return object_ != nullptr; }
  // The object that holds the array this object was taken from (empty when none).
  JSONObj GetParent() const { return JSONObj(parent_.get()); }
  // True for an empty wrapper and for an object without members.
  bool IsEmpty() const;

  BString GetString(const wchar_t* key) const;
  JSONObj GetChild(const wchar_t* key) const;
  JSONArr GetArray(const wchar_t* key) const;
  std::optional<VARIANT_BOOL> GetBool(const wchar_t* key) const;  // VARIANT_TRUE is -1
  std::optional<LONG> GetLong(const wchar_t* key) const;
  std::optional<LONGLONG> GetInt64(const wchar_t* key) const;
  std::optional<double> GetDouble(const wchar_t* key) const;
  // A JSON date (milliseconds since 1970-01-01 UTC) as an OLE date.
  std::optional<double> GetDate(const wchar_t* key) const;
  // Empty when missing, VT_NULL for JSON null.
  Variant GetValue(const wchar_t* key) const;

  // Paths join keys with ".".
  JSONObj GetNestedChild(const wchar_t* path) const;
  JSONArr GetNestedArray(const wchar_t* path) const;
  BString GetNestedString(const wchar_t* path) const;
  std::optional<LONG> GetNestedLong(const wchar_t* path) const;

  LONG GetMemberCount() const;
  // `name` (may be null) receives a new BSTR.
  Variant GetMemberAt(LONG index, BSTR* name) const;

  // Adds or replaces; false when there is no object or the value has no JSON form.
  bool AddProperty(const wchar_t* name, const VARIANT& value);
  bool AddProperty(const wchar_t* name, const wchar_t* text);
  bool AddProperty(const wchar_t* name, const JSONObj& child);
  bool AddProperty(const wchar_t* name, const JSONArr& array);
  // True when the member was there.
  bool RemoveProperty(const wchar_t* name);
  BString ToJSONString() const;

 private:
  // The object holding the last key of `path`, and that key.
  JSONObj Walk(const wchar_t* path, std::wstring* lastKey) const;

  ComPtr<IJSONObject> object_;
  ComPtr<IJSONObject> parent_;
};

class JSONArr {
 public:
  JSONArr() = default;
  // `owner` is the object holding this array, handed to the objects taken from it.
  explicit JSONArr(IJSONArray* array, IJSONObject* owner = nullptr) : array_(array), owner_(owner) {}

  IJSONArray* Get() const { return array_.get(); }
  explicit operator bool() const { return array_ != nullptr; }
  LONG GetCount() const;
  bool IsEmpty() const { return GetCount() == 0; }

  // An empty wrapper for an element that is not an object.
  JSONObj GetObj(LONG index) const;
  BString GetString(LONG index) const;
  std::optional<LONG> GetLong(LONG index) const;
  std::optional<double> GetDouble(LONG index) const;
  Variant GetValue(LONG index) const;

  // Visit the elements of that kind in order, skipping the others.
  void ForEachObject(const std::function<void(const JSONObj&)>& visit) const;
  void ForEachLong(const std::function<void(LONG)>& visit) const;
  void ForEachInt64(const std::function<void(LONGLONG)>& visit) const;

 private:
  ComPtr<IJSONArray> array_;
  ComPtr<IJSONObject> owner_;
};

}  // namespace Kesh::JSONWrapper
