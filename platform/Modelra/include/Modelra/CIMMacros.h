// Declaration macros of the CIM interfaces. Every CIM interface is a flat list of typed
// properties; an entry P(Kind, Name, Type) of an interface's property list gives the
// interface the pair of methods of its kind (Type is the interface of OBJECT and ARRAY
// entries, `_` otherwise). The JSON member of a property is its name with the first
// letter in lower case ("URI" -> "uRI", "FieldName" -> "fieldName").
//
// Getters of a property that was never set return S_FALSE: numbers and flags are left
// as the caller preset them, texts and objects come back null.
#pragma once

#include <ole/oleauto.h>

// Kinds and their methods:
//   DOUBLE  get_Name(double*)        put_Name(double)
//   LONG    get_Name(LONG*)          put_Name(LONG)
//   BOOL    get_Name(VARIANT_BOOL*)  put_Name(VARIANT_BOOL)
//   TEXT    get_Name(BSTR*)          put_Name(const wchar_t*)
//   DOUBLES get_Name(SAFEARRAY**)    put_Name(SAFEARRAY*)   one-dimensional VT_R8
//   TEXTS   get_Name(SAFEARRAY**)    put_Name(SAFEARRAY*)   one-dimensional VT_BSTR
//   BYTES   get_Name(SAFEARRAY**)    put_Name(SAFEARRAY*)   one-dimensional VT_UI1
//   VARIANTS get_Name(SAFEARRAY**)   put_Name(SAFEARRAY*)   one-dimensional VT_VARIANT of
//                                    VT_BSTR, VT_I2, VT_I4, VT_R4, VT_R8, VT_DATE or VT_BOOL
//   VARIANT get_Name(VARIANT*)       put_Name(VARIANT)      one value of the kinds a VARIANTS list
//                                    holds; VT_EMPTY and VT_NULL unset it
//   JSON    get_Name(BSTR*)          put_Name(const wchar_t*)  JSON text kept as it is
//                                    (geometries, spatial references)
//   OBJECT  get_Name(Type**)         putref_Name(Type*)     a CIM object or null
//   ARRAY   get_Name(Type**)         putref_Name(Type*)     an IArrayOf... of CIM objects
#define CIM_DECLARE_DOUBLE(Name, T) CIM_DECLARE_SCALAR(Name, double)
#define CIM_DECLARE_LONG(Name, T) CIM_DECLARE_SCALAR(Name, LONG)
#define CIM_DECLARE_BOOL(Name, T) CIM_DECLARE_SCALAR(Name, VARIANT_BOOL)
#define CIM_DECLARE_TEXT(Name, T)                  \
  virtual HRESULT get_##Name(BSTR* value) = 0; \
  virtual HRESULT put_##Name(const wchar_t* value) = 0;
#define CIM_DECLARE_JSON(Name, T) CIM_DECLARE_TEXT(Name, T)
#define CIM_DECLARE_DOUBLES(Name, T) CIM_DECLARE_SAFEARRAY(Name)
#define CIM_DECLARE_TEXTS(Name, T) CIM_DECLARE_SAFEARRAY(Name)
#define CIM_DECLARE_BYTES(Name, T) CIM_DECLARE_SAFEARRAY(Name)
#define CIM_DECLARE_VARIANTS(Name, T) CIM_DECLARE_SAFEARRAY(Name)
#define CIM_DECLARE_VARIANT(Name, T)                 \
  virtual HRESULT get_##Name(VARIANT* value) = 0; \
  virtual HRESULT put_##Name(VARIANT value) = 0;
#define CIM_DECLARE_OBJECT(Name, T)            \
  virtual HRESULT get_##Name(T** value) = 0; \
  virtual HRESULT putref_##Name(T* value) = 0;
#define CIM_DECLARE_ARRAY(Name, T) CIM_DECLARE_OBJECT(Name, T)

#define CIM_DECLARE_SCALAR(Name, Scalar)            \
  virtual HRESULT get_##Name(Scalar* value) = 0; \
  virtual HRESULT put_##Name(Scalar value) = 0;
#define CIM_DECLARE_SAFEARRAY(Name)                   \
  virtual HRESULT get_##Name(SAFEARRAY** value) = 0; \
  virtual HRESULT put_##Name(SAFEARRAY* value) = 0;

#define CIM_DECLARE_PROPERTY(Kind, Name, T) CIM_DECLARE_##Kind(Name, T)

#define CIM_FORWARD_INTERFACE(I, iid) struct I;
#define CIM_DEFINE_INTERFACE(I, iid)              \
  struct I : IUnknown {                           \
    I##_PROPERTIES(CIM_DECLARE_PROPERTY)          \
   protected:                                     \
    ~I() = default;                               \
  };                                              \
  OLE_DECLARE_IID(I, iid);

// An array interface holds CIM objects of one element interface, 0-based.
#define CIM_FORWARD_ARRAY(A, iid, Class, clsid, Element) struct A;
#define CIM_DEFINE_ARRAY(A, iid, Class, clsid, Element)                \
  struct A : IUnknown {                                                \
    virtual HRESULT get_Count(LONG* count) = 0;                        \
    virtual HRESULT get_Item(LONG index, Element** item) = 0;          \
    virtual HRESULT Add(Element* item) = 0;                            \
    virtual HRESULT Insert(LONG index, Element* item) = 0;             \
    virtual HRESULT Remove(LONG index) = 0;                            \
    virtual HRESULT RemoveAll() = 0;                                   \
                                                                       \
   protected:                                                          \
    ~A() = default;                                                    \
  };                                                                   \
  OLE_DECLARE_IID(A, iid);                                             \
  inline constexpr CLSID CLSID_##Class = ole::MakeGuid(clsid);

#define CIM_DEFINE_CLASS_ID(Class, clsid, ...) inline constexpr CLSID CLSID_##Class = ole::MakeGuid(clsid);
