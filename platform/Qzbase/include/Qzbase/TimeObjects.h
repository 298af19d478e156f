// Time objects: time zones (UTC, IANA names such as "Europe/Berlin" and Windows names such
// as "Pacific Standard Time", from ICU's time-zone data), time references (a zone and how
// to apply it), points in time and time extents. Dates are OLE dates (DATE, days since
// 1899-12-30); a point in time keeps whole microseconds.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// One time zone; immutable once resolved, so it may be shared between threads.
struct ITimeZoneInfo : IUnknown {
  // The name it was resolved by ("UTC", "Pacific Standard Time", "Europe/Berlin").
  virtual HRESULT get_ID(BSTR* id) = 0;
  // Offset from UTC in minutes at the UTC date; without daylight saving the zone's
  // standard offset at that date.
  virtual HRESULT GetUTCOffset(DATE utc, VARIANT_BOOL respectsDaylightSaving, LONG* minutes) = 0;
  virtual HRESULT UTCToLocal(DATE utc, VARIANT_BOOL respectsDaylightSaving, DATE* local) = 0;
  // A local time that a daylight-saving change skips or repeats is taken by the offset in
  // force before the change.
  virtual HRESULT LocalToUTC(DATE local, VARIANT_BOOL respectsDaylightSaving, DATE* utc) = 0;

 protected:
  ~ITimeZoneInfo() = default;
};
OLE_DECLARE_IID(ITimeZoneInfo, "{4CAA06BE-7199-40B3-ADB6-78BAE35D5227}");

// Resolves time zones. A new object of the class is itself the zone "UTC".
struct ITimeZoneFactory : IUnknown {
  // E_INVALIDARG (with error info) for a name that names no zone.
  virtual HRESULT GetTimeZone(BSTR id, ITimeZoneInfo** zone) = 0;
  // -1: the host's local zone; 0..n-1: the zones ICU knows, in its order; E_INVALIDARG past
  // the end.
  virtual HRESULT GetTimeZoneByIndex(LONG index, ITimeZoneInfo** zone) = 0;

 protected:
  ~ITimeZoneFactory() = default;
};
OLE_DECLARE_IID(ITimeZoneFactory, "{1B4768DD-508E-4946-AB04-E042DFCEB29F}");

// A zone with the rules of applying it. Without a zone it stands for UTC. Answers IClone
// (the copy shares the immutable zone).
struct ITimeReference : IUnknown {
  virtual HRESULT get_TimeZone(ITimeZoneInfo** zone) = 0;  // S_FALSE and null without one
  virtual HRESULT putref_TimeZone(ITimeZoneInfo* zone) = 0;
  virtual HRESULT get_RespectsDaylightSaving(VARIANT_BOOL* respects) = 0;
  virtual HRESULT put_RespectsDaylightSaving(VARIANT_BOOL respects) = 0;
  // Kept and copied; conversions always follow the zone's full history of rules.
  virtual HRESULT get_RespectsDynamicAdjustmentRules(VARIANT_BOOL* respects) = 0;
  virtual HRESULT put_RespectsDynamicAdjustmentRules(VARIANT_BOOL respects) = 0;
  virtual HRESULT ToUTC(DATE local, DATE* utc) = 0;
  virtual HRESULT FromUTC(DATE utc, DATE* local) = 0;

 protected:
  ~ITimeReference() = default;
};
OLE_DECLARE_IID(ITimeReference, "{F6CBA4A3-BC48-47BC-9F15-2A561B9E6C71}");

// A point in time (no zone of its own), 0001-01-01 to 9999-12-31. A new one is
// 1899-12-30 00:00 (the date 0). Answers IClone.
struct ITime : IUnknown {
  virtual HRESULT get_Value(DATE* value) = 0;
  virtual HRESULT put_Value(DATE value) = 0;  // rounded to whole microseconds
  virtual HRESULT GetDateTime(LONG* year, LONG* month, LONG* day, LONG* hour, LONG* minute,
                              LONG* second, LONG* microsecond) = 0;
  // E_INVALIDARG for fields out of range (a day past the month's end included).
  virtual HRESULT SetDateTime(LONG year, LONG month, LONG day, LONG hour, LONG minute, LONG second,
                              LONG microsecond) = 0;
  // Calendar steps; a day past the end of the new month is clipped to its last day.
  virtual HRESULT AddYears(LONG years) = 0;
  virtual HRESULT AddMonths(LONG months) = 0;
  virtual HRESULT AddMicroseconds(LONGLONG microseconds) = 0;
  virtual HRESULT SetToCurrentTime() = 0;  // the current UTC time
  // -1, 0 or 1 as this time is earlier than, equal to or later than `other`.
  virtual HRESULT Compare(ITime* other, LONG* order) = 0;
  // ISO 8601 "2000-01-31T12:00:00", with ".ffffff" when there are microseconds.
  virtual HRESULT get_Text(BSTR* text) = 0;

 protected:
  ~ITime() = default;
};
OLE_DECLARE_IID(ITime, "{66810D21-8DE0-44EE-B26E-465AC09F161F}");

// A value in time, given in its time reference (none: UTC).
struct ITimeValue : IUnknown {
  virtual HRESULT get_TimeReference(ITimeReference** reference) = 0;  // S_FALSE and null without one
  virtual HRESULT putref_TimeReference(ITimeReference* reference) = 0;
  // Converts the times from the reference's zone to UTC and drops the reference.
  virtual HRESULT ToUTC() = 0;

 protected:
  ~ITimeValue() = default;
};
OLE_DECLARE_IID(ITimeValue, "{75DFA5C6-A03F-4DB7-B7C1-EDAA4424B67F}");

// A time extent: a start and an end, either possibly missing. Times are copied in and out.
// Answers ITimeValue and IClone.
struct ITimeExtent : ITimeValue {
  virtual HRESULT get_StartTime(ITime** start) = 0;  // S_FALSE and null when missing
  virtual HRESULT get_EndTime(ITime** end) = 0;      // S_FALSE and null when missing
  // Either may be null; E_INVALIDARG when the start is later than the end.
  virtual HRESULT SetExtent(ITime* start, ITime* end) = 0;

 protected:
  ~ITimeExtent() = default;
};
OLE_DECLARE_IID(ITimeExtent, "{BD724B95-018F-4367-9883-9560D92293A7}");

// A time instant: one time (possibly missing) as a time value. The time is copied in and
// out. Answers ITimeValue and IClone.
struct ITimeInstant : ITimeValue {
  virtual HRESULT get_Time(ITime** time) = 0;  // S_FALSE and null when missing
  virtual HRESULT put_Time(ITime* time) = 0;   // null: no time
  // The current time in the instant's time reference (UTC without one).
  virtual HRESULT SetToCurrentTime() = 0;

 protected:
  ~ITimeInstant() = default;
};
OLE_DECLARE_IID(ITimeInstant, "{81899EE9-2E12-4E6C-94F1-2BA31D3CDBC5}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_TimeZoneInfo = OLE_GUID("{C559680F-9FAE-4967-938A-33548BC5EBA0}");
inline constexpr CLSID CLSID_TimeReference = OLE_GUID("{EFB2E7DB-78F4-4E24-B01F-4F9C7AB800C5}");
inline constexpr CLSID CLSID_Time = OLE_GUID("{E1721810-8210-45B1-8590-FC4C911FBA20}");
inline constexpr CLSID CLSID_TimeExtent = OLE_GUID("{5DC783DE-283A-4963-AB53-25A05C5D76CC}");
inline constexpr CLSID CLSID_TimeInstant = OLE_GUID("{06BD7287-0785-4294-BD72-F2933B7FD00D}");
