/*
 * Exposes the creation of a map resolver as a COM class: the factory answers for its own interface
 * and class id and passes the real work to CreateDocumentMapResolver.
 */
#include "webmap/DocumentMapResolverFactory.h"

#include "webmap/WebMapResolver.h"

namespace ovra {

// Interfaces other than the factory's own are left to the Unknown base.
HRESULT DocumentMapResolverFactory::InternalQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IDocumentMapResolverFactory) return Answer(static_cast<IDocumentMapResolverFactory*>(this), out);
  return Unknown::InternalQueryInterface(iid, out);
}

HRESULT DocumentMapResolverFactory::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_DocumentMapResolverFactory;
  return S_OK;
}

HRESULT DocumentMapResolverFactory::CreateResolver(ICIMMapDocument* document, ICIMRepository* repository,
                                                   BSTR folder, IUnknown** resolver) {
  // Cleared first, so the caller doesn't keep a stale pointer if creation fails.
  if (resolver) *resolver = nullptr;
  return CreateDocumentMapResolver(document, repository, folder, resolver);
}

}  // namespace ovra
