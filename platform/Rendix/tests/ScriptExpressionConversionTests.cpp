/*
 * Checks the converters that turn label expressions of four script dialects into one form of
 * fields, literals and CONCAT, and the helper that makes a name usable as a file name. A table
 * pairs each converter with an input and its expected text, and one test runs through all rows.
 * The file name helper has its own test.
 */
#include <gtest/gtest.h>

#include <Rendix/MapServiceHelpers.h>

namespace {

using Converter = HRESULT (*)(const String&, String&, String&);

struct Case {
  const char* engine;
  Converter convert;
  const wchar_t* input;
  const wchar_t* expected;  // null: refused
};

// In the vb rows both & and + become CONCAT, and a number passes as it is. In js + joins but & is
// refused, since it is no concatenation there. Single-quoted js text is rewritten in double
// quotes: 'it\'s "x"' becomes "it's ""x""". The py row turns !NAME! into [NAME]. The simple
// keyword matches in any case and needs no blanks around it, yet CONCATX is not taken for it.
// Function calls are refused in vb, py and simple.
const Case kCases[] = {
    {"vb", MapServiceHelpers::ConvertVBScriptExpression, L"[NAME]", L"[NAME]"},
    {"vb", MapServiceHelpers::ConvertVBScriptExpression, L"[NAME] & \" (\" & [POP] & \")\"",
     L"[NAME] CONCAT \" (\" CONCAT [POP] CONCAT \")\""},
    {"vb", MapServiceHelpers::ConvertVBScriptExpression, L"\"say \"\"hi\"\"\" + 12.5", L"\"say \"\"hi\"\"\" CONCAT 12.5"},
    {"vb", MapServiceHelpers::ConvertVBScriptExpression, L"UCase([NAME])", nullptr},
    {"vb", MapServiceHelpers::ConvertVBScriptExpression, L"[NAME] & vbNewLine & [POP]", nullptr},
    {"vb", MapServiceHelpers::ConvertVBScriptExpression, L"[NAME] &", nullptr},
    {"vb", MapServiceHelpers::ConvertVBScriptExpression, L"\"open", nullptr},
    {"vb", MapServiceHelpers::ConvertVBScriptExpression, L"   ", nullptr},
    {"vb", MapServiceHelpers::ConvertVBScriptExpression, L"[]", nullptr},
    {"js", MapServiceHelpers::ConvertJScriptExpression, L"[A] + ', ' + [B]", L"[A] CONCAT \", \" CONCAT [B]"},
    {"js", MapServiceHelpers::ConvertJScriptExpression, L"'it\\'s \"x\"'", L"\"it's \"\"x\"\"\""},
    {"js", MapServiceHelpers::ConvertJScriptExpression, L"[A] & [B]", nullptr},
    {"js", MapServiceHelpers::ConvertJScriptExpression, L"'a\\n'", nullptr},
    {"py", MapServiceHelpers::ConvertPythonScriptExpression, L"!NAME! + \" \" + [CODE]", L"[NAME] CONCAT \" \" CONCAT [CODE]"},
    {"py", MapServiceHelpers::ConvertPythonScriptExpression, L"[NAME].upper()", nullptr},
    {"py", MapServiceHelpers::ConvertPythonScriptExpression, L"__import__('os').system('x')", nullptr},
    {"simple", MapServiceHelpers::ConvertSimpleScriptExpression, L"[NAME]  concat\"-\"CONCAT [B]",
     L"[NAME] CONCAT \"-\" CONCAT [B]"},
    {"simple", MapServiceHelpers::ConvertSimpleScriptExpression, L"[A] CONCATX [B]", nullptr},
    {"simple", MapServiceHelpers::ConvertSimpleScriptExpression, L"UCASE([A])", nullptr},
};

TEST(ScriptExpressionConversion, TranslatesOnlyFieldsLiteralsAndConcatenation) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.engine << " " << String(c.input).str().size());
    // Both outputs start with old text, so the checks below also prove that a converter clears the
    // one it does not fill.
    String converted(L"stale"), error(L"stale");
    HRESULT hr = c.convert(String(c.input), converted, error);
    if (c.expected) {
      EXPECT_EQ(S_OK, hr);
      EXPECT_EQ(std::wstring(c.expected), converted.str());
      EXPECT_TRUE(error.str().empty());
    } else {
      // A refusal leaves no partly converted text behind and puts the reason in `error`.
      EXPECT_EQ(E_INVALIDARG, hr);
      EXPECT_TRUE(converted.str().empty());
      EXPECT_NE(std::wstring::npos, error.str().find(L"cannot be converted"));
    }
  }
}

// Each slash or backslash becomes one underscore and each pair of dots two, taken from the left.
// So "../../" gives six underscores, and "a...b" gives "a__.b" with the third dot kept. A single
// dot stays, as in "map.v1".
TEST(FixInvalidFileName, KeepsNamesInsideTheirFolder) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"Parcels_3_Roads_", L"Parcels_3_Roads_"},
      {L"../../etc/passwd", L"______etc_passwd"},
      {L"..\\x", L"___x"},
      {L"a...b", L"a__.b"},
      {L"map.v1", L"map.v1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(std::wstring(out), MapServiceHelpers::FixInvalidFileName(String(in)).str());
}

}  // namespace
