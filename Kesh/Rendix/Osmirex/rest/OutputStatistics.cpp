/*
 * Turns the statistics parameters of a query into a StatisticsRequest. ParseOutStatistics walks
 * the array, maps each keyword to its code with ParseStatisticType and appends one part per
 * element, then reads the grouping, having, distinct and order parameters. An exceeds-limit
 * statistic takes another way: ReadExceedsLimit writes the having clause itself and the companion
 * parameters are not read. The request is filled as the parsing goes, so a refusal can leave it
 * partly filled.
 */
#include "rest/OutputStatistics.h"

#include <cwctype>
#include <string>

#include <Formix/GeometryTypes.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

#include "rest/RequestFrame.h"

namespace ovra {
namespace {

constexpr int32_t kExceedsLimit = 9;
constexpr int32_t kPercentileCont = 7;
constexpr int32_t kPercentileDisc = 8;

// A keyword's position is its code, and the three constants above are positions in this table: 7,
// 8 and 9. Inserting or moving an entry means changing them too.
const wchar_t* const kKeywords[] = {L"count",           L"sum",         L"min",       L"max",        L"avg",
                                    L"stddev",          L"var",         L"percentile_cont", L"percentile_disc",
                                    L"exceedslimit",    L"FIRST_VALUE", L"LAST_VALUE", L"LAG",        L"LEAD",
                                    L"PERCENT_RANK",    L"RANK",        L"NTILE",      L"CUME_DIST",  L"ROW_NUMBER",
                                    L"DENSE_RANK"};

bool SameText(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b) {
    if (std::towlower(*a) != std::towlower(*b)) return false;
  }
  // The loop ends with the shorter text; both must end there, so "su" does not match "sum".
  return *a == *b;
}

bool ReadDouble(IJSONObject* object, const wchar_t* name, double* value) {
  double v = 0.0;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!object || FAILED(object->GetDouble(BString(name), &v, &found)) || found != VARIANT_TRUE) return false;
  *value = v;
  return true;
}

// The exceeds-limit statistic: its having clause from the feature class's geometry.
HRESULT ReadExceedsLimit(IJSONObject* element, IFeatureClass* featureClass, StatisticsRequestPart& part,
                         StatisticsRequest& request) {
  LONG maxPoints = 0, maxRecords = 0, maxVertices = 0;
  // All three limits are required whatever the geometry, although a point class uses only
  // maxPointCount and the others use the remaining two.
  if (!ReadLong(element, L"maxPointCount", &maxPoints) || !ReadLong(element, L"maxRecordCount", &maxRecords) ||
      !ReadLong(element, L"maxVertexCount", &maxVertices))
    return E_INVALIDARG;
  // A standalone table has no geometry to count.
  if (!featureClass) return E_INVALIDARG;
  LONG shapeType = 0;
  BString shapeField;
  if (FAILED(featureClass->get_ShapeType(&shapeType)) || FAILED(featureClass->get_ShapeFieldName(shapeField.Out())) ||
      shapeField.IsEmpty())
    return E_INVALIDARG;
  // The limits apply to the whole result, so any grouping or order already in the request is
  // emptied.
  request.groupBy = String();
  request.orderBy = String();
  // For a polygon class with shape field "Shape", 2000 records and 50000 vertices, the clause is
  // "COUNT(*) > 2000 OR sum(ST_NumPoints(Shape)) > 50000". Multipoints take this form as well; for
  // single points the count alone is enough.
  if (shapeType == formix::kGeometryPoint)
    request.having = String::Format(L"COUNT(*) > %d", static_cast<int>(maxPoints));
  else
    request.having = String::Format(L"COUNT(*) > %d OR sum(ST_NumPoints(%s)) > %d", static_cast<int>(maxRecords),
                                    shapeField.c_str(), static_cast<int>(maxVertices));
  part.field = String(shapeField.c_str());
  return S_OK;
}

}  // namespace

HRESULT ParseStatisticType(const wchar_t* keyword, int32_t* code) {
  if (!code) return E_POINTER;
  *code = -1;
  if (!keyword) return E_INVALIDARG;
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kKeywords)); ++i) {
    if (SameText(keyword, kKeywords[i])) {
      *code = i;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT ParseOutStatistics(IJSONObject* input, IFeatureClass* featureClass, StatisticsRequest& request,
                           bool* exceedsLimit) {
  if (exceedsLimit) *exceedsLimit = false;
  if (!input) return E_INVALIDARG;
  ComPtr<IJSONArray> statistics;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(input->GetArray(BString(L"outStatistics"), statistics.GetAddressOf(), &found)) || !found || !statistics)
    return E_INVALIDARG;
  LONG count = 0;
  if (FAILED(statistics->GetCount(&count))) return E_INVALIDARG;
  bool limit = false;
  // An empty array passes: no part is added and the companion parameters are still read.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> element;
    found = VARIANT_FALSE;
    if (FAILED(statistics->GetObject(i, element.GetAddressOf(), &found)) || !found || !element) return E_INVALIDARG;
    StatisticsRequestPart part;
    BString text;
    if (!ReadText(element, L"statisticType", text)) return E_INVALIDARG;
    if (FAILED(ParseStatisticType(text.c_str(), &part.type))) return E_INVALIDARG;
    if (part.type == kExceedsLimit) {
      // The statistic replaces the request's having clause, grouping and order, so it cannot share
      // the array with others.
      if (count != 1) return E_INVALIDARG;
      HRESULT hr = ReadExceedsLimit(element, featureClass, part, request);
      if (FAILED(hr)) return hr;
      limit = true;
    } else {
      BString field;
      if (!ReadText(element, L"onStatisticField", field) || field.IsEmpty()) return E_INVALIDARG;
      part.field = String(field.c_str());
      if (part.type == kPercentileCont || part.type == kPercentileDisc) {
        ComPtr<IJSONObject> parameters;
        found = VARIANT_FALSE;
        // A percentile needs its fraction, so a missing "statisticParameters" or "value" is
        // refused; the sort order is optional and falls back to ASC.
        if (FAILED(element->GetChild(BString(L"statisticParameters"), parameters.GetAddressOf(), &found)) || !found ||
            !parameters || !ReadDouble(parameters, L"value", &part.percentile))
          return E_INVALIDARG;
        BString order;
        part.order = ReadText(parameters, L"orderBy", order) ? String(order.c_str()) : String(L"ASC");
      }
    }
    BString outName;
    if (ReadText(element, L"outStatisticFieldName", outName)) part.outName = String(outName.c_str());
    // Parts are appended and those already in the request are kept, so the caller decides whether
    // to start from an empty one.
    request.parts.push_back(part);
  }
  // Returns before the companions are read, as they would overwrite the clause and the emptied
  // fields.
  if (limit) {
    if (exceedsLimit) *exceedsLimit = true;
    return S_OK;
  }
  BString text;
  if (ReadText(input, L"groupByFieldsForStatistics", text)) request.groupBy = String(text.c_str());
  // "havingClause" wins: "having" is read only when the first gives no text.
  if (ReadText(input, L"havingClause", text) || ReadText(input, L"having", text)) request.having = String(text.c_str());
  bool distinct = false;
  // Only a true value is written; false or a missing member leaves the request's flag as it was.
  if (ReadBoolean(input, L"returnDistinctValues", &distinct) && distinct) request.returnDistinctValues = true;
  if (ReadText(input, L"orderByFields", text)) request.orderBy = String(text.c_str());
  return S_OK;
}

}  // namespace ovra
