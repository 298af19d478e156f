// The JSON component's own object model: ordered members and elements of tagged values,
// with strings kept as UTF-8. Objects and arrays are the COM objects themselves, so a
// value holding one holds a reference to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Qzbase/IJSONObject.h"
#include "Qzbase/IJSONReader.h"
#include "Qzbase/IJSONWriter.h"
#include "Qzbase/QzObject.h"

namespace qzjson {

class JSONObject;
class JSONArray;

struct Value {
  enum class Kind : uint8_t { Null, Boolean, Integer, Double, String, Object, Array };

  Value() = default;
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(Value other) noexcept;
  ~Value();

  static Value Boolean(bool b);
  static Value Integer(int64_t i);
  static Value Double(double d, int digits = 0);
  static Value String(std::string s);
  static Value Object(JSONObject* o);  // takes a new reference
  static Value Array(JSONArray* a);

  void Swap(Value& other) noexcept;

  Kind kind = Kind::Null;
  int8_t digits = 0;  // significant digits a double is written with; 0 = exact
  union {
    bool b;
    int64_t i = 0;
    double d;
    JSONObject* o;
    JSONArray* a;
  };
  std::string s;
};

// Converts a VARIANT into a value; DISP_E_TYPEMISMATCH for kinds JSON has no form for.
HRESULT ValueFromVariant(const VARIANT& in, Value* out);
// The value as a VARIANT (see IJSONObject::GetMemberAt).
HRESULT ValueToVariant(const Value& value, VARIANT* out);
ovraJSONType TypeOf(const Value& value);

// Our own object or array behind an interface pointer, or null.
JSONObject* ObjectImpl(IUnknown* unknown);
JSONArray* ArrayImpl(IUnknown* unknown);

class JSONObject final : public QzObject<IJSONObjectEx, IJSONObjectInt64> {
 public:
  struct Member {
    std::string name;
    Value value;
  };

  // Index of the member, -1 when absent.
  ptrdiff_t Find(std::string_view name) const;
  // Adds or replaces.
  void Set(std::string name, Value value);
  // Takes parsed members (a later member of an equal name replaces the earlier one's value).
  void Adopt(std::vector<Member>& parsed);
  void Reserve(size_t n) { members_.reserve(n); }
  void SwapMembers(JSONObject& other);
  const std::vector<Member>& Members() const { return members_; }
  const Value* Lookup(BSTR name) const;

  // IJSONObject
  HRESULT FromJSONString(BSTR json) override;
  HRESULT ToJSONString(BSTR* json) override;
  HRESULT GetCaseSensitive(VARIANT_BOOL* caseSensitive) override;
  HRESULT SetCaseSensitive(VARIANT_BOOL caseSensitive) override;
  HRESULT GetMemberCount(LONG* count) override;
  HRESULT GetMemberAt(LONG index, BSTR* name, VARIANT* value) override;
  HRESULT HasMember(BSTR name, VARIANT_BOOL* has) override;
  HRESULT IsNull(BSTR name, VARIANT_BOOL* isNull) override;
  HRESULT GetMemberType(BSTR name, ovraJSONType* type) override;
  HRESULT AddBoolean(BSTR name, VARIANT_BOOL value) override;
  HRESULT AddLong(BSTR name, LONG value) override;
  HRESULT AddDouble(BSTR name, double value) override;
  HRESULT AddDoubleWithPrecision(BSTR name, double value, LONG digits) override;
  HRESULT AddString(BSTR name, BSTR value) override;
  HRESULT AddNull(BSTR name) override;
  HRESULT AddVariant(BSTR name, VARIANT value) override;
  HRESULT AddObject(BSTR name, IJSONObject* value) override;
  HRESULT AddArray(BSTR name, IJSONArray* value) override;
  HRESULT CreateMemberObject(BSTR name, IJSONObject** created) override;
  HRESULT CreateMemberArray(BSTR name, IJSONArray** created) override;
  HRESULT SetNull(BSTR name) override;
  HRESULT RemoveProperty(BSTR name) override;
  HRESULT Clear() override;
  HRESULT GetBoolean(BSTR name, VARIANT_BOOL* value, VARIANT_BOOL* found) override;
  HRESULT GetLong(BSTR name, LONG* value, VARIANT_BOOL* found) override;
  HRESULT GetDouble(BSTR name, double* value, VARIANT_BOOL* found) override;
  HRESULT GetString(BSTR name, BSTR* value, VARIANT_BOOL* found) override;
  HRESULT GetChild(BSTR name, IJSONObject** value, VARIANT_BOOL* found) override;
  HRESULT GetArray(BSTR name, IJSONArray** value, VARIANT_BOOL* found) override;
  HRESULT GetValue(BSTR name, VARIANT* value, VARIANT_BOOL* found) override;
  HRESULT ToJSONWriter(IJSONWriter* writer, LONG flags) override;
  HRESULT FromJSONReader(IJSONReader* reader) override;
  // IJSONObjectEx / IJSONObjectInt64
  HRESULT AddInt64(BSTR name, LONGLONG value) override;
  HRESULT GetInt64(BSTR name, LONGLONG* value, VARIANT_BOOL* found) override;
  HRESULT AddMemberFromString(BSTR name, BSTR json) override;
  HRESULT AddMemberFromStream(BSTR name, IStream* stream) override;

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override;

 private:
  HRESULT Put(BSTR name, Value value);
  void Reindex() const;

  std::vector<Member> members_;
  bool caseSensitive_ = true;
  // Name index of large objects, built on first need.
  mutable std::unordered_map<std::string, size_t> index_;
  mutable bool indexed_ = false;
};

class JSONArray final : public QzObject<IJSONArray> {
 public:
  std::vector<Value>& Elements() { return elements_; }
  const std::vector<Value>& Elements() const { return elements_; }

  HRESULT FromJSONString(BSTR json) override;
  HRESULT ToJSONString(BSTR* json) override;
  HRESULT GetCount(LONG* count) override;
  HRESULT GetType(LONG index, ovraJSONType* type) override;
  HRESULT AddBoolean(VARIANT_BOOL value) override;
  HRESULT AddLong(LONG value) override;
  HRESULT AddInt64(LONGLONG value) override;
  HRESULT AddDouble(double value) override;
  HRESULT AddDoubleWithPrecision(double value, LONG digits) override;
  HRESULT AddString(BSTR value) override;
  HRESULT AddNull() override;
  HRESULT AddVariant(VARIANT value) override;
  HRESULT AddObject(IJSONObject* value) override;
  HRESULT AddArray(IJSONArray* value) override;
  HRESULT CreateObject(IJSONObject** created) override;
  HRESULT CreateArray(IJSONArray** created) override;
  HRESULT Remove(LONG index) override;
  HRESULT Clear() override;
  HRESULT GetBoolean(LONG index, VARIANT_BOOL* value, VARIANT_BOOL* found) override;
  HRESULT GetLong(LONG index, LONG* value, VARIANT_BOOL* found) override;
  HRESULT GetInt64(LONG index, LONGLONG* value, VARIANT_BOOL* found) override;
  HRESULT GetDouble(LONG index, double* value, VARIANT_BOOL* found) override;
  HRESULT GetString(LONG index, BSTR* value, VARIANT_BOOL* found) override;
  HRESULT GetObject(LONG index, IJSONObject** value, VARIANT_BOOL* found) override;
  HRESULT GetArray(LONG index, IJSONArray** value, VARIANT_BOOL* found) override;
  HRESULT GetValue(LONG index, VARIANT* value, VARIANT_BOOL* found) override;
  HRESULT ToJSONWriter(IJSONWriter* writer, LONG flags) override;

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override;

 private:
  const Value* At(LONG index) const;
  HRESULT Push(Value value);

  std::vector<Value> elements_;
};

// Parses UTF-8 JSON (standard or single-quoted) into a value. Failures give E_INVALIDARG
// with error info naming the offset.
HRESULT Parse(std::string_view utf8, Value* out, const wchar_t* source);
// Compact UTF-8 text of a value; E_FAIL when it nests past the depth limit (or is cyclic).
HRESULT Serialize(const Value& value, std::string* out, const wchar_t* source);

inline void SetFound(VARIANT_BOOL* found, bool value) {
  if (found) *found = value ? VARIANT_TRUE : VARIANT_FALSE;
}

inline const wchar_t kObjectSource[] = L"JSONObject";
inline const wchar_t kArraySource[] = L"JSONArray";
inline const wchar_t kReaderSource[] = L"JSONReader";
inline const wchar_t kWriterSource[] = L"JSONWriter";

}  // namespace qzjson
