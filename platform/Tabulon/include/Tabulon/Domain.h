// Attribute domains: coded values and ranges.
#pragma once

#include <ole/oleauto.h>

#include "Tabulon/GdbTypes.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// A domain read from a workspace is shared: every field and subtype of the workspace that
// uses it hands out the same object.
struct IDomain : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT get_Description(BSTR* description) = 0;
  virtual HRESULT put_Description(BSTR description) = 0;
  virtual HRESULT get_Type(LONG* type) = 0;  // tabulon::DomainType
  virtual HRESULT get_FieldType(LONG* type) = 0;  // tabulon::FieldType of the values
  virtual HRESULT put_FieldType(LONG type) = 0;
  virtual HRESULT get_SplitPolicy(LONG* policy) = 0;  // tabulon::SplitPolicy
  virtual HRESULT put_SplitPolicy(LONG policy) = 0;
  virtual HRESULT get_MergePolicy(LONG* policy) = 0;  // tabulon::MergePolicy
  virtual HRESULT put_MergePolicy(LONG policy) = 0;
  // Whether the value is allowed; null values always are.
  virtual HRESULT MemberOf(VARIANT value, VARIANT_BOOL* member) = 0;

 protected:
  ~IDomain() = default;
};
OLE_DECLARE_IID(IDomain, "{30E2AB0C-3C76-4E15-9DB1-D0F29E4AF8D5}");

struct ICodedValueDomain : IUnknown {
  virtual HRESULT get_CodeCount(LONG* count) = 0;
  virtual HRESULT get_CodeName(LONG index, BSTR* name) = 0;
  virtual HRESULT get_CodeValue(LONG index, VARIANT* value) = 0;
  // E_INVALIDARG for a code that is already there or does not fit the field type.
  virtual HRESULT AddCode(VARIANT value, BSTR name) = 0;
  virtual HRESULT DeleteCode(VARIANT value) = 0;

 protected:
  ~ICodedValueDomain() = default;
};
OLE_DECLARE_IID(ICodedValueDomain, "{D2B50F50-60A2-4E8C-A8E4-2C2F3A2F8D61}");

// Bounds are inclusive.
struct IRangeDomain : IUnknown {
  virtual HRESULT get_MinValue(VARIANT* value) = 0;
  virtual HRESULT put_MinValue(VARIANT value) = 0;
  virtual HRESULT get_MaxValue(VARIANT* value) = 0;
  virtual HRESULT put_MaxValue(VARIANT value) = 0;

 protected:
  ~IRangeDomain() = default;
};
OLE_DECLARE_IID(IRangeDomain, "{6F1E2F0B-2B3E-4B8E-9D3B-7D2C38E1A0F4}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
