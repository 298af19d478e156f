// The find operation: the features of the listed layers whose field values hold a text,
// answered as the search results document.
#include <cwctype>
#include <memory>
#include <vector>

#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>
#include <Servimo/DynamicMapService.h>

#include "frame/ModuleState.h"
#include "operations/MapServerInfoBuilder.h"
#include "operations/MapServerMethodFrame.h"
#include "rest/HistoricMoment.h"
#include "rest/IdentifyParameters.h"
#include "rest/RequestFrame.h"
#include "rest/SearchOperationSupport.h"
#include "rest/SearchRequest.h"
#include "rest/SearchResultsJSON.h"
#include "service/LogMessages.h"
#include "service/OperationLogScope.h"
#include "service/Osmirex.h"
#include "service/RestoreScopes.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

constexpr const wchar_t* kHandler = L"Osmirex::HandleREST_FindOperation";
constexpr long kFindVisibleLayers = 1;

// Only the log gets this text, read from the module's resources and followed by the parameter
// name, as in "...: layers". The client's 400 answer is written separately by the handler.
void LogMissingParameter(Osmirex* object, const wchar_t* name) {
  String text(logmsg::kMissingSearchParameter.textId, ResourceModule());
  object->Logger().LogMessage(1, L"MapServer.REST.Find", logmsg::kMissingSearchParameter.code,
                              (std::wstring(text.c_str()) + L": " + name).c_str());
}

// The range [first, last) shrinks from both ends. L" * " ends with first = 1 and last = 2 and
// gives L"*"; a text of white space alone ends with first == last and gives an empty string.
std::wstring Trimmed(const std::wstring& text) {
  size_t first = 0, last = text.size();
  while (first < last && std::iswspace(text[first])) ++first;
  while (last > first && std::iswspace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

}  // namespace

// Parameters are checked before the map description is parsed, and the version and the historic
// moment are switched just before the search. The locals are destroyed in reverse order, so the
// results go first, then the moment scope, then the view, then the request they all depend on.
HRESULT Osmirex::HandleREST_FindOperation(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                          const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                          const wchar_t* outputFormat, IJSONObject* requestProperties,
                                          IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  if (!response) return E_POINTER;
  SetMeteringName(object, requestProperties, L"find");
  SearchRequest request(object, pathValues, operationInput, outputFormat, kHandler, logmsg::kFindBegin,
                        logmsg::kFindEnd, L"MapServer.Find");
  // When the request is not ready, its Result() is already the final answer, so nothing is written
  // to the response here.
  if (!request.Ready()) return request.Result();
  IJSONObject* input = request.Input();
  ServiceInstance* instance = request.Instance();
  DynamicMapService* engine = request.Engine();
  ISpatialReference* mapReference = request.MapReference();

  BString searchText;
  // A search for a number may arrive as a JSON integer, hence the reader that takes both kinds. An
  // empty text counts as missing.
  if (!ReadTextOrInteger(input, L"searchText", searchText) || searchText.IsEmpty()) {
    LogMissingParameter(object, L"searchText");
    return RESTSupport::HandleError(400, L"Missing 'searchText' for find operation", responseProperties, response);
  }
  // The result of the read is not checked: a request without "contains" searches with the default,
  // true.
  bool contains = true;
  ReadBoolean(input, L"contains", &contains);
  BString fieldsText;
  std::vector<std::wstring> fields;
  if (ReadText(input, L"searchFields", fieldsText) && !fieldsText.IsEmpty())
    fields = DelimitedList(fieldsText.c_str()).Items();

  BString layersText;
  const bool hasLayers = ReadTextOrInteger(input, L"layers", layersText) && !layersText.IsEmpty();
  ComPtr<IJSONArray> dynamicLayers;
  VARIANT_BOOL found = VARIANT_FALSE;
  // Success of the call alone does not mean that the member is there; `found` has to be checked as
  // well.
  const bool hasDynamic =
      SUCCEEDED(input->GetArray(BString(L"dynamicLayers"), &dynamicLayers, &found)) && found == VARIANT_TRUE;
  // Either parameter is enough to name what is searched. The request is refused only when both are
  // absent, and an empty "layers" text counts as absent.
  if (!hasLayers && !hasDynamic) {
    LogMissingParameter(object, L"layers");
    return RESTSupport::HandleError(400, L"Missing 'layers' for find operation", responseProperties, response);
  }
  std::vector<long> layerIds;
  // "dynamicLayers" takes precedence: when it is given, "layers" is not parsed, even if present,
  // and layerIds reaches the engine empty.
  if (hasLayers && !hasDynamic) {
    // The whole text is compared after trimming, so L" * " is refused just like L"*".
    if (QzCompareNoCase(Trimmed(layersText.c_str()).c_str(), L"*") == 0) return E_INVALIDARG;
    const DelimitedList items(layersText.c_str());
    // The ids keep the order of the request: a list of 0 and 2 gives layerIds {0, 2}.
    for (const std::wstring& item : items.Items()) layerIds.push_back(std::wcstol(item.c_str(), nullptr, 10));
  }

  MapDescription mapDescription;
  _ImageDescriptionDef image;
  DynamicIdMap dynamicIds;
  std::unique_ptr<CXMapView> view;
  // One call fills the description, the image, the dynamic ids and, for some requests, the view. A
  // null `view` afterwards means that the search runs on the engine's own map, which is why the
  // code below chooses between the two.
  if (auto error = ParseFindMapDescriptions(object, instance, input, mapReference, mapDescription, image, dynamicIds,
                                            view))
    return AnswerReaderError(*error, responseProperties, response);
  // The extent of the map as drawn by default, for the scale the visibility is tested at.
  HRESULT built = S_OK;
  // `built` is not examined: without cached information the search goes on with the extent that
  // the parser left in mapDescription.
  if (CachedMapServerInfo* info = GetCachedMapServerInfo(object, instance, true, &built); info && info->description) {
    ComPtr<IMapDescription> defaults;
    info->description->get_DefaultMapDescription(&defaults);
    if (ComPtr<IEnvelope> extent = MapAreaEnvelope(defaults)) {
      // The projection must come before QueryCoords, since the four numbers are stored beside
      // mapDescription.spatialReference and have to be in its units. Without such a reference the
      // coordinates are taken as they stand.
      if (ComPtr<ISpatialReference> target = ComPtr<IUnknown>(mapDescription.spatialReference).As<ISpatialReference>())
        extent->Project(target);
      extent->QueryCoords(&mapDescription.extent.XMin, &mapDescription.extent.YMin, &mapDescription.extent.XMax,
                          &mapDescription.extent.YMax);
    }
  }
  // The scale depends on the extent, so it is computed only after the default extent has replaced
  // the parsed one.
  const double scale = engine->ComputeScale(mapDescription, image);
  // The description goes to the object that will be searched: the request's view if there is one,
  // else the engine.
  HRESULT hr = view ? view->ApplyMapDescription(mapDescription) : engine->ApplyMapDescription(mapDescription);
  if (FAILED(hr)) return RESTSupport::HandleError(hr, responseProperties, response);

  std::wstring formatError;
  const SearchResultFormat resultFormat = ReadSearchResultFormat(input, &formatError);
  if (!formatError.empty()) return RESTSupport::HandleError(400, formatError.c_str(), responseProperties, response);
  HRESULT versionAnswer = S_OK;
  // On false, the return value is in versionAnswer, and the handler leaves without searching.
  if (!request.ChangeVersion(view.get(), responseProperties, response, &versionAnswer)) return versionAnswer;
  // The scope must stay in a named variable until the answer is written. Dropped earlier, it would
  // switch the archived data back while results are still being read.
  std::unique_ptr<HistoricMomentScope> momentScope = request.BeginSearch(view.get());

  // The engine matches the text as a literal: quotes, "%" and "_" find themselves.
  HRESULT status = S_OK;
  // A failure is reported through `status` rather than by the returned pointer, so both are handed
  // to Answer below. MaxRecordCount of the instance is passed as the limit.
  std::unique_ptr<EnumSearchResult> results =
      engine->Find(view.get(), searchText.c_str(), contains, fields, resultFormat, kFindVisibleLayers, layerIds, scale,
                   instance->MaxRecordCount, &status);
  ComPtr<ISpatialReference> outputReference =
      ComPtr<IUnknown>(mapDescription.spatialReference).As<ISpatialReference>();
  // A failed search also goes through Answer, which gets the status together with the results. The
  // dynamic ids go along with them.
  return request.Answer(status, results.get(), outputReference, dynamicIds, resultFormat, kCostFind,
                        responseProperties, response);
}

}  // namespace ovra
