#include "Carto/MapImage.h"

#include "CartoRegistration.h"

namespace {

class MapImage : public QzObject<IMapImage> {
 public:
  ~MapImage() override {
    if (mimeData_) SafeArrayDestroy(mimeData_);
  }
  CARTO_MAP_IMAGE_PROPERTIES(CARTO_IMPLEMENT)

 public:
  HRESULT get_MimeData(SAFEARRAY** data) override {
    if (!data) return E_POINTER;
    *data = nullptr;
    return mimeData_ ? SafeArrayCopy(mimeData_, data) : S_OK;
  }
  HRESULT putref_MimeData(SAFEARRAY* data) override {
    if (mimeData_ && mimeData_ != data) SafeArrayDestroy(mimeData_);
    mimeData_ = data;
    return S_OK;
  }

 private:
  SAFEARRAY* mimeData_ = nullptr;
};

}  // namespace

CARTO_REGISTER(MapImage);
