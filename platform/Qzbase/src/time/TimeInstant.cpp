// The time instant: one time, possibly missing, in a time reference.
#include <optional>

#include "time/TimeMath.h"
#include "time/TimeValueBase.h"

namespace qztime {

class TimeInstant final : public TimeValueBase<ITimeInstant> {
 public:
  HRESULT ToUTC() override {
    if (!reference_) return S_OK;
    if (time_) {
      HRESULT hr = ShiftToUTC(reference_.get(), &*time_);
      if (FAILED(hr)) return hr;
    }
    reference_ = nullptr;
    return S_OK;
  }
  HRESULT get_Time(ITime** time) override {
    if (!time) return E_POINTER;
    *time = nullptr;
    if (!time_) return S_FALSE;
    *time = MakeTime(*time_).Detach();
    return *time ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT put_Time(ITime* time) override {
    if (!time) return time_.reset(), S_OK;
    int64_t value;
    HRESULT hr = MicrosecondsOfTime(time, &value);
    if (SUCCEEDED(hr)) time_ = value;
    return hr;
  }
  HRESULT SetToCurrentTime() override {
    ComPtr<ITime> now = MakeTime(0);
    if (!now) return E_OUTOFMEMORY;
    now->SetToCurrentTime();
    DATE value;
    now->get_Value(&value);
    if (reference_) {
      HRESULT hr = reference_->FromUTC(value, &value);
      if (FAILED(hr)) return hr;
    }
    int64_t microseconds;
    if (!MicrosecondsOfDate(value, &microseconds)) return E_FAIL;
    time_ = microseconds;
    return S_OK;
  }

  // IClone: the copy shares the time reference.
  HRESULT Clone(IClone** copy) override {
    if (!copy) return E_POINTER;
    ComPtr<TimeInstant> object;
    object.Attach(new (std::nothrow) TimeInstant());
    if (!object) return *copy = nullptr, E_OUTOFMEMORY;
    object->reference_ = reference_;
    object->time_ = time_;
    *copy = static_cast<IClone*>(object.Detach());
    return S_OK;
  }
  HRESULT Assign(IClone* source) override {
    ComPtr<ITimeInstant> other;
    if (!source || FAILED(source->QueryInterface(ole::iid_of<ITimeInstant>(), other.OutVoid())))
      return E_INVALIDARG;
    ComPtr<ITime> time;
    ComPtr<ITimeReference> reference;
    if (FAILED(other->get_Time(&time)) || FAILED(other->get_TimeReference(&reference))) return E_FAIL;
    HRESULT hr = put_Time(time.get());
    if (SUCCEEDED(hr)) reference_ = reference;
    return hr;
  }
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    ComPtr<ITimeInstant> theirs;
    if (!other || FAILED(other->QueryInterface(ole::iid_of<ITimeInstant>(), theirs.OutVoid()))) return S_OK;
    ComPtr<ITime> time;
    ComPtr<ITimeReference> reference;
    theirs->get_TimeReference(&reference);
    std::optional<int64_t> value;
    int64_t micro;
    if (theirs->get_Time(&time) == S_OK && SUCCEEDED(MicrosecondsOfTime(time.get(), &micro))) value = micro;
    if (value == time_ && SameReference(reference_.get(), reference.get())) *equal = VARIANT_TRUE;
    return S_OK;
  }

 private:
  std::optional<int64_t> time_;
};

QZ_REGISTER_CLASS(TimeInstant, "{06BD7287-0785-4294-BD72-F2933B7FD00D}");

}  // namespace qztime
