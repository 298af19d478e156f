// The service definition generator. Not built yet: it answers its interfaces, whose methods
// return E_NOTIMPL.
#pragma once

#include <Osmirex/ClassIds.h>

#include "frame/ClassShell.h"
#include "servicedefinition/ServiceDefinitionInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class SDGenerator final : public ClassShell<&CLSID_SDGenerator, ISDGenerator, ISDGeneratorImpl, IServiceDefinitionConverter, IServiceDefinitionConverter2> {
 public:
  explicit SDGenerator(IUnknown* outer) : ClassShell(outer) {}
  const wchar_t* GetClassName() const override { return L"SDGenerator"; }
  // ISDGenerator
  // ISDGeneratorImpl
  // IServiceDefinitionConverter
  // IServiceDefinitionConverter2
  HRESULT Convert(BSTR sourceJson, LONG unused, BSTR outputPath, IPropertySet* options) override;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
