/*
 * Runs tables of WMS time texts through ParseTimeValue and ValidateTime and compares the results
 * as ISO text. Parse folds a rejected input into the word "refused", so good and bad texts share
 * one table, and Text does the read-back for both tests. The second test checks the return value,
 * both ends, the error list and the current flag together, since ValidateTime reports through all
 * of them.
 */
#include <gtest/gtest.h>

#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "wms/WMSTimeValue.h"

namespace ovra {
namespace {

std::wstring Text(ITime* time) {
  BString text;
  EXPECT_EQ(S_OK, time->get_Text(&text));
  return text.c_str();
}

// The time as ISO text, or "refused".
std::wstring Parse(const wchar_t* text, int shift) {
  ComPtr<ITime> time = CreateAs<ITime>(CLSID_Time);
  // A failed creation is reported here, because the "refused" returned below would let a row that
  // expects a refusal pass.
  EXPECT_TRUE(time);
  if (!time || !ParseTimeValue(text, time.get(), shift)) return L"refused";
  return Text(time.get());
}

TEST(WMSTimeValue, ParseTimeValue) {
  const struct {
    const wchar_t* text;
    // Counts units of the finest field in the text: with 1, "2000-03" moves to April and
    // "2000-03-01T10" to 11:00.
    int shift;
    const wchar_t* expected;
  } cases[] = {
      {L"2000", 0, L"2000-01-01T00:00:00"},
      {L"2000", 1, L"2001-01-01T00:00:00"},
      {L"2000", -1, L"1999-01-01T00:00:00"},
      {L"2000-03", 1, L"2000-04-01T00:00:00"},
      {L"2000-03", -1, L"2000-02-02T00:00:00"},  // a month back is four weeks
      {L"2000-03-01", 1, L"2000-03-02T00:00:00"},
      {L"2000-03-01T10", 1, L"2000-03-01T11:00:00"},
      {L"2000-03-01T10:30", -1, L"2000-03-01T10:29:00"},
      {L"2000-03-01T10:30:15", 1, L"2000-03-01T10:30:16"},
      {L"2000-03-01T10:00:00Z", 0, L"2000-03-01T10:00:00"},
      {L"2000-03-01T10:00:00+02:00", 0, L"2000-03-01T08:00:00"},
      {L"2000-03-01T10:00:00 02:30", 0, L"2000-03-01T07:30:00"},  // "+" arriving as a blank
      {L"2000-03-01T10:00:00-05:00", 0, L"2000-03-01T15:00:00"},
      // Seconds keep their six decimals exactly.
      {L"2000-03-01T10:00:33.123456", 0, L"2000-03-01T10:00:33.123456"},
      {L"2000-03-01T10:00:59.9999999", 0, L"2000-03-01T10:00:59.999999"},
      {L"2000-13", 0, L"refused"},
      {L"2000-02-45", 0, L"refused"},
      {L"0-01-01", 0, L"refused"},
      {L"10000", 0, L"refused"},
      {L"2000-01-01T", 0, L"refused"},
      {L"2000-01-01Tx", 0, L"refused"},
      {L"2000-01-01T25:00", 0, L"refused"},
      {L"2000-01-01T10:00+02", 0, L"refused"},
      {L"2000-01-01T10:00-02", 0, L"refused"},
      {L"", 0, L"refused"},
      {L"x2000", 0, L"refused"},
      {L"99999999999", 0, L"refused"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, Parse(c.text, c.shift)) << c.text << " " << c.shift;
}

TEST(WMSTimeValue, ValidateTime) {
  // The piece that failed follows: "x" for 2000/x, but the whole text when the ends are reversed
  // or equal.
  const std::wstring bad = L"Parameter 'time' has no valid format: ";
  const struct {
    const wchar_t* text;
    bool result;
    const wchar_t* start;
    // A single value ends one unit later, so 2000 ends at 2001, while a range ends at its second
    // value as written.
    const wchar_t* end;
    std::wstring error;
  } cases[] = {
      {L"2000", true, L"2000-01-01T00:00:00", L"2001-01-01T00:00:00", L""},
      {L"2000-03", true, L"2000-03-01T00:00:00", L"2000-04-01T00:00:00", L""},
      {L"2000/2002", true, L"1999-01-01T00:00:00", L"2002-01-01T00:00:00", L""},  // a range starts a unit early
      {L"2000/2002/P1Y", true, L"2000-01-01T00:00:00", L"2002-01-01T00:00:00", L""},
      {L"2002/2000", false, nullptr, nullptr, bad + L"2002/2000"},
      {L"2000/2000/P1D", false, nullptr, nullptr, bad + L"2000/2000/P1D"},
      {L"a/b/c/d", false, nullptr, nullptr, bad + L"a"},
      {L"2000/x", false, nullptr, nullptr, bad + L"x"},
      {L"2000-13", false, nullptr, nullptr, bad + L"2000-13"},
  };
  for (const auto& c : cases) {
    WMSErrorList errors;
    ComPtr<ITime> start, end;
    // Starts true so that the check for false proves ValidateTime writes the flag, in refused rows
    // too.
    bool current = true;
    EXPECT_EQ(c.result, ValidateTime(c.text, start, end, &current, errors)) << c.text;
    EXPECT_FALSE(current);
    if (c.result) {
      ASSERT_TRUE(start && end) << c.text;
      EXPECT_EQ(c.start, Text(start.get())) << c.text;
      EXPECT_EQ(c.end, Text(end.get())) << c.text;
      EXPECT_TRUE(errors.Empty()) << c.text;
    } else {
      // Must stop the test on a wrong count, as the lines below index the first entry.
      ASSERT_EQ(1u, errors.messages.size()) << c.text;
      EXPECT_EQ(L"InvalidFormat", errors.codes[0]);
      EXPECT_EQ(c.error, errors.messages[0]);
    }
  }
  WMSErrorList errors;
  ComPtr<ITime> start, end;
  bool current = false;
  EXPECT_TRUE(ValidateTime(L"CURRENT", start, end, &current, errors));
  EXPECT_TRUE(current);
  // An empty text is refused without an error message, so the list shared by both calls stays
  // empty.
  EXPECT_FALSE(ValidateTime(L"", start, end, &current, errors));
  EXPECT_FALSE(current);
  EXPECT_TRUE(errors.Empty());
}

}  // namespace
}  // namespace ovra
