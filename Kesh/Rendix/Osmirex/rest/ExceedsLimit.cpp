/*
 * Answers a lone exceeds-limit statistic from a row-count estimate instead of a query. The steps
 * build on each other: the first finds the statistic object, the second compares the estimate with
 * the limits in that object, and the third writes the fixed answer 1. The third does not check the
 * estimate again, so it may be called only after the second has returned true. A false there means
 * "not settled", not "below the limit".
 */
#include "rest/ExceedsLimit.h"

#include <limits>

#include <Formix/GeometryTypes.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/Variant.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/JSONConverterGdb.h>
#include <Tabulon/RecordSet.h>

#include "frame/TypedCreators.h"
#include "rest/OutputStatistics.h"
#include "rest/RequestFrame.h"
#include "service/LogMessages.h"

namespace ovra {

HRESULT FindExceedsLimitStatistic(IJSONObject* input, IJSONObject** statistic) {
  if (!statistic) return E_POINTER;
  *statistic = nullptr;
  if (!input) return E_FAIL;
  ComPtr<IJSONArray> statistics;
  VARIANT_BOOL found = VARIANT_FALSE;
  LONG count = 0;
  // Several statistics need a real query anyway, so an array of two or more is turned down like an
  // empty one.
  if (FAILED(input->GetArray(BString(L"outStatistics"), &statistics, &found)) || !found || !statistics ||
      FAILED(statistics->GetCount(&count)) || count != 1)
    return E_FAIL;
  ComPtr<IJSONObject> element;
  if (FAILED(statistics->GetObject(0, &element, &found)) || !found || !element) return E_FAIL;
  // The setting stays on the object handed out, so the limits read from it later are matched
  // without regard to case too.
  element->SetCaseSensitive(VARIANT_FALSE);
  BString type;
  if (!ReadText(element, L"statisticType", type)) return E_FAIL;
  int32_t code = -1;
  HRESULT hr = ParseStatisticType(type.c_str(), &code);
  if (FAILED(hr)) return hr;
  // The expected code comes from the same parser as the request's, so no number for it is repeated
  // here.
  int32_t exceedsLimit = -1;
  ParseStatisticType(L"exceedslimit", &exceedsLimit);
  if (code != exceedsLimit) return E_FAIL;
  *statistic = element.Detach();
  return S_OK;
}

bool IsExceedsLimitByEstimate(IJSONObject* statistic, const wchar_t* where, const wchar_t* definitionExpression,
                              IFeatureClass* featureClass) {
  // The estimate counts the whole table; with a where clause or definition expression it would say
  // nothing about the rows that remain.
  if (!statistic || !featureClass || (where && *where) || (definitionExpression && *definitionExpression)) return false;
  LONG maxPoints = 0, maxRecords = 0, maxVertices = 0;
  // All three limits must be present, although the comparison below uses just one of the first
  // two.
  if (!ReadLong(statistic, L"maxPointCount", &maxPoints) || !ReadLong(statistic, L"maxRecordCount", &maxRecords) ||
      !ReadLong(statistic, L"maxVertexCount", &maxVertices))
    return false;
  LONG shapeType = 0;
  if (FAILED(featureClass->get_ShapeType(&shapeType))) return false;
  // With maxPointCount 4000, maxRecordCount 2000 and an estimate of 3000, a point layer gives
  // false and a polygon layer true.
  const LONG limit = shapeType == formix::kGeometryPoint ? maxPoints : maxRecords;
  LONG estimate = 0;
  // An estimate already in the statistic wins; the table is asked only without one, and a negative
  // count from it means unknown.
  if (!ReadLong(statistic, L"fs_estimatedRowCount", &estimate)) {
    ComPtr<IRowCountEstimate> source = ComPtr<IFeatureClass>(featureClass).As<IRowCountEstimate>();
    LONGLONG rows = -1;
    if (!source || FAILED(source->get_RowCountEstimate(&rows)) || rows < 0) return false;
    // Clamped because a plain cast could wrap: with a 32-bit LONG, 3,000,000,000 rows become
    // 2,147,483,647 instead of a negative number that would look below the limit.
    estimate = rows > std::numeric_limits<LONG>::max() ? std::numeric_limits<LONG>::max() : static_cast<LONG>(rows);
  }
  // Strictly above: an estimate of 2000 against a limit of 2000 is left to the query.
  return estimate > limit;
}

HRESULT GenerateExceedsLimitResponse(IJSONObject* statistic, VARIANT* response, IJSONObject** responseProperties) {
  if (!statistic || !response) return E_INVALIDARG;
  BString name;
  ReadText(statistic, L"outStatisticFieldName", name);
  ComPtr<IFieldsEdit> fields;
  ComPtr<IFieldEdit> field;
  HRESULT hr = QzCreateInstance(tabulon::CLSID_Fields, nullptr, CLSCTX_ALL, IID_IFieldsEdit, fields.OutVoid());
  if (SUCCEEDED(hr)) hr = QzCreateInstance(tabulon::CLSID_Field, nullptr, CLSCTX_ALL, IID_IFieldEdit, field.OutVoid());
  if (FAILED(hr) || !fields || !field) return FAILED(hr) ? hr : E_FAIL;
  if (FAILED(hr = field->put_Name(name)) || FAILED(hr = field->put_AliasName(name)) ||
      FAILED(hr = field->put_Type(tabulon::kFieldInteger)))
    return hr;
  if (FAILED(hr = fields->AddField(field.As<IField>()))) return hr;

  ComPtr<IRecordSetInit> init;
  hr = QzCreateInstance(tabulon::CLSID_RecordSet, nullptr, CLSCTX_ALL, IID_IRecordSetInit, init.OutVoid());
  if (FAILED(hr) || !init) return FAILED(hr) ? hr : E_FAIL;
  ComPtr<ITable> table;
  if (FAILED(hr = init->CreateTable(fields.As<IFields>(), &table)) || !table) return FAILED(hr) ? hr : E_FAIL;
  LONG index = -1;
  // The column is looked up by name in the table just created rather than assumed to be at
  // position 0.
  if (FAILED(hr = table->FindField(name, &index)) || index < 0) return FAILED(hr) ? hr : E_FAIL;
  ComPtr<IRow> row;
  if (FAILED(hr = table->CreateRow(&row)) || !row) return FAILED(hr) ? hr : E_FAIL;
  if (FAILED(hr = row->put_Value(index, Variant(static_cast<LONG>(1)))) || FAILED(hr = row->Store())) return hr;

  ComPtr<IRecordSet> records = init.As<IRecordSet>();
  if (FAILED(hr = AnswerRecordSetJSON(records, response))) return hr;

  ServerLogger logger;
  logger.LogMessage(100, L"GenerateExceedsLimitResponse", logmsg::kExceedsLimitByEstimate.code,
                    L"Skipped the ExceedsLimit query to the table. Response calculated based on comparison with "
                    L"GetEstimates.");
  ComPtr<IJSONObject> properties = CreateJSONObject();
  if (properties) properties->AddString(BString(L"Content-Type"), BString(L"text/plain"));
  if (responseProperties && properties) {
    // The slot must hold null or an owned reference on entry; the old object is released here
    // before it is overwritten. With no slot the content type is dropped and the call still
    // succeeds.
    if (*responseProperties) (*responseProperties)->Release();
    *responseProperties = properties.Detach();
  }
  return S_OK;
}

}  // namespace ovra
