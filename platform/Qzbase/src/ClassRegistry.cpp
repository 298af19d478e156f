/*
 * Keeps one process-wide table from class ids to factories and creates objects through it.
 * Registering and unregistering take the table's lock exclusively, while lookups and listings
 * share it. Each factory sits behind a shared_ptr, so a caller can take its own reference under
 * the lock and run the factory after releasing it, even when the class is unregistered meanwhile.
 */
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/ClassFactoryLookup.h"

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace {

struct Entry {
  std::wstring name;
  std::shared_ptr<QzClassFactoryFn> factory;
};

struct Registry {
  std::shared_mutex lock;
  std::map<CLSID, Entry> classes;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // outlives every static that unregisters
  return *registry;
}

}  // namespace

HRESULT QzRegisterClass(REFCLSID clsid, const wchar_t* name, QzClassFactoryFn factory) {
  if (!factory) return E_INVALIDARG;
  Registry& r = TheRegistry();
  std::unique_lock guard(r.lock);
  // Registering a clsid again replaces its name and factory; a creation already under way finishes
  // with the old one.
  r.classes[clsid] = Entry{name ? name : L"", std::make_shared<QzClassFactoryFn>(std::move(factory))};
  return S_OK;
}

HRESULT QzUnregisterClass(REFCLSID clsid) {
  Registry& r = TheRegistry();
  std::unique_lock guard(r.lock);
  return r.classes.erase(clsid) ? S_OK : S_FALSE;
}

bool QzIsClassRegistered(REFCLSID clsid) {
  Registry& r = TheRegistry();
  std::shared_lock guard(r.lock);
  return r.classes.count(clsid) != 0;
}

QzClassFactoryFn QzGetClassFactory(REFCLSID clsid) {
  Registry& r = TheRegistry();
  std::shared_lock guard(r.lock);
  auto it = r.classes.find(clsid);
  if (it == r.classes.end()) return {};
  std::shared_ptr<QzClassFactoryFn> factory = it->second.factory;
  // The returned function owns a share of the factory, so it outlasts unregistration and does not
  // follow a later replacement. Unlike QzCreateInstance, it passes exceptions on to its caller.
  return [factory](IUnknown* outer, REFIID iid, void** out) { return (*factory)(outer, iid, out); };
}

std::vector<std::pair<CLSID, std::wstring>> QzRegisteredClasses() {
  Registry& r = TheRegistry();
  std::shared_lock guard(r.lock);
  std::vector<std::pair<CLSID, std::wstring>> out;
  for (const auto& [clsid, entry] : r.classes) out.emplace_back(clsid, entry.name);
  return out;
}

HRESULT QzCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::shared_ptr<QzClassFactoryFn> factory;
  {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    auto it = r.classes.find(clsid);
    if (it == r.classes.end()) return REGDB_E_CLASSNOTREG;
    factory = it->second.factory;
  }
  // The factory runs outside the lock: constructors may create further objects.
  try {
    // Exceptions become HRESULTs here, and each failure leaves *out null, whatever the factory had
    // put there.
    HRESULT hr = (*factory)(outer, iid, out);
    if (FAILED(hr)) *out = nullptr;
    return hr;
  } catch (const std::bad_alloc&) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  } catch (...) {
    *out = nullptr;
    return E_FAIL;
  }
}
