// The canonical text and the mismatch message of the labeling round trip.
#include <gtest/gtest.h>

#include <iterator>
#include <locale>
#include <stdexcept>
#include <string>

#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "json/LabelingRoundTrip.h"

namespace ovra {
namespace {

// Takes the single-quoted JSON used throughout these tests. A parse error is reported here, yet
// the object is still returned and the calling test carries on with it.
ComPtr<IJSONObject> Parse(const wchar_t* text) {
  ComPtr<IJSONObject> object = CreateJSONObject();
  EXPECT_TRUE(object);
  if (object) {
    EXPECT_EQ(S_OK, object->FromJSONString(BString(text)));
  }
  return object;
}

TEST(LabelingCanonicalText, SortsQuotesAndShortensWhatTheWriterAdded) {
  struct Case {
    const wchar_t* json;
    const wchar_t* canonical;
  };
  // Keys are sorted at each level, an empty object turns into nothing while an empty array stays
  // [], and numbers standing directly in an array vanish but leave their commas, so [1,2] gives
  // [,]. Member numbers keep six significant digits: 1234567 becomes 1.23457e+06, while 204.125
  // has exactly six and is unchanged.
  const Case cases[] = {
      {L"{}", L""},
      {L"{'b':1,'a':{}}", L"{'a':,'b':1}"},
      {L"{'z':{'y':true,'x':false},'a':[]}", L"{'a':[],'z':{'x':false,'y':true}}"},
      {L"{'s':[{'b':2,'a':1},{}, {'c':'x'}]}", L"{'s':[{'a':1,'b':2},,{'c':'x'}]}"},
      {L"{'n':[1,2]}", L"{'n':[,]}"},
      {L"{'d':0.0,'e':100.2,'f':204.125,'g':54321,'h':-1.5e-7,'i':1234567}",
       L"{'d':0,'e':100.2,'f':204.125,'g':54321,'h':-1.5e-07,'i':1.23457e+06}"},
      {L"{'q':'$feature[\"GEOM 2\"]','r':null}", L"{'q':'$feature[\"GEOM 2\"]','r':null}"},
      {L"{'ab':1,'a':2,'B':3,'_':4}", L"{'B':3,'_':4,'a':2,'ab':1}"},
      // Keys order by UTF-16 code units: a supplementary character (surrogates D800-DFFF)
      // sorts before U+FF01, as it would not by code points.
      {L"{'\uFF01':1,'\U0001F600':2}", L"{'\U0001F600':2,'\uFF01':1}"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i);
    ComPtr<IJSONObject> object = Parse(c.json);
    EXPECT_EQ(std::wstring(c.canonical), JSONObjectToSortedString(object));
  }
  // A null object and an empty one have the same canonical text.
  EXPECT_EQ(L"", JSONObjectToSortedString(nullptr));
}

TEST(LabelingCanonicalText, IgnoresTheProcessLocale) {
  std::locale decimalComma;
  try {
    decimalComma = std::locale("de_DE.UTF-8");
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no de_DE.UTF-8 locale";
  }
  // A named global locale also switches the C library's locale, so both stream and printf style
  // formatting would write 100,2. Parsing and writing both run under it, and the old locale is
  // restored before the check so that nothing later is affected.
  std::locale previous = std::locale::global(decimalComma);
  ComPtr<IJSONObject> object = Parse(L"{'maxScale':100.2}");
  const std::wstring text = JSONObjectToSortedString(object);
  std::locale::global(previous);
  EXPECT_EQ(L"{'maxScale':100.2}", text);
}

TEST(LabelingMismatch, ShowsFileRowAndBothTailsAfterTheCommonPrefix) {
  struct Case {
    const wchar_t* expected;
    const wchar_t* actual;
    const char* message;
  };
  // Only the part after the common prefix is shown: 10 against 0 share everything up to the colon,
  // leaving 10}> and 0}>. When one text continues, the tails start where they part. Wide
  // characters are cut to their low byte, so U+0141 prints as 0x41, the letter A.
  const Case cases[] = {
      {L"{'priority':10}", L"{'priority':0}", "rows.cpp(42): S1 Expected<10}>\n != Actual<0}>"},
      {L"{'a':1}", L"{'a':1,'b':2}", "rows.cpp(42): S1 Expected<}>\n != Actual<,'b':2}>"},
      {L"Fail!", L"", "rows.cpp(42): S1 Expected<Fail!>\n != Actual<>"},
      {L"{'x':'\u0141'}", L"{'x':'y'}", "rows.cpp(42): S1 Expected<A'}>\n != Actual<y'}>"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, LabelingMismatchMessage("rows.cpp", 42, "S1", c.expected, c.actual));
  EXPECT_EQ("f(7): M2 Expected<>\n != Actual<>", LabelingMismatchMessage("f", 7, "M2", L"same", L"same"));
}

TEST(LabelingRoundTrip, ShortAndBrokenInputs) {
  // Inputs of no or one character are answered with "Empty!" before any parsing; longer text that
  // does not parse gives "Fail!", as in the two cases below.
  EXPECT_EQ(L"Empty!", RoundTripLabelClassJSON(LabelGeometry::Point, L"{", LabelEngine::Standard, true));
  EXPECT_EQ(L"Empty!", RoundTripLabelClassJSON(LabelGeometry::Point, L"", LabelEngine::Corvane, true));
  // "Fail!" shortened by its last character and given the symbol member does not parse.
  EXPECT_EQ(L"Fail!", RoundTripLabelClassJSON(LabelGeometry::Line, L"Fail!", LabelEngine::Standard, true));
  EXPECT_EQ(L"Fail!", RoundTripLabelClassJSON(LabelGeometry::Polygon, L"{'labelExpression':[LABEL]}",
                                              LabelEngine::Corvane, true));
}

TEST(LabelingRoundTrip, MembersOfTheWrongTypeReadAsAbsent) {
  // The reference result holds nothing but the expression. Each text below adds members of a wrong
  // type or with an unknown word, and must give exactly this result: such a member is ignored on
  // its own and does not make the whole class fail.
  const std::wstring plain =
      RoundTripLabelClassJSON(LabelGeometry::Point, L"{'labelExpression':'[A]'}", LabelEngine::Standard, true);
  const wchar_t* const wrong[] = {
      L"{'labelExpression':'[A]','priority':'high','maxScale':true,'name':7,'useCodedValues':'no'}",
      L"{'labelExpression':'[A]','labelPlacement':'sideways','deconflictionStrategy':3}",
      L"{'labelExpression':'[A]','labelAngleInfo':[],'stackSeparators':{'separator':' '}}",
  };
  for (const wchar_t* json : wrong)
    EXPECT_EQ(plain, RoundTripLabelClassJSON(LabelGeometry::Point, json, LabelEngine::Standard, true));
}

}  // namespace
}  // namespace ovra
