// generateRenderer on layers/{id} and dynamicLayer: the layer's or table's rows classified
// after the request's classification definition, answered as renderer JSON.
#include "rest/GenerateRendererOperation.h"

#include <Mervel/JSONDeserializerRendix.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/QueryFilter.h>

#include "frame/TypedCreators.h"
#include "operations/DynamicDataSources.h"
#include "operations/QueryRequestSupport.h"
#include "rest/FeatureResource.h"
#include "rest/HistoricMoment.h"
#include "rest/RESTRequestContext.h"
#include "rest/RequestFrame.h"
#include "rest/VersionSwitch.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using RESTSupport::HandleError;
using RESTSupport::RESTError;

constexpr wchar_t kCoreMethod[] = L"MapServer.REST.GenerateRenderer";

// `what` is not always a parameter name: the callers also pass a reason or the deserializer's
// error text, and each is logged under code 10819 behind the same prefix, as in "Missing
// parameter: classificationDef".
void LogMissing(Osmirex* object, const wchar_t* what) {
  object->Logger().LogMessage(1, kCoreMethod, 10819, String::Format(L"Missing parameter: %s", what).c_str());
}

}  // namespace

// Each side gets its own brackets because AND binds tighter than OR in SQL. With current "A = 1 OR
// A = 2" and where "B = 3" the result is " ( ( A = 1 OR A = 2) AND (B = 3 ) )"; without the
// brackets, rows with A = 1 would pass whatever their B is.
String GenerateRendererClause(const String& current, const String& where) {
  if (where.IsEmpty()) return current;
  if (current.IsEmpty()) return where;
  return String(L" ( ( " + current.str() + L") AND (" + where.str() + L" ) )");
}

// The version changer and the moment scope are locals that live until the return, so the
// classification runs inside both. They end in reverse order, the moment before the version. Both
// routes come through here, so a check added here holds for both.
HRESULT REST_GenerateRenderer(Osmirex* object, ServiceInstance* instance, long id, IJSONObject* input,
                              const wchar_t* outputFormat, IJSONObject* requestProperties,
                              IJSONObject** responseProperties, VARIANT* response) {
  if (!object || !instance || !instance->engine || !input || !responseProperties || !response) return E_INVALIDARG;
  SetMeteringName(object, requestProperties, L"generateRenderer");
  DynamicMapService* engine = instance->engine.get();
  // This lookup doubles as the check of the id: an id without a table behind it is answered with
  // 400 before anything is switched.
  ComPtr<ITable> table = engine->Table(id);
  if (!table) {
    LogMissing(object, L"invalid feature table");
    return HandleError(400, L"Invalid layer/ table 'id'.", responseProperties, response);
  }
  // These two formats end with a bare error code and no error document. A null outputFormat is
  // accepted.
  if (outputFormat && (QzCompareNoCase(outputFormat, L"amf") == 0 || QzCompareNoCase(outputFormat, L"kmz") == 0))
    return E_INVALIDARG;
  bool refused = false;
  std::unique_ptr<Kesh::DatabaseVersionChanger> version;
  // `version` is held outside the call so that the request's version stays in force while the rows
  // are classified.
  HRESULT hr = ChangeToRequestVersion(table, input, &version, responseProperties, response, &refused);
  // `refused` decides whether to stop here, not `hr`; the answer has then been dealt with by the
  // call, and hr is just passed on.
  if (refused) return hr;
  // A moment that cannot be read is refused, as on every other route.
  if (HistoricMomentUnreadable(input)) return HandleError(400, L"Error parsing input.", responseProperties, response);
  BString versionName;
  ReadText(input, L"gdbVersion", versionName);
  const int64_t moment = ReadHistoricMoment(input);
  // A negative moment gives the scope no ids at all. A moment of 0 passes the id, but the scope
  // switches nothing for it.
  HistoricMomentScope historic(engine, moment, moment < 0 ? std::vector<long>{} : std::vector<long>{id});
  // This comes after the scope's switch. An empty version name is passed as null, not as an empty
  // text.
  engine->RefreshDatabaseVersions(-1, versionName.IsEmpty() ? nullptr : versionName.c_str(), static_cast<long>(moment));

  ComPtr<IJSONObject> definition;
  VARIANT_BOOL found = VARIANT_FALSE;
  input->GetChild(BString(L"classificationDef"), &definition, &found);
  if (!definition) {
    LogMissing(object, L"classificationDef");
    return HandleError(400, L"Missing 'classificationDef'.", responseProperties, response);
  }

  // The request's clause passes the where-clause check first; the classification gets it
  // joined with the table's own expression as a filter, so the shared table is never
  // changed for it.
  BString requested;
  ReadText(input, L"where", requested);
  String safe;
  // From here on only `safe` is used. The raw text in `requested` must not reach the filter.
  if (FAILED(SafeClause(object, table, requested.c_str(), safe)))
    return HandleError(RESTError::InvalidArgs, responseProperties, response);
  BString current;
  // Without a display table `current` stays empty, and the joined clause is then the request's
  // clause alone.
  if (ComPtr<ICIMDisplayTableDefinition> display = GetDisplayTable(*engine, id))
    display->get_DefinitionExpression(current.Out());
  String clause = GenerateRendererClause(String(current.c_str()), safe);
  // The rule works on the clause already joined and may change it in place, so it has to run
  // before the filter takes its text. A failure ends the request instead of classifying without
  // the rule.
  if (FAILED(hr = ApplyOwnershipRule(instance, GetQueryTable(instance, id).get(), clause))) return hr;
  ComPtr<IQueryFilter> filter = CreateQueryFilter();
  if (!filter || FAILED(filter->put_WhereClause(BString(clause.c_str())))) return E_FAIL;

  ComPtr<IJSONObject> answer = CreateJSONObject();
  if (!answer) return E_OUTOFMEMORY;
  BString errorText, message;
  // The deserializer fills `answer` and two texts: errorText goes to the log below, message to the
  // client. MaxSampleSize of the instance is passed with them.
  hr = Kesh::JSONDeserializerRendix::ConvertRendererDefToRendererJSON(
      definition, ComPtr<IUnknown>(engine->Layer(id)).get(), table, filter, answer, errorText.Out(), message.Out(),
      instance->MaxSampleSize);
  // The comparison is with S_OK itself, not SUCCEEDED: another success code such as S_FALSE falls
  // through to the failure path below. Metering is set only for a real answer.
  if (hr == S_OK) {
    object->request.meteringUnits = 1;
    object->request.meteringCost = object->costPerRequestUnit[kCostGenerateRenderer];
    // What the variant held is released before it is overwritten. Detach then hands the reference
    // to the variant, so whoever clears the response releases the JSON object.
    VariantClear(response);
    response->vt = VT_UNKNOWN;
    response->punkVal = answer.As<IUnknown>().Detach();
    SetContentType(responseProperties, L"text/plain");
    return S_OK;
  }
  if (!errorText.IsEmpty()) LogMissing(object, errorText.c_str());
  // Every other result is a failure too, never an answer without a body.
  if (!message.IsEmpty()) return HandleError(400, message.c_str(), responseProperties, response);
  // S_FALSE would look like success to the caller although the response was never filled, so it is
  // turned into E_FAIL.
  return SUCCEEDED(hr) ? E_FAIL : hr;
}

// AnswerOnInternalLayer supplies the instance, the layer id and the parsed input, and the lambda
// adds the rest of this call's arguments. The lambda captures by reference, so it is only valid
// during this call.
HRESULT Osmirex::HandleREST_GenerateRendererOperation(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                                      const RESTSupport::PathValues& pathValues,
                                                      const wchar_t* operationInput, const wchar_t* outputFormat,
                                                      IJSONObject* requestProperties,
                                                      IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  // `response` is not checked here; the core does that.
  if (!requestProperties || !responseProperties) return E_INVALIDARG;
  object->request.methodName = BString(L"Osmirex::HandleREST_GenerateRendererOperation");
  return AnswerOnInternalLayer(object, pathValues, operationInput, L"MapServer.GenerateRenderer",
                               [&](ServiceInstance* instance, long id, IJSONObject* input) {
                                 return REST_GenerateRenderer(object, instance, id, input, outputFormat,
                                                              requestProperties, responseProperties, response);
                               });
}

// This route opens the request itself instead of going through AnswerOnInternalLayer, so it has to
// repeat the access check before it calls the core with the dynamic layer's id.
HRESULT Osmirex::HandleREST_DynamicLayerGenerateRendererOperation(
    void* context, const wchar_t*, RESTSupport::RESTResource*, const RESTSupport::PathValues& pathValues,
    const wchar_t* operationInput, const wchar_t* outputFormat, IJSONObject* requestProperties,
    IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  if (!responseProperties || !response) return E_INVALIDARG;
  object->request.methodName = BString(L"Osmirex::HandleREST_DynamicLayerGenerateRendererOperation");
  // The context has to outlive the call of the core, which works on its instance and input.
  RESTRequestContext request(object, pathValues, operationInput, L"MapServer.GenerateRenderer");
  // Two kinds of failure are told apart: a REST error is written as an error document, while a
  // failed result is returned as a bare code.
  if (const RESTSupport::RESTError* error = request.Error()) return HandleError(*error, responseProperties, response);
  if (FAILED(request.Result())) return request.Result();
  // The same gate as the layer route: a dynamic layer over the map's data is no way
  // around it.
  if (request.Instance()->AccessInternalObjects == 0) return E_ACCESSDENIED;
  return REST_GenerateRenderer(object, request.Instance(), request.DynamicLayerId(), request.Input(), outputFormat,
                               requestProperties, responseProperties, response);
}

}  // namespace ovra
