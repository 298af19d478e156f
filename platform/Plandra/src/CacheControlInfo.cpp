// The client caching setting of a tile cache.
#include "Plandra/CacheControlInfo.h"

#include <Qzbase/QzObject.h>

namespace {

class CacheControlInfo final : public QzObject<ICacheControlInfo> {
 public:
  HRESULT get_ClientCachingAllowed(VARIANT_BOOL* allowed) override {
    if (!allowed) return E_POINTER;
    *allowed = allowed_;
    return S_OK;
  }
  HRESULT put_ClientCachingAllowed(VARIANT_BOOL allowed) override {
    allowed_ = allowed == VARIANT_FALSE ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }

 private:
  VARIANT_BOOL allowed_ = VARIANT_TRUE;
};

const QzClassRegistrar kControl(plandra::CLSID_CacheControlInfo, L"CacheControlInfo",
                                QzCreateObjectOf<CacheControlInfo>);

}  // namespace
