#include "Qzbase/ContainerPlatform.h"

#include "Qzbase/BString.h"
#include "Qzbase/HostConfiguration.h"
#include "Qzbase/QzObject.h"
#include "Qzbase/String.h"

namespace {
class ContainerPlatform : public QzObject<IContainerPlatform> {
 public:
  explicit ContainerPlatform(std::shared_ptr<const HostConfiguration> c) : c_(std::move(c)) {}
  HRESULT get_IsKubernetes(VARIANT_BOOL* kubernetes) override {
    if (!kubernetes) return E_POINTER;
    *kubernetes = String(c_->platform.container).EqualsNoCase(L"kubernetes") ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_UploadsDirectory(BSTR* directory) override { return BString(c_->platform.uploadsDirectory).CopyTo(directory); }

 private:
  std::shared_ptr<const HostConfiguration> c_;
};
}  // namespace

HRESULT QzCreateContainerPlatform(std::shared_ptr<const HostConfiguration> configuration, IUnknown** platform) {
  if (!platform) return E_POINTER;
  *platform = nullptr;
  if (!configuration) return E_INVALIDARG;
  ComPtr<IContainerPlatform> object = QzMakeObject<ContainerPlatform, IContainerPlatform>(std::move(configuration));
  if (!object) return E_OUTOFMEMORY;
  return object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(platform));
}
