// Interfaces of the service definition generator. Methods are listed in slot order; an interface
// without methods gets them with the class that implements it.
#pragma once

#include <ole/oleauto.h>
#include <Qzbase/PropertySet.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ISDGenerator : IUnknown {
 protected:
  ~ISDGenerator() = default;
};
OLE_DECLARE_IID(ISDGenerator, "{4D74AA56-86A4-49A4-AE46-C1DB8B86A74C}");

struct ISDGeneratorImpl : IUnknown {
 protected:
  ~ISDGeneratorImpl() = default;
};
OLE_DECLARE_IID(ISDGeneratorImpl, "{CAC456B5-C87A-44B2-9041-6088131DA66F}");

struct IServiceDefinitionConverter : IUnknown {
 protected:
  ~IServiceDefinitionConverter() = default;
};
OLE_DECLARE_IID(IServiceDefinitionConverter, "{EA7C6F28-E135-472E-A753-D2843D6D50A1}");

struct IServiceDefinitionConverter2 : IUnknown {
  virtual HRESULT Convert(BSTR sourceJson, LONG unused, BSTR outputPath, IPropertySet* options) = 0;

 protected:
  ~IServiceDefinitionConverter2() = default;
};
OLE_DECLARE_IID(IServiceDefinitionConverter2, "{ADC3C9A5-4211-46EA-AC06-5CBB9332A763}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
