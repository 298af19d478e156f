/*
 * Keeps one registry, created at need, and binds each manager it hands out to it. What Register
 * stores can therefore be looked up by Find although the manager used for it is already gone.
 * Count and Reset never create the registry.
 */
#include "webmap/RemoteConnectionRegistrations.h"

#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"

namespace ovra {

// The pointer is borrowed; the member keeps ownership. After a failed creation the member stays
// null, so the next call tries again.
IRemoteConnectionRegistry* RemoteConnectionRegistrations::Registry() {
  if (!registry_) registry_ = CreateAs<IRemoteConnectionRegistry>(CLSID_RemoteConnectionRegistry);
  return registry_.get();
}

ComPtr<IRemoteConnectionManager> RemoteConnectionRegistrations::CreateManager() {
  IRemoteConnectionRegistry* registry = Registry();
  ComPtr<IRemoteConnectionManager> manager = CreateRemoteConnectionManager();
  // A manager without this registry would keep the tokens where another owner's fetch could not
  // see them, or lose them: hand out none.
  if (!registry || !manager || FAILED(manager->putref_Registry(registry))) return nullptr;
  return manager;
}

HRESULT RemoteConnectionRegistrations::Register(IPropertySet* properties) {
  ComPtr<IRemoteConnectionManager> manager = CreateManager();
  return manager ? manager->RegisterConnectionProperties(properties) : E_FAIL;
}

ComPtr<IPropertySet> RemoteConnectionRegistrations::Find(const wchar_t* url) {
  ComPtr<IPropertySet> found;
  if (IRemoteConnectionRegistry* registry = Registry()) registry->Find(BString(url), &found);
  return found;
}

LONG RemoteConnectionRegistrations::Count() {
  LONG count = 0;
  if (registry_) registry_->get_Count(&count);
  return count;
}

// The registry object itself stays, so managers handed out earlier remain bound to the one in use.
void RemoteConnectionRegistrations::Reset() {
  if (registry_) registry_->Clear();
}

}  // namespace ovra
