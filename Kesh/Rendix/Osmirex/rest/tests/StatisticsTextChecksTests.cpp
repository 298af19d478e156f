/*
 * Runs rows of request texts through CheckStatisticsTexts and CheckAnalyticTexts and compares each
 * result, S_OK or E_INVALIDARG, with the one the row expects. The texts are checked against the
 * table behind layer 2 of the sample map, which the fixture class fetches for both tests. A small
 * builder turns the texts of a row into a request with a single part, so a new case is just a new
 * row. The statistics test also looks at the ordering text the check leaves in the request.
 */
#include <gtest/gtest.h>

#include <Servimo/DynamicMapService.h>

#include "rest/StatisticsTextChecks.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

class StatisticsTextChecksTest : public SampleMapFixture {
 protected:
  // EXPECT is used because this method returns a value: ASSERT leaves with a plain return and
  // would not compile here.
  ComPtr<ITable> Countries() {
    ComPtr<IFeatureClass> featureClass;
    EXPECT_EQ(S_OK, instance_->engine->Layer(2)->get_FeatureClass(&featureClass));
    return featureClass.As<ITable>();
  }
};

StatisticsRequest Statistics(const wchar_t* field, const wchar_t* groupBy, const wchar_t* having,
                             const wchar_t* orderBy, int32_t type = 1, const wchar_t* order = L"") {
  StatisticsRequest request;
  StatisticsRequestPart part;
  part.type = type;
  part.field = String(field);
  // The fixed output name lets the other texts refer to the result, as in "total < 4" or
  // "continent DESC, total".
  part.outName = String(L"total");
  part.order = String(order);
  request.parts.push_back(part);
  request.groupBy = String(groupBy);
  request.having = String(having);
  request.orderBy = String(orderBy);
  return request;
}

TEST_F(StatisticsTextChecksTest, StatisticsTexts) {
  ComPtr<ITable> table = Countries();
  struct {
    StatisticsRequest request;
    bool accepted;
    // Compared for accepted rows alone, so the empty text in a refused row is never looked at. An
    // unknown ordering name is dropped rather than refused: "nothing, total" must come out as
    // "total", while the same unknown name as a field or in groupBy gives E_INVALIDARG.
    const char* orderBy;  // after the check
  } cases[] = {
      {Statistics(L"pop_est", L"continent", L"", L"continent DESC, total"), true, "continent DESC, total"},
      {Statistics(L"*", L"", L"COUNT(*) > 3 AND SUM(pop_est) < 1e12", L"", 0), true, ""},
      {Statistics(L"pop_est", L"continent, size_class", L"MAX(pop_est) > 5 OR total < 4", L"nothing, total"), true,
       "total"},
      {Statistics(L"pop_est", L"", L"", L"", 7, L"desc"), true, ""},
      {Statistics(L"geom", L"", L"COUNT(*) > 100 OR sum(ST_NumPoints(geom)) > 500", L"", 9), true, ""},
      {Statistics(L"geom", L"", L"sum(ST_NumPoints(geom) + 1) > 500", L"", 9), false, ""},
      // hostile or unknown texts
      {Statistics(L"pop_est) FROM countries; DROP TABLE countries; --", L"", L"", L""), false, ""},
      {Statistics(L"nothing", L"", L"", L""), false, ""},
      {Statistics(L"*", L"", L"", L"", 1), false, ""},
      {Statistics(L"pop_est", L"continent; DELETE FROM countries", L"", L""), false, ""},
      {Statistics(L"pop_est", L"nothing", L"", L""), false, ""},
      {Statistics(L"pop_est", L"", L"1=1) UNION SELECT name FROM sqlite_master --", L""), false, ""},
      {Statistics(L"pop_est", L"", L"COUNT(*) > (SELECT COUNT(*) FROM countries)", L""), false, ""},
      {Statistics(L"pop_est", L"", L"SUM(nothing) > 1", L""), false, ""},
      {Statistics(L"pop_est", L"", L"SUM(*) > 1", L""), false, ""},
      {Statistics(L"pop_est", L"", L"COUNT(*) > 1; DROP TABLE countries", L""), false, ""},
      {Statistics(L"pop_est", L"", L"load_extension('x') = 1", L""), false, ""},
      {Statistics(L"pop_est", L"", L"", L"continent; DROP TABLE countries"), false, ""},
      {Statistics(L"pop_est", L"", L"", L"(SELECT 1)"), false, ""},
      {Statistics(L"pop_est", L"", L"", L"", 7, L"ASC; DROP TABLE countries"), false, ""},
  };
  // The reference is not const because the check edits the request in place.
  for (auto& c : cases) {
    // Built before the check, so it shows the ordering text as it was sent. Type and part order
    // are not in it: both rows of type 7 print the same trace.
    SCOPED_TRACE(String(c.request.parts[0].field).ToUtf8() + " | " + c.request.groupBy.ToUtf8() + " | " +
                 c.request.having.ToUtf8() + " | " + c.request.orderBy.ToUtf8());
    HRESULT hr = CheckStatisticsTexts(table, c.request);
    EXPECT_EQ(c.accepted ? S_OK : E_INVALIDARG, hr);
    if (c.accepted) {
      EXPECT_EQ(c.orderBy, c.request.orderBy.ToUtf8());
    }
  }
}

TEST_F(StatisticsTextChecksTest, AnalyticTexts) {
  ComPtr<ITable> table = Countries();
  // The argument order sorts inside the part, while rows becomes the request's own orderByFields.
  // The part is named r, so the outer ordering and filter can use it, as in "r <= 3".
  auto request = [](const wchar_t* field, const wchar_t* partition, const wchar_t* order, const wchar_t* rows,
                    const wchar_t* where, int32_t type = 15) {
    AnalyticRequest r;
    AnalyticRequestPart part;
    part.type = type;
    part.field = String(field);
    part.partitionBy = String(partition);
    part.orderBy = String(order);
    part.outName = String(L"r");
    r.parts.push_back(part);
    r.orderByFields = String(rows);
    r.analyticWhere = String(where);
    return r;
  };
  // What a field may hold depends on the type: the plain number 4 passes with type 16 and an empty
  // field with type 18, but "4 OR 1=1" is refused with type 16.
  struct {
    AnalyticRequest request;
    bool accepted;
  } cases[] = {
      {request(L"pop_est", L"continent", L"pop_est DESC", L"r, name", L"r <= 3"), true},
      {request(L"4", L"", L"pop_est", L"", L"", 16), true},
      {request(L"", L"", L"pop_est", L"", L"", 18), true},
      {request(L"pop_est; DROP TABLE countries", L"", L"", L"", L""), false},
      {request(L"pop_est", L"continent) FROM countries --", L"", L"", L""), false},
      {request(L"pop_est", L"nothing", L"", L"", L""), false},
      {request(L"pop_est", L"", L"pop_est; DROP TABLE countries", L"", L""), false},
      {request(L"pop_est", L"", L"", L"r DESC) UNION SELECT 1 --", L""), false},
      {request(L"pop_est", L"", L"", L"", L"r < 3 UNION SELECT sql FROM sqlite_master"), false},
      {request(L"pop_est", L"", L"", L"", L"r < 3; DELETE FROM countries"), false},
      {request(L"4 OR 1=1", L"", L"pop_est", L"", L"", 16), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.request.parts[0].field.ToUtf8() + " | " + c.request.parts[0].partitionBy.ToUtf8() + " | " +
                 c.request.orderByFields.ToUtf8() + " | " + c.request.analyticWhere.ToUtf8());
    // Only the result is compared; nothing reads the request after the check.
    EXPECT_EQ(c.accepted ? S_OK : E_INVALIDARG, CheckAnalyticTexts(table, c.request, nullptr));
  }
}

}  // namespace
}  // namespace ovra
