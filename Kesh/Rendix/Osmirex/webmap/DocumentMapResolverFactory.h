// The class a host creates to get the module's map resolver over a map document it exports.
#pragma once

#include <Osmirex/ClassIds.h>
#include <Osmirex/WebMapResolverInterfaces.h>

#include "frame/Unknown.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class DocumentMapResolverFactory final : public Unknown, public IDocumentMapResolverFactory {
 public:
  explicit DocumentMapResolverFactory(IUnknown* outer = nullptr) : Unknown(outer) {}

  OVRA_DELEGATING_UNKNOWN()
  HRESULT InternalQueryInterface(REFIID iid, void** out) override;
  const wchar_t* GetClassName() const override { return L"DocumentMapResolverFactory"; }
  HRESULT GetClassID(CLSID* clsid) override;

  HRESULT CreateResolver(ICIMMapDocument* document, ICIMRepository* repository, BSTR folder,
                         IUnknown** resolver) override;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
