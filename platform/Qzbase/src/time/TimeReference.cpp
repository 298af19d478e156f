// The time reference: a zone (none: UTC) and whether daylight saving applies.
#include "Qzbase/BString.h"
#include "Qzbase/IClone.h"
#include "Qzbase/QzObject.h"
#include "Qzbase/TimeObjects.h"

namespace qztime {
namespace {

bool SameZone(ITimeZoneInfo* a, ITimeZoneInfo* b) {
  if (!a || !b) return a == b;
  BString idA, idB;
  if (FAILED(a->get_ID(&idA)) || FAILED(b->get_ID(&idB))) return false;
  return idA.str() == idB.str();
}

}  // namespace

class TimeReference final : public QzObject<ITimeReference, IClone> {
 public:
  HRESULT get_TimeZone(ITimeZoneInfo** zone) override {
    if (!zone) return E_POINTER;
    zone_.CopyTo(zone);
    return zone_ ? S_OK : S_FALSE;
  }
  HRESULT putref_TimeZone(ITimeZoneInfo* zone) override {
    zone_ = zone;
    return S_OK;
  }
  HRESULT get_RespectsDaylightSaving(VARIANT_BOOL* respects) override { return Give(daylightSaving_, respects); }
  HRESULT put_RespectsDaylightSaving(VARIANT_BOOL respects) override {
    daylightSaving_ = respects != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_RespectsDynamicAdjustmentRules(VARIANT_BOOL* respects) override {
    return Give(dynamicRules_, respects);
  }
  HRESULT put_RespectsDynamicAdjustmentRules(VARIANT_BOOL respects) override {
    dynamicRules_ = respects != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT ToUTC(DATE local, DATE* utc) override {
    if (!utc) return E_POINTER;
    if (!zone_) return *utc = local, S_OK;
    return zone_->LocalToUTC(local, Flag(daylightSaving_), utc);
  }
  HRESULT FromUTC(DATE utc, DATE* local) override {
    if (!local) return E_POINTER;
    if (!zone_) return *local = utc, S_OK;
    return zone_->UTCToLocal(utc, Flag(daylightSaving_), local);
  }

  // IClone
  HRESULT Clone(IClone** copy) override {
    if (!copy) return E_POINTER;
    ComPtr<TimeReference> object;
    object.Attach(new (std::nothrow) TimeReference());
    if (!object) return *copy = nullptr, E_OUTOFMEMORY;
    object->zone_ = zone_;
    object->daylightSaving_ = daylightSaving_;
    object->dynamicRules_ = dynamicRules_;
    *copy = static_cast<IClone*>(object.Detach());
    return S_OK;
  }
  HRESULT Assign(IClone* source) override {
    ComPtr<ITimeReference> other;
    if (!source || FAILED(source->QueryInterface(ole::iid_of<ITimeReference>(), other.OutVoid())))
      return E_INVALIDARG;
    ComPtr<ITimeZoneInfo> zone;
    VARIANT_BOOL daylightSaving, dynamicRules;
    other->get_TimeZone(&zone);
    if (FAILED(other->get_RespectsDaylightSaving(&daylightSaving)) ||
        FAILED(other->get_RespectsDynamicAdjustmentRules(&dynamicRules)))
      return E_FAIL;
    zone_ = zone;
    daylightSaving_ = daylightSaving != VARIANT_FALSE;
    dynamicRules_ = dynamicRules != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    ComPtr<ITimeReference> theirs;
    if (!other || FAILED(other->QueryInterface(ole::iid_of<ITimeReference>(), theirs.OutVoid()))) return S_OK;
    ComPtr<ITimeZoneInfo> zone;
    VARIANT_BOOL daylightSaving = VARIANT_FALSE, dynamicRules = VARIANT_FALSE;
    theirs->get_TimeZone(&zone);
    theirs->get_RespectsDaylightSaving(&daylightSaving);
    theirs->get_RespectsDynamicAdjustmentRules(&dynamicRules);
    if (SameZone(zone_.get(), zone.get()) && (daylightSaving != VARIANT_FALSE) == daylightSaving_ &&
        (dynamicRules != VARIANT_FALSE) == dynamicRules_)
      *equal = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
    if (!identical) return E_POINTER;
    *identical = other == static_cast<IClone*>(this) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  static VARIANT_BOOL Flag(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }
  static HRESULT Give(bool value, VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    *out = Flag(value);
    return S_OK;
  }

  ComPtr<ITimeZoneInfo> zone_;  // shared: zones are immutable
  bool daylightSaving_ = false;
  bool dynamicRules_ = false;
};

QZ_REGISTER_CLASS(TimeReference, "{EFB2E7DB-78F4-4E24-B01F-4F9C7AB800C5}");

}  // namespace qztime
