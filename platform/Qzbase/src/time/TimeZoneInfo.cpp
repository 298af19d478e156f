// Time zones on ICU's time-zone data. One class: a new object is the zone "UTC" and
// resolves further zones by name or index.
#include <memory>
#include <string>

#include <unicode/basictz.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "Qzbase/QzObject.h"
#include "time/TimeMath.h"
#include "values/ValueSupport.h"

namespace qztime {
namespace {

constexpr wchar_t kSource[] = L"TimeZoneInfo";
constexpr double kMillisecondsPerMicrosecond = 1e-3;

using Zone = std::shared_ptr<const icu::BasicTimeZone>;

// The zone of an ICU id, or null when ICU does not know it.
Zone ZoneOfIcuId(const icu::UnicodeString& id) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString canonical;
  icu::TimeZone::getCanonicalID(id, canonical, status);
  if (U_FAILURE(status) || canonical.isEmpty()) return nullptr;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
  auto* basic = dynamic_cast<icu::BasicTimeZone*>(zone.get());
  if (!basic) return nullptr;
  zone.release();
  return Zone(basic);
}

// An IANA or ICU id first, then a Windows zone name.
Zone ResolveZone(const std::string& name) {
  icu::UnicodeString id = icu::UnicodeString::fromUTF8(name);
  if (Zone zone = ZoneOfIcuId(id)) return zone;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString mapped;
  icu::TimeZone::getIDForWindowsID(id, nullptr, mapped, status);
  if (U_FAILURE(status) || mapped.isEmpty()) return nullptr;
  return ZoneOfIcuId(mapped);
}

std::wstring WideOfIcu(const icu::UnicodeString& text) {
  std::string utf8;
  text.toUTF8String(utf8);
  return qzvalues::WideOf(utf8);
}

}  // namespace

class TimeZoneInfo final : public QzObject<ITimeZoneInfo, ITimeZoneFactory> {
 public:
  TimeZoneInfo() : TimeZoneInfo(L"UTC", ResolveZone("UTC")) {}
  TimeZoneInfo(std::wstring id, Zone zone) : id_(std::move(id)), zone_(std::move(zone)) {}

  HRESULT get_ID(BSTR* id) override {
    if (!id) return E_POINTER;
    *id = SysAllocStringLen(id_.data(), static_cast<UINT>(id_.size()));
    return *id ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetUTCOffset(DATE utc, VARIANT_BOOL respectsDaylightSaving, LONG* minutes) override {
    if (!minutes) return E_POINTER;
    int64_t at;
    if (!MicrosecondsOfDate(utc, &at)) return E_INVALIDARG;
    int32_t offset;
    HRESULT hr = Offset(at, false, respectsDaylightSaving, &offset);
    if (SUCCEEDED(hr)) *minutes = offset / 60000;
    return hr;
  }
  HRESULT UTCToLocal(DATE utc, VARIANT_BOOL respectsDaylightSaving, DATE* local) override {
    return Convert(utc, false, respectsDaylightSaving, local);
  }
  HRESULT LocalToUTC(DATE local, VARIANT_BOOL respectsDaylightSaving, DATE* utc) override {
    return Convert(local, true, respectsDaylightSaving, utc);
  }

  // ITimeZoneFactory
  HRESULT GetTimeZone(BSTR id, ITimeZoneInfo** zone) override {
    if (!zone) return E_POINTER;
    *zone = nullptr;
    std::string name = qzvalues::Utf8Of(id);
    Zone resolved = name.empty() ? nullptr : ResolveZone(name);
    if (!resolved)
      return qzvalues::Fail(E_INVALIDARG, L"Unknown time zone '" + qzvalues::WideOf(name) + L"'.", kSource);
    return Hand(std::wstring(id, SysStringLen(id)), std::move(resolved), zone);
  }
  HRESULT GetTimeZoneByIndex(LONG index, ITimeZoneInfo** zone) override {
    if (!zone) return E_POINTER;
    *zone = nullptr;
    if (index == -1) {
      // Asked afresh each time: the default zone is fixed at its first use, the host's may change (TZ).
      std::unique_ptr<icu::TimeZone> local(icu::TimeZone::detectHostTimeZone());
      if (!local) return qzvalues::Fail(E_FAIL, L"The local time zone is unknown.", kSource);
      icu::UnicodeString id;
      local->getID(id);
      if (Zone resolved = ZoneOfIcuId(id)) return Hand(WideOfIcu(id), std::move(resolved), zone);
      return qzvalues::Fail(E_FAIL, L"The local time zone is unknown.", kSource);
    }
    std::unique_ptr<icu::StringEnumeration> ids(index >= 0 ? icu::TimeZone::createEnumeration() : nullptr);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString* id = nullptr;
    for (LONG i = 0; ids && i <= index && U_SUCCESS(status); ++i)
      if (!(id = ids->snext(status))) break;
    if (!id || U_FAILURE(status))
      return qzvalues::Fail(E_INVALIDARG, L"No time zone has this index.", kSource);
    Zone resolved = ZoneOfIcuId(*id);
    if (!resolved) return qzvalues::Fail(E_INVALIDARG, L"No time zone has this index.", kSource);
    return Hand(WideOfIcu(*id), std::move(resolved), zone);
  }

 private:
  static HRESULT Hand(std::wstring id, Zone zone, ITimeZoneInfo** out) {
    *out = QzMakeObject<TimeZoneInfo, ITimeZoneInfo>(std::move(id), std::move(zone)).Detach();
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  // Offset in milliseconds at a UTC (local false) or local (local true) point in time.
  HRESULT Offset(int64_t at, bool local, VARIANT_BOOL respectsDaylightSaving, int32_t* offset) const {
    if (!zone_) return E_FAIL;
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    UDate date = static_cast<double>(at) * kMillisecondsPerMicrosecond;
    if (local)
      zone_->getOffsetFromLocal(date, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dst, status);
    else
      zone_->getOffset(date, false, raw, dst, status);
    if (U_FAILURE(status)) return E_FAIL;
    *offset = respectsDaylightSaving ? raw + dst : raw;
    return S_OK;
  }
  HRESULT Convert(DATE date, bool fromLocal, VARIANT_BOOL respectsDaylightSaving, DATE* out) const {
    if (!out) return E_POINTER;
    int64_t at;
    if (!MicrosecondsOfDate(date, &at)) return E_INVALIDARG;
    int32_t offset;
    HRESULT hr = Offset(at, fromLocal, respectsDaylightSaving, &offset);
    if (FAILED(hr)) return hr;
    int64_t shifted = at + (fromLocal ? -1 : 1) * static_cast<int64_t>(offset) * 1000;
    if (!InRange(shifted)) return E_INVALIDARG;
    *out = DateOfMicroseconds(shifted);
    return S_OK;
  }

  std::wstring id_;
  Zone zone_;
};

QZ_REGISTER_CLASS(TimeZoneInfo, "{C559680F-9FAE-4967-938A-33548BC5EBA0}");

}  // namespace qztime
