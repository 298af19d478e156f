// The time extent: a start and an end (either may be missing) in a time reference.
#include <optional>

#include "time/TimeMath.h"
#include "time/TimeValueBase.h"

namespace qztime {

class TimeExtent final : public TimeValueBase<ITimeExtent> {
 public:
  HRESULT ToUTC() override {
    if (!reference_) return S_OK;
    std::optional<int64_t> start = start_, end = end_;
    for (std::optional<int64_t>* time : {&start, &end}) {
      if (!*time) continue;
      HRESULT hr = ShiftToUTC(reference_.get(), &**time);
      if (FAILED(hr)) return hr;
    }
    start_ = start;
    end_ = end;
    reference_ = nullptr;
    return S_OK;
  }
  HRESULT get_StartTime(ITime** start) override { return Give(start_, start); }
  HRESULT get_EndTime(ITime** end) override { return Give(end_, end); }
  HRESULT SetExtent(ITime* start, ITime* end) override {
    std::optional<int64_t> from, to;
    HRESULT hr = Take(start, &from);
    if (SUCCEEDED(hr)) hr = Take(end, &to);
    if (FAILED(hr)) return hr;
    if (from && to && *from > *to) return E_INVALIDARG;
    start_ = from;
    end_ = to;
    return S_OK;
  }

  // IClone: the copy shares the time reference.
  HRESULT Clone(IClone** copy) override {
    if (!copy) return E_POINTER;
    ComPtr<TimeExtent> object;
    object.Attach(new (std::nothrow) TimeExtent());
    if (!object) return *copy = nullptr, E_OUTOFMEMORY;
    object->reference_ = reference_;
    object->start_ = start_;
    object->end_ = end_;
    *copy = static_cast<IClone*>(object.Detach());
    return S_OK;
  }
  HRESULT Assign(IClone* source) override {
    ComPtr<ITimeExtent> other;
    if (!source || FAILED(source->QueryInterface(ole::iid_of<ITimeExtent>(), other.OutVoid())))
      return E_INVALIDARG;
    ComPtr<ITime> start, end;
    ComPtr<ITimeReference> reference;
    std::optional<int64_t> from, to;
    if (FAILED(other->get_StartTime(&start)) || FAILED(other->get_EndTime(&end)) ||
        FAILED(other->get_TimeReference(&reference)) || FAILED(Take(start.get(), &from)) ||
        FAILED(Take(end.get(), &to)))
      return E_FAIL;
    start_ = from;
    end_ = to;
    reference_ = reference;
    return S_OK;
  }
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    ComPtr<ITimeExtent> theirs;
    if (!other || FAILED(other->QueryInterface(ole::iid_of<ITimeExtent>(), theirs.OutVoid()))) return S_OK;
    ComPtr<ITime> start, end;
    std::optional<int64_t> from, to;
    ComPtr<ITimeReference> reference;
    theirs->get_TimeReference(&reference);
    if (FAILED(theirs->get_StartTime(&start)) || FAILED(theirs->get_EndTime(&end)) ||
        FAILED(Take(start.get(), &from)) || FAILED(Take(end.get(), &to)))
      return S_OK;
    if (from == start_ && to == end_ && SameReference(reference_.get(), reference.get())) *equal = VARIANT_TRUE;
    return S_OK;
  }

 private:
  static HRESULT Give(const std::optional<int64_t>& value, ITime** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!value) return S_FALSE;
    *out = MakeTime(*value).Detach();
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT Take(ITime* time, std::optional<int64_t>* out) {
    out->reset();
    if (!time) return S_OK;
    int64_t value;
    HRESULT hr = MicrosecondsOfTime(time, &value);
    if (SUCCEEDED(hr)) *out = value;
    return hr;
  }

  std::optional<int64_t> start_, end_;
};

QZ_REGISTER_CLASS(TimeExtent, "{5DC783DE-283A-4963-AB53-25A05C5D76CC}");

}  // namespace qztime
