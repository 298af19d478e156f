// Serves dynamic layers from the layer files of one folder: the layer name is the file
// name, and the file's first layer definition is the layer.
#pragma once

#include <Modelra/ProjectDocument.h>
#include <Qzbase/String.h>

#include "frame/Unknown.h"
#include "service/DynamicLayerProviderInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class FolderDynamicLayerProvider final : public Unknown,
                                         public IDynamicLayerProvider,
                                         public IFolderDynamicLayerProvider {
 public:
  explicit FolderDynamicLayerProvider(IUnknown* outer);

  OVRA_DELEGATING_UNKNOWN()
  HRESULT InternalQueryInterface(REFIID iid, void** out) override;
  const wchar_t* GetClassName() const override { return L"FolderDynamicLayerProvider"; }
  HRESULT GetClassID(CLSID* clsid) override;

  // IDynamicLayerProvider
  HRESULT get_Name(BSTR* name) override;
  HRESULT GetLayer(BSTR layerName, ICIMLayerDefinition** definition) override;
  // IFolderDynamicLayerProvider
  HRESULT put_Name(BSTR name) override;
  HRESULT put_FolderPath(BSTR path) override;

 private:
  ComPtr<ICIMRepository> repository_;
  String name_;
  String folderPath_;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
