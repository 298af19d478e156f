// The time reference: a zone (none: UTC) and whether daylight saving applies.
#include <cstdint>
#include <string>

#include <ole/persist.h>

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

// Its saved form: the two flags, the zone id's length in characters (0: no zone) and the
// id's UTF-16 code units.
class TimeReference final : public QzObject<ITimeReference, IClone, IPersistStream> {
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
  // IPersistStream
  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_TimeReference;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_OK; }
  HRESULT Save(IStream* stream, BOOL) override {
    if (!stream) return E_POINTER;
    BString id;
    if (zone_ && FAILED(zone_->get_ID(&id))) return E_FAIL;
    // One copy of the text: str() makes a new string on every call.
    const std::wstring text = id.str();
    const std::u16string units(text.begin(), text.end());
    const uint8_t flags[2] = {uint8_t(daylightSaving_), uint8_t(dynamicRules_)};
    const uint32_t length = uint32_t(units.size());
    HRESULT hr = stream->Write(flags, sizeof flags, nullptr);
    if (SUCCEEDED(hr)) hr = stream->Write(&length, sizeof length, nullptr);
    if (SUCCEEDED(hr) && length) hr = stream->Write(units.data(), ULONG(length * sizeof(char16_t)), nullptr);
    return hr;
  }
  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    uint8_t flags[2] = {0, 0};
    uint32_t length = 0;
    if (!ReadExactly(stream, flags, sizeof flags) || !ReadExactly(stream, &length, sizeof length) || length > 1024)
      return E_FAIL;
    std::u16string units(length, u'\0');
    if (length && !ReadExactly(stream, units.data(), length * sizeof(char16_t))) return E_FAIL;
    ComPtr<ITimeZoneInfo> zone;
    if (length) {
      ComPtr<ITimeZoneFactory> factory;
      const std::wstring id(units.begin(), units.end());
      if (FAILED(QzCreateInstance(CLSID_TimeZoneInfo, nullptr, CLSCTX_ALL, IID_ITimeZoneFactory, factory.OutVoid())) ||
          !factory || FAILED(factory->GetTimeZone(BString(id.c_str()), &zone)) || !zone)
        return E_FAIL;
    }
    zone_ = zone;
    daylightSaving_ = flags[0] != 0;
    dynamicRules_ = flags[1] != 0;
    return S_OK;
  }
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
    if (!size) return E_POINTER;
    size->QuadPart = 2 + 4 + 1024 * sizeof(char16_t);
    return S_OK;
  }

  HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
    if (!identical) return E_POINTER;
    *identical = other == static_cast<IClone*>(this) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  static bool ReadExactly(IStream* stream, void* into, ULONG size) {
    ULONG read = 0;
    return SUCCEEDED(stream->Read(into, size, &read)) && read == size;
  }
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
