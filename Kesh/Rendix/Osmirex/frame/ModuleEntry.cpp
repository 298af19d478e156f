// The module's exports. No exception leaves them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame/ClassRegistration.h"
#include "frame/ClassTable.h"

// The C linkage keeps the exported names unmangled, so they can be looked up by their plain names.
#define OVRA_EXPORT extern "C" __attribute__((visibility("default")))

OVRA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  try {
    return ovra::GetClassObject(clsid, iid, out);
  } catch (...) {
    return E_FAIL;
  }
}

OVRA_EXPORT HRESULT DllCanUnloadNow() {
  try {
    return ovra::CanUnloadNow();
  } catch (...) {
    // S_FALSE tells COM to keep the module loaded, so a check that throws never leads to an
    // unload.
    return S_FALSE;
  }
}

// The standard registration exports report success and change nothing; the class table is
// registered and unregistered by the ovra-prefixed exports below.
OVRA_EXPORT HRESULT DllRegisterServer() { return S_OK; }
OVRA_EXPORT HRESULT DllUnregisterServer() { return S_OK; }

OVRA_EXPORT HRESULT ovraDllRegisterServer() {
  try {
    return ovra::RegisterClassTable();
  } catch (...) {
    return E_FAIL;
  }
}

OVRA_EXPORT HRESULT ovraDllUnregisterServer() {
  try {
    return ovra::UnregisterClassTable();
  } catch (...) {
    return E_FAIL;
  }
}

// Runs the module's built-in test suite.
OVRA_EXPORT int ovraRunNativeUnitTest(int argc, char** argv) {
  try {
    // InitGoogleMock lowers the count as it removes the flags it recognises, so it works on a
    // copy; argv itself is edited in place.
    int count = argc;
    testing::InitGoogleMock(&count, argv);
    return RUN_ALL_TESTS();
  } catch (...) {
    return 1;
  }
}
