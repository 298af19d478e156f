// Numbers are written with '.' and read back under a decimal-comma process locale.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <ole/comptr.h>
#include <ole/numbers.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>

namespace {

// Runs each test under de_DE.UTF-8 (',' decimal point) and restores the locale after.
// A missing locale fails the test: scripts/setup.sh generates it.
class DecimalCommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // The string returned by setlocale may be overwritten by the next call, so it is copied into
    // previous_ before the locale changes.
    previous_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the locale de_DE.UTF-8 is not installed";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  }
  // gtest runs this even after a fatal failure in SetUp; previous_ is already filled by then. The
  // check afterwards keeps a comma locale from leaking into later tests unnoticed.
  void TearDown() override {
    std::setlocale(LC_ALL, previous_.c_str());
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
  }

 private:
  std::string previous_;
};

// Converts in place and returns -1 on failure, a value that none of the cases below expects.
double ToDouble(const std::wstring& text) {
  Variant value(text.c_str());
  EXPECT_EQ(S_OK, VariantChangeType(&value, &value, 0, VT_R8)) << ole::ToUtf8(text);
  return value.vt == VT_R8 ? value.dblVal : -1;
}

TEST_F(DecimalCommaLocale, JSONWriterWritesAndReadsPointDecimals) {
  ComPtr<IJSONObject> object;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, object.OutVoid()));
  object->AddDouble(BString(L"exact"), 1.5);
  // The precision counts significant digits, not decimals: 3.14159265 with 6 becomes 3.14159, and
  // -0.000123456789 with 3 becomes -0.000123.
  object->AddDoubleWithPrecision(BString(L"p"), 3.14159265, 6);
  object->AddDoubleWithPrecision(BString(L"big"), 2.5e20, 3);
  object->AddDoubleWithPrecision(BString(L"small"), -0.000123456789, 3);
  BString text;
  ASSERT_EQ(S_OK, object->ToJSONString(&text));
  EXPECT_EQ(L"{\"exact\":1.5,\"p\":3.14159,\"big\":2.5e+20,\"small\":-0.000123}", text.str());
  ComPtr<IJSONObject> copy;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, copy.OutVoid()));
  ASSERT_EQ(S_OK, copy->FromJSONString(text));
  const struct {
    const wchar_t* name;
    double value;
  } members[] = {{L"exact", 1.5}, {L"p", 3.14159}, {L"big", 2.5e20}, {L"small", -0.000123}};
  // The values expected back are the rounded ones from the text. They can be compared exactly,
  // because the same decimal digits read as the same double.
  for (const auto& m : members) {
    double value = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    EXPECT_EQ(S_OK, copy->GetDouble(BString(m.name), &value, &found));
    EXPECT_EQ(m.value, value) << ole::ToUtf8(m.name);
  }
}

TEST_F(DecimalCommaLocale, StringFormatWritesPointDecimals) {
  // The value column holds what the formatted text says, not the argument: 1.23456 is written as
  // 1.235 and read as 1.235. The width 8 in %08.2f includes the minus sign, and the # flag keeps
  // the point in "2." with no digit after it.
  const struct {
    String actual;
    const wchar_t* expected;
    double value;
  } cases[] = {
      {String::Format(L"%g", 1.5), L"1.5", 1.5},
      {String::Format(L"%.3f", 1.23456), L"1.235", 1.235},
      {String::Format(L"%e", 12345.678), L"1.234568e+04", 12345.68},
      {String::Format(L"%08.2f", -3.14159), L"-0003.14", -3.14},
      {String::Format(L"%G", 1e-10), L"1E-10", 1e-10},
      {String::Format(L"%#.0f", 2.0), L"2.", 2.0},
      {String::Format(L"%.17g", 0.1), L"0.10000000000000001", 0.1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::wstring(c.expected), c.actual.str());
    EXPECT_EQ(c.value, ToDouble(c.actual.str())) << ole::ToUtf8(c.expected);
  }
}

TEST_F(DecimalCommaLocale, VariantChangeTypeConvertsBothWaysWithPointDecimals) {
  const struct {
    double value;
    const wchar_t* text;
  } cases[] = {{1.5, L"1.5"}, {0.1, L"0.1"}, {1.0 / 3, L"0.3333333333333333"}, {1e21, L"1e+21"}, {-2.5e-5, L"-2.5e-05"}};
  // Sixteen digits are enough for a third to read back as the same double, so both directions are
  // compared exactly.
  for (const auto& c : cases) {
    Variant value(c.value);
    ASSERT_EQ(S_OK, VariantChangeType(&value, &value, 0, VT_BSTR));
    EXPECT_EQ(std::wstring(c.text), BString(value.bstrVal).str());
    EXPECT_EQ(c.value, ToDouble(c.text)) << ole::ToUtf8(c.text);
  }
  Variant comma(L"1,5");
  // The comma is taken neither as a decimal point nor as a group separator, although the process
  // locale uses it.
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&comma, &comma, 0, VT_R8));
}

TEST_F(DecimalCommaLocale, LoggerWritesElapsedSecondsWithPointDecimals) {
  // The process id keeps test runs at the same time apart, and a file left from an earlier run is
  // removed so that the first line is the one written here.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("ovra-locale-log-" + std::to_string(::getpid()) + ".txt");
  std::filesystem::remove(path);
  {
    // The inner scope destroys the sink before the file is opened for reading.
    QzFileLogSink sink(path.string());
    ASSERT_TRUE(sink.IsOpen());
    QzLogRecord record;
    record.hasElapsed = true;
    record.elapsedSeconds = 1.25;
    sink.Write(record);
  }
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::filesystem::remove(path);
  std::istringstream fields(line);
  std::string elapsed;
  // Each round overwrites elapsed, so after seven rounds it holds the seventh field.
  for (int i = 0; i < 7; ++i) std::getline(fields, elapsed, '\t');  // the seventh field
  EXPECT_EQ("1.250000", elapsed);
  char* end = nullptr;
  EXPECT_EQ(1.25, ole::ParseDouble(elapsed.c_str(), &end));
  // Reaching the terminator proves that the whole field was read; a parser that follows the locale
  // would stop at the point after the 1.
  EXPECT_EQ('\0', *end);
}

}  // namespace
