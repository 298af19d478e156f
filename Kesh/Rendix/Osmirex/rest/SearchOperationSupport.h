// What the identify and find handlers share: the result format from the request, texts
// that the host may hand in as numbers, the answer of a reader's REST error, and the
// version and historic-moment settings of the request.
#pragma once

#include <string>

#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/RESTSupport.h>
#include <Servimo/SearchResults.h>

class DynamicMapService;

namespace ovra {

// "returnUnformattedValues", "returnFieldName", "returnGeometry", "returnZ", "returnM",
// "returnTrueCurves", "geometryPrecision" and "maxAllowableOffset" into the format;
// `error` gets the client error of an offset or precision that is no such number.
SearchResultFormat ReadSearchResultFormat(IJSONObject* input, std::wstring* error);

// A text member, or an integer member as its decimal text (the host hands in "layers=3"
// as the number 3). False when absent or of another kind.
bool ReadTextOrInteger(IJSONObject* input, const wchar_t* name, BString& value);

// The error answered: a code of E_FAIL (a failure, not a status) as 500 with the same
// message, any other as given.
HRESULT AnswerReaderError(const RESTSupport::RESTError& error, IJSONObject** responseProperties, VARIANT* response);

// "gdbVersion" and "historicMoment" handed to the engine's version refresh.
HRESULT RefreshSearchVersions(DynamicMapService* engine, IJSONObject* input);

}  // namespace ovra
