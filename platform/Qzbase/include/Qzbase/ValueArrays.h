// Arrays of strings, 32-bit integers, doubles and values (VARIANTs), and the array of objects. Element
// access and removal out of range give E_INVALIDARG; Insert accepts 0..count.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Declares COM-style array interfaces that share one shape: count, indexed get and put, append,
// insert, remove and clear, differing only in the element type. Each is reached through an
// IUnknown pointer and lives by reference counting, so holders end their use with Release. Valid
// element indexes run from 0 to count - 1, while Insert takes one position more: with 3 elements,
// Insert at 3 appends but get_Element at 3 fails. The order of the virtual methods is the binary
// layout callers are compiled against, so moving or inserting one breaks them.
struct IStringArray : IUnknown {
  virtual HRESULT get_Count(LONG* count) = 0;
  // By COM convention the caller owns the returned BSTR and frees it with SysFreeString.
  virtual HRESULT get_Element(LONG index, BSTR* value) = 0;
  virtual HRESULT Add(BSTR value) = 0;
  virtual HRESULT put_Element(LONG index, BSTR value) = 0;
  virtual HRESULT Insert(LONG index, BSTR value) = 0;
  virtual HRESULT Remove(LONG index) = 0;
  virtual HRESULT RemoveAll() = 0;

 protected:
  // Protected and non-virtual: deleting through the interface pointer does not compile, and no
  // destructor slot enters the method table.
  ~IStringArray() = default;
};
OLE_DECLARE_IID(IStringArray, "{206216C9-7253-4A4D-92DD-60329FD9D792}");

struct ILongArray : IUnknown {
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Element(LONG index, LONG* value) = 0;
  virtual HRESULT Add(LONG value) = 0;
  virtual HRESULT put_Element(LONG index, LONG value) = 0;
  virtual HRESULT Insert(LONG index, LONG value) = 0;
  virtual HRESULT Remove(LONG index) = 0;
  virtual HRESULT RemoveAll() = 0;

 protected:
  ~ILongArray() = default;
};
OLE_DECLARE_IID(ILongArray, "{54F9FFB6-E91F-11D2-9F81-00C04F8ECE27}");

struct IDoubleArray : IUnknown {
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Element(LONG index, double* value) = 0;
  virtual HRESULT Add(double value) = 0;
  virtual HRESULT put_Element(LONG index, double value) = 0;
  virtual HRESULT Insert(LONG index, double value) = 0;
  virtual HRESULT Remove(LONG index) = 0;
  virtual HRESULT RemoveAll() = 0;

 protected:
  ~IDoubleArray() = default;
};
OLE_DECLARE_IID(IDoubleArray, "{60C06CA6-E09E-11D2-9F7B-00C04F8ECE27}");

// Array of objects, each held with a reference (null elements allowed).
struct IArray : IUnknown {
  virtual HRESULT get_Count(LONG* count) = 0;
  // The pointer can come back null for a valid index, so test it as well as the result; a non-null
  // one is the caller's to release.
  virtual HRESULT get_Element(LONG index, IUnknown** value) = 0;
  virtual HRESULT Add(IUnknown* value) = 0;
  virtual HRESULT put_Element(LONG index, IUnknown* value) = 0;
  virtual HRESULT Insert(LONG index, IUnknown* value) = 0;
  virtual HRESULT Remove(LONG index) = 0;
  virtual HRESULT RemoveAll() = 0;

 protected:
  ~IArray() = default;
};
OLE_DECLARE_IID(IArray, "{AAFB54D9-AAF8-11D2-87F3-0000F8751720}");

// Array of values, each a copy of the VARIANT given (an object value shares its object).
struct IVariantArray : IUnknown {
  virtual HRESULT get_Count(LONG* count) = 0;
  // Pass an empty VARIANT: by COM convention an out value is overwritten without being cleared, so
  // a string or object already in it would leak.
  virtual HRESULT get_Element(LONG index, VARIANT* value) = 0;
  virtual HRESULT Add(VARIANT value) = 0;
  virtual HRESULT put_Element(LONG index, VARIANT value) = 0;
  virtual HRESULT Insert(LONG index, VARIANT value) = 0;
  virtual HRESULT Remove(LONG index) = 0;
  virtual HRESULT RemoveAll() = 0;

 protected:
  ~IVariantArray() = default;
};
OLE_DECLARE_IID(IVariantArray, "{917D3E69-18D7-4763-9182-95AC216177B2}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_StringArray = OLE_GUID("{A7F92065-36CE-47B6-A463-4763DA947CC2}");
inline constexpr CLSID CLSID_LongArray = OLE_GUID("{98BFB808-E91F-11D2-9F81-00C04F8ECE27}");
// Class ids are for creating the object and interface ids for querying it; here the two differ
// only in the last digit of the first group (60C06CA7 against 60C06CA6).
inline constexpr CLSID CLSID_DoubleArray = OLE_GUID("{60C06CA7-E09E-11D2-9F7B-00C04F8ECE27}");
inline constexpr CLSID CLSID_Array = OLE_GUID("{8F2B6061-AB00-11D2-87F4-0000F8751720}");
inline constexpr CLSID CLSID_VariantArray = OLE_GUID("{762F0474-ECA2-475B-99F4-26678D79436E}");
