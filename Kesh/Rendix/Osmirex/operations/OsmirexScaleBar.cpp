// ExportScaleBar: a scale bar of a map description drawn into an image of its own.
#include "operations/OsmirexScaleBar.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include <Carto/LegendInfo.h>
#include <Formix/ClassIds.h>
#include <Krgapi/ImageFormats.h>
#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGError.h>
#include <Krgapi/KRGStreams.h>
#include <Qzbase/Streams.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "operations/ColorConversion.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/OperationMessages.h"
#include "operations/OsmirexExport.h"
#include "service/OperationLogScope.h"
#include "service/Osmirex.h"

namespace ovra {
namespace {

// Renders a scale bar on a small page and returns the picture as bytes or as an address.
// ExportScaleBar checks the request, lets PrepareMap set extent, scale and rotation on the
// instance's page map, lays the bar out in a frame on the instance's page layout, and has
// DrawPageToImageFile write the file that the result is made from. Page map and layout are kept on
// the instance between requests, so PageRestore gives back the display settings and removes a bar
// the request attached. Pixel sizes are limited by the instance, and page sizes are those pixels
// divided by the dpi.
constexpr double kDefaultDpi = 96.0;
constexpr double kScaleBarShare = 0.75;  // of the page the scale bar frame takes
constexpr LONG kPageUnitsCode = 12;
constexpr wchar_t kDpiResetText[] = L"dpi is too high and is reset back to the service max dpi value.";

// With a maximum of 300, a dpi of 600 becomes 300 and is logged, while 300 passes unchanged. A dpi
// of 0 also passes when the maximum is not negative, so callers put the default in its place
// themselves.
double ClampDpi(Osmirex* service, ServiceInstance* instance, double dpi, const wchar_t* context) {
  if (dpi <= instance->MaxDpi) return dpi;
  service->Logger().LogMessage(2, context, logmsg::kDpiReset.code, kDpiResetText);
  return instance->MaxDpi;
}

// Widens the shorter side of the extent to the frame's aspect ratio, as the map is drawn.
void FitToFrame(double frameWidth, double frameHeight, double& xmin, double& ymin, double& xmax, double& ymax) {
  // Leaves the extent alone when the frame is under one pixel or the extent has no area. The
  // negated comparisons also catch NaN coordinates, which a plain "less or equal" test would let
  // through.
  if (frameWidth < 1 || frameHeight < 1 || !(xmax > xmin) || !(ymax > ymin)) return;
  // The larger of the two resolutions is taken so the whole extent stays visible. An extent of 0
  // to 100 both ways in a 400 by 200 frame gives max(0.25, 0.5) = 0.5, so x grows to -50 to 150
  // and y stays 0 to 100.
  const double resolution = std::max((xmax - xmin) / frameWidth, (ymax - ymin) / frameHeight);
  const double cx = (xmin + xmax) / 2, cy = (ymin + ymax) / 2;
  xmin = cx - resolution * frameWidth / 2, xmax = cx + resolution * frameWidth / 2;
  ymin = cy - resolution * frameHeight / 2, ymax = cy + resolution * frameHeight / 2;
}

// Keeps only the file name of the path and appends it directly to the virtual directory. No
// separator is inserted, so the directory has to end with its own.
String OutputURL(const String& virtualDirectory, const String& path) {
  std::filesystem::path file(path.str());
  return String::Format(L"%s%s%s", virtualDirectory.c_str(), file.stem().wstring().c_str(),
                        file.extension().wstring().c_str());
}

// Returns null when the envelope cannot be created, which callers must test before using it.
ComPtr<IEnvelope> NewEnvelope(double xmin, double ymin, double xmax, double ymax) {
  ComPtr<IEnvelope> envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
  if (envelope) envelope->PutCoords(xmin, ymin, xmax, ymax);
  return envelope;
}

// What a request changes on the shared page and its map, given back on every exit.
struct PageRestore {
  // Being set is the destructor's signal to put back the device frame and resolution, so both must
  // be saved as soon as this is filled.
  ComPtr<IPageDisplayTransformation> display;
  LONG frame[4] = {0, 0, 0, 0};
  double resolution = kDefaultDpi;
  ComPtr<IPageGraphicsContainer> container;
  ComPtr<IPageElement> surroundFrame;
  ComPtr<IPageMap> pageMap;
  // Set only when the request itself attached the bar to the page map. A bar that already belonged
  // there stays out of this field and is not detached.
  ComPtr<IScaleBar> addedBar;

  // Takes things apart in reverse: the frame element leaves the layout first, then the bar leaves
  // the map, and last the bar drops its pointer to the map.
  ~PageRestore() {
    if (display) {
      display->put_DeviceFrame(frame[0], frame[1], frame[2], frame[3]);
      display->put_Resolution(resolution);
    }
    if (addedBar) {
      if (container && surroundFrame) container->DeleteElement(surroundFrame);
      if (pageMap) pageMap->DeleteMapSurround(addedBar);
      addedBar->putref_Map(nullptr);
    }
  }
};

// The file's bytes as VT_UI1.
HRESULT ReadFileBytes(const String& path, SAFEARRAY** bytes) {
  *bytes = nullptr;
  ComPtr<IMemoryBlobStream> memory;
  HRESULT hr = QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IMemoryBlobStream, memory.OutVoid());
  BString file(path.c_str());
  if (SUCCEEDED(hr)) hr = memory->LoadFromFile(file.get());
  VARIANT value;
  VariantInit(&value);
  if (SUCCEEDED(hr)) hr = memory->ExportToVariant(&value);
  // On success the array is handed to the caller and the variant is deliberately not cleared,
  // since VariantClear would free the bytes just returned.
  if (SUCCEEDED(hr) && value.vt == (VT_ARRAY | VT_UI1)) {
    *bytes = value.parray;
    return S_OK;
  }
  VariantClear(&value);
  // An export that succeeded but gave something other than a byte array is reported as E_FAIL,
  // never as success without data.
  return FAILED(hr) ? hr : E_FAIL;
}

}  // namespace

// Reports no status. A caller learns that the page map could not be made by finding
// instance->pageMap empty afterwards.
void PrepareMap(Osmirex* service, ServiceInstance* instance, IMapDescription* mapDescription,
                IImageDisplay* mapDisplay) {
  if (!instance) return;
  // Created on first use and then reused, so the steps below must overwrite what an earlier
  // request left on it.
  if (!instance->pageMap) {
    ComPtr<IPageMap> created;
    if (SUCCEEDED(TryCreateAs<IPageMap>(created, servimo::CLSID_PageMap)) && created)
      instance->pageMap = static_cast<IUnknown*>(created.get());
  }
  ComPtr<IPageMap> pageMap = instance->pageMap.As<IPageMap>();
  if (!pageMap || !mapDescription || !mapDisplay) return;
  double dpi = 0.0;
  mapDisplay->get_DPI(&dpi);
  if (dpi == 0.0) dpi = kDefaultDpi;
  ComPtr<IUnknown> requested;
  mapDescription->get_SpatialReference(&requested);
  ComPtr<ISpatialReference> sr = requested.As<ISpatialReference>();
  pageMap->putref_SpatialReference(sr);

  ComPtr<IEnvelope> extent;
  ComPtr<IMapExtent> area;
  mapDescription->get_MapArea(&area);
  if (area) {
    ResolveMapArea(service, mapDescription, mapDisplay);
    extent = MapAreaEnvelope(mapDescription);
    // Without a reference in the description the extent's own one is adopted. It is stored in sr
    // as well, because the projection and the display transformation below use that variable.
    if (extent && !sr) {
      extent->get_SpatialReference(&sr);
      pageMap->putref_SpatialReference(sr);
    }
    // The extent has to be in the map's reference before its coordinates are used as visible
    // bounds.
    if (extent && sr) extent->Project(sr);
    if (extent) pageMap->put_VisibleExtent(extent);
  }

  ComPtr<IPageDisplayTransformation> transformation;
  pageMap->get_DisplayTransformation(&transformation);
  LONG width = 0, height = 0;
  mapDisplay->get_Width(&width);
  mapDisplay->get_Height(&height);
  if (transformation && (width > 0 || height > 0)) {
    long fittedWidth = 0, fittedHeight = 0;
    if (FitImageSize(width, height, instance->MaxImageWidth, instance->MaxImageHeight, &fittedWidth, &fittedHeight)) {
      transformation->put_DeviceFrame(0, 0, fittedWidth, fittedHeight);
      transformation->put_Resolution(ClampDpi(service, instance, dpi, L"Osmirex::PrepareMap"));
      if (extent) {
        double xmin, ymin, xmax, ymax;
        extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
        FitToFrame(fittedWidth, fittedHeight, xmin, ymin, xmax, ymax);
        transformation->PutVisibleBounds(xmin, ymin, xmax, ymax);
      }
      // The scale the map area asks for holds in the fitted frame.
      double areaScale = 0.0;
      // Set after the visible bounds so that the requested scale has the last word over the fitted
      // extent. A scale of zero or less is ignored and the extent decides.
      if (ComPtr<IMapAreaScale> scale = area.As<IMapAreaScale>();
          scale && SUCCEEDED(scale->get_MapScale(&areaScale)) && areaScale > 0.0)
        pageMap->put_MapScale(areaScale);
    }
  }
  if (transformation) {
    // Starts at zero and is always written, so a rotation from an earlier request does not linger
    // on the shared map.
    double rotation = 0.0;
    mapDescription->get_Rotation(&rotation);
    transformation->put_Rotation(rotation);
    transformation->putref_SpatialReference(sr);
  }
  pageMap->UpdateView();
}

HRESULT DrawPageToImageFile(Osmirex* service, IPageLayout* pageLayout, double dpi, long width, long height,
                            IColor* transparentColor, IImageType* imageType, const wchar_t* path) {
  if (!pageLayout || !path) return E_POINTER;
  ComPtr<IImageExporter> exporter = service->imageExporters.GetImageExporter(imageType);
  if (!exporter) return KRG::ReportError(E_INVALIDARG, L"The image format of the scale bar has no exporter.");
  // The transparent colour is applied only to exporters offering one of these two interfaces; for
  // other formats it is dropped without an error.
  if (ComPtr<IExportTransparentColor> png = exporter.As<IExportTransparentColor>())
    png->putref_TransparentColor(transparentColor);
  else if (ComPtr<IExportGIFSettings> gif = exporter.As<IExportGIFSettings>())
    gif->putref_TransparentColor(transparentColor);
  if (dpi == 0.0) dpi = kDefaultDpi;

  // The exporters are shared by every service of the process; one drawing at a time.
  QzAutoLock guard(Osmirex::ConstructionLock());
  // This envelope belongs to the service and is refilled for each drawing, so it may only be
  // touched after the lock above is taken.
  ComPtr<IEnvelope> bounds = service->envelope.As<IEnvelope>();
  if (!bounds) return E_FAIL;
  bounds->PutCoords(0, 0, width, height);
  BString file(path);
  HRESULT hr = exporter->put_ExportFileName(file.get());
  if (SUCCEEDED(hr)) hr = exporter->put_Resolution(dpi);
  if (SUCCEEDED(hr)) hr = exporter->putref_PixelBounds(bounds);
  if (ComPtr<IExportImageSize> size = exporter.As<IExportImageSize>(); size && SUCCEEDED(hr)) {
    size->put_Width(static_cast<LONG>(width));
    size->put_Height(static_cast<LONG>(height));
  }
  KRG::Canvas* canvas = nullptr;
  if (SUCCEEDED(hr)) hr = exporter->StartExporting(&canvas);
  if (FAILED(hr)) return hr;
  // The image starts out opaque white, so whatever the page does not paint shows white.
  canvas->Clear(KRG::RGBA{255, 255, 255, 255});
  // The page gets the dpi cut to a whole number while the exporter keeps the fraction: 96.5 is
  // drawn at 96 but set on the exporter as 96.5.
  hr = pageLayout->Output(canvas, static_cast<LONG>(dpi), 0, 0, width, height);
  // A failed drawing ends with Cleanup in place of FinishExporting, and the drawing's own error is
  // what the caller sees.
  if (FAILED(hr)) {
    exporter->Cleanup();
    return hr;
  }
  return exporter->FinishExporting();
}

HRESULT Osmirex::ExportScaleBar(IUnknown* scaleBar, IUnknown* mapDescription, IUnknown* mapDisplay,
                                IUnknown* backgroundColor, IUnknown* imageDescription, IUnknown** image) {
  RequestScope scope(this);
  const String operation(L"ExportScaleBar");
  OperationLogScope log(&Logger(), requestStatistics.get(), L"MapServer.ExportScaleBar", logmsg::kScaleBarBegin,
                        String::Format(ModuleMessage(logmsg::kScaleBarBegin.textId).c_str(), operation.c_str()).c_str(),
                        logmsg::kScaleBarEnd,
                        String::Format(ModuleMessage(logmsg::kScaleBarEnd.textId).c_str(), operation.c_str()).c_str(),
                        4, IgnoreDomainCodeLimit);
  ComPtr<IImageDescription> description;
  ComPtr<IImageDisplay> display;
  if (imageDescription) description.QueryFrom(imageDescription);
  if (mapDisplay) display.QueryFrom(mapDisplay);
  if (!description || !display || !image) return E_POINTER;
  *image = nullptr;
  ComPtr<IImageType> imageType;
  // Two displays are in play: mapDisplay drives the extent and scale of the map, while this one
  // gives the dpi, size and transparent colour of the image.
  ComPtr<IImageDisplay> imageDisplay;
  description->get_Type(&imageType);
  description->get_Display(&imageDisplay);
  if (!imageType || !imageDisplay) return E_POINTER;

  ComPtr<IMapDescription> map;
  if (mapDescription) map.QueryFrom(mapDescription);
  ComPtr<ILayerDescriptions> layers;
  if (map) map->get_LayerDescriptions(&layers);
  LONG layerCount = 0;
  if (layers) layers->get_Count(&layerCount);
  // Every layer's definition expression is checked before an instance is touched; the first bad
  // one ends the request.
  for (LONG i = 0; i < layerCount; ++i) {
    ComPtr<ILayerDescription> layer;
    layers->get_Element(i, &layer);
    HRESULT hr = CheckLayerDefinitionExpression(this, layer.get());
    if (FAILED(hr)) return ReportComError(this, hr, IID_IMapServer, L"MapServer.ExportScaleBar");
  }

  if (instances.instances.empty()) return E_FAIL;
  ServiceInstance* instance = instances.instances.front();
  instances.currentIndex = 0;
  if (instance->engine) instance->engine->RefreshDatabaseVersions(-1, nullptr, -1);
  LONG returnType = 0;
  imageType->get_ReturnType(&returnType);
  // The instance's setting can force the inline form but not the other way round: a client that
  // asked for 1 keeps it.
  if (instance->imageReturnType == 1) returnType = 1;

  double dpi = 0.0;
  imageDisplay->get_DPI(&dpi);
  dpi = ClampDpi(this, instance, dpi, L"Osmirex::ExportScaleBar");
  LONG requestedWidth = 0, requestedHeight = 0;
  imageDisplay->get_Width(&requestedWidth);
  imageDisplay->get_Height(&requestedHeight);
  // Either side below one pixel leaves nothing to draw on.
  long width = 0, height = 0;
  // From here on the fitted size counts, not the requested one; page, exporter and result all use
  // width and height.
  if (requestedWidth < 1 || requestedHeight < 1 ||
      !FitImageSize(requestedWidth, requestedHeight, instance->MaxImageWidth, instance->MaxImageHeight, &width, &height) ||
      width < 1 || height < 1)
    return E_INVALIDARG;

  const String path = BuildOutputImageName(this, instance, imageType);
  PrepareMap(this, instance, map, display);
  ComPtr<IPageMap> pageMap = instance->pageMap.As<IPageMap>();
  // PrepareMap returns nothing, so this is where a failed creation of the page map shows.
  if (!pageMap) return E_INVALIDARG;
  if (!instance->pageLayout) {
    ComPtr<IPageLayout> created;
    HRESULT hr = TryCreateAs<IPageLayout>(created, servimo::CLSID_PageLayout);
    if (FAILED(hr) || !created) return FAILED(hr) ? hr : E_FAIL;
    instance->pageLayout = static_cast<IUnknown*>(created.get());
  }
  ComPtr<IPageLayout> pageLayout = instance->pageLayout.As<IPageLayout>();
  if (!pageLayout) return E_FAIL;

  // Declared before the first change to the page or the bar, so each early return below undoes
  // what was done up to that point.
  PageRestore restore;
  restore.pageMap = pageMap;
  ComPtr<IScaleBar> bar;
  if (scaleBar) bar.QueryFrom(scaleBar);
  // Three cases: no bar sent, so one is made for this map; a bar of another map, which is attached
  // to this one; or a bar already on this map, which is used as it stands. Only the first two are
  // noted for removal.
  if (!bar) {
    ComPtr<IUnknown> created;
    if (FAILED(pageMap->CreateMapSurround(servimo::CLSID_ScaleBar, &created)) || !created) return E_FAIL;
    bar = created.As<IScaleBar>();
    if (!bar) return E_FAIL;
    restore.addedBar = bar;
  } else {
    ComPtr<IPageMap> owner;
    bar->get_Map(&owner);
    if (owner.get() != pageMap.get()) {
      bar->putref_Map(pageMap);
      restore.addedBar = bar;
    }
  }
  if (restore.addedBar) pageMap->AddMapSurround(bar);

  const double pageDpi = dpi == 0.0 ? kDefaultDpi : dpi;
  // At 96 dpi an image of 480 by 96 pixels becomes a page of 5 by 1.
  const double pageWidth = width / pageDpi, pageHeight = height / pageDpi;
  ComPtr<IPage> page;
  pageLayout->get_Page(&page);
  if (!page) return E_FAIL;
  page->put_Units(kPageUnitsCode);
  HRESULT hr = page->PutSize(pageWidth, pageHeight);
  if (FAILED(hr)) return hr;
  pageLayout->get_ScreenDisplay(&restore.display);
  if (restore.display) {
    // The old values must be read before the next lines overwrite them, or the restore would write
    // back this request's own settings.
    restore.display->QueryDeviceFrame(&restore.frame[0], &restore.frame[1], &restore.frame[2], &restore.frame[3]);
    restore.display->get_Resolution(&restore.resolution);
    restore.display->put_DeviceFrame(0, 0, width, height);
    restore.display->put_Resolution(pageDpi);
    // The device frame is in pixels and the visible bounds in page units; together they make the
    // page fill the image exactly.
    restore.display->PutVisibleBounds(0, 0, pageWidth, pageHeight);
  }
  ComPtr<IColor> transparentColor;
  imageDisplay->get_TransparentColor(&transparentColor);

  ComPtr<IMapFrame> mapFrame;
  ComPtr<IMapSurroundFrame> surroundFrame;
  ComPtr<IPageBackground> frameBackground, pageBackground;
  // The chain stops at the first class that cannot be created and hr keeps that error. The null
  // test that follows covers a creation that succeeds without an object.
  if (FAILED(hr = TryCreateAs<IMapFrame>(mapFrame, servimo::CLSID_MapFrame)) ||
      FAILED(hr = TryCreateAs<IMapSurroundFrame>(surroundFrame, servimo::CLSID_MapSurroundFrame)) ||
      FAILED(hr = TryCreateAs<IPageBackground>(frameBackground, servimo::CLSID_PageBackground)) ||
      FAILED(hr = TryCreateAs<IPageBackground>(pageBackground, servimo::CLSID_PageBackground)))
    return hr;
  if (!mapFrame || !surroundFrame || !frameBackground || !pageBackground) return E_FAIL;
  mapFrame->putref_Map(pageMap);
  surroundFrame->putref_MapFrame(mapFrame);
  surroundFrame->putref_MapSurround(bar);
  ComPtr<IEnvelope> pageExtent = NewEnvelope(0, 0, pageWidth, pageHeight);
  ComPtr<IEnvelope> frameGeometry = NewEnvelope(0, 0, pageWidth, pageHeight);
  if (!pageExtent || !frameGeometry) return E_OUTOFMEMORY;
  // A page of 5 by 1 leaves the bar an area of 3.75 by 0.75.
  frameGeometry->Expand(kScaleBarShare, kScaleBarShare, VARIANT_TRUE);
  ComPtr<IColor> fill;
  if (backgroundColor) fill.QueryFrom(backgroundColor);
  // Without a usable background colour both the frame and the page are filled with white, so the
  // two never differ.
  if (!fill) {
    if (FAILED(hr = TryCreateColor(fill)) || !fill) return FAILED(hr) ? hr : E_FAIL;
    fill->put_RGB(0xFFFFFF);
  }
  frameBackground->putref_Color(fill);
  pageBackground->putref_Color(fill);
  surroundFrame->putref_Background(frameBackground);
  page->putref_Background(pageBackground);
  ComPtr<IEnvelope> barBounds = NewEnvelope(0, 0, 0, 0);
  if (!barBounds) return E_OUTOFMEMORY;
  // Fills barBounds with the space the bar really needs for the area offered, and the frame takes
  // that instead of the whole area. The display must already have its new resolution here.
  bar->QueryBounds(restore.display, frameGeometry, barBounds);
  surroundFrame->put_Geometry(barBounds);
  pageLayout->get_GraphicsContainer(&restore.container);
  if (!restore.container) return E_FAIL;
  ComPtr<IPageElement> element = surroundFrame.As<IPageElement>();
  if (!element) return E_FAIL;
  if (FAILED(hr = restore.container->AddElement(element))) return hr;
  // Noted only after the element was added, so the destructor never deletes one that is not in the
  // container.
  restore.surroundFrame = element;

  // The result is held back until the element has been removed, so a failed drawing cleans the
  // layout in the same way as a good one.
  hr = DrawPageToImageFile(this, pageLayout, pageDpi, width, height, transparentColor, imageType, path.c_str());
  // A surround this request added leaves with it, whatever happened.
  restore.container->DeleteElement(element);
  // Cleared because the element is already gone; otherwise the destructor would delete it a second
  // time when it removes an added bar.
  restore.surroundFrame = nullptr;
  if (FAILED(hr)) return hr;

  ComPtr<IImageResult> result = CreateAs<IImageResult>(carto::CLSID_ImageResult);
  if (!result) return E_OUTOFMEMORY;
  if (returnType == 1) {
    SAFEARRAY* bytes = nullptr;
    if (FAILED(hr = ReadFileBytes(path, &bytes))) return hr;
    result->putref_MimeData(bytes);
  } else {
    // With no virtual directory configured the client gets the file path itself.
    const String shown =
        instance->virtualOutputDirectory.IsEmpty() ? path : OutputURL(instance->virtualOutputDirectory, path);
    BString url(shown.c_str());
    result->put_URL(url.get());
  }
  result->put_Height(static_cast<LONG>(height));
  result->put_Width(static_cast<LONG>(width));
  // Reports the dpi really used: 96 when the request gave 0, or the instance's maximum when it
  // asked for more.
  result->put_DPI(pageDpi);
  *image = result.Detach();
  return S_OK;
}

}  // namespace ovra
