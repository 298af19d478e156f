// The identify operation: the features of the map's layers at or near a geometry in the
// map view the request describes, answered as the search results document.
#include <memory>
#include <vector>

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>
#include <Servimo/DynamicMapService.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "operations/MapServerInfoBuilder.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/OsmirexFindIdentify.h"
#include "operations/SearchResultConversion.h"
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

constexpr const wchar_t* kHandler = L"Osmirex::HandleREST_IdentifyOperation";

// A null reference answers false here, so the caller tests for null separately.
bool IsUndefined(ISpatialReference* sr) {
  return sr && ComPtr<ISpatialReference>(sr).As<IUnknownCoordinateSystem>();
}

// The code follows from the position in `names`: a match at index i gives i + 2, so
// "ovraGeometryPolygon" at index 2 gives 4. Reordering the table would change the codes. A
// missing, empty or unknown name counts as a point, and the comparison ignores case.
long GeometryTypeCode(IJSONObject* input) {
  BString name;
  if (!ReadText(input, L"geometryType", name) || name.IsEmpty()) return formix::kGeometryPoint;
  static const wchar_t* const names[] = {L"ovraGeometryMultipoint", L"ovraGeometryPolyline", L"ovraGeometryPolygon",
                                         L"ovraGeometryEnvelope"};
  for (long i = 0; i < 4; ++i)
    if (QzCompareNoCase(name.c_str(), names[i]) == 0) return i + 2;
  return formix::kGeometryPoint;
}

// The map description the request starts from: the map's spatial reference and the
// default extent of the service description in it.
void DefaultMapRecord(CachedMapServerInfo* info, ISpatialReference* mapReference, MapDescription& record) {
  record.spatialReference = ComPtr<ISpatialReference>(mapReference).As<IUnknown>();
  ComPtr<IMapDescription> defaults;
  if (info && info->description) info->description->get_DefaultMapDescription(&defaults);
  if (ComPtr<IEnvelope> extent = MapAreaEnvelope(defaults)) {
    // Projected before the corners are read, so that the extent is in the same spatial reference
    // that the record was given above.
    if (mapReference) extent->Project(mapReference);
    extent->QueryCoords(&record.extent.XMin, &record.extent.YMin, &record.extent.XMax, &record.extent.YMax);
  }
}

}  // namespace

// Works in a fixed order: read the geometry and tolerance, work out the option and layer ids,
// parse the map view, apply it, build the search shape, switch version and moment, then search and
// answer. The later steps depend on the earlier ones, because scale, shape and output reference
// all come from the parsed map description. A bad parameter ends the request with a 400 written
// through HandleError or AnswerReaderError.
HRESULT Osmirex::HandleREST_IdentifyOperation(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                              const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                              const wchar_t* outputFormat, IJSONObject* requestProperties,
                                              IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  if (!response) return E_POINTER;
  object->request.methodName = BString(kHandler);
  ClearRequestTextScope clearMethod(object);
  SetMeteringName(object, requestProperties, L"identify");
  SearchRequest request(object, pathValues, operationInput, outputFormat, kHandler, logmsg::kIdentifyBegin,
                        logmsg::kIdentifyEnd, L"MapServer.Identify");
  // When the set-up failed, the request object already holds the result to return; the pointers
  // below are fetched only once it is ready.
  if (!request.Ready()) return request.Result();
  IJSONObject* input = request.Input();
  ServiceInstance* instance = request.Instance();
  DynamicMapService* engine = request.Engine();
  ISpatialReference* mapReference = request.MapReference();
  HRESULT built = S_OK;
  MapDescription mapDescription;
  _ImageDescriptionDef image;
  // The record is filled with the defaults before the request is parsed, so an extent that cannot
  // be read later leaves the default one in place.
  DefaultMapRecord(GetCachedMapServerInfo(object, instance, true, &built), mapReference, mapDescription);

  // The identify geometry: an object of the type, or the text of a point or envelope.
  const long type = GeometryTypeCode(input);
  ComPtr<IGeometry> geometry;
  ComPtr<IJSONObject> geometryObject;
  VARIANT_BOOL found = VARIANT_FALSE;
  // The object form is tried first and works with each geometry type. An object that cannot be
  // converted is not refused here: `geometry` stays null, and the 400 follows once the search
  // shape turns out to be null.
  if (SUCCEEDED(input->GetChild(BString(L"geometry"), &geometryObject, &found)) && found == VARIANT_TRUE &&
      geometryObject) {
    geometryObject->SetCaseSensitive(VARIANT_FALSE);
    ComPtr<IJSONConverterGeometry> converter =
        ComPtr<IUnknown>(object->geometryConverters[0]).As<IJSONConverterGeometry>();
    if (!converter || FAILED(converter->ToGeometry(geometryObject, type, 0, &geometry))) geometry = nullptr;
  } else if (type == formix::kGeometryEnvelope || type == formix::kGeometryPoint) {
    BString text;
    double values[4];
    ReadText(input, L"geometry", text);
    // The text "10,20,30,40" gives the corners (10, 20) and (30, 40). A text with fewer than four
    // numbers leaves `geometry` null. A geometry built from text is given no spatial reference, so
    // `useMapReference` becomes true for it.
    if (type == formix::kGeometryEnvelope && ParseCoordinateList(text.c_str(), 4, values)) {
      ComPtr<IEnvelope> envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
      if (envelope && SUCCEEDED(envelope->PutCoords(values[0], values[1], values[2], values[3])))
        geometry = envelope.As<IGeometry>();
    } else if (type == formix::kGeometryPoint && ParseCoordinateList(text.c_str(), 2, values)) {
      ComPtr<IPoint> point = CreateAs<IPoint>(formix::CLSID_Point);
      if (point && SUCCEEDED(point->PutCoords(values[0], values[1]))) geometry = point.As<IGeometry>();
    }
  } else {
    // Multipoints, polylines and polygons have no text form, so without an object they are refused
    // at once.
    return RESTSupport::HandleError(400, L"Missing 'geometry' for identify operation.", responseProperties, response);
  }
  // An empty shape ({"x": null, "y": null}) identifies nothing: it counts as no geometry.
  VARIANT_BOOL empty = VARIANT_FALSE;
  if (geometry && (FAILED(geometry->get_IsEmpty(&empty)) || empty != VARIANT_FALSE)) geometry = nullptr;
  ComPtr<ISpatialReference> own;
  if (geometry) geometry->get_SpatialReference(&own);
  const bool useMapReference = !geometry || !own || IsUndefined(own);

  LONG tolerance = 0;
  // There is no default for the tolerance, since both the search shape and the engine's search
  // need it.
  if (!ReadLong(input, L"tolerance", &tolerance))
    return RESTSupport::HandleError(400, L"Missing 'tolerance' for identify operation.", responseProperties, response);

  // The identify option and the layers searched.
  ComPtr<IJSONArray> dynamicLayers;
  found = VARIANT_FALSE;
  // Only the presence of the array counts here, as it decides how "layers" is understood; its
  // contents are read later, while the map view is parsed.
  const bool hasDynamic =
      SUCCEEDED(input->GetArray(BString(L"dynamicLayers"), &dynamicLayers, &found)) && found == VARIANT_TRUE;
  // This value stays when "layers" is absent and when its option is neither "visible" nor "all",
  // as with "top:3".
  long option = -3;
  std::vector<long> layerIds;
  BString layersText;
  if (ReadTextOrInteger(input, L"layers", layersText) && !layersText.IsEmpty()) {
    const std::wstring text = layersText.c_str();
    const size_t colon = text.find(L':');
    // Without a colon, substr(0, npos) takes the whole text as the name and the list is empty.
    // "visible:2,5" gives the name "visible" and the list "2,5", so without dynamic layers the
    // option is -2 and `layerIds` holds 2 and 5.
    const std::wstring name = text.substr(0, colon), list = colon == std::wstring::npos ? L"" : text.substr(colon + 1);
    if (QzCompareNoCase(name.c_str(), L"visible") == 0)
      option = hasDynamic ? (instance->EnableDynamicLayers ? -1 : -3) : -2;
    else if (QzCompareNoCase(name.c_str(), L"all") == 0)
      option = -1;
    // With dynamic layers the listed ids are dropped and `layerIds` stays empty.
    if (!list.empty() && !hasDynamic) {
      const DelimitedList items(list.c_str());
      for (const std::wstring& item : items.Items()) layerIds.push_back(std::wcstol(item.c_str(), nullptr, 10));
    }
  }

  DynamicIdMap dynamicIds;
  std::unique_ptr<CXMapView> view;
  if (auto error = ParseIdentifyMapDescriptions(object, instance, input, mapReference, mapDescription, image, dynamicIds,
                                                view, useMapReference))
    return AnswerReaderError(*error, responseProperties, response);

  // Needs the extent and the image size, so it can run only after the parsing above has filled
  // both records.
  const double scale = engine->ComputeScale(mapDescription, image);
  HRESULT hr = S_OK;
  // When the parsing made a view, the description goes to that view and not to the engine. The
  // same view is then handed to ChangeVersion, BeginSearch and Identify, so that all of them work
  // on one state.
  if (view)
    hr = view->ApplyMapDescription(mapDescription);
  else
    hr = engine->ApplyMapDescription(mapDescription);
  if (FAILED(hr)) return RESTSupport::HandleError(hr, responseProperties, response);

  // A point becomes the box of `tolerance` pixels about it.
  ComPtr<IGeometry> shape;
  // Read back after the parsing, so a defined "sr" in the request has replaced the map's reference
  // by now. It serves both the search shape and the answer.
  ComPtr<ISpatialReference> outputReference =
      ComPtr<IUnknown>(mapDescription.spatialReference).As<ISpatialReference>();
  if (geometry && FAILED(hr = IdentifySearchShape(*engine, mapDescription, image, geometry, tolerance, outputReference,
                                                  &shape)))
    return RESTSupport::HandleError(hr, responseProperties, response);
  // Catches the cases that left `geometry` null above: an object that could not be converted, a
  // text without enough numbers, and an empty shape.
  if (!shape)
    return RESTSupport::HandleError(400, L"Missing 'geometry' for identify operation.", responseProperties, response);

  std::wstring formatError;
  const SearchResultFormat resultFormat = ReadSearchResultFormat(input, &formatError);
  if (!formatError.empty()) return RESTSupport::HandleError(400, formatError.c_str(), responseProperties, response);
  HRESULT versionAnswer = S_OK;
  // False means that the request ends here, with the status left in `versionAnswer`.
  if (!request.ChangeVersion(view.get(), responseProperties, response, &versionAnswer)) return versionAnswer;
  // Declared before `results`, so the results are destroyed before this scope ends, and the scope
  // still holds while Answer writes the response.
  std::unique_ptr<HistoricMomentScope> momentScope = request.BeginSearch(view.get());

  HRESULT status = S_OK;
  std::unique_ptr<EnumSearchResult> results =
      engine->Identify(view.get(), image, scale, shape, tolerance, ToMapIdentifyOption(option), resultFormat, layerIds,
                       instance->MaxRecordCount, &status);
  return request.Answer(status, results.get(), outputReference, dynamicIds, resultFormat, kCostIdentify,
                        responseProperties, response);
}

}  // namespace ovra
