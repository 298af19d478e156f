/*
 * Answers three resources about one layer or table along a single path. Each public handler passes
 * its resource name, method name and answer function to AnswerMetadataResource, which builds a
 * MetadataRequest and, if that succeeded, calls the answer function with the metadata it found.
 * The request object holds the instance lease and the transformations, so it has to outlive the
 * answer. The answer functions fill the response variant and set its content type.
 */
#include "rest/MetadataResources.h"

#include <memory>
#include <string>

#include <Mervel/PublishingUtils.h>
#include <Qzbase/MetadataDocument.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/Streams.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "rest/MapTransformationsScope.h"
#include "rest/ParseWideInteger.h"
#include "rest/RequestFrame.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {

HRESULT CreateInitializedPropertySet(IPropertySet** metadata) {
  if (!metadata) return S_FALSE;
  *metadata = nullptr;
  ComPtr<IPersistStreamInit> document = CreateAs<IPersistStreamInit>(::CLSID_MetadataPropertySet);
  ComPtr<IPropertySet> set = document ? document.As<IPropertySet>() : nullptr;
  // InitNew has to succeed before the set is handed out, since both pointers are interfaces of one
  // object; on failure the caller's pointer is already null.
  if (!set || FAILED(document->InitNew())) return E_FAIL;
  *metadata = set.Detach();
  return S_OK;
}

namespace {

// The frame the three resources share: the operation input, the layer or table id, the
// metering name, the instance and the metadata (an empty document when the service
// does not publish layer metadata or the engine has none).
class MetadataRequest {
 public:
  // Works through the request in stages and returns at the first that fails, with result_ holding
  // the code of that stage: the parser's own code for bad input, E_INVALIDARG for a bad id or no
  // instance, E_FAIL for an unknown layer or no document. S_OK is set last, so Metadata() is not
  // null when it is reached this way.
  MetadataRequest(Osmirex* object, const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                  IJSONObject* requestProperties, const wchar_t* resource, const wchar_t* method) {
    ComPtr<IJSONObject> input;
    if (!ParseOperationInput(operationInput, input, &result_)) return;
    result_ = E_INVALIDARG;
    auto path = pathValues.find(L"layers");
    int32_t id = 0;
    // Text after the number is ignored: "12abc" gives id 12, while the metering name below keeps
    // the path text as it came, "layers/12abc/metadata".
    if (path == pathValues.end() || !ParseWideInteger(&id, path->second.c_str())) return;
    // Set before the instance is looked up, so a request that finds no instance carries its name
    // too.
    SetMeteringName(object, requestProperties, (L"layers/" + path->second + L"/" + resource).c_str());
    BString mapName;
    ServiceInstance* instance = GetRequestEngineInstance(object, pathValues, input, mapName, method);
    if (!instance) return;
    lease_ = std::make_unique<ServiceInstanceLease>(instance, &object->instances);
    DynamicMapService* engine = instance->engine.get();
    transformations_ = std::make_unique<MapTransformationsScope>(engine);
    result_ = E_FAIL;
    // Layers and standalone tables share the id in the path, so the id is refused only when
    // neither lookup knows it.
    if (!engine->Layer(id) && !engine->StandaloneTable(id)) return;
    // A failure to get the metadata is not an error of the request: the pointer is cleared and the
    // empty document below takes its place.
    if (instance->EnableLayerMetadata != VARIANT_FALSE && FAILED(engine->GetMetadata(id, &metadata_)))
      metadata_ = nullptr;
    // Compared with S_OK because CreateInitializedPropertySet can also return S_FALSE, which
    // FAILED would let through.
    if (!metadata_ && CreateInitializedPropertySet(&metadata_) != S_OK) return;
    result_ = S_OK;
  }

  HRESULT Result() const { return result_; }
  IPropertySet* Metadata() const { return metadata_.get(); }

 private:
  HRESULT result_ = E_FAIL;
  // Declared before the transformations and the metadata so that it is destroyed after them: the
  // instance stays leased until both are gone.
  std::unique_ptr<ServiceInstanceLease> lease_;
  std::unique_ptr<MapTransformationsScope> transformations_;  // to the end of the request
  ComPtr<IPropertySet> metadata_;
};

// The answer of one resource from the layer's metadata document.
using MetadataAnswer = HRESULT (*)(IPropertySet* metadata, IJSONObject** responseProperties, VARIANT* response);

HRESULT AnswerMetadataResource(void* context, const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                               IJSONObject* requestProperties, IJSONObject** responseProperties, VARIANT* response,
                               const wchar_t* resource, const wchar_t* method, MetadataAnswer answer) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  if (!responseProperties || !response) return E_INVALIDARG;
  // A named local, so the lease and the transformations last until the answer function below has
  // returned.
  MetadataRequest request(object, pathValues, operationInput, requestProperties, resource, method);
  if (FAILED(request.Result())) return request.Result();
  return answer(request.Metadata(), responseProperties, response);
}

HRESULT AnswerMetadataXML(IPropertySet* metadata, IJSONObject** responseProperties, VARIANT* response) {
  // Has to run before Save, which writes the document in the state this call leaves it.
  HRESULT hr = PublishingUtils::RemoveMetadataLayerFile(metadata);
  if (FAILED(hr)) return hr;
  ComPtr<IPersistStreamInit> document = ComPtr<IPropertySet>(metadata).As<IPersistStreamInit>();
  ComPtr<IMemoryBlobStream> stream = CreateMemoryBlobStream();
  if (!document || !stream) return E_FAIL;
  SetContentType(responseProperties, L"text/xml");
  // FALSE tells the document not to clear its dirty flag, as the stream is a copy for the answer
  // and not its storage.
  hr = document->Save(stream.get(), FALSE);
  if (FAILED(hr)) return hr;
  return stream->ExportToVariant(response);
}

HRESULT AnswerItemInfo(IPropertySet* metadata, IJSONObject** responseProperties, VARIANT* response) {
  ComPtr<IItemDescription> item = CreateAs<IItemDescription>(::CLSID_ItemDescription);
  CLSID translatorClass{};
  ComPtr<IMetadataTranslator> translator;
  // The translator is optional: if its class cannot be created, the item description is answered
  // without translated content.
  if (ole::GuidFromString(L"{C16D41CB-E25F-4CB3-B90E-4041B432ABB7}", &translatorClass))
    translator = CreateAs<IMetadataTranslator>(translatorClass);
  if (!item) return E_FAIL;
  if (translator && metadata) {
    // Unlike a missing translator, one that fails ends the request with its code.
    const HRESULT hr = translator->Translate(metadata, item.get());
    if (FAILED(hr)) return hr;
  }
  ComPtr<IJSONObject> json;
  // Any result but S_OK, S_FALSE included, is answered with an empty JSON object.
  if (item->get_JSONObject(&json) != S_OK || !json) json = CreateJSONObject();
  if (!json) return E_FAIL;
  // Frees whatever the variant held before its type and pointer are overwritten; otherwise that
  // value would leak.
  VariantClear(response);
  response->vt = VT_UNKNOWN;
  // Detach gives this function's reference to the variant, whose owner releases it.
  response->punkVal = json.Detach();
  SetContentType(responseProperties, L"text/plain");
  return S_OK;
}

HRESULT AnswerThumbnail(IPropertySet* metadata, IJSONObject** responseProperties, VARIANT* response) {
  ComPtr<IMetadataThumbnailReader> reader = CreateAs<IMetadataThumbnailReader>(::CLSID_MetadataThumbnailReader);
  if (!reader) return E_FAIL;
  SAFEARRAY* bytes = nullptr;
  const HRESULT hr = reader->ReadThumbnail(metadata, &bytes);
  if (FAILED(hr)) return hr;
  // No picture: a 404 answer rather than a success without a body.
  if (hr != S_OK || !bytes) return RESTSupport::HandleError(404, L"Thumbnail not found.", responseProperties, response);
  VariantClear(response);
  response->vt = VT_ARRAY;
  // The array is handed over without a copy, so it must not be destroyed here.
  response->parray = bytes;
  SetContentType(responseProperties, L"image/png");
  return S_OK;
}

}  // namespace

// This handler and the two after it differ only in the resource name, the method name and the
// answer function they pass on.
HRESULT Osmirex::HandleREST_MetadataResource(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                             const RESTSupport::PathValues& pathValues,
                                             const wchar_t* operationInput, const wchar_t*,
                                             IJSONObject* requestProperties, IJSONObject** responseProperties,
                                             VARIANT* response) {
  return AnswerMetadataResource(context, pathValues, operationInput, requestProperties, responseProperties, response,
                                L"metadata", L"MapServer.metadata", AnswerMetadataXML);
}

HRESULT Osmirex::HandleREST_ItemInfoResource(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                             const RESTSupport::PathValues& pathValues,
                                             const wchar_t* operationInput, const wchar_t*,
                                             IJSONObject* requestProperties, IJSONObject** responseProperties,
                                             VARIANT* response) {
  return AnswerMetadataResource(context, pathValues, operationInput, requestProperties, responseProperties, response,
                                L"iteminfo", L"MapServer.iteminfo", AnswerItemInfo);
}

HRESULT Osmirex::HandleREST_ThumbnailResource(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                              const RESTSupport::PathValues& pathValues,
                                              const wchar_t* operationInput, const wchar_t*,
                                              IJSONObject* requestProperties, IJSONObject** responseProperties,
                                              VARIANT* response) {
  return AnswerMetadataResource(context, pathValues, operationInput, requestProperties, responseProperties, response,
                                L"thumbnail", L"MapServer.thumbnail", AnswerThumbnail);
}

}  // namespace ovra
