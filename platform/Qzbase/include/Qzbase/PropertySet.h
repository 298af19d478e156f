// The property set: named VARIANT values in the order they were first set. Names are
// matched without regard to case (the first spelling is kept); setting a present name
// replaces its value in place. Values are copied in and out; an interface value is held
// with a reference. The object also answers IClone (a copy of the names and values; an
// interface value is shared, not copied) and IPropertySet2.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IPropertySet : IUnknown {
  virtual HRESULT get_Count(LONG* count) = 0;
  // E_FAIL (value VT_EMPTY) when there is no such property.
  virtual HRESULT GetProperty(BSTR name, VARIANT* value) = 0;
  // names: a BSTR or an array of BSTR/VARIANT(BSTR); values: an array of VARIANT in that
  // order, VT_EMPTY for a missing name.
  virtual HRESULT GetProperties(VARIANT names, VARIANT* values) = 0;
  virtual HRESULT SetProperty(BSTR name, VARIANT value) = 0;
  // Arrays of equal length as GetProperties gives them.
  virtual HRESULT SetProperties(VARIANT names, VARIANT values) = 0;
  // Same names (any order, any case) with equal values.
  virtual HRESULT IsEqual(IPropertySet* other, VARIANT_BOOL* equal) = 0;
  // Every name and value in order, each a VT_ARRAY | VT_VARIANT.
  virtual HRESULT GetAllProperties(VARIANT* names, VARIANT* values) = 0;
  // S_FALSE when there was no such property.
  virtual HRESULT RemoveProperty(BSTR name) = 0;

 protected:
  ~IPropertySet() = default;
};
OLE_DECLARE_IID(IPropertySet, "{F0BA6ABC-8E9F-11D0-B4AB-0000F8037368}");

struct IPropertySet2 : IPropertySet {
  virtual HRESULT RemoveAllProperties() = 0;
  // Index of the name, -1 when absent.
  virtual HRESULT IndexOf(BSTR name, LONG* index) = 0;
  virtual HRESULT GetPropertyAt(LONG index, BSTR* name, VARIANT* value) = 0;

 protected:
  ~IPropertySet2() = default;
};
OLE_DECLARE_IID(IPropertySet2, "{613C41D5-3325-11D4-8141-00C04F686238}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_PropertySet = OLE_GUID("{588E5A11-D09B-11D1-AA7C-00C04FA33A15}");
