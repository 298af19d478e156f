// The JSON component's object and array. Members and elements keep insertion order; names
// are copied. A typed getter reports found = VARIANT_FALSE for a missing member and for a
// member of another kind (GetDouble accepts every number; GetLong only integers that fit
// 32 bits; GetInt64 only integers). Integers are kept as 64-bit integers and doubles as
// doubles, so both round-trip exactly through text. A non-finite double (NaN, +-inf) has no
// JSON number form and is written as null.
//
// Member lookup is case-sensitive by default; SetCaseSensitive(VARIANT_FALSE) makes this
// object (not its children) match names without regard to case. Adding a member whose name
// is already present replaces its value in place.
//
// An object or array added to another is shared, not copied: changes through either show in
// both. Each call that hands out a member object or array (GetChild, GetArray, GetMemberAt,
// CreateMember...) gives a new interface pointer; two pointers to the same member may
// differ. A document's memory (also that of removed or replaced values) is freed when its
// last object or array is released.
//
// Parsing accepts standard JSON and the single-quoted dialect (keys and strings between
// single quotes, no escapes inside). Malformed text or nesting deeper than
// kQzJSONMaxDepth fails with E_INVALIDARG and error info naming the offset; the object is
// left unchanged then.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IJSONArray;
struct IJSONWriter;
struct IJSONReader;
struct IStream;

constexpr int kQzJSONMaxDepth = 512;

enum ovraJSONType : LONG {
  ovraJSONNone = 0,  // no such member or element
  ovraJSONNull = 1,
  ovraJSONBoolean = 2,
  ovraJSONInteger = 3,
  ovraJSONDouble = 4,
  ovraJSONString = 5,
  ovraJSONObject = 6,
  ovraJSONArray = 7,
};

struct IJSONObject : IUnknown {
  // Replaces the members with those of the parsed text (an object).
  virtual HRESULT FromJSONString(BSTR json) = 0;
  virtual HRESULT ToJSONString(BSTR* json) = 0;
  virtual HRESULT GetCaseSensitive(VARIANT_BOOL* caseSensitive) = 0;
  virtual HRESULT SetCaseSensitive(VARIANT_BOOL caseSensitive) = 0;

  virtual HRESULT GetMemberCount(LONG* count) = 0;
  // Name and value of the member at `index`; objects and arrays come as VT_UNKNOWN,
  // integers as VT_I4 when they fit 32 bits else VT_I8, JSON null as VT_NULL.
  virtual HRESULT GetMemberAt(LONG index, BSTR* name, VARIANT* value) = 0;
  virtual HRESULT HasMember(BSTR name, VARIANT_BOOL* has) = 0;
  // True only for a present member holding JSON null.
  virtual HRESULT IsNull(BSTR name, VARIANT_BOOL* isNull) = 0;
  virtual HRESULT GetMemberType(BSTR name, ovraJSONType* type) = 0;

  virtual HRESULT AddBoolean(BSTR name, VARIANT_BOOL value) = 0;
  virtual HRESULT AddLong(BSTR name, LONG value) = 0;
  virtual HRESULT AddDouble(BSTR name, double value) = 0;
  // Written with at most `digits` significant digits (1..17; other values write exactly).
  virtual HRESULT AddDoubleWithPrecision(BSTR name, double value, LONG digits) = 0;
  // A null BSTR adds empty text.
  virtual HRESULT AddString(BSTR name, BSTR value) = 0;
  virtual HRESULT AddNull(BSTR name) = 0;
  // Copies the value: empty/null, bool, integer and floating types, date (as a double),
  // BSTR, or an object/array as VT_UNKNOWN; anything else gives DISP_E_TYPEMISMATCH.
  virtual HRESULT AddVariant(BSTR name, VARIANT value) = 0;
  // The container holds its own reference; a null object or array adds JSON null.
  virtual HRESULT AddObject(BSTR name, IJSONObject* value) = 0;
  virtual HRESULT AddArray(BSTR name, IJSONArray* value) = 0;
  virtual HRESULT CreateMemberObject(BSTR name, IJSONObject** created) = 0;
  virtual HRESULT CreateMemberArray(BSTR name, IJSONArray** created) = 0;
  // The member becomes JSON null (added when missing).
  virtual HRESULT SetNull(BSTR name) = 0;
  // S_FALSE when there was no such member.
  virtual HRESULT RemoveProperty(BSTR name) = 0;
  virtual HRESULT Clear() = 0;

  virtual HRESULT GetBoolean(BSTR name, VARIANT_BOOL* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT GetLong(BSTR name, LONG* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT GetDouble(BSTR name, double* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT GetString(BSTR name, BSTR* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT GetChild(BSTR name, IJSONObject** value, VARIANT_BOOL* found) = 0;
  virtual HRESULT GetArray(BSTR name, IJSONArray** value, VARIANT_BOOL* found) = 0;
  // As GetMemberAt's value; VT_EMPTY and found false when missing.
  virtual HRESULT GetValue(BSTR name, VARIANT* value, VARIANT_BOOL* found) = 0;

  // Writes the object as the writer's next unnamed value (flags: 0).
  virtual HRESULT ToJSONWriter(IJSONWriter* writer, LONG flags) = 0;
  // Replaces the members with the reader's root object.
  virtual HRESULT FromJSONReader(IJSONReader* reader) = 0;

 protected:
  ~IJSONObject() = default;
};
OLE_DECLARE_IID(IJSONObject, "{EEA70515-FA6B-4DEE-AB79-D7935BF3A838}");

// The object's 64-bit integer interface.
struct IJSONObjectInt64 : IUnknown {
  virtual HRESULT AddInt64(BSTR name, LONGLONG value) = 0;
  virtual HRESULT GetInt64(BSTR name, LONGLONG* value, VARIANT_BOOL* found) = 0;

 protected:
  ~IJSONObjectInt64() = default;
};
OLE_DECLARE_IID(IJSONObjectInt64, "{2BBE5286-7C65-4FE4-9D51-C9F2A764DC10}");

// The interface through which serializers add members, among them whole JSON texts.
struct IJSONObjectEx : IJSONObject {
  virtual HRESULT AddInt64(BSTR name, LONGLONG value) = 0;
  // Parses `json` (any JSON value) and adds it as the member.
  virtual HRESULT AddMemberFromString(BSTR name, BSTR json) = 0;
  // The same with the JSON text (UTF-8) read from the stream's position to its end.
  virtual HRESULT AddMemberFromStream(BSTR name, IStream* stream) = 0;

 protected:
  ~IJSONObjectEx() = default;
};
OLE_DECLARE_IID(IJSONObjectEx, "{912E9E23-2730-4194-AF50-2ED87FB62289}");

struct IJSONArray : IUnknown {
  // Replaces the elements with those of the parsed text (an array).
  virtual HRESULT FromJSONString(BSTR json) = 0;
  virtual HRESULT ToJSONString(BSTR* json) = 0;
  virtual HRESULT GetCount(LONG* count) = 0;
  virtual HRESULT GetType(LONG index, ovraJSONType* type) = 0;

  virtual HRESULT AddBoolean(VARIANT_BOOL value) = 0;
  virtual HRESULT AddLong(LONG value) = 0;
  virtual HRESULT AddInt64(LONGLONG value) = 0;
  virtual HRESULT AddDouble(double value) = 0;
  virtual HRESULT AddDoubleWithPrecision(double value, LONG digits) = 0;
  virtual HRESULT AddString(BSTR value) = 0;
  virtual HRESULT AddNull() = 0;
  virtual HRESULT AddVariant(VARIANT value) = 0;
  virtual HRESULT AddObject(IJSONObject* value) = 0;
  virtual HRESULT AddArray(IJSONArray* value) = 0;
  virtual HRESULT CreateObject(IJSONObject** created) = 0;
  virtual HRESULT CreateArray(IJSONArray** created) = 0;
  // E_INVALIDARG for an index out of range.
  virtual HRESULT Remove(LONG index) = 0;
  virtual HRESULT Clear() = 0;

  // Out-of-range indexes and elements of another kind give found = VARIANT_FALSE.
  virtual HRESULT GetBoolean(LONG index, VARIANT_BOOL* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT GetLong(LONG index, LONG* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT GetInt64(LONG index, LONGLONG* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT GetDouble(LONG index, double* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT GetString(LONG index, BSTR* value, VARIANT_BOOL* found) = 0;
  virtual HRESULT GetObject(LONG index, IJSONObject** value, VARIANT_BOOL* found) = 0;
  virtual HRESULT GetArray(LONG index, IJSONArray** value, VARIANT_BOOL* found) = 0;
  virtual HRESULT GetValue(LONG index, VARIANT* value, VARIANT_BOOL* found) = 0;

  virtual HRESULT ToJSONWriter(IJSONWriter* writer, LONG flags) = 0;

 protected:
  ~IJSONArray() = default;
};
OLE_DECLARE_IID(IJSONArray, "{4ABE3BC0-6D3C-4FBA-9C55-C9AC7C32D9B1}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_JSONObject = OLE_GUID("{DB25E387-8D9F-4D79-B1DF-8F65694465F0}");
inline constexpr CLSID CLSID_JSONArray = OLE_GUID("{7F763998-814E-45BD-9EBD-28CDA2A10FC6}");
