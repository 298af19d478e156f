// A map resolver over a CIM map document (the interfaces in Osmirex/WebMapResolverInterfaces.h).
#pragma once

#include <Osmirex/WebMapResolverInterfaces.h>
#include <ole/comptr.h>

namespace ovra {

// A resolver over a CIM map document and the repository its binary references are kept in (may be null);
// relative data paths are taken from `folder` (may be null). E_POINTER without a document or out-pointer.
HRESULT CreateDocumentMapResolver(ICIMMapDocument* document, ICIMRepository* repository, const wchar_t* folder,
                                  IUnknown** resolver);

// The live layer of a definition through a resolver; null when the resolver gives none.
ComPtr<IWebMapLiveLayer> ResolveLiveLayer(IUnknown* mapResolver, IUnknown* definition);

}  // namespace ovra
