#include "frame/ModuleState.h"

#include <atomic>

#include <Qzbase/Locale.h>
#include <Qzbase/StringTable.h>

#include "frame/ModuleStringTable.h"

namespace ovra {
namespace {
std::atomic<LONG> objectCount{0};
HMODULE moduleHandle = nullptr;
HMODULE resourceModule = nullptr;
bool attached = false;
}  // namespace

HMODULE ModuleHandle() { return moduleHandle; }
HMODULE ResourceModule() { return resourceModule; }
HMODULE* ModuleHandleVariable() { return &moduleHandle; }

LONG ModuleObjectCount() { return objectCount.load(); }
void IncrementModuleObjectCount() { objectCount.fetch_add(1); }
void DecrementModuleObjectCount() { objectCount.fetch_sub(1); }

void ProcessAttach() {
  if (attached) return;
  attached = true;
  moduleHandle = ole::ModuleOfAddress(reinterpret_cast<const void*>(&ProcessAttach));
  // The module's own string table serves under its own handle; a localized resource
  // module, when one exists, takes its place for message texts.
  QzRegisterStringTable(moduleHandle, ModuleStringTable(), ModuleStringTableSize());
  HMODULE localized = OVRALocale::LoadLocalizedRes(moduleHandle);
  resourceModule = localized ? localized : moduleHandle;
}

void ProcessDetach() {
  if (!attached) return;
  attached = false;
  if (resourceModule && resourceModule != moduleHandle) FreeLibrary(resourceModule);
  resourceModule = nullptr;
  QzUnregisterStringTable(moduleHandle);
}

namespace {
// The shared library's load and unload stand in for process attach and detach.
__attribute__((constructor(200))) void OnLoad() { ProcessAttach(); }
__attribute__((destructor(200))) void OnUnload() { ProcessDetach(); }
}  // namespace

}  // namespace ovra
