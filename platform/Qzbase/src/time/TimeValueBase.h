// What every time value shares: its time reference, the ITimeValue base interface and the
// identity test of IClone.
#pragma once

#include "Qzbase/IClone.h"
#include "Qzbase/QzObject.h"
#include "Qzbase/TimeObjects.h"

namespace qztime {

template <class I>
class TimeValueBase : public QzObject<I, IClone> {
 public:
  HRESULT get_TimeReference(ITimeReference** reference) override {
    if (!reference) return E_POINTER;
    reference_.CopyTo(reference);
    return reference_ ? S_OK : S_FALSE;
  }
  HRESULT putref_TimeReference(ITimeReference* reference) override {
    reference_ = reference;
    return S_OK;
  }
  HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
    if (!identical) return E_POINTER;
    *identical = other == static_cast<IClone*>(this) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != ole::iid_of<ITimeValue>()) return QzObject<I, IClone>::QueryOther(iid, out);
    *out = static_cast<ITimeValue*>(this);
    this->AddRef();
    return S_OK;
  }

  ComPtr<ITimeReference> reference_;
};

}  // namespace qztime
