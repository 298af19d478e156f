// The process-wide class registry behind QzCreateInstance. Each platform library
// registers the classes it provides at load (QzClassRegistrar); an unregistered class id
// fails with REGDB_E_CLASSNOTREG.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <ole/oleauto.h>

typedef std::function<HRESULT(IUnknown* outer, REFIID iid, void** out)> QzClassFactoryFn;

HRESULT QzCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID iid, void** out);
// Replaces any earlier registration of the class id.
HRESULT QzRegisterClass(REFCLSID clsid, const wchar_t* name, QzClassFactoryFn factory);
HRESULT QzUnregisterClass(REFCLSID clsid);
bool QzIsClassRegistered(REFCLSID clsid);
std::vector<std::pair<CLSID, std::wstring>> QzRegisteredClasses();

struct QzClassRegistrar {
  QzClassRegistrar(REFCLSID clsid, const wchar_t* name, QzClassFactoryFn factory) {
    QzRegisterClass(clsid, name, std::move(factory));
  }
};
