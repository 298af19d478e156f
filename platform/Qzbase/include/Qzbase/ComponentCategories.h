// The component categories manager (class CLSID_StdComponentCategoriesMgr, created through
// QzCreateInstance): registers category descriptions under
// HKEY_CLASSES_ROOT\Component Categories\{catid} (one value per locale, named by the locale
// in hexadecimal) and the categories a class implements under
// HKEY_CLASSES_ROOT\CLSID\{clsid}\Implemented Categories\{catid}. Required categories are
// not kept: those methods answer E_NOTIMPL.
#pragma once

#include <ole/oleauto.h>

typedef GUID CATID;
typedef const GUID& REFCATID;
typedef DWORD LCID;

struct CATEGORYINFO {
  CATID catid;
  LCID lcid;
  OLECHAR szDescription[128];
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ICatRegister : IUnknown {
  virtual HRESULT RegisterCategories(ULONG count, CATEGORYINFO* categories) = 0;
  virtual HRESULT UnRegisterCategories(ULONG count, CATID* ids) = 0;
  virtual HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* ids) = 0;
  virtual HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* ids) = 0;
  virtual HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* ids) = 0;
  virtual HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* ids) = 0;

 protected:
  ~ICatRegister() = default;
};
OLE_DECLARE_IID(ICatRegister, "{0002E012-0000-0000-C000-000000000046}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_StdComponentCategoriesMgr = OLE_GUID("{0002E005-0000-0000-C000-000000000046}");
// The category of classes a script may create.
inline constexpr CATID CATID_Programmable = OLE_GUID("{40FC6ED5-2438-11CF-A3DB-080036F12502}");
