/*
 * Exercises time zones, time references, single times, extents and instants through their COM
 * interfaces. The helpers build a time from calendar fields and turn it into a DATE for zone
 * arithmetic or into text, which also shows microseconds. A zone looked up by name is put into a
 * reference, and an extent or instant uses that reference when it is converted to UTC. Several
 * tests change an object after handing it over or cloning it, to prove that the receiver holds its
 * own copy.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ole/comptr.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Qzbase/TimeObjects.h>

namespace {

template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  EXPECT_EQ(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), p.OutVoid()), S_OK);
  return p;
}

ComPtr<ITimeZoneInfo> Zone(const wchar_t* id) {
  ComPtr<ITimeZoneInfo> zone;
  EXPECT_EQ(Make<ITimeZoneFactory>(CLSID_TimeZoneInfo)->GetTimeZone(BString(id), &zone), S_OK) << id;
  return zone;
}

ComPtr<ITime> TimeAt(LONG year, LONG month, LONG day, LONG hour = 0, LONG minute = 0, LONG second = 0,
                     LONG microsecond = 0) {
  auto time = Make<ITime>(CLSID_Time);
  EXPECT_EQ(time->SetDateTime(year, month, day, hour, minute, second, microsecond), S_OK);
  return time;
}

// A DATE counts days from 1899-12-30 with the time of day as the fraction. It is made by the Time
// object itself, so the zone tests also depend on SetDateTime and get_Value.
DATE DateAt(LONG year, LONG month, LONG day, LONG hour = 0, LONG minute = 0) {
  DATE value = 0;
  TimeAt(year, month, day, hour, minute)->get_Value(&value);
  return value;
}

std::wstring Text(ITime* time) {
  BString text;
  time->get_Text(&text);
  return text.str();
}

TEST(TimeZoneInfo, ResolvesUtcIanaAndWindowsNamesAndRefusesOthers) {
  auto factory = Make<ITimeZoneFactory>(CLSID_TimeZoneInfo);
  ComPtr<ITimeZoneInfo> self;
  // The factory object is itself a time zone, and a new one stands for UTC.
  ASSERT_EQ(factory->QueryInterface(ole::iid_of<ITimeZoneInfo>(), self.OutVoid()), S_OK);
  BString id;
  self->get_ID(&id);
  EXPECT_EQ(id.str(), L"UTC");

  // Offsets are minutes to add to UTC, so zones west of it are negative; India's 330 covers a
  // half-hour offset.
  struct Case {
    const wchar_t* id;
    LONG january;  // offset at 2021-01-15 12:00 UTC, with daylight saving
    LONG july;     // at 2021-07-15 12:00 UTC
  } cases[] = {{L"UTC", 0, 0},
               {L"Europe/Berlin", 60, 120},
               {L"Pacific Standard Time", -480, -420},
               {L"Tokyo Standard Time", 540, 540},
               {L"India Standard Time", 330, 330}};
  for (const Case& c : cases) {
    auto zone = Zone(c.id);
    ASSERT_TRUE(zone);
    BString name;
    zone->get_ID(&name);
    // The zone keeps the name it was asked for; a Windows name does not come back as an IANA name.
    EXPECT_EQ(name.str(), c.id);
    // Starts at 1 so that the 0 expected for UTC must really have been written by the call.
    LONG minutes = 1;
    EXPECT_EQ(zone->GetUTCOffset(DateAt(2021, 1, 15, 12), VARIANT_TRUE, &minutes), S_OK);
    EXPECT_EQ(minutes, c.january) << c.id;
    zone->GetUTCOffset(DateAt(2021, 7, 15, 12), VARIANT_TRUE, &minutes);
    EXPECT_EQ(minutes, c.july) << c.id;
    // Without daylight saving the July date gets the January offset.
    zone->GetUTCOffset(DateAt(2021, 7, 15, 12), VARIANT_FALSE, &minutes);
    EXPECT_EQ(minutes, c.january) << c.id << " standard offset";
  }

  for (const wchar_t* bad : {L"", L"Mars/Olympus", L"Nowhere Standard Time"}) {
    ComPtr<ITimeZoneInfo> zone;
    EXPECT_EQ(factory->GetTimeZone(BString(bad), &zone), E_INVALIDARG) << bad;
    EXPECT_FALSE(zone);
  }
  ComPtr<ITimeZoneInfo> local;
  // Index -1 is accepted, while an index past the end is refused.
  EXPECT_EQ(factory->GetTimeZoneByIndex(-1, &local), S_OK);
  EXPECT_EQ(factory->GetTimeZoneByIndex(1000000, &local), E_INVALIDARG);
}

TEST(TimeZoneInfo, ConvertsAcrossDaylightSavingChanges) {
  auto berlin = Zone(L"Europe/Berlin");
  DATE out = 0;
  // 10:00 UTC plus 120 minutes is 12:00; without daylight saving only 60 are added, giving 11:00.
  berlin->UTCToLocal(DateAt(2021, 7, 1, 10), VARIANT_TRUE, &out);
  EXPECT_DOUBLE_EQ(out, DateAt(2021, 7, 1, 12));
  berlin->UTCToLocal(DateAt(2021, 7, 1, 10), VARIANT_FALSE, &out);
  EXPECT_DOUBLE_EQ(out, DateAt(2021, 7, 1, 11));
  berlin->LocalToUTC(DateAt(2021, 7, 1, 12), VARIANT_TRUE, &out);
  EXPECT_DOUBLE_EQ(out, DateAt(2021, 7, 1, 10));
  // 02:30 on 2021-03-28 does not exist and 02:30 on 2021-10-31 happens twice: both are taken
  // by the offset before the change.
  berlin->LocalToUTC(DateAt(2021, 3, 28, 2, 30), VARIANT_TRUE, &out);
  // The offset before the March change is 60 minutes, so 02:30 becomes 01:30 UTC.
  EXPECT_DOUBLE_EQ(out, DateAt(2021, 3, 28, 1, 30));
  berlin->LocalToUTC(DateAt(2021, 10, 31, 2, 30), VARIANT_TRUE, &out);
  // The offset before the October change is still 120 minutes, so 02:30 becomes 00:30 UTC.
  EXPECT_DOUBLE_EQ(out, DateAt(2021, 10, 31, 0, 30));
}

TEST(TimeReference, AppliesItsZoneAndClones) {
  auto reference = Make<ITimeReference>(CLSID_TimeReference);
  ComPtr<ITimeZoneInfo> none;
  EXPECT_EQ(reference->get_TimeZone(&none), S_FALSE);
  DATE out = 0;
  // Without a zone the date passes through unchanged.
  reference->ToUTC(DateAt(2021, 7, 1, 12), &out);
  EXPECT_DOUBLE_EQ(out, DateAt(2021, 7, 1, 12));

  reference->putref_TimeZone(Zone(L"Pacific Standard Time"));
  reference->put_RespectsDaylightSaving(VARIANT_TRUE);
  reference->put_RespectsDynamicAdjustmentRules(VARIANT_FALSE);
  // In July the zone is seven hours behind UTC, so 05:00 becomes 12:00; in January it is eight, so
  // 12:00 UTC becomes 04:00.
  reference->ToUTC(DateAt(2021, 7, 1, 5), &out);
  EXPECT_DOUBLE_EQ(out, DateAt(2021, 7, 1, 12));
  reference->FromUTC(DateAt(2021, 1, 1, 12), &out);
  EXPECT_DOUBLE_EQ(out, DateAt(2021, 1, 1, 4));

  ComPtr<IClone> clone, copy;
  reference->QueryInterface(ole::iid_of<IClone>(), clone.OutVoid());
  ASSERT_EQ(clone->Clone(&copy), S_OK);
  VARIANT_BOOL equal = VARIANT_FALSE;
  clone->IsEqual(copy.get(), &equal);
  EXPECT_EQ(equal, VARIANT_TRUE);
  ComPtr<ITimeReference> copied;
  copy->QueryInterface(ole::iid_of<ITimeReference>(), copied.OutVoid());
  // A change to the clone must not reach the original, and from then on the two must compare as
  // different.
  copied->put_RespectsDaylightSaving(VARIANT_FALSE);
  VARIANT_BOOL respects = VARIANT_FALSE;
  reference->get_RespectsDaylightSaving(&respects);
  EXPECT_EQ(respects, VARIANT_TRUE);
  clone->IsEqual(copy.get(), &equal);
  EXPECT_EQ(equal, VARIANT_FALSE);
}

TEST(Time, CalendarFieldsDatesAndText) {
  auto time = TimeAt(2000, 1, 31, 12, 30, 15, 250);
  LONG y, mo, d, h, mi, s, us;
  time->GetDateTime(&y, &mo, &d, &h, &mi, &s, &us);
  EXPECT_EQ((std::vector<LONG>{y, mo, d, h, mi, s, us}), (std::vector<LONG>{2000, 1, 31, 12, 30, 15, 250}));
  EXPECT_EQ(Text(time.get()), L"2000-01-31T12:30:15.000250");

  // Before the base date the day part is negative, but the fraction still counts forward from
  // midnight. So 06:00 on 1899-12-29 is day -1 with 0.25, written -1.25, not -0.75.
  struct Case {
    LONG year, month, day, hour;
    DATE date;
  } dates[] = {{1899, 12, 30, 0, 0.0}, {2000, 1, 1, 0, 36526.0}, {2000, 1, 1, 18, 36526.75},
               {1899, 12, 29, 6, -1.25}, {1800, 1, 1, 12, -36522.5}};
  for (const Case& c : dates) {
    DATE value = 1e9;
    TimeAt(c.year, c.month, c.day, c.hour)->get_Value(&value);
    EXPECT_DOUBLE_EQ(value, c.date) << c.year;
    auto back = Make<ITime>(CLSID_Time);
    back->put_Value(c.date);
    back->GetDateTime(&y, &mo, &d, &h, &mi, &s, &us);
    EXPECT_EQ((std::vector<LONG>{y, mo, d, h}), (std::vector<LONG>{c.year, c.month, c.day, c.hour}));
  }

  EXPECT_EQ(time->AddMonths(1), S_OK);  // 31 January + 1 month: the last day of February
  EXPECT_EQ(Text(time.get()), L"2000-02-29T12:30:15.000250");
  // 29 February does not exist in 2001, so the day is cut to the 28th.
  time->AddYears(1);
  EXPECT_EQ(Text(time.get()), L"2001-02-28T12:30:15.000250");
  time->AddMicroseconds(-250);
  // With the microseconds back at zero the text leaves out the fraction.
  EXPECT_EQ(Text(time.get()), L"2001-02-28T12:30:15");

  LONG order = 5;
  time->Compare(TimeAt(2001, 2, 28, 12, 30, 16), &order);
  EXPECT_EQ(order, -1);
  time->Compare(TimeAt(2001, 2, 28, 12, 30, 15), &order);
  EXPECT_EQ(order, 0);

  // 2001 is no leap year, hour 24 is out of range, and so is a DATE of 1e9. The text compared at
  // the end shows that the refused calls left the time as it was.
  EXPECT_EQ(time->SetDateTime(2001, 2, 29, 0, 0, 0, 0), E_INVALIDARG);
  EXPECT_EQ(time->SetDateTime(2001, 1, 1, 24, 0, 0, 0), E_INVALIDARG);
  EXPECT_EQ(time->put_Value(1e9), E_INVALIDARG);
  // 9999 is accepted as a year, but no step beyond it is.
  EXPECT_EQ(TimeAt(9999, 12, 31)->AddYears(1), E_INVALIDARG);
  EXPECT_EQ(Text(time.get()), L"2001-02-28T12:30:15");
}

TEST(TimeExtent, HoldsCopiesInOrderAndConvertsToUtc) {
  auto extent = Make<ITimeExtent>(CLSID_TimeExtent);
  ComPtr<ITime> start;
  EXPECT_EQ(extent->get_StartTime(&start), S_FALSE);
  // A start after the end is refused.
  EXPECT_EQ(extent->SetExtent(TimeAt(2021, 2, 1), TimeAt(2021, 1, 1)), E_INVALIDARG);

  auto from = TimeAt(2021, 1, 1, 0, 0, 0, 7);
  ASSERT_EQ(extent->SetExtent(from, TimeAt(2021, 7, 1)), S_OK);
  from->AddYears(5);  // the extent holds its own copy
  ASSERT_EQ(extent->get_StartTime(&start), S_OK);
  EXPECT_EQ(Text(start.get()), L"2021-01-01T00:00:00.000007");

  auto reference = Make<ITimeReference>(CLSID_TimeReference);
  reference->putref_TimeZone(Zone(L"Europe/Berlin"));
  reference->put_RespectsDaylightSaving(VARIANT_TRUE);
  ComPtr<ITimeValue> value;
  ASSERT_EQ(extent->QueryInterface(ole::iid_of<ITimeValue>(), value.OutVoid()), S_OK);
  value->putref_TimeReference(reference);
  ASSERT_EQ(value->ToUTC(), S_OK);
  ComPtr<ITime> end;
  extent->get_StartTime(&start);
  extent->get_EndTime(&end);
  // The two ends are converted with their own offsets: 60 minutes in January, giving 23:00 the day
  // before, and 120 in July, giving 22:00. The 7 microseconds survive.
  EXPECT_EQ(Text(start.get()), L"2020-12-31T23:00:00.000007");
  EXPECT_EQ(Text(end.get()), L"2021-06-30T22:00:00");
  ComPtr<ITimeReference> none;
  // The conversion also drops the reference, since the values are now UTC and must not be shifted
  // by the zone a second time.
  EXPECT_EQ(value->get_TimeReference(&none), S_FALSE);

  // A null start is allowed and leaves that end open; cloning and comparing must cope with the
  // missing time.
  ASSERT_EQ(extent->SetExtent(nullptr, TimeAt(2021, 1, 1)), S_OK);
  EXPECT_EQ(extent->get_StartTime(&start), S_FALSE);
  ComPtr<IClone> clone, copy;
  extent->QueryInterface(ole::iid_of<IClone>(), clone.OutVoid());
  ASSERT_EQ(clone->Clone(&copy), S_OK);
  VARIANT_BOOL equal = VARIANT_FALSE;
  clone->IsEqual(copy.get(), &equal);
  EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST(TimeInstant, HoldsOneTimeInItsReference) {
  auto instant = Make<ITimeInstant>(CLSID_TimeInstant);
  ComPtr<ITime> time;
  EXPECT_EQ(instant->get_Time(&time), S_FALSE);
  auto given = TimeAt(2021, 7, 1, 12, 0, 0, 3);
  ASSERT_EQ(instant->put_Time(given), S_OK);
  given->AddYears(1);  // the instant holds its own copy
  auto reference = Make<ITimeReference>(CLSID_TimeReference);
  reference->putref_TimeZone(Zone(L"Tokyo Standard Time"));
  instant->putref_TimeReference(reference);
  ComPtr<IClone> clone, copy;
  instant->QueryInterface(ole::iid_of<IClone>(), clone.OutVoid());
  // The clone is taken before the conversion and keeps 12:00 in Tokyo time, while the instant
  // moves to 03:00 UTC. That is why the two differ below.
  ASSERT_EQ(clone->Clone(&copy), S_OK);
  ComPtr<ITimeValue> value;
  ASSERT_EQ(instant->QueryInterface(ole::iid_of<ITimeValue>(), value.OutVoid()), S_OK);
  ASSERT_EQ(value->ToUTC(), S_OK);
  instant->get_Time(&time);
  EXPECT_EQ(Text(time.get()), L"2021-07-01T03:00:00.000003");
  VARIANT_BOOL equal = VARIANT_TRUE;
  clone->IsEqual(copy.get(), &equal);
  EXPECT_EQ(equal, VARIANT_FALSE);

  // The current time in Tokyo is nine hours after the current UTC time.
  auto utcNow = Make<ITime>(CLSID_Time);
  utcNow->SetToCurrentTime();
  // The reference is set again after ToUTC, so that the current time is taken in Tokyo time.
  instant->putref_TimeReference(reference);
  ASSERT_EQ(instant->SetToCurrentTime(), S_OK);
  instant->get_Time(&time);
  DATE tokyo = 0, utc = 0;
  time->get_Value(&tokyo);
  utcNow->get_Value(&utc);
  // The difference is in days, so 24 turns it into hours. The tolerance of 0.01 hours is 36
  // seconds, room for the time that passes between the two clock readings.
  EXPECT_NEAR((tokyo - utc) * 24, 9.0, 0.01);
}

}  // namespace
