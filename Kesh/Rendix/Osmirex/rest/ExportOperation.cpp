// The REST operation "export" below the service root and jobs/{jobId}: the image bytes,
// or JSON with the URL of the image file or the image bytes as text.
#include <filesystem>
#include <vector>

#include <Osmirex/TileCacheInterfaces.h>
#include <Plandra/CloudStorage.h>
#include <Qzbase/ByteEncoder.h>
#include <Qzbase/RequestFinisher.h>
#include <Qzbase/BString.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/JSONSerializerGdbImpl.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "frame/UniqueOutputName.h"
#include "operations/ImageFormats.h"
#include "operations/OsmirexExport.h"
#include "rest/CimVersionScope.h"
#include "rest/ExportParameters.h"
#include "rest/HistoricMoment.h"
#include "rest/RequestFrame.h"
#include "rest/VersionSwitch.h"
#include "service/LogMessages.h"
#include "service/OperationLogScope.h"
#include "service/Osmirex.h"
#include "service/RestoreScopes.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

constexpr wchar_t kHandler[] = L"Osmirex::HandleREST_ExportOperation";

// The file's URL below the service's virtual output directory.
String OutputFileURL(const String& virtualDirectory, const String& path) {
  // Only the file name of the physical path reaches the client: a file "a.png" with the virtual
  // directory "/out" or "/out/" gives "/out/a.png". An empty virtual directory gets no slash, so
  // the result is the bare name.
  const std::wstring name = std::filesystem::path(path.str()).filename().wstring();
  std::wstring base = virtualDirectory.str();
  if (!base.empty() && base.back() != L'/') base += L'/';
  return String((base + name).c_str());
}

// Removes the output file unless the answer hands it out.
class OutputFileGuard {
 public:
  explicit OutputFileGuard(const String& path) : path_(path.str()) {}
  ~OutputFileGuard() {
    // The path is empty when the image came back as bytes, and there is nothing to remove then.
    if (!keep_ && !path_.empty()) {
      // The overload with an error code does not throw for a file that is missing or locked, which
      // matters in a destructor.
      std::error_code ec;
      std::filesystem::remove(path_, ec);
    }
  }
  OutputFileGuard(const OutputFileGuard&) = delete;
  OutputFileGuard& operator=(const OutputFileGuard&) = delete;
  void Keep() { keep_ = true; }

 private:
  std::wstring path_;
  bool keep_ = false;
};

// The platform's finishers of the request, finished when the handler ends on any path.
class RequestFinishers {
 public:
  RequestFinishers() {
    for (const CLSID& clsid : {CLSID_RequestFinisher, CLSID_ExportRequestFinisher}) {
      ComPtr<IRequestFinisher> finisher;
      if (FAILED(TryCreateAs<IRequestFinisher>(finisher, clsid)) || !finisher) continue;
      VARIANT_BOOL finished = VARIANT_FALSE;
      // A finisher that already reports itself finished is not run again; one whose state cannot
      // be read is kept.
      if (SUCCEEDED(finisher->get_Finished(&finished)) && finished == VARIANT_TRUE) continue;
      kept_.push_back(finisher);
    }
  }
  ~RequestFinishers() {
    for (ComPtr<IRequestFinisher>& finisher : kept_) finisher->Finish();
  }
  // A copy would call Finish a second time on the same objects.
  RequestFinishers(const RequestFinishers&) = delete;
  RequestFinishers& operator=(const RequestFinishers&) = delete;

 private:
  std::vector<ComPtr<IRequestFinisher>> kept_;
};

}  // namespace

// Runs in a fixed order: read the input, lease the service instance, parse the description and
// image settings, choose how the image is returned, apply the description, export, and then shape
// the answer. The scope objects declared on the way undo their changes in reverse order at
// whichever return is reached, so moving a declaration changes the order of cleanup.
HRESULT Osmirex::HandleREST_ExportOperation(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                            const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                            const wchar_t* outputFormat, IJSONObject* requestProperties,
                                            IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  object->request.methodName = BString(kHandler);
  SetMeteringName(object, requestProperties, L"export");
  OperationLogScope requestScope(&object->Logger(), object->requestStatistics.get(), ResourceModule(), kHandler,
                                 logmsg::kExportRequestBegin, logmsg::kExportRequestEnd, 4);
  OperationLogScope preparation(&object->Logger(), object->requestStatistics.get(), ResourceModule(), kHandler,
                                logmsg::kExportBegin, logmsg::kExportEnd, 5);

  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  // When this answers false the handler is done, and `hr` holds what to return.
  if (!ReadOperationInput(operationInput, input, responseProperties, response, &hr)) return hr;
  BString mapName;
  ServiceInstance* instance = GetRequestEngineInstance(object, pathValues, input, mapName, L"MapServer.Export");
  if (!instance) return E_INVALIDARG;
  // Declared before the scope that resets the view, so it is destroyed after it: the engine's view
  // is reset while the instance is still leased.
  ServiceInstanceLease lease(instance, &object->instances);
  // The engine goes back to its default view however the request ends.
  ResetViewScope reset(instance);
  DynamicMapService* engine = instance->engine.get();
  // The map's tile cache, told whether it may be downsampled; a failed lookup leaves none.
  ComPtr<IUnknown> cooker;
  // The lookup is skipped when the service ignores its cache or allows dynamic layers, and the
  // export then runs without a cooker.
  if (!instance->IgnoreCache && !instance->EnableDynamicLayers &&
      FAILED(object->FindLayerCacheCooker(mapName.c_str() ? mapName.c_str() : L"", cooker.GetAddressOf())))
    cooker.Reset();
  if (cooker && object->disableDownsampling == VARIANT_TRUE)
    if (ComPtr<IMapCookerXHelper> helper = cooker.As<IMapCookerXHelper>()) helper->SetRasterDatasetFlag(1);

  MapDescription mapDescription;
  _ImageDescriptionDef image;
  // The export object the host gave the service: the engine encodes with its settings.
  mapDescription.hostOptions = instance->exportObject;
  CimVersionScope cimScope(RequestedCimVersion(input).c_str(), object, true);

  std::unique_ptr<CXMapView> view;
  // From here on `view` decides the path: when set, the request has a view of its own and the
  // engine's default view is left alone; when null, the engine's default view is changed and
  // drawn.
  if (auto error = ParseExportMapDescriptions(object, instance, input, mapDescription, image, view, false))
    return RESTSupport::HandleError(*error, responseProperties, response);
  // Over a PNG tile cache the map's own view is drawn as the export method draws it: png24
  // and png32 as png32 on a transparent background, so the tiles keep their alpha.
  if (!view && (image.formatCode == 5 || image.formatCode == 13) && IsPngTileCache(cooker.get()) &&
      FAILED(hr = InitImageType(nullptr, 13, nullptr, false, true, image)))
    return hr;

  _MapImageDef result;
  const String format(outputFormat ? outputFormat : L"");
  // Return type 1 stands for bytes in both the raw image answer and the JSON answer; this flag
  // tells the two apart later on.
  bool embed = false;
  if (format.EqualsNoCase(L"json")) {
    // The service setting decides for JSON: bytes placed in the answer as text, or a uniquely
    // named file in the output directory that the answer links to.
    if (instance->imageReturnType == 1) {
      image.returnType = 1;
      embed = true;
    } else {
      image.returnType = 0;
      image.outputPath = MakeUniqueOutputFileName(instance->physicalOutputDirectory.c_str(), L"_qvs_map",
                                                  image.formatKeyword.c_str());
    }
  } else if (format.EqualsNoCase(L"kmz")) {
    // Return type 0 without `embed` leads to the JSON branch below, so this format is answered
    // with an "href" as well.
    image.returnType = 0;
  } else {
    image.returnType = 1;
  }
  engine->SetPhysicalOutputDirectory(instance->physicalOutputDirectory.c_str());

  BString version;
  ReadText(input, L"gdbVersion", version);
  const int64_t moment = ReadHistoricMoment(input);
  engine->RefreshDatabaseVersions(-1, version.c_str(), static_cast<long>(moment));
  // Created only now, so a request refused during parsing does not run them. They are declared
  // before the version and moment scopes and the file guard, and therefore finish after those have
  // ended.
  RequestFinishers finishers;

  if (view) {
    // The description goes to the view that will be drawn. On the engine's default view it is
    // undone by the reset scope above.
    view->ApplyMapDescription(mapDescription);
    view->ApplyClippingProperties(mapDescription);
  } else if (FAILED(hr = engine->ApplyMapDescription(mapDescription))) {
    return hr;
  }
  preparation.End();
  // The layers drawn in the requested version, and archived ones at "historicMoment", for
  // the length of the export.
  std::unique_ptr<Kesh::DatabaseVersionChanger> versionChanger;
  bool versionRefused = false;
  // Exactly one of view and map is passed, the other being null, so the version is changed on what
  // the export will draw.
  hr = ChangeViewToVersion(view.get(), view ? nullptr : engine->GetMap(), version.c_str(), &versionChanger,
                           responseProperties, response, &versionRefused);
  if (versionRefused) return hr;
  // Needs the version change above to have been made first; the layer ids are worked out for the
  // view that is exported, with a null view meaning the engine's own.
  HistoricMomentScope momentScope(engine, moment, HistoricMomentIds(engine, view.get(), moment));
  // The tile cache is passed only for the map's own view; a view made for the request is drawn
  // without it.
  hr = engine->ExportMapImage(view.get(), view ? nullptr : cooker.get(), image, &result);
  // Merges both results into one, so the tests below look at a single code. A failure the export
  // already recorded is kept because it is more precise: E_FAIL returned beside a recorded
  // STG_E_MEDIUMFULL still leads to the disk message.
  if (FAILED(hr) && SUCCEEDED(result.result)) result.result = hr;
  // Set up before the first test of the result, so a partly written file is removed on the error
  // returns too.
  OutputFileGuard outputFile(result.path);
  if (result.result == E_ACCESSDENIED) {
    // A copy of the predefined error, so the detail added next does not stay on the shared one.
    RESTSupport::RESTError denied = RESTSupport::RESTError::AccessDenied;
    denied.AddDetail(L"Output directory is inaccessible, requests with return type as URL fail.");
    return RESTSupport::HandleError(denied, responseProperties, response);
  }
  // A full or failing output disk is named in the answer and the log, without a path.
  if (result.result == STG_E_WRITEFAULT || result.result == STG_E_MEDIUMFULL) {
    object->Logger().LogMessage(1, L"ExportMapImage", logmsg::kEngineError.code, L"The output could not be written.");
    RESTSupport::RESTError failed = RESTSupport::RESTError::GenericError;
    failed.AddDetail(L"The output could not be written.");
    return RESTSupport::HandleError(failed, responseProperties, response);
  }
  if (FAILED(result.result)) return result.result;

  BString keyword;
  if (!ReadText(input, L"format", keyword) || keyword.IsEmpty()) keyword = BString(L"png");
  BString mimeType(L"image/png");
  GetImageMimeType(keyword, result.imageData, mimeType);

  if (image.returnType == 1 && !embed) {
    if (!result.imageData) return E_FAIL;
    VariantClear(response);
    response->vt = VT_ARRAY;
    response->parray = result.imageData;
    // The array now belongs to the response; clearing the pointer leaves it with one owner.
    result.imageData = nullptr;
  } else {
    ComPtr<IJSONObject> answer = CreateJSONObject();
    ComPtr<IJSONObject> extent = CreateJSONObject();
    if (!answer || !extent) return E_OUTOFMEMORY;
    // Without an extent in the result the answer still carries "extent", as an object to which
    // nothing was added.
    if (result.extent) JSONSerializerGdbImpl::QueryJSONEnvelope(result.extent.get(), 0, extent.get());
    if (embed) {
      // The encoder is obtained by asking the level-of-detail converter for another interface; a
      // converter without it ends in the generic error.
      ComPtr<IByteEncoder> encoder = object->levelOfDetailConverter.As<IByteEncoder>();
      BString text;
      if (!encoder || FAILED(hr = encoder->EncodeBytes(result.imageData, text.Out())))
        return RESTSupport::HandleError(RESTSupport::RESTError::GenericError, responseProperties, response);
      answer->AddString(BString(L"imageData"), text);
      answer->AddString(BString(L"contentType"), mimeType);
    } else {
      // The upload comes before the link is written. If it fails, the guard has not been told to
      // keep the file, so the local copy is removed as well. After a successful upload the local
      // file stays, and the link still points below the virtual directory.
      if (instance->outputStore) {
        ComPtr<ICloudStorage2> store = instance->outputStore.As<ICloudStorage2>();
        // The copy is named after the file: a store refuses an empty object name.
        const std::wstring name = std::filesystem::path(result.path.str()).filename().wstring();
        if (!store || FAILED(store->UploadFile(BString(result.path.c_str()), BString(name.c_str())))) {
          String text(logmsg::kOutputStoreUploadFailed.textId, ResourceModule());
          object->Logger().LogMessageFormat(1, L"ExportMapImage", logmsg::kOutputStoreUploadFailed.code, L"%s : %s",
                                            text.c_str(), result.path.c_str());
          // An upload that failed is the server's fault, not the client's.
          return RESTSupport::HandleError(500, L"Failed to upload image to output store.", responseProperties,
                                          response);
        }
        if (object->Logger().WillLog(100))
          object->Logger().LogMessageFormat(100, L"ExportMapImage", logmsg::kOutputStoreUploadFailed.code,
                                            L"Uploaded file to outputStore: %s", result.path.c_str());
      }
      answer->AddString(BString(L"href"),
                        BString(OutputFileURL(instance->virtualOutputDirectory, result.path).c_str()));
      // Called once nothing ahead can fail with an error answer; from here the file has to outlive
      // the request, since the client fetches it by its link.
      outputFile.Keep();
    }
    answer->AddLong(BString(L"width"), result.width);
    answer->AddLong(BString(L"height"), result.height);
    answer->AddObject(BString(L"extent"), extent.get());
    answer->AddDouble(BString(L"scale"), result.scale);
    VariantClear(response);
    response->vt = VT_UNKNOWN;
    response->punkVal = answer.Detach();
    // The body is JSON text now, whatever the image format; for embedded bytes the image's own
    // type has already been stored as "contentType".
    mimeType = BString(L"text/plain");
  }

  // One unit per million pixels, at least one: 400 x 400 counts as 1, and 1920 x 1080 gives
  // 2.0736, recorded as 2 units while the cost uses the unrounded value. Width is converted to
  // double first so that the product cannot overflow an integer.
  const double units = std::max(1.0, static_cast<double>(result.width) * result.height / 1000000.0);
  object->request.meteringUnits = static_cast<int32_t>(units);
  object->request.meteringCost = units * object->costPerRequestUnit[kCostExport];
  SetContentType(responseProperties, mimeType.c_str());
  return S_OK;
}

}  // namespace ovra
