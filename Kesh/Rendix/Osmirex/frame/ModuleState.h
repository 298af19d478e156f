// Process-wide state of the module: its handles and the module object count.
#pragma once

#include <ole/oleauto.h>

namespace ovra {

// The module's own handle and the module its message texts are read from.
HMODULE ModuleHandle();
HMODULE ResourceModule();
// The variable holding the module handle (for lazy constants that read the string table).
HMODULE* ModuleHandleVariable();

LONG ModuleObjectCount();
void IncrementModuleObjectCount();
void DecrementModuleObjectCount();

// Process attach and detach, run by the shared library's constructor and destructor.
void ProcessAttach();
void ProcessDetach();

}  // namespace ovra
