/*
 * Turns members of an identify or find request into the settings that the search and its answer
 * use. The readers start from defaults and let a member of the request override them, so an absent
 * member is no error. ReadSearchResultFormat gives the format that SearchRequest::Answer later
 * hands to the results writer, while RefreshSearchVersions acts on the engine at once and so runs
 * before the search.
 */
#include "rest/SearchOperationSupport.h"

#include <cmath>
#include <string>

#include <Servimo/DynamicMapService.h>

#include "rest/NumberParameters.h"
#include "rest/RequestFrame.h"

namespace ovra {

SearchResultFormat ReadSearchResultFormat(IJSONObject* input, std::wstring* error) {
  SearchResultFormat format;
  bool flag = false;
  format.valueKind = ReadBoolean(input, L"returnUnformattedValues", &flag) && flag ? 1 : 2;
  format.reserved = 0;
  // The flag is shared by all the options and must be reset before each read, or an absent member
  // would inherit the previous value.
  flag = false;
  format.useFieldAliases = !(ReadBoolean(input, L"returnFieldName", &flag) && flag);
  // Geometry is on unless refused: here the preset flag decides, not the return value.
  flag = true;
  ReadBoolean(input, L"returnGeometry", &flag);
  format.returnGeometry = flag;
  format.reservedFlag = false;
  format.disableRelates = true;
  flag = false;
  format.returnZ = ReadBoolean(input, L"returnZ", &flag) && flag;
  flag = false;
  format.returnM = ReadBoolean(input, L"returnM", &flag) && flag;
  flag = false;
  format.returnTrueCurves = ReadBoolean(input, L"returnTrueCurves", &flag) && flag;
  double offset = 0.0;
  // Left at -2, which is below -1, the precision is derived from the offset in
  // GeometryWriterOptions.
  long precision = -2;
  *error = ReadGeneralization(input, &offset, &precision);
  format.geometryPrecision = static_cast<LONG>(precision);
  format.maxAllowableOffset = offset;
  return format;
}

bool ReadTextOrInteger(IJSONObject* input, const wchar_t* name, BString& value) {
  if (ReadText(input, name, value)) return true;
  LONGLONG number = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  ComPtr<IJSONObjectInt64> extended = ComPtr<IJSONObject>(input).As<IJSONObjectInt64>();
  if (!extended || FAILED(extended->GetInt64(BString(name), &number, &found)) || found != VARIANT_TRUE) return false;
  value = BString(std::to_wstring(number).c_str());
  return true;
}

HRESULT AnswerReaderError(const RESTSupport::RESTError& error, IJSONObject** responseProperties, VARIANT* response) {
  // E_FAIL as an int is -2147467259, which cannot serve as an HTTP status.
  if (error.Code() == static_cast<int>(E_FAIL))
    return RESTSupport::HandleError(500, error.Message().c_str(), responseProperties, response);
  return RESTSupport::HandleError(error, responseProperties, response);
}

HRESULT RefreshSearchVersions(DynamicMapService* engine, IJSONObject* input) {
  BString version;
  ReadText(input, L"gdbVersion", version);
  // -1 stands for no moment and is set again after a failed read, in case the call wrote to the
  // variable.
  LONGLONG moment = -1;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (ComPtr<IJSONObjectInt64> extended = ComPtr<IJSONObject>(input).As<IJSONObjectInt64>())
    if (FAILED(extended->GetInt64(BString(L"historicMoment"), &moment, &found)) || found != VARIANT_TRUE) moment = -1;
  return engine->RefreshDatabaseVersions(-1, version.c_str(), static_cast<long>(moment));
}

}  // namespace ovra
