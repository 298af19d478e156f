// Registers the map service class behind QzCreateInstance for tests that create it by
// its CLSID, as the module's class table would serve it.
#pragma once

#include <Osmirex/ClassIds.h>
#include <Qzbase/ClassRegistry.h>

#include "frame/ClassTable.h"

namespace ovra::test {

inline void RegisterOsmirexClass() {
  QzRegisterClass(CLSID_Osmirex, L"Osmirex", [](IUnknown* outer, REFIID iid, void** out) {
    ComPtr<IClassFactory> factory;
    HRESULT hr = GetClassObject(CLSID_Osmirex, IID_IClassFactory, factory.OutVoid());
    return FAILED(hr) ? hr : factory->CreateInstance(outer, iid, out);
  });
}

}  // namespace ovra::test
