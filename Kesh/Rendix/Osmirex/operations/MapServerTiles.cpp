/*
 * Draws one supertile and hands it out tile by tile. The constructor copies the tile layout into
 * the image record and sets up the map view. DrawSupertile passes both to the export service
 * together with the extent, the pixel frame and the scale. GetTile then asks the same service for
 * a single tile, at the scale DrawSupertile may have worked out, so the drawing call has to come
 * first. When a tile is incomplete, its draw errors are kept for GetErrors.
 */
#include "operations/MapServerTiles.h"

#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Krgapi/ImageFormats.h>
#include <Krgapi/KRGExport.h>
#include <Mervel/CIMValues.h>
#include <Servimo/DisplayTransformation.h>
#include <Servimo/ScaleUtil.h>

#include "frame/TypedCreators.h"
#include "operations/ImageFormats.h"

namespace ovra {

// A constructor cannot return an HRESULT, so missing parts show up later: without a map or a
// service DrawSupertile answers E_UNEXPECTED.
MapServerTiles::MapServerTiles(std::shared_ptr<DynamicMapService> engine, long layerId,
                               ITileDescription2* tileDescription, long antialiasingMode, long textAntialiasingMode,
                               std::unique_ptr<BasicExportMapService> service, double scale, ICIMColor* background,
                               IUnknown* cancelTracker)
    : engine_(std::move(engine)), service_(std::move(service)), scale_(scale) {
  if (engine_) {
    map_ = engine_->GetMap();
    view_.Init(map_, engine_.get(), false);
    view_.SetMapRotation(engine_->MapRotation());
  }
  // Leaving here keeps columns_ and rows_ at 0, so GetTile rejects every column and row with
  // E_INVALIDARG.
  if (!tileDescription) return;
  if (layerId != -1) view_.MakeLayerVisible(layerId, true);
  if (service_) service_->SetCancelTracker(cancelTracker);
  LONG format = 0;
  short quality = 0;
  tileDescription->get_DPI(&dpi_);
  tileDescription->get_SupertileColumns(&columns_);
  tileDescription->get_SupertileRows(&rows_);
  tileDescription->get_TileWidth(&tileWidth_);
  tileDescription->get_TileHeight(&tileHeight_);
  tileDescription->get_ImageFormat(&format);
  tileDescription->get_CompressionQuality(&quality);

  KRG::RGBA rgba{253, 253, 253, 255};
  if (background) Kesh::ColorOf(background, &rgba);
  // Alpha is rescaled from 0..255 to 0..100: 255 becomes 100, and 128 about 50.2.
  ComPtr<IKRGColor> color = KRG::CreateRGBColor(rgba.r, rgba.g, rgba.b, rgba.a * 100.0 / 255.0).As<IKRGColor>();
  // The background is the colour that PNG tiles leave transparent.
  InitImageType(nullptr, format, color, false, true, image_);
  // The image record has the size of one tile; the frame of the whole supertile is worked out in
  // DrawSupertile.
  image_.height = tileHeight_;
  image_.width = tileWidth_;
  image_.dpi = image_.outputDpi = dpi_;
  image_.antialiasingMode = int32_t(antialiasingMode);
  image_.textAntialiasingMode = int32_t(textAntialiasingMode);
  const KRG::ImageFormatInfo* row = KRG::ImageFormatByCode(image_.formatCode);
  // JPEG tiles, and the JPEG tiles of a mixed cache, at the cache's quality.
  const bool jpegTiles = row && (row->format == KRG::ImageFormat::JPEG || row->format == KRG::ImageFormat::Mixed);
  // A quality outside 1 to 100, such as the 0 it starts with, leaves the exporter's own setting in
  // place. The value goes both to the export object and to the options of the image record, so the
  // two agree.
  if (jpegTiles && quality >= 1 && quality <= 100) {
    if (ComPtr<IKRGExportJPEG> jpeg = image_.exportObject.As<IKRGExportJPEG>()) jpeg->put_Quality(quality);
    image_.exportOptions.quality = quality;
  }
  if (color) view_.SetBackgroundColor(color);
}

MapServerTiles::~MapServerTiles() = default;

// IUnknown is always answered through the same base class, because COM compares that pointer to
// tell whether two interfaces belong to one object.
HRESULT MapServerTiles::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IMapServerTiles) {
    *out = static_cast<IMapServerTiles*>(this);
  } else if (iid == IID_IMapServerErrors) {
    *out = static_cast<IMapServerErrors*>(this);
  } else if (iid == IID_IUnknown) {
    *out = static_cast<ISupportErrorInfo*>(this);
  } else {
    // ISupportErrorInfo too: the object has no error source.
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT MapServerTiles::DrawSupertile(IEnvelope* extent) {
  if (!extent) return E_POINTER;
  if (!service_ || !map_) return E_UNEXPECTED;
  WKSEnvelope box;
  HRESULT hr = extent->QueryCoords(&box.XMin, &box.YMin, &box.XMax, &box.YMax);
  if (FAILED(hr)) return hr;
  // The frame covers all tiles: 8 columns of 256 pixels give a right edge of 2048.
  const PixelBounds bounds{0, 0, long(tileWidth_) * columns_, long(tileHeight_) * rows_};
  // A scale of 0 means that none was given. The computed one is stored in scale_, so GetTile
  // exports at the same scale and a later DrawSupertile on this object skips this block.
  if (scale_ == 0.0) {
    ComPtr<ISpatialReference> reference;
    // The spatial reference of the view's description takes precedence; the map's is only the
    // fallback.
    if (IUnknown* own = view_.Description().spatialReference.get()) own->QueryInterface(IID_ISpatialReference, reference.OutVoid());
    if (!reference) map_->get_SpatialReference(&reference);
    // A turned map shows more than the extent: the scale is that of the map box its pixels cover.
    ComPtr<IDisplayTransformation> display = CreateAs<IDisplayTransformation>(servimo::CLSID_DisplayTransformation);
    ComPtr<IEnvelope> shown = CreateAs<IEnvelope>(formix::CLSID_Envelope);
    if (!display || !shown) return E_OUTOFMEMORY;
    WKSEnvelope covered;
    // The order matters: bounds, device frame and rotation must be set before TransformRect can
    // turn pixels into map coordinates. The chain stops at the first failure and returns its code.
    if (FAILED(hr = display->put_VisibleBounds(extent)) ||
        FAILED(hr = display->put_DeviceFrame(bounds.left, bounds.top, bounds.right, bounds.bottom)) ||
        FAILED(hr = display->put_Rotation(view_.MapRotation())) ||
        FAILED(hr = display->TransformRect(bounds.left, bounds.top, bounds.right, bounds.bottom, shown.get())) ||
        FAILED(hr = shown->QueryCoords(&covered.XMin, &covered.YMin, &covered.XMax, &covered.YMax)))
      return hr;
    scale_ = ScaleUtil::ComputeScale(covered, bounds.right, reference, dpi_);
  }
  view_.CurrentExtent(box, scale_);
  return service_->InitExportMapView(&view_, image_, box, bounds, scale_, columns_, rows_, 0);
}

HRESULT MapServerTiles::GetTile(LONG column, LONG row, IStream* stream) {
  if (!stream) return E_POINTER;
  if (column < 0 || column >= columns_ || row < 0 || row >= rows_) return E_INVALIDARG;
  if (!service_) return E_UNEXPECTED;
  // The offset shifts the supertile so that the wanted tile lands in the image. With 256-pixel
  // tiles, column 2 and row 1 give (-512, 256): x goes down with the column, y goes up with the
  // row.
  const WKSPoint offset{-double(column) * tileWidth_, double(row) * tileHeight_};
  HRESULT hr = service_->ExportMapView(scale_, offset, stream, nullptr);
  // S_FALSE passes SUCCEEDED, so it is tested apart: such a tile has draw errors to collect
  // although the call did not fail. A tile that succeeds fully leaves the earlier errors as they
  // are.
  if (SUCCEEDED(hr) && hr != S_FALSE) return hr;
  drawErrors_ = nullptr;
  service_->GetDrawErrors(&drawErrors_);
  return hr;
}

// With nothing recorded the answer is S_FALSE and a null array; otherwise the caller gets a
// reference of its own to release.
HRESULT MapServerTiles::GetErrors(IArray** errors) {
  if (!errors) return E_POINTER;
  *errors = drawErrors_.get();
  if (!*errors) return S_FALSE;
  (*errors)->AddRef();
  return S_OK;
}

}  // namespace ovra
