/*
 * Checks how outAnalytics becomes an AnalyticRequest and how the database behind a dataset decides
 * which analytics are supported. Parsing is tested on JSON text alone, first with requests that
 * must be refused, then with the defaults and frames of accepted ones. For the database checks,
 * DatasetOfKind builds a stub dataset holding a stub workspace that reports a chosen kind, so no
 * real database is opened.
 */
#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/Workspace.h>

#include "rest/QueryAnalytics.h"
#include "RESTTestSupport.h"

namespace ovra {
namespace {

std::string Utf8(const String& text) { return text.ToUtf8(); }

// A workspace that tells its database kind, or not.
class KindWorkspace final : public QzObject<IWorkspace, IDatabaseConnectionInfo> {
 public:
  // A negative kind stands for a workspace that cannot tell its database.
  explicit KindWorkspace(LONG kind) : kind_(kind) {}
  HRESULT get_DBMSKind(LONG* kind) override {
    *kind = kind_;
    return S_OK;
  }
  // The class always implements IDatabaseConnectionInfo, so the only way to hide it is to refuse
  // the interface here. The out pointer is set to null along with E_NOINTERFACE, as COM requires;
  // other requests go to the base class.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IDatabaseConnectionInfo && kind_ < 0) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return QzObject::QueryInterface(iid, out);
  }
  // From here on the workspace has nothing to offer: a caller can get the database kind from it
  // and no more.
  HRESULT get_PathName(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Type(LONG*) override { return E_NOTIMPL; }
  HRESULT GetDatasetNames(LONG, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT OpenTable(BSTR, ITable**) override { return E_NOTIMPL; }
  HRESULT OpenFeatureClass(BSTR, IFeatureClass**) override { return E_NOTIMPL; }
  HRESULT CreateFeatureClass(BSTR, IFields*, LONG, ISpatialReference*, IFeatureClass**) override { return E_NOTIMPL; }
  HRESULT CreateTable(BSTR, IFields*, ITable**) override { return E_NOTIMPL; }
  HRESULT get_IsReadOnly(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_NameExists(LONG, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_WorkspaceFactoryID(CLSID*) override { return E_NOTIMPL; }

 private:
  LONG kind_;
};

// A dataset that can only hand out its workspace, the step by which a caller gets from the dataset
// to the database kind.
class KindDataset final : public QzObject<IDataset> {
 public:
  // Attach takes over the new object's reference without adding another, so the workspace is
  // released together with the dataset.
  explicit KindDataset(LONG kind) { workspace_.Attach(new KindWorkspace(kind)); }
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Type(LONG*) override { return E_NOTIMPL; }
  // The caller receives a reference of its own and releases it, hence the AddRef.
  HRESULT get_Workspace(IWorkspace** workspace) override {
    *workspace = workspace_.get();
    (*workspace)->AddRef();
    return S_OK;
  }

 private:
  ComPtr<IWorkspace> workspace_;
};

// The returned pointer holds the dataset, which in turn keeps its workspace alive for as long as
// the test needs it.
ComPtr<IUnknown> DatasetOfKind(LONG kind) {
  ComPtr<IUnknown> dataset;
  dataset.Attach(static_cast<IDataset*>(new KindDataset(kind)));
  return dataset;
}

HRESULT Parse(const wchar_t* text, AnalyticRequest& request) { return ParseOutAnalytics(JsonOf(text), request); }

TEST(QueryAnalyticsTest, RefusedAnalytics) {
  // Every frame case carries an orderBy, since without one the frame is not read and the request
  // would pass. The cases cover an unknown frame type, a missing extent, a numeric bound without
  // its value, an empty bound type, a start at UNBOUNDED_FOLLOWING, and an extent whose bound
  // object is absent.
  const wchar_t* const cases[] = {
      LR"({})",
      LR"({"outAnalytics": {"analyticType": "RANK"}})",
      LR"({"outAnalytics": "[]"})",
      LR"({"outAnalytics": [7]})",
      LR"({"outAnalytics": [{"analyticType": "median"}]})",
      LR"({"outAnalytics": [{"onAnalyticField": "pop_est"}]})",
      // LinRegR2 beside another analytic is no keyword of the window functions
      LR"({"outAnalytics": [{"analyticType": "LinRegR2", "onAnalyticField": "a,b"}, {"analyticType": "RANK"}]})",
      LR"({"outAnalytics": [{"analyticType": "LinRegR2", "onAnalyticField": "a,b"}]})",
      // frames
      LR"({"outAnalytics": [{"analyticType": "sum", "onAnalyticField": "pop_est", "analyticParameters":
          {"orderBy": "pop_est", "windowFrame": {"type": "GROUPS", "extent": {"extentType": "PRECEDING",
          "PRECEDING": {"type": "UNBOUNDED"}}}}}]})",
      LR"({"outAnalytics": [{"analyticType": "sum", "onAnalyticField": "pop_est", "analyticParameters":
          {"orderBy": "pop_est", "windowFrame": {"type": "ROWS"}}}]})",
      LR"({"outAnalytics": [{"analyticType": "sum", "onAnalyticField": "pop_est", "analyticParameters":
          {"orderBy": "pop_est", "windowFrame": {"type": "ROWS", "extent": {"extentType": "PRECEDING",
          "PRECEDING": {"type": "NUMERIC_CONSTANT"}}}}}]})",
      LR"({"outAnalytics": [{"analyticType": "sum", "onAnalyticField": "pop_est", "analyticParameters":
          {"orderBy": "pop_est", "windowFrame": {"type": "ROWS", "extent": {"extentType": "PRECEDING",
          "PRECEDING": {"type": ""}}}}}]})",
      LR"({"outAnalytics": [{"analyticType": "sum", "onAnalyticField": "pop_est", "analyticParameters":
          {"orderBy": "pop_est", "windowFrame": {"type": "ROWS", "extent": {"extentType": "BOUNDARY",
          "BOUNDARY": {"start": "NUMERIC_PRECEDING", "end": "CURRENT_ROW"}}}}}]})",
      LR"({"outAnalytics": [{"analyticType": "sum", "onAnalyticField": "pop_est", "analyticParameters":
          {"orderBy": "pop_est", "windowFrame": {"type": "ROWS", "extent": {"extentType": "BOUNDARY",
          "BOUNDARY": {"start": "CURRENT_ROW", "end": "NUMERIC_FOLLOWING"}}}}}]})",
      LR"({"outAnalytics": [{"analyticType": "sum", "onAnalyticField": "pop_est", "analyticParameters":
          {"orderBy": "pop_est", "windowFrame": {"type": "ROWS", "extent": {"extentType": "BOUNDARY",
          "BOUNDARY": {"start": "UNBOUNDED_FOLLOWING", "end": "CURRENT_ROW"}}}}}]})",
      LR"({"outAnalytics": [{"analyticType": "sum", "onAnalyticField": "pop_est", "analyticParameters":
          {"orderBy": "pop_est", "windowFrame": {"type": "ROWS", "extent": {"extentType": "FOLLOWING"}}}}]})",
  };
  for (const wchar_t* text : cases) {
    // A new request for each text, so that nothing read from one case can affect the next.
    AnalyticRequest request;
    EXPECT_EQ(E_INVALIDARG, Parse(text, request)) << String(text).ToUtf8();
  }
}

TEST(QueryAnalyticsTest, PartsAndTheirDefaults) {
  // One request with seven parts, each showing a different default or reading rule. The parts keep
  // the order of the array, so the indexes below follow the text.
  AnalyticRequest request;
  ASSERT_EQ(S_OK, Parse(LR"({"outAnalytics": [
      {"analyticType": "rank", "onAnalyticField": "pop_est", "outAnalyticFieldName": "r"},
      {"analyticType": "LAG", "onAnalyticField": "pop_est", "analyticParameters": {"offset": 0, "value": 0.5,
       "partitionBy": "continent", "windowFrame": {"type": "nonsense"}}},
      {"analyticType": "LEAD", "onAnalyticField": "pop_est", "analyticParameters": {"offset": -4}},
      {"analyticType": "NTILE", "onAnalyticField": "pop_est", "analyticParameters": {"orderBy": "pop_est"}},
      {"analyticType": "NTILE", "analyticParameters": {"nTileExpression": "4"}},
      {"analyticType": "avg", "onAnalyticField": "pop_est", "analyticParameters": {"orderBy": "pop_est DESC",
       "offset": 3, "windowFrame": {"type": "rows", "extent": {"extentType": "preceding",
       "PRECEDING": {"type": "numeric_constant", "value": 2}}}}},
      {"analyticType": "sum", "onAnalyticField": "pop_est", "analyticParameters": {"orderBy": "pop_est",
       "windowFrame": {"type": "RANGE", "extent": {"extentType": "BOUNDARY", "BOUNDARY":
       {"start": "NUMERIC_PRECEDING", "end": "NUMERIC_FOLLOWING", "startValue": 5, "endValue": 6}}}}}],
      "orderByFields": "r DESC", "analyticWhere": "r < 4"})",
                        request));
  ASSERT_EQ(7u, request.parts.size());
  const AnalyticRequestPart& rank = request.parts[0];
  EXPECT_EQ(15, rank.type);
  EXPECT_EQ("pop_est", Utf8(rank.field));
  EXPECT_EQ("r", Utf8(rank.outName));
  EXPECT_EQ(-1, rank.offset);  // no parameters
  // Without parameters the frame keeps its defaults: type 0 in boundary form, from kind 0 to kind
  // 2.
  EXPECT_EQ(0, rank.frameType);
  EXPECT_TRUE(rank.boundaryForm);
  EXPECT_EQ(0, rank.startKind);
  EXPECT_EQ(2, rank.endKind);
  // No orderBy: the frame, however wrong, is not read.
  EXPECT_EQ(1, request.parts[1].offset);
  EXPECT_DOUBLE_EQ(0.5, request.parts[1].value);
  EXPECT_EQ("continent", Utf8(request.parts[1].partitionBy));
  EXPECT_EQ(0, request.parts[1].frameType);
  // Offsets below 1 are raised to 1: LAG sent 0 and LEAD sent -4. The NTILE part that sends none
  // also reads 1, and the 3 sent with avg is kept. Only the absence of parameters, as for rank,
  // gave -1.
  EXPECT_EQ(1, request.parts[2].offset);
  // NTILE takes its tile count from nTileExpression only.
  EXPECT_EQ("", Utf8(request.parts[3].field));
  EXPECT_EQ(1, request.parts[3].offset);
  EXPECT_EQ("4", Utf8(request.parts[4].field));
  // Frame keywords are read in any case: "rows", "preceding" and "numeric_constant" are accepted
  // in lower case. An extent that names only PRECEDING is not the boundary form; its value 2
  // becomes startValue, and endValue stays at -1 because nothing set it.
  const AnalyticRequestPart& moving = request.parts[5];
  EXPECT_EQ(3, moving.offset);
  EXPECT_EQ(1, moving.frameType);
  EXPECT_FALSE(moving.boundaryForm);
  EXPECT_EQ(1, moving.startKind);
  EXPECT_EQ(2, moving.startValue);
  EXPECT_EQ(-1, moving.endValue);
  // The boundary form sets both ends: NUMERIC_PRECEDING gives start kind 1 with value 5,
  // NUMERIC_FOLLOWING gives end kind 4 with value 6.
  const AnalyticRequestPart& range = request.parts[6];
  EXPECT_EQ(2, range.frameType);
  EXPECT_TRUE(range.boundaryForm);
  EXPECT_EQ(1, range.startKind);
  EXPECT_EQ(4, range.endKind);
  EXPECT_EQ(5, range.startValue);
  EXPECT_EQ(6, range.endValue);
  EXPECT_EQ("r DESC", Utf8(request.orderByFields));
  EXPECT_EQ("r < 4", Utf8(request.analyticWhere));
  // The text has no outStatistics, so the flag stays off.
  EXPECT_FALSE(request.hasStatistics);

  AnalyticRequest empty;
  // An empty array is a valid request with no parts, unlike a missing outAnalytics, which is
  // refused above.
  EXPECT_EQ(S_OK, Parse(LR"({"outAnalytics": []})", empty));
  EXPECT_TRUE(empty.parts.empty());
}

TEST(QueryAnalyticsTest, DatabaseKinds) {
  // The first request puts a percentile after a rank, so the support check must look past the
  // first part. The second has the rank alone.
  AnalyticRequest percentile, rank;
  ASSERT_EQ(S_OK, Parse(LR"({"outAnalytics": [{"analyticType": "rank", "onAnalyticField": "a"},
      {"analyticType": "percentile_cont", "onAnalyticField": "a"}]})", percentile));
  ASSERT_EQ(S_OK, Parse(LR"({"outAnalytics": [{"analyticType": "rank", "onAnalyticField": "a"}]})", rank));
  struct {
    LONG kind;  // -1: the workspace does not tell
    // What each call must answer: the request with a percentile, the request without one, and
    // native regression. Kind 5 refuses only the percentile, while an unknown kind refuses all
    // three. Kind 2 and SQLite accept both requests but have no native regression.
    bool percentiles, others, native;
    const char* name;
  } cases[] = {{5, false, true, true, "Percentile_cont/Percentile_disc"}, {-1, false, false, false, ""},
               {1, true, true, true, ""},  {4, true, true, true, ""},  {7, true, true, true, ""},
               {14, true, true, true, ""}, {2, true, true, false, ""}, {tabulon::kDBMSSQLite, true, true, false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ComPtr<IUnknown> dataset = DatasetOfKind(c.kind);
    String name;
    EXPECT_EQ(c.percentiles, CheckAnalyticsSupport(percentile, dataset, name));
    // The name is filled only when percentiles are the reason for the refusal. With an unknown
    // kind the check also fails, but the name stays empty.
    EXPECT_EQ(c.name, Utf8(name));
    // A separate string, so that text left by the percentile check cannot be mistaken for output
    // of this one.
    String other;
    EXPECT_EQ(c.others, CheckAnalyticsSupport(rank, dataset, other));
    EXPECT_EQ("", Utf8(other));
    EXPECT_EQ(c.native, SupportsNativeRegression(dataset));
    LONG kind = 0;
    // A workspace that does not tell its kind gives E_FAIL, which callers can distinguish from the
    // E_INVALIDARG of a null dataset below.
    EXPECT_EQ(c.kind < 0 ? E_FAIL : S_OK, GetWorkspaceDBMSKind(dataset, &kind));
  }
  LONG kind = 0;
  EXPECT_EQ(E_INVALIDARG, GetWorkspaceDBMSKind(nullptr, &kind));
  String name;
  // Without a dataset even a request with no parts counts as unsupported.
  EXPECT_FALSE(CheckAnalyticsSupport(AnalyticRequest(), nullptr, name));
}

}  // namespace
}  // namespace ovra
