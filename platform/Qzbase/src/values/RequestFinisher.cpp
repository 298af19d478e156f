/*
 * Keeps a one-way flag: it starts out false, Finish sets it and nothing resets it. The switch
 * setter ignores its argument and answers S_FALSE, which still passes a SUCCEEDED test.
 */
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
  HRESULT put_Switch(VARIANT_BOOL) override { return S_FALSE; }

 private:
  bool finished_ = false;
};

const QzClassRegistrar exportFinisherRegistrar(CLSID_ExportRequestFinisher, L"ExportRequestFinisher",
                                               &QzCreateObjectOf<RequestFinisher>);

}  // namespace
