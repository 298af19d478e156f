// Interfaces of the service definition generator. Methods are listed in slot order.
#pragma once

#include <ole/oleauto.h>
#include <Qzbase/PropertySet.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// JSON answers are the response bytes of a REST request; the caller owns them.
struct ISDGenerator : IUnknown {
  // Holds slot 3, right after IUnknown's three methods, so SetServerObject is slot 4. Without it
  // the later methods would each move down one slot and built clients would call the wrong one.
  virtual HRESULT Reserved() = 0;
  virtual HRESULT SetServerObject(IUnknown* mapServer) = 0;
  virtual HRESULT LoadMapDocument(BSTR documentPath) = 0;
  virtual HRESULT GetServiceJSON(BSTR serviceType, SAFEARRAY** response) = 0;
  virtual HRESULT GetLayerJSON(BSTR serviceType, LONG layerId, SAFEARRAY** response) = 0;

 protected:
  // Protected and non-virtual, so a client cannot delete through the interface pointer and ends
  // its use with Release; the destructor takes no slot.
  ~ISDGenerator() = default;
};
OLE_DECLARE_IID(ISDGenerator, "{4D74AA56-86A4-49A4-AE46-C1DB8B86A74C}");

// Derives from IUnknown, not ISDGenerator, so its own methods start again at slot 3 and a pointer
// to one interface cannot be cast to the other.
struct ISDGeneratorImpl : IUnknown {
  virtual HRESULT WriteServiceJSON(BSTR serviceType, IPropertySet* options, SAFEARRAY** response) = 0;
  virtual HRESULT SetServerObjectWithOptions(IUnknown* mapServer, IPropertySet* options) = 0;

 protected:
  ~ISDGeneratorImpl() = default;
};
OLE_DECLARE_IID(ISDGeneratorImpl, "{CAC456B5-C87A-44B2-9041-6088131DA66F}");

struct IServiceDefinitionConverter : IUnknown {
  virtual HRESULT Convert(BSTR sourceJson, LONG unused, BSTR outputPath) = 0;

 protected:
  ~IServiceDefinitionConverter() = default;
};
OLE_DECLARE_IID(IServiceDefinitionConverter, "{EA7C6F28-E135-472E-A753-D2843D6D50A1}");

// Not an extension of IServiceDefinitionConverter: slot 3 here takes a fourth argument, and
// Convert cannot be called through this pointer.
struct IServiceDefinitionConverter2 : IUnknown {
  virtual HRESULT ConvertToMapServiceDefinition(BSTR sourceJson, LONG unused, BSTR outputPath,
                                                IPropertySet* options) = 0;

 protected:
  ~IServiceDefinitionConverter2() = default;
};
OLE_DECLARE_IID(IServiceDefinitionConverter2, "{ADC3C9A5-4211-46EA-AC06-5CBB9332A763}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
