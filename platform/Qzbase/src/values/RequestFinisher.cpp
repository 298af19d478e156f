#include "Qzbase/RequestFinisher.h"

#include "Qzbase/QzObject.h"

namespace {

class RequestFinisher : public QzObject<IRequestFinisher> {
 public:
  HRESULT get_Finished(VARIANT_BOOL* finished) override {
    if (!finished) return E_POINTER;
    *finished = finished_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Finish() override {
    finished_ = true;
    return S_OK;
  }

 private:
  bool finished_ = false;
};

const QzClassRegistrar requestFinisherRegistrar(CLSID_RequestFinisher, L"RequestFinisher",
                                                &QzCreateObjectOf<RequestFinisher>);
const QzClassRegistrar exportFinisherRegistrar(CLSID_ExportRequestFinisher, L"ExportRequestFinisher",
                                               &QzCreateObjectOf<RequestFinisher>);

}  // namespace
