// The module's exports, as a host looks them up (dlsym) and calls them.
#pragma once

#include <ole/oleauto.h>

namespace ovra {
using GetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** out);
using ModuleEntryFn = HRESULT (*)();  // DllCanUnloadNow and the registration entries
using RunNativeUnitTestFn = int (*)(int argc, char** argv);

inline constexpr const char kGetClassObjectEntry[] = "DllGetClassObject";
inline constexpr const char kCanUnloadNowEntry[] = "DllCanUnloadNow";
inline constexpr const char kRegisterServerEntry[] = "ovraDllRegisterServer";
inline constexpr const char kUnregisterServerEntry[] = "ovraDllUnregisterServer";
inline constexpr const char kRunNativeUnitTestEntry[] = "ovraRunNativeUnitTest";
}  // namespace ovra
