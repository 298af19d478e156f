// The service root: the service description (plain or wrapped with resource information
// and the layers and legend answers), its update form, and the explorer document and
// layer file outputs.
#include <fstream>
#include <iterator>
#include <string>

#include <Carto/ServiceDescription.h>
#include <Formix/ClassIds.h>
#include <Plandra/CacheDescription.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>
#include <Qzbase/TimeConversion.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/Variant.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/AutoInstallGeoTransformations.h>
#include <Servimo/DynamicMapService.h>
#include <ole/numbers.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "frame/UniqueOutputName.h"
#include "json/JSONSerializerRendix.h"
#include "operations/MapServerInfoBuilder.h"
#include "operations/MapServerMethodFrame.h"
#include "rest/ExplorerDocument.h"
#include "rest/RequestFrame.h"
#include "rest/ServerLayerFile.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using RESTSupport::HandleError;
using RESTSupport::RESTError;

// Null means the allocation failed and nothing else: an empty string still gives a valid array of
// zero elements, and the copy is skipped for it. AnswerBytes relies on this to tell an empty body
// from E_OUTOFMEMORY.
SAFEARRAY* BytesOf(const std::string& bytes) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (array && !bytes.empty()) std::copy(bytes.begin(), bytes.end(), static_cast<char*>(array->pvData));
  return array;
}

// A body of bytes the module wrote (JSON text or a file), variant type 27.
HRESULT AnswerBytes(const std::string& bytes, VARIANT* response) {
  // The array is made before the response is touched, so running out of memory leaves the caller's
  // variant as it was. Once stored, the array belongs to the response.
  SAFEARRAY* array = BytesOf(bytes);
  if (!array) return E_OUTOFMEMORY;
  VariantClear(response);
  response->vt = 27;
  response->parray = array;
  return S_OK;
}

// Answers {"error": {"details": ["Invalid URL"], "code": 400, "message": "Invalid URL"}}. The 400
// stands only in the body: the handler itself returns S_OK, so the text reaches the client as an
// ordinary response. E_FAIL is left for the case where the JSON cannot be built.
HRESULT AnswerInvalidURL(IJSONObject** responseProperties, VARIANT* response) {
  ComPtr<IJSONObject> answer = CreateJSONObject();
  ComPtr<IJSONObject> error;
  ComPtr<IJSONArray> details;
  if (!answer || FAILED(answer->CreateMemberObject(BString(L"error"), &error)) ||
      FAILED(error->CreateMemberArray(BString(L"details"), &details)))
    return E_FAIL;
  details->AddString(BString(L"Invalid URL"));
  error->AddLong(BString(L"code"), 400);
  error->AddString(BString(L"message"), BString(L"Invalid URL"));
  BString text;
  if (FAILED(answer->ToJSONString(text.Out()))) return E_FAIL;
  SetContentType(responseProperties, L"text/plain");
  return AnswerBytes(text.ToUtf8(), response);
}

// Binary mode keeps line ends and control bytes as they were written. An empty file is a success
// with empty `bytes`; false means that the file did not open or that reading broke off.
bool ReadFileBytes(const String& path, std::string* bytes) {
  std::ifstream file(path.ToUtf8(), std::ios::binary);
  if (!file) return false;
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// Writes the document to a uniquely named file in the instance's output directory, then answers
// with the bytes read back from it. The caller has already limited `format` to "nmf" and "lyr", so
// whatever is not "lyr" is handled as "nmf".
HRESULT AnswerDocument(Osmirex* object, ServiceInstance* instance, const BString& mapName, IJSONObject* input,
                       const wchar_t* format, IJSONObject* requestProperties, IJSONObject** responseProperties,
                       VARIANT* response) {
  if (!requestProperties) return HandleError(RESTError::BadOutputFormat, responseProperties, response);
  // The URLs written into the document are built on the request's context URL, so without one
  // there is nothing valid to point the client at.
  if (object->requestContextURL.IsEmpty()) return HandleError(RESTError::InvalidArgs, responseProperties, response);
  const bool layerFile = QzCompareNoCase(format, L"lyr") == 0;
  const String file = MakeUniqueOutputFileName(instance->physicalOutputDirectory.c_str(), L"soapLyr",
                                                layerFile ? L"lyr" : L"nmf");
  const String servicesURL = object->requestContextURL + L"/services";
  const String serviceURL = object->requestContextURL + L"/services/" + instance->serviceName + L"/MapServer";
  // Stays "10.1" unless the input holds "v" as text or as a number, since ReadText leaves the
  // value untouched on failure. Version, `secure` and the on-demand map name go only into the
  // layer file; the explorer document does not take them.
  BString version(L"10.1");
  // A client version given in a URL ("v=9.2") may arrive as a number.
  double number = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!ReadText(input, L"v", version) && input && SUCCEEDED(input->GetDouble(BString(L"v"), &number, &found)) &&
      found == VARIANT_TRUE)
    version = BString(ole::FormatDoubleW(number, 'g', 15).c_str());
  bool secure = false;
  ReadBoolean(input, L"secure", &secure);
  // Empty for an instance that was not created on demand, which is how the layer file writer can
  // tell the two apart.
  const BString onDemandMap = instance->createdOnDemand ? mapName : BString();
  HRESULT hr = layerFile ? WriteServerLayerFile(file.c_str(), instance->serviceName.c_str(), serviceURL.c_str(),
                                                servicesURL.c_str(), version.c_str(), mapName.c_str(), secure,
                                                onDemandMap.c_str())
                         : WriteExplorerDocument(file.c_str(), instance->serviceName.c_str(), servicesURL.c_str(),
                                                 mapName.c_str());
  std::string bytes;
  // The file is read only after a successful write. Both failures end in the same generic error
  // answer, so the writer's own result code does not reach the client.
  if (FAILED(hr) || !ReadFileBytes(file, &bytes))
    return HandleError(RESTError::GenericError, responseProperties, response);
  return AnswerBytes(bytes, response);
}

// A copy of the envelope projected to geographic coordinates (4326), or null.
ComPtr<IEnvelope> GeographicCopy(Osmirex* object, IUnknown* extent) {
  // Project changes an envelope in place, so it runs on a copy; the extents passed in come from
  // the cached service description, which later requests read again. `empty` starts as true, and a
  // missing or empty extent gives null, which AddEnvelope then leaves out.
  ComPtr<IEnvelope> source = ComPtr<IUnknown>(extent).As<IEnvelope>();
  ComPtr<ISpatialReferenceFactory> factory = object->spatialReferenceFactory.As<ISpatialReferenceFactory>();
  ComPtr<IEnvelope> copy;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (!source || FAILED(source->get_IsEmpty(&empty)) || empty == VARIANT_TRUE || FAILED(source->get_Envelope(&copy)) ||
      !copy)
    return nullptr;
  ComPtr<ISpatialReference> geographic;
  if (factory && SUCCEEDED(factory->CreateGeographicCoordinateSystem(4326, &geographic)) && geographic &&
      FAILED(copy->Project(geographic)))
    return nullptr;
  return copy;
}

// A null envelope adds no member at all, not an empty object, so callers can pass the result of
// GeographicCopy straight in. A member that cannot be created is dropped without failing the
// answer.
void AddEnvelope(const JSONSerializerRendix& serializer, IJSONObject* into, const wchar_t* name, IEnvelope* envelope) {
  ComPtr<IJSONObject> member;
  if (envelope && SUCCEEDED(into->CreateMemberObject(BString(name), &member)))
    serializer.WriteEnvelope(envelope, member);
}

// The short answer for "returnUpdates": at most "fullExtent" and "timeExtent". The full extent is
// computed from the live map, the time extent comes from the cached description. Without a
// description the answer stays {} and still counts as a success.
HRESULT BuildUpdate(Osmirex* object, ServiceInstance* instance, const JSONSerializerRendix& serializer,
                    IJSONObject* answer) {
  HRESULT hr = S_OK;
  CachedMapServerInfo* cached = GetCachedMapServerInfo(object, instance, true, &hr);
  IMapServerInfo* info = cached ? cached->description.get() : nullptr;
  if (!info) return S_OK;
  // The union of the layers' extents, in the map's spatial reference.
  IMEMap* map = instance->engine ? instance->engine->GetMap() : nullptr;
  ComPtr<IEnvelope> envelope;
  serializer.QueryMapFullExtent(map, &envelope, true);
  if (envelope) {
    ComPtr<IJSONObject> member;
    ComPtr<ISpatialReference> reference;
    if (FAILED(hr = answer->CreateMemberObject(BString(L"fullExtent"), &member))) return hr;
    // Without a spatial reference the extent stays an empty object.
    if (map->get_SpatialReference(&reference) == S_OK && reference)
      serializer.WriteEnvelopeWithReference(envelope, reference, member);
  }
  ComPtr<IUnknown> time;
  info->get_TimeExtent(&time);
  if (ComPtr<ITimeExtent> timeExtent = time.As<ITimeExtent>()) {
    ComPtr<IJSONArray> member;
    if (FAILED(hr = answer->CreateMemberArray(BString(L"timeExtent"), &member))) return hr;
    ComPtr<ITime> start, end;
    DATE startDate = 0, endDate = 0;
    // Both dates are read before either is added, so the array holds start and end or nothing. A
    // layer set with a start but no end answers "timeExtent": [], because the member was created
    // beforehand.
    if (timeExtent->get_StartTime(&start) == S_OK && start && timeExtent->get_EndTime(&end) == S_OK && end &&
        SUCCEEDED(start->get_Value(&startDate)) && SUCCEEDED(end->get_Value(&endDate))) {
      member->AddDouble(ConvertToJStime(startDate));
      member->AddDouble(ConvertToJStime(endDate));
    }
  }
  return S_OK;
}

// Fills whichever object it is given: the top-level answer when "Aggregate" is false, the
// "contents" member otherwise. Members added here therefore show up in both forms.
HRESULT BuildPlain(Osmirex* object, ServiceInstance* instance, const JSONSerializerRendix& serializer,
                   const wchar_t* capabilities, IJSONObject* answer) {
  // "cimVersion" appears only when a target version is configured; the current version is written
  // in both cases, but with a different last argument.
  if (!object->targetCimVersion.IsEmpty()) {
    RESTSupport::AddRESTCurrentVersion(answer, L"currentVersion");
    answer->AddString(BString(L"cimVersion"), BString(object->targetCimVersion.c_str()));
  } else {
    RESTSupport::AddRESTCurrentVersion(answer, L"currentVersion", true);
  }
  serializer.QueryJSONMapService(object, instance, capabilities, answer);
  answer->AddLong(BString(L"maxRecordCount"), instance->MaxRecordCount);
  answer->AddLong(BString(L"maxImageHeight"), instance->MaxImageHeight);
  answer->AddLong(BString(L"maxImageWidth"), instance->MaxImageWidth);
  if (!instance->TileServers.IsEmpty()) answer->AddString(BString(L"tileServers"), BString(instance->TileServers.c_str()));
  return S_OK;
}

// The storage keyword of a cache's storage code, by the codes the cache writes (empty for
// codes it does not write).
const wchar_t* StorageKeyword(LONG code) {
  switch (code) {
    case 0: return L"compact";
    case 1: return L"exploded";
    case 2: return L"compactV2";
    default: return L"";
  }
}

// "cacheInfo" of a map that has both a cache description and its storage information.
HRESULT AddCacheInfo(Osmirex* object, const BString& mapName, IJSONObject* info) {
  // A map without a cache is an ordinary case, not an error: the function returns S_OK and
  // "cacheInfo" is absent. From the creation of the member on, a failure is returned and fails the
  // whole root answer.
  ComPtr<IUnknown> description, storageObject;
  if (FAILED(object->GetCacheDescriptionInfo(mapName.get(), description.GetAddressOf())) || !description ||
      FAILED(object->GetCacheStorageInfo(mapName.get(), storageObject.GetAddressOf())) || !storageObject)
    return S_OK;
  ComPtr<ICacheStorageInfo> storage = storageObject.As<ICacheStorageInfo>();
  ComPtr<ICacheDescriptionInfo> cache = description.As<ICacheDescriptionInfo>();
  if (!storage || !cache) return S_OK;
  ComPtr<IJSONObject> member, storageInfo;
  // -1 matches no case of StorageKeyword, so it maps to the empty keyword just like an unlisted
  // code; "storageFormat" is then left out and not written as an empty string.
  LONG packetSize = 0, code = -1;
  HRESULT hr = info->CreateMemberObject(BString(L"cacheInfo"), &member);
  if (SUCCEEDED(hr)) hr = member->CreateMemberObject(BString(L"storageInfo"), &storageInfo);
  if (SUCCEEDED(hr)) hr = storage->get_PacketSize(&packetSize);
  if (SUCCEEDED(hr)) hr = storageInfo->AddLong(BString(L"packetSize"), packetSize);
  if (SUCCEEDED(hr)) hr = storage->get_StorageFormat(&code);
  if (SUCCEEDED(hr) && *StorageKeyword(code)) hr = storageInfo->AddString(BString(L"storageFormat"), BString(StorageKeyword(code)));
  if (FAILED(hr)) return hr;
  ComPtr<ITileCacheInfo> tiling;
  ComPtr<ISpatialReference> reference;
  // A cache whose tiling or spatial reference cannot be read is still described: `reference` stays
  // null, "wmtsScaleFactor" is omitted and "spatialReferenceType" becomes "unknown".
  if (SUCCEEDED(cache->get_TileCacheInfo(tiling.GetAddressOf())) && tiling)
    tiling->get_SpatialReference(reference.GetAddressOf());
  double factor = 0.0;
  if (reference && SUCCEEDED(MapServiceHelpers::ResolutionToScaleFactorForWMTS(reference, 90.7142857142743, false,
                                                                                 &factor)))
    hr = member->AddDouble(BString(L"wmtsScaleFactor"), factor);
  LONG kind = formix::kSpatialReferenceUnknown;
  // Sets the value back after a failed call, which may have written to `kind` before it failed.
  if (reference && FAILED(reference->get_Kind(&kind))) kind = formix::kSpatialReferenceUnknown;
  if (SUCCEEDED(hr))
    hr = member->AddString(BString(L"spatialReferenceType"),
                           BString(kind == formix::kSpatialReferenceProjected    ? L"pcs"
                                   : kind == formix::kSpatialReferenceGeographic ? L"gcs"
                                                                                 : L"unknown"));
  return hr;
}

HRESULT BuildResourceInfo(Osmirex* object, ServiceInstance* instance, const JSONSerializerRendix& serializer,
                          const BString& mapName, IJSONObject* info) {
  HRESULT hr = S_OK;
  CachedMapServerInfo* cached = GetCachedMapServerInfo(object, instance, true, &hr);
  IMapServerInfo* description = cached ? cached->description.get() : nullptr;
  // Leaves "resourceInfo" as an empty object and skips the cache information too, without failing
  // the root.
  if (!description) return S_OK;
  ComPtr<IUnknown> full, initial;
  description->get_FullExtent(&full);
  description->get_Extent(&initial);
  // The extents go to 4326 through the map's own datum transformations.
  IMEMap* map = instance->engine ? instance->engine->GetMap() : nullptr;
  ComPtr<ICIMMapDefinition> definition;
  if (map) map->get_MapDefinition(&definition);
  // Must be a named local declared ahead of the first GeographicCopy: it then lives until the
  // function returns and covers both projections. As an unnamed temporary it would be gone before
  // the first one.
  AutoInstallGeoTransformations transformations(definition.get());
  AddEnvelope(serializer, info, L"geoFullExtent", GeographicCopy(object, full));
  ComPtr<IMapDescription> defaults;
  ComPtr<IUnknown> referenceObject;
  if (SUCCEEDED(description->get_DefaultMapDescription(&defaults)) && defaults)
    defaults->get_SpatialReference(&referenceObject);
  if (ComPtr<ISpatialReference> reference = referenceObject.As<ISpatialReference>()) {
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    ComPtr<IEnvelope> domain = CreateAs<IEnvelope>(formix::CLSID_Envelope);
    // The two calls order their values differently: GetDomain gives both x values and then both y
    // values, PutCoords takes the lower corner and then the upper one. A domain of x -180 to 180
    // and y -90 to 90 arrives as (-180, 180, -90, 90) and is passed on as (-180, -90, 180, 90).
    // Unlike the two geographic extents, it is not projected.
    if (domain && SUCCEEDED(reference->GetDomain(&xmin, &xmax, &ymin, &ymax)) &&
        SUCCEEDED(domain->PutCoords(xmin, ymin, xmax, ymax)))
      AddEnvelope(serializer, info, L"spatialReferenceDomain", domain);
  }
  // Falls back to the full extent when the description has no initial one.
  AddEnvelope(serializer, info, L"geoInitialExtent", GeographicCopy(object, initial ? initial : full));
  return AddCacheInfo(object, mapName, info);
}

// Runs the "layers" and "legend" children of the node with the root's arguments. A child
// that answers anything but JSON (or nothing) fails the root.
HRESULT AddChildResources(void* context, const wchar_t* capabilities, RESTSupport::RESTResource* resource,
                          const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                          const wchar_t* outputFormat, IJSONObject* requestProperties, IJSONArray* resources) {
  if (requestProperties) {
    // Removed first so that the object does not end up with two "Aggregate" members. The change is
    // made in the caller's own object and outlasts this call, so the root has to read its own
    // "Aggregate" value before it comes here.
    requestProperties->RemoveProperty(BString(L"Aggregate"));
    requestProperties->AddBoolean(BString(L"Aggregate"), VARIANT_TRUE);
  }
  for (const wchar_t* name : {L"layers", L"legend"}) {
    RESTSupport::RESTResource* child = resource ? resource->FindChildResource(name) : nullptr;
    // A node without this child, or a child without a handler, is skipped, so "resources" may hold
    // the answers of one child or none.
    if (!child || !child->Handler()) continue;
    ComPtr<IJSONObject> childProperties;
    Variant answer;
    // A child's error answer is JSON too and is listed as it answered.
    child->Handler()(context, capabilities, child, pathValues, operationInput, outputFormat, requestProperties,
                     &childProperties, &answer);
    if (answer.vt == 27) {  // a byte body: VariantClear would leave its array
      SafeArrayDestroy(answer.parray);
      // Marks the variant as empty so that its destructor does not act on the array just
      // destroyed.
      answer.vt = VT_EMPTY;
      return E_FAIL;
    }
    if (answer.vt != VT_UNKNOWN || !answer.punkVal) return E_FAIL;
    ComPtr<IJSONArray> list;
    ComPtr<IJSONObject> object;
    // A list is flattened into `resources` item by item, while a single object is wrapped: a
    // legend object becomes {"name": "legend", "contents": {...}}. The list is tried first, and
    // items that cannot be read are left out.
    if (SUCCEEDED(list.QueryFrom(answer.punkVal))) {
      LONG count = 0;
      list->GetCount(&count);
      for (LONG i = 0; i < count; ++i) {
        Variant item;
        VARIANT_BOOL found = VARIANT_FALSE;
        if (SUCCEEDED(list->GetValue(i, &item, &found)) && found == VARIANT_TRUE) resources->AddVariant(item);
      }
    } else if (SUCCEEDED(object.QueryFrom(answer.punkVal))) {
      ComPtr<IJSONObject> entry;
      if (FAILED(resources->CreateObject(&entry))) return E_FAIL;
      entry->AddString(BString(L"name"), BString(name));
      entry->AddObject(BString(L"contents"), object);
    } else {
      return E_FAIL;
    }
  }
  return S_OK;
}

}  // namespace

HRESULT Osmirex::HandleREST_RootResource(void* context, const wchar_t* capabilities,
                                         RESTSupport::RESTResource* resource,
                                         const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                         const wchar_t* outputFormat, IJSONObject* requestProperties,
                                         IJSONObject** responseProperties, VARIANT* response) {
  // Declared first and so destroyed last: error info set while the locals below are being released
  // is cleared as well.
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_INVALIDARG;
  if (!response) return E_POINTER;
  object->request.methodName = BString(L"Osmirex::HandleREST_RootResource");
  SetMeteringName(object, requestProperties, L"root");
  ReleaseResponseProperties(responseProperties);
  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  // An input that does not parse counts as no parameters.
  if (!ParseOperationInput(operationInput, input, &hr) && !input) return hr;

  BString mapName;
  ServiceInstance* instance = GetRequestServiceInstance(object, pathValues, input, mapName);
  // In dynamic-maps-only mode an unknown service is answered with the "Invalid URL" JSON. In the
  // other mode, or when the instance exists but has no engine, the request is logged and fails
  // with E_INVALIDARG.
  if (object->dynamicMapsOnly && !instance) return AnswerInvalidURL(responseProperties, response);
  if (!instance || !instance->engine) {
    LogMapNotFound(object, L"MapServer.Root");
    return E_INVALIDARG;
  }
  // Taken only after the null checks and held until the handler returns, so it spans the document
  // outputs, the description and the child handlers.
  ServiceInstanceLease lease(instance, &object->instances);
  const wchar_t* format = outputFormat ? outputFormat : L"";
  // These two formats leave before any JSON is built, so the child resources are not called with
  // them. Any other format, or none, gets the JSON answer.
  if (QzCompareNoCase(format, L"nmf") == 0 || QzCompareNoCase(format, L"lyr") == 0)
    return AnswerDocument(object, instance, mapName, input, format, requestProperties, responseProperties, response);

  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> answer = CreateJSONObject();
  if (!answer) return E_FAIL;
  bool updates = false;
  ReadBoolean(input, L"returnUpdates", &updates);
  // Read from the request properties, not from the client's input. When absent it stays true, so
  // the wrapped form is the default; "returnUpdates" takes precedence over both other forms.
  bool aggregate = true;
  ReadBoolean(requestProperties, L"Aggregate", &aggregate);
  if (updates) {
    hr = BuildUpdate(object, instance, serializer, answer);
  } else if (!aggregate) {
    hr = BuildPlain(object, instance, serializer, capabilities, answer);
  } else {
    ComPtr<IJSONObject> contents, info;
    ComPtr<IJSONArray> resources;
    // The wrapped form is {"name": "MapServer", "contents": {...}, "resourceInfo": {...},
    // "resources": [...]}. The response is filled only after all parts have succeeded, so a
    // failure on the way returns its code without a partial answer.
    answer->AddString(BString(L"name"), BString(L"MapServer"));
    if (FAILED(hr = answer->CreateMemberObject(BString(L"contents"), &contents)) ||
        FAILED(hr = BuildPlain(object, instance, serializer, capabilities, contents)) ||
        FAILED(hr = answer->CreateMemberObject(BString(L"resourceInfo"), &info)) ||
        FAILED(hr = BuildResourceInfo(object, instance, serializer, mapName, info)) ||
        FAILED(hr = answer->CreateMemberArray(BString(L"resources"), &resources)))
      return hr;
    if (FAILED(hr = AddChildResources(context, capabilities, resource, pathValues, operationInput, outputFormat,
                                      requestProperties, resources)))
      return hr;
  }
  // Each branch has assigned `hr` by now, so an E_INVALIDARG left by unparsable input is not
  // returned here.
  if (FAILED(hr)) return hr;
  // Detach gives up the local reference because AnswerPlainObject takes it over; passing the plain
  // pointer would release the object twice.
  return AnswerPlainObject(answer.Detach(), responseProperties, response);
}

}  // namespace ovra
