// Export of map images through the map engine.
#include "operations/OsmirexExport.h"

#include <algorithm>
#include <filesystem>

#include <Carto/MapDescriptionExport.h>
#include <Krgapi/ImageFormats.h>
#include <Osmirex/TileCacheInterfaces.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>

#include <ole/errorinfo.h>

#include "frame/UniqueOutputName.h"
#include "operations/ApplyDescriptions.h"
#include "operations/ExportViewPreparation.h"
#include "operations/ImageFormats.h"
#include "operations/LayerIdRemapping.h"
#include "operations/MapServerInfoBuilder.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/OperationMessages.h"
#include "service/OperationLogScope.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/RestoreScopes.h"

namespace ovra {
namespace {

// Turns a request's map and image descriptions into one drawn map image. The two service methods
// convert their arguments and pass them to the shared export, which leases an instance, prepares
// either a view of the request's own or the instance's map, settles the image format and return
// type, and only then lets the engine draw. The image record is filled from the image description,
// so changes to that description must come first. The remaining helpers choose output file names
// and answer questions about image and tile formats.
constexpr wchar_t kOutputPrefix[] = L"_qvs_map";

// The file's URL under the virtual output directory: the directory, the base name and
// the extension.
String OutputURL(const String& virtualDirectory, const String& path) {
  // Nothing is put between the directory and the name, so the virtual directory has to end in its
  // own separator: "/out/" and "a.png" give "/out/a.png", while "/out" would give "/outa.png".
  std::filesystem::path file(path.str());
  return String::Format(L"%s%s%s", virtualDirectory.c_str(), file.stem().wstring().c_str(),
                        file.extension().wstring().c_str());
}

void Meter(Osmirex* service, long height, long width) {
  const int32_t pixels = static_cast<int32_t>(static_cast<int64_t>(height) * width);
  const double megapixels = std::max(1.0, pixels / 1000000.0);
  service->request.meteringUnits = static_cast<int32_t>(megapixels);
  service->request.meteringCost = megapixels * service->costPerRequestUnit[kCostExport];
}

}  // namespace

const wchar_t* OutputImageExtension(long formatCode) {
  const KRG::ImageFormatInfo* format = KRG::ImageFormatByCode(static_cast<int>(formatCode));
  return format ? format->extension : L"png";
}

String BuildOutputImageName(Osmirex* service, ServiceInstance* instance, IImageType* imageType) {
  // Without an image type these values stand: a new file is named, and its extension is whatever
  // OutputImageExtension gives for -1.
  LONG returnType = 0, format = -1;
  if (imageType) {
    imageType->get_ReturnType(&returnType);
    imageType->get_Format(&format);
  }
  // The instance's setting wins over the request, here as in the export itself.
  if (instance->imageReturnType == 1) returnType = 1;
  if (returnType == 1) {
    // The lock makes the test and the assignment one step, so two threads can't each make a name.
    // Once made, the name is kept on the service and returned for later image data requests, with
    // the output directory of the instance that came first.
    QzAutoLock guard(Osmirex::ConstructionLock());
    if (service->temporaryOutputFileName.IsEmpty())
      service->temporaryOutputFileName =
          MakeUniqueOutputFileName(instance->physicalOutputDirectory.c_str(), kOutputPrefix, L"tmp");
    return service->temporaryOutputFileName;
  }
  return MakeUniqueOutputFileName(instance->physicalOutputDirectory.c_str(), kOutputPrefix,
                                  OutputImageExtension(format));
}

bool IsPngTileCache(IUnknown* cooker) {
  ComPtr<IMapCookerXHelper> helper = ComPtr<IUnknown>(cooker).As<IMapCookerXHelper>();
  VARIANT_BOOL png = VARIANT_FALSE;
  // A cooker without the helper interface, or one whose format query fails, counts as not PNG.
  return helper && SUCCEEDED(helper->IsPNGFormat(&png)) && png == VARIANT_TRUE;
}

void ParseTileFormat(const wchar_t* keyword, long* code) {
  // The position in this table is the code handed out, so the order is part of the contract:
  // "jpeg" matches the last entry and gives 3. Add new keywords at the end and raise the loop's
  // limit with them.
  static const wchar_t* const kKeywords[] = {L"PNG8", L"PNG24", L"PNG32", L"JPEG"};
  if (!keyword || !code) return;
  for (long i = 0; i < 4; ++i)
    if (String(keyword).EqualsNoCase(kKeywords[i])) *code = i;
}

HRESULT ExportMapImageInternal(Osmirex* service, bool dynamic, const wchar_t* logContext,
                               IMapDescription* mapDescription, IImageDescription* imageDescription,
                               IMapImage** mapImage) {
  if (!mapImage || !imageDescription) return E_POINTER;
  *mapImage = nullptr;
  OperationLogScope preparation(&service->Logger(), service->requestStatistics.get(), ResourceModule(), logContext,
                                logmsg::kExportBegin, logmsg::kExportEnd, 5);
  BString mapName;
  if (mapDescription) mapDescription->get_Name(mapName.Out());
  // A job id in the request's layer descriptions names the job's result map.
  ServiceInstanceLease lease(InstanceForMap(service, mapName, mapDescription), &service->instances);
  ServiceInstance* instance = lease.Instance();
  if (!instance || !instance->engine) {
    LogMapNotFound(service, logContext);
    return E_FAIL;
  }
  DynamicMapService* engine = instance->engine.get();
  // The layer ids of the description are remapped between the first instance's engine and this
  // one's. This has to come before the choice of view below, which reads the layer descriptions.
  if (instance->createdOnDemand && !service->instances.instances.empty()) {
    service->instances.currentIndex = 0;
    RemapLayerIDs(mapName.c_str(), service->instances.instances.front()->engine.get(), engine, mapDescription);
  }

  engine->RefreshDatabaseVersions(-1, nullptr, -1);
  // Declared after the lease and therefore destroyed before it, so the reset still runs on a
  // leased instance. It also stands before the first step that can change the view, which covers
  // the early returns.
  ResetViewScope reset(instance);  // however the export ends
  engine->SetPhysicalOutputDirectory(instance->physicalOutputDirectory.c_str());
  ComPtr<IImageDisplay> imageDisplay;
  imageDescription->get_Display(&imageDisplay);

  // This choice steers the rest: an own view is drawn without the tile cache, otherwise the
  // instance's map is changed and the cache may serve. With `dynamic` false, only a layer
  // description carrying a data source leads to an own view.
  const bool ownView = (dynamic && !MatchesDefaultLayerDescriptions(service, mapDescription)) ||
                       HasLayerDescriptionWithSource(mapDescription);
  HRESULT built = S_OK;
  // A missing description doesn't end the export; the instance's map is then prepared with null
  // layer infos.
  CachedMapServerInfo* serviceInfo = GetCachedMapServerInfo(service, instance, true, &built);
  DynamicDataSourceManager* dataSources = DynamicDataSourceManager::GetDynamicDataSourceManager();
  if (!dataSources) return E_POINTER;

  CXMapView view;
  HRESULT hr = ownView ? PrepareExportView(mapDescription, instance, imageDisplay, service, dataSources, view)
                       : ApplyMapDescriptionToService(mapDescription, instance, logContext, imageDisplay, service,
                                                      serviceInfo ? &serviceInfo->layerInfos : nullptr, dataSources);
  if (FAILED(hr)) {
    LogModuleMessage(service->Logger(), 1, logContext, logmsg::kInvalidDrawingDescription);
    MapServiceHelpers::SetErrorMessage(5053, 0, 0);
    return hr;
  }

  // Over a PNG32 or PNG tile cache, png24 is answered as png32 (the default view only).
  ComPtr<IUnknown> cooker;
  if (!instance->IgnoreCache && !ownView && !instance->EnableDynamicLayers) {
    // A failed search drops the cooker, and the export goes on without a cache.
    if (FAILED(service->FindLayerCacheCooker(mapName.c_str() ? mapName.c_str() : L"", cooker.GetAddressOf()))) cooker.Reset();
    if (cooker) {
      ComPtr<IImageType> type;
      LONG format = -1;
      ComPtr<IMapCookerXHelper> helper = cooker.As<IMapCookerXHelper>();
      if (SUCCEEDED(imageDescription->get_Type(type.GetAddressOf())) && type && SUCCEEDED(type->get_Format(&format)) &&
          format == 5 && IsPngTileCache(cooker.get())) {
        // The new format is put back into the request's description because the image record below
        // is filled from there. Moved after that step, the swap would have no effect on the image.
        type->put_Format(13);
        imageDescription->put_Type(type.get());
      }
      // The engine then takes only a cache level of the request's own resolution.
      if (helper && service->disableDownsampling == VARIANT_TRUE) helper->SetRasterDatasetFlag(1);
    }
  }

  _ImageDescriptionDef image;
  if (FAILED(hr = InitImageTypeFromDescription(mapDescription, imageDescription, instance->MaxImageWidth,
                                               instance->MaxImageHeight, image)))
    return hr;
  // Only a URL or the image data are answered: any other return type would hand the
  // client the file's path on this machine.
  if (image.returnType != 0 && image.returnType != 1)
    return ole::PostErrorInfo(IID_IMapServer, logContext,
                              (L"The image return type " + std::to_wstring(image.returnType) +
                               L" is neither ovraImageReturnURL (0) nor ovraImageReturnMimeData (1).")
                                  .c_str(),
                              E_INVALIDARG);
  // Set after the record is filled, so the instance's modes stand whatever the description brought
  // along.
  image.antialiasingMode = instance->AntialiasingMode;
  image.textAntialiasingMode = instance->TextAntialiasingMode;
  // Ends the log entry here, so that it times the preparation and not the drawing.
  preparation.End();

  _MapImageDef result;
  // Comes after the check of the return type, so a request for type 2 is refused even on an
  // instance that answers with image data anyway.
  if (instance->imageReturnType == 1) image.returnType = 1;
  // The engine gets a view or a cooker, not both; with neither it draws the instance's map afresh.
  engine->ExportMapImage(ownView ? &view : nullptr, ownView ? nullptr : cooker.get(), image, &result);
  // The engine reports failure inside the result record, so this must be read before the path or
  // the size is used.
  if (FAILED(result.result)) return result.result;
  if (image.returnType == 0 && !instance->virtualOutputDirectory.IsEmpty())
    result.path = OutputURL(instance->virtualOutputDirectory, result.path);
  ComPtr<IMapImage> converted;
  ConvertMapImageResult(result, &converted);
  *mapImage = converted.Detach();
  // Only a successful export is metered, by the size of the image drawn and not the size asked
  // for.
  Meter(service, result.height, result.width);
  return S_OK;
}

HRESULT Osmirex::ExportMapImage(IUnknown* mapDescription, IUnknown* imageDescription, IUnknown** mapImage) {
  RequestScope scope(this);
  ComPtr<IMapDescription> map;
  if (mapDescription) map.QueryFrom(mapDescription);
  ServiceInstance* instance = RequestInstance(this);
  if (!map || !instance) return E_INVALIDARG;
  if (!mapImage) return E_POINTER;
  *mapImage = nullptr;
  CurrentOperationScope operation(this, L"Osmirex::ExportMapImage");
  // The instance's export object is attached before the description is passed on to the shared
  // export.
  if (ComPtr<IMapDescriptionExport> exported = map.As<IMapDescriptionExport>())
    exported->put_ExportObject(instance->exportObject.get());
  ComPtr<ILayerDescriptions> layers;
  map->get_LayerDescriptions(&layers);
  LONG count = 0;
  if (layers) layers->get_Count(&count);
  // The first expression that fails the check ends the request, before any instance is prepared
  // for drawing.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayerDescription> layer;
    layers->get_Element(i, &layer);
    HRESULT hr = CheckLayerDefinitionExpression(this, layer.get());
    if (FAILED(hr)) return ReportComError(this, hr, IID_IMapServer, L"MapServer.ExportMapImage");
  }
  // The request's own view only where the service allows dynamic layers and the
  // description asks for them.
  VARIANT_BOOL dynamicLayers = VARIANT_FALSE;
  ComPtr<IDynamicMapDescription> dynamicMap = map.As<IDynamicMapDescription>();
  // Without the instance's permission the flag isn't even read and stays false.
  if (instance->EnableDynamicLayers && dynamicMap) dynamicMap->get_DynamicLayers(&dynamicLayers);
  ComPtr<IImageDescription> image;
  if (imageDescription) image.QueryFrom(imageDescription);
  ComPtr<IMapImage> result;
  // The result stays null unless the export succeeds, so a failure code comes with a null image.
  HRESULT hr =
      ExportMapImageInternal(this, dynamicLayers != VARIANT_FALSE, L"Osmirex::ExportMapImage", map, image, &result);
  *mapImage = static_cast<IUnknown*>(result.Detach());
  return hr;
}

// Passes `dynamic` as true, so the request gets its own view whenever it differs from the
// service's defaults. The third argument is ignored.
HRESULT Osmirex::ExportMapImageEx(IUnknown* mapDescription, IUnknown* imageDescription, IUnknown*,
                                  IUnknown** mapImage) {
  RequestScope scope(this);
  ComPtr<IMapDescription> map;
  if (mapDescription) map.QueryFrom(mapDescription);
  if (!map) return E_INVALIDARG;
  ComPtr<IImageDescription> image;
  // A null or foreign image description leaves `image` null, which the shared export answers with
  // E_POINTER.
  if (imageDescription) image.QueryFrom(imageDescription);
  if (!mapImage) return E_POINTER;
  *mapImage = nullptr;
  ComPtr<IMapImage> result;
  HRESULT hr = ExportMapImageInternal(this, true, L"Osmirex::ExportMapImageEx", map, image, &result);
  *mapImage = static_cast<IUnknown*>(result.Detach());
  return hr;
}

}  // namespace ovra
