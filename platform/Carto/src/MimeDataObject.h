#pragma once

#include <ole/oleauto.h>

// The MIME-data bytes of an image result: put takes the array over, get hands out a copy.
template <class Base>
class MimeDataObject : public Base {
 public:
  ~MimeDataObject() override {
    if (mimeData_) SafeArrayDestroy(mimeData_);
  }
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
