/*
 * Maps the Windows calls for modules, task memory and ProgIDs onto the dynamic loader and the C
 * heap. A module handle is what dlopen returned, so it goes straight to dlsym, dlinfo and dlclose.
 * ProgID lookups are passed to one process-wide resolver; while none is set they fail with an
 * error code.
 */
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ole/oleauto.h"

namespace {
// Not owned: nothing here deletes it, so a resolver must outlive the lookups that may still be
// using it.
std::atomic<ole::ProgIdResolver*> resolver{nullptr};
}

namespace ole {

void SetProgIdResolver(ProgIdResolver* r) { resolver.store(r); }

// The handle returned carries no reference of its own; it stays valid only while something else
// keeps the module loaded.
HMODULE ModuleOfAddress(const void* address) {
  Dl_info info;
  if (!dladdr(address, &info) || !info.dli_fname) return nullptr;
  // RTLD_NOLOAD finds the already loaded object; drop the reference it adds.
  void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle;
}

std::string ModulePath(HMODULE module) {
  if (!module) return {};
  struct link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
  const char* name = map->l_name;
  return name ? name : "";
}

}  // namespace ole

// malloc may answer a size of 0 with null, which callers would take for lack of memory, so at
// least one byte is requested.
extern "C" void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }
extern "C" void CoTaskMemFree(void* p) { std::free(p); }

extern "C" HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (!progId) return E_INVALIDARG;
  *progId = nullptr;
  ole::ProgIdResolver* r = resolver.load();
  std::wstring text;
  if (!r || !r->ProgIdOf(clsid, &text)) return REGDB_E_CLASSNOTREG;
  // The caller owns this buffer and frees it with CoTaskMemFree.
  auto* buffer = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!buffer) return E_OUTOFMEMORY;
  std::wmemcpy(buffer, text.c_str(), text.size() + 1);
  *progId = buffer;
  return S_OK;
}

extern "C" HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  *clsid = GUID_NULL;
  ole::ProgIdResolver* r = resolver.load();
  if (!r || !r->ClsidOf(progId, clsid)) return CO_E_CLASSSTRING;
  return S_OK;
}

extern "C" HMODULE LoadLibraryA(const char* path) {
  if (!path) return nullptr;
  // RTLD_NOW makes an unresolved symbol fail the load instead of a later call; RTLD_LOCAL keeps
  // the library's symbols from satisfying those of libraries loaded afterwards.
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

extern "C" HMODULE LoadLibraryW(const wchar_t* path) {
  if (!path) return nullptr;
  return LoadLibraryA(ole::ToUtf8(path, std::wcslen(path)).c_str());
}

extern "C" void* GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

extern "C" BOOL FreeLibrary(HMODULE module) { return module && dlclose(module) == 0 ? TRUE : FALSE; }

extern "C" DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::wstring path = ole::FromUtf8(ole::ModulePath(module));
  // A path that does not fit is cut to leave room for the terminator: with size 5, a path of 7
  // characters yields 4 and the return value 4.
  DWORD n = static_cast<DWORD>(path.size() < size ? path.size() : size - 1);
  std::wmemcpy(buffer, path.data(), n);
  buffer[n] = 0;
  return n;
}
