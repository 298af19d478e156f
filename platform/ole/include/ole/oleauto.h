// OLE automation: BSTR, VARIANT, SAFEARRAY, error info, task memory, GUID creation and
// module handles. BSTRs are malloc'ed with a 32-bit byte length in front of the text, the
// layout other COM-style libraries on this platform use, so strings may cross between them.
#pragma once

#include <cstring>

#include "ole/unknown.h"

struct SAFEARRAY;
struct IDispatch;
struct tagVARIANT;
typedef tagVARIANT VARIANT;
typedef VARIANT VARIANTARG;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_FILETIME = 64,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0xfff,
};

struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    FILETIME filetime;
    VARIANT* pvarVal;
    void* byref;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } brecVal;
  };
};
typedef tagVARIANT PROPVARIANT;
static_assert(sizeof(VARIANT) == 24, "VARIANT is 24 bytes");

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_FIXEDSIZE 0x0010
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_VARIANT 0x0800
#define FADF_HAVEVARTYPE 0x0080

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

// The BSTR and VARIANT functions have C++ names (in namespace ole), not C symbols: libraries
// loaded into the process that define C functions of these names for their own layouts
// (7z.so has a 16-byte PROPVARIANT) would otherwise have their own calls bound to ours.
namespace ole {
// BSTR
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);
INT SysReAllocString(BSTR* bstr, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length);

// VARIANT
// Inline: values are made and dropped by the million (one per row and column read), and
// most hold nothing to free.
inline void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);  // VT_EMPTY, every byte zero
}
// Destroys the array an array variant (not by reference) holds and leaves it empty; the
// out-of-line part of VariantClear.
HRESULT VariantClearArray(VARIANT* v);
inline HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR:
      SysFreeString(v->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (v->punkVal) v->punkVal->Release();
      break;
    default:
      if ((v->vt & VT_ARRAY) && !(v->vt & VT_BYREF)) return VariantClearArray(v);
      break;
  }
  VariantInit(v);
  return S_OK;
}
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
}  // namespace ole

using ole::SysAllocString;
using ole::SysAllocStringByteLen;
using ole::SysAllocStringLen;
using ole::SysFreeString;
using ole::SysReAllocString;
using ole::SysReAllocStringLen;
using ole::SysStringByteLen;
using ole::SysStringLen;
using ole::VariantChangeType;
using ole::VariantClear;
using ole::VariantCopy;
using ole::VariantInit;

extern "C" {
// SAFEARRAY
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
HRESULT SafeArrayDestroy(SAFEARRAY* sa);
HRESULT SafeArrayCopy(SAFEARRAY* sa, SAFEARRAY** out);
UINT SafeArrayGetDim(SAFEARRAY* sa);
UINT SafeArrayGetElemsize(SAFEARRAY* sa);
HRESULT SafeArrayGetLBound(SAFEARRAY* sa, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* sa, UINT dim, LONG* bound);
HRESULT SafeArrayGetVartype(SAFEARRAY* sa, VARTYPE* vt);
HRESULT SafeArrayAccessData(SAFEARRAY* sa, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* sa);
HRESULT SafeArrayLock(SAFEARRAY* sa);
HRESULT SafeArrayUnlock(SAFEARRAY* sa);
HRESULT SafeArrayGetElement(SAFEARRAY* sa, const LONG* indices, void* out);
HRESULT SafeArrayPutElement(SAFEARRAY* sa, const LONG* indices, void* value);
HRESULT SafeArrayRedim(SAFEARRAY* sa, SAFEARRAYBOUND* newBound);

// Error info, one per thread.
HRESULT CreateErrorInfo(ICreateErrorInfo** out);
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** out);

// Task memory and ProgIDs.
void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* p);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
HRESULT CoCreateGuid(GUID* out);
INT StringFromGUID2(REFGUID guid, LPOLESTR buffer, INT count);
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out);

// Module handles over dlopen.
HMODULE LoadLibraryW(const wchar_t* path);
HMODULE LoadLibraryA(const char* path);
void* GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size);
}

namespace ole {
// Resolves ProgIDs for ProgIDFromCLSID/CLSIDFromProgID. The class registry installs one;
// without it ProgIDFromCLSID answers REGDB_E_CLASSNOTREG.
struct ProgIdResolver {
  virtual ~ProgIdResolver() = default;
  virtual bool ProgIdOf(REFCLSID clsid, std::wstring* progId) = 0;
  virtual bool ClsidOf(const std::wstring& progId, CLSID* clsid) = 0;
};
void SetProgIdResolver(ProgIdResolver* resolver);

// A VT_UI1 vector from 0 whose bytes are left unset: for a caller that fills every one
// (a read straight into the array). Null when out of memory.
SAFEARRAY* CreateByteVectorToFill(ULONG count);
// A string of `length` characters left unset (the terminator set): for a caller that
// writes every one. Null when out of memory.
BSTR SysAllocStringToFill(UINT length);

// Handle of the loaded shared object that contains `address` (no reference is added).
HMODULE ModuleOfAddress(const void* address);
// Path of the shared object behind a handle, empty when unknown.
std::string ModulePath(HMODULE module);

// UTF-8 <-> wide conversions used at the library boundaries.
std::wstring FromUtf8(const std::string& text);
std::string ToUtf8(const wchar_t* text, size_t length);
inline std::string ToUtf8(const std::wstring& text) { return ToUtf8(text.data(), text.size()); }
}  // namespace ole
