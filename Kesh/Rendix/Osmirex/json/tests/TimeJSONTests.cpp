/*
 * Checks the static time writers of JSONSerializerRendix: unit names, time references, layer time
 * extents and the two time references of a service. Apart from the unit names, each result goes
 * into a JSON object supplied by the caller, whose text is then compared. The tests separate three
 * outcomes that are easy to confuse: a member written as null, a member with an empty value, and
 * nothing written at all.
 */
#include <gtest/gtest.h>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "service/ServiceInstance.h"

namespace {

using ovra::JSONSerializerRendix;

// Codes 1 to 10 are the named range. 0 and the values just outside it, -1 and 11, fall back to the
// unknown name.
TEST(TimeJSON, UnitsNames) {
  struct Case {
    long units;
    const wchar_t* name;
  } cases[] = {{0, L"ovraTimeUnitsUnknown"},      {-1, L"ovraTimeUnitsUnknown"}, {11, L"ovraTimeUnitsUnknown"},
               {1, L"ovraTimeUnitsMilliseconds"}, {5, L"ovraTimeUnitsDays"},     {10, L"ovraTimeUnitsCenturies"}};
  for (const Case& c : cases) EXPECT_EQ(std::wstring(c.name), JSONSerializerRendix::GetTimeUnitsName(c.units).str());
}

TEST(TimeJSON, TimeReferenceWithAndWithoutAZone) {
  ComPtr<ITimeReference> reference = ovra::CreateTimeReference();
  ASSERT_TRUE(reference);
  reference->put_RespectsDaylightSaving(VARIANT_TRUE);
  ComPtr<IJSONObject> out = ovra::CreateJSONObject();
  EXPECT_EQ(S_OK, JSONSerializerRendix::QueryJSONTimeReference(reference, out));
  // Without a zone the member stays, with an empty string as its value.
  EXPECT_EQ(R"({"timeZone":"","respectsDaylightSaving":true})", json_test::ToText(out));

  ComPtr<ITimeZoneInfo> zone;
  ASSERT_EQ(S_OK, ovra::CreateTimeZoneInfo()->GetTimeZone(BString(L"Europe/Berlin"), &zone));
  reference->putref_TimeZone(zone);
  out = ovra::CreateJSONObject();
  JSONSerializerRendix::QueryJSONTimeReference(reference, out);
  EXPECT_EQ(R"({"timeZone":"Europe/Berlin","respectsDaylightSaving":true})", json_test::ToText(out));

  // A null reference means there is nothing to write and gives S_FALSE, while a null output object
  // is an error.
  EXPECT_EQ(S_FALSE, JSONSerializerRendix::QueryJSONTimeReference(nullptr, out));
  EXPECT_EQ(E_POINTER, JSONSerializerRendix::QueryJSONTimeReference(reference, nullptr));
}

// When time is switched off, S_FALSE comes back and the object stays empty. When it is on but the
// extent is empty or lacks an end, the member is written as null with S_OK.
TEST(TimeJSON, LayerTimeExtent) {
  struct Case {
    const wchar_t* extent;
    bool useTime;
    HRESULT hr;
    const char* json;
  } cases[] = {
      {L"{\"startTime\": 946684800000, \"endTime\": 978307200000}", true, S_OK,
       R"({"timeExtent":[946684800000.0,978307200000.0]})"},
      {L"{\"startTime\": 946684800000}", true, S_OK, R"({"timeExtent":null})"},  // no end
      {L"", true, S_OK, R"({"timeExtent":null})"},
      {L"{\"startTime\": 1, \"endTime\": 2}", false, S_FALSE, "{}"},
  };
  for (const Case& c : cases) {
    ComPtr<ICIMTimeDimension> time = ovra::CreateAs<ICIMTimeDimension>(CLSID_CIMTimeTableDefinition);
    ASSERT_TRUE(time);
    time->put_UseTime(c.useTime ? VARIANT_TRUE : VARIANT_FALSE);
    time->put_TimeExtent(c.extent);
    ComPtr<IJSONObject> info = ovra::CreateJSONObject();
    EXPECT_EQ(c.hr, JSONSerializerRendix::QueryJSONTimeExtent(info, time));
    const std::string text = json_test::ToText(info);
    // Numbers may be written with or without a fraction.
    std::string expected = c.json, got = text;
    // Strips ".0" from both texts, so 946684800000.0 and 946684800000 compare equal. This suits
    // whole numbers, which is what the rows hold.
    for (std::string* s : {&expected, &got})
      for (size_t at; (at = s->find(".0")) != std::string::npos;) s->erase(at, 2);
    EXPECT_EQ(expected, got) << ole::ToUtf8(c.extent);
  }
  EXPECT_EQ(S_FALSE, JSONSerializerRendix::QueryJSONTimeExtent(nullptr, nullptr));
}

TEST(TimeJSON, DateFieldTimeReferencesOfTheService) {
  ovra::ServiceInstance instance;
  ComPtr<IJSONObject> out = ovra::CreateJSONObject();
  JSONSerializerRendix::QueryJSONDateFieldsTimeReference(out, &instance, false, false);
  // Both calls add to the same object. The third argument picks the member, false for
  // dateFieldsTimeReference and true for preferredTimeReference, and an unset reference gives
  // null.
  JSONSerializerRendix::QueryJSONDateFieldsTimeReference(out, &instance, true, false);
  EXPECT_EQ(R"({"dateFieldsTimeReference":null,"preferredTimeReference":null})", json_test::ToText(out));

  ComPtr<ITimeReference> reference = ovra::CreateTimeReference();
  instance.dateFieldTimeReference = ComPtr<IUnknown>(reference.get());
  instance.preferredTimeReference = ComPtr<IUnknown>(reference.get());
  out = ovra::CreateJSONObject();
  JSONSerializerRendix::QueryJSONDateFieldsTimeReference(out, &instance, false, false);
  // The instance does hold a preferred reference at this point, so the null comes from the fourth
  // argument alone.
  JSONSerializerRendix::QueryJSONDateFieldsTimeReference(out, &instance, true, true);  // suppressed
  EXPECT_EQ(R"({"dateFieldsTimeReference":{"timeZone":"","respectsDaylightSaving":false},)"
            R"("preferredTimeReference":null})",
            json_test::ToText(out));
}

}  // namespace
