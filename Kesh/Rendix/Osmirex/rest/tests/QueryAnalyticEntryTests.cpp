/*
 * Sends queryAnalytic requests through the service's Dispatch entry and checks the answers, after
 * testing the integer parser alone. Analytic fills in the arguments that stay the same, and BodyOf
 * turns the returned variant into text that can be searched. The last test also compares the
 * sample database byte for byte before and after the refused requests.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <Qzbase/BString.h>

#include "rest/ParseWideInteger.h"
#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "TestSupport.h"

namespace ovra {
namespace {

// Leading white space and a sign are accepted and reading stops at the first character that is no
// digit, so "1.234" gives 1. A number beyond 32 bits, such as 2147483648, is refused and not
// clamped.
TEST(ParseWideIntegerTest, LeadingNumbersOnly) {
  const struct {
    const wchar_t* text;
    bool read;
    int32_t value;
  } cases[] = {{L"12", true, 12},          {L"  12abc", true, 12},       {L"-7", true, -7},
               {L"+3", true, 3},           {L"2147483647", true, 2147483647}, {L"-2147483648", true, INT32_MIN},
               {L"2147483648", false, 0},  {L"abc", false, 0},           {L"", false, 0},
               {L"   ", false, 0},         {L"1.234", true, 1},          {L"\t5 6", true, 5}};
  for (const auto& c : cases) {
    int32_t value = 99;
    EXPECT_EQ(c.read, ParseWideInteger(&value, c.text)) << String(c.text).ToUtf8();
    // After a failed read the output value is left unchecked.
    if (c.read) {
      EXPECT_EQ(c.value, value) << String(c.text).ToUtf8();
    }
  }
}

// Gives an empty string for another variant kind, a null array or a failed access, so a bad
// response shows up as a text that is not found. The bytes are copied before the array is
// unlocked.
std::string BodyOf(const VARIANT& response) {
  std::string body;
  if (response.vt != 27 || !response.parray) return body;
  char* data = nullptr;
  if (FAILED(SafeArrayAccessData(response.parray, reinterpret_cast<void**>(&data)))) return body;
  body.assign(data, response.parray->rgsabound[0].cElements);
  SafeArrayUnaccessData(response.parray);
  return body;
}

class QueryAnalyticEntryTest : public SampleMapFixture {
 protected:
  // Passes an empty properties object, because a request without one fails with E_INVALIDARG, as
  // Refusals shows.
  RESTAnswer Analytic(const wchar_t* path, const wchar_t* input, const wchar_t* format = L"json") {
    return Dispatch(service_, L"Map,Query,Data", path, L"", input, format, JsonOf(L"{}"));
  }
};

TEST_F(QueryAnalyticEntryTest, WindowFunctionsThroughTheEntry) {
  RESTAnswer answer = Analytic(L"layers/2/queryAnalytic", LR"j({"where": "continent = 'Europe'",
      "outFields": "name,pop_est", "returnGeometry": false, "orderByFields": "pop_est DESC",
      "outAnalytics": [{"analyticType": "DENSE_RANK", "outAnalyticFieldName": "r",
      "analyticParameters": {"orderBy": "pop_est DESC"}}]})j");
  ASSERT_EQ(S_OK, answer.hr) << String(answer.ErrorMessage().c_str()).ToUtf8();
  const std::string body = BodyOf(answer.response);
  // The closing brace makes r the last member of its object and keeps 1 from matching 10 or 11.
  EXPECT_NE(std::string::npos, body.find("\"r\":1}")) << body.substr(0, 300);
  EXPECT_NE(std::string::npos, body.find("\"r\":2}")) << body.substr(0, 300);
  EXPECT_EQ("queryAnalytic", service_->MeteringOperationName.ToUtf8());
}

TEST_F(QueryAnalyticEntryTest, Refusals) {
  // A layer id that is no number, and a request without its properties.
  EXPECT_EQ(E_INVALIDARG, Analytic(L"layers/x2/queryAnalytic", L"{}").hr);
  EXPECT_EQ(E_INVALIDARG,
            Dispatch(service_, L"Map,Query,Data", L"layers/2/queryAnalytic", L"", L"{}", L"json").hr);
  // The capability list is cut down to "Map". The call then reports error code 400 in the answer,
  // while the two above fail by their HRESULT.
  EXPECT_EQ(400, Dispatch(service_, L"Map", L"layers/2/queryAnalytic", L"", L"{}", L"json", JsonOf(L"{}")).ErrorCode());
}

TEST_F(QueryAnalyticEntryTest, HostileParametersThroughTheQueryOperations) {
  const std::string path = (ovra::test::SamplesDir() / "naturalearth.gpkg").string();
  // Reads the whole file anew on each call, in binary mode so that no line ending is translated.
  auto bytes = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string before = bytes();
  // The raw strings need the j delimiter: the last input contains a parenthesis followed by a
  // quote, which would end a plain one.
  const wchar_t* const inputs[] = {
      LR"j({"outStatistics": [{"statisticType": "count", "onStatisticField": "fid", "outStatisticFieldName": "n"}], "orderByFields": "n; DROP TABLE countries"})j",
      LR"j({"outStatistics": [{"statisticType": "count", "onStatisticField": "fid"}], "groupByFieldsForStatistics": "continent UNION SELECT name FROM sqlite_master"})j",
      LR"j({"outStatistics": [{"statisticType": "count", "onStatisticField": "fid"}], "havingClause": "COUNT(*) > 0) OR (1=1"})j",
      LR"j({"outAnalytics": [{"analyticType": "rank", "analyticParameters": {"orderBy": "pop_est"}}], "orderByFields": "fid); DELETE FROM countries; --"})j",
      LR"j({"outAnalytics": [{"analyticType": "rank", "analyticParameters": {"orderBy": "pop_est"}}], "analyticWhere": "1=1; DROP TABLE countries"})j",
      LR"j({"outAnalytics": [{"analyticType": "lag", "onAnalyticField": "load_extension('x')", "analyticParameters": {"orderBy": "pop_est"}}]})j",
  };
  // This path hides the outer one only inside the loop. The bytes lambda captured the outer
  // variable and still reads the database file.
  for (const wchar_t* path : {L"layers/2/query", L"layers/2/queryAnalytic"}) {
    for (const wchar_t* input : inputs) {
      RESTAnswer answer = Analytic(path, input);
      EXPECT_EQ(400, answer.ErrorCode()) << String(path).ToUtf8() << " " << String(input).ToUtf8();
    }
  }
  // A plain comparison, so that a mismatch does not print two binary files.
  EXPECT_TRUE(before == bytes());
}

}  // namespace
}  // namespace ovra
