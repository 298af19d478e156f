/*
 * Exports the tiles of a supertile, a block of columns by rows of equal tiles, in one of two ways.
 * One service draws the whole block once at initialisation and cuts each tile out of the bitmap;
 * the other draws each tile when it is exported. Both pass through Prepare, which checks and
 * stores the geometry, and use TileAt to turn an offset into a tile and Draw to render and collect
 * errors. Initialisation therefore has to succeed before a tile can be exported.
 */
#include "Servimo/BasicExportMapService.h"

#include <cmath>

#include <Formix/OgrBridge.h>
#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGError.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/String.h>

#include "MapDrawer.h"
#include "ViewCanvas.h"

namespace {

// Null is passed through for no object, or for one that is not a spatial reference.
const OGRSpatialReference* OgrOf(IUnknown* sr) {
  ComPtr<ISpatialReference> reference;
  if (sr) sr->QueryInterface(IID_ISpatialReference, reference.OutVoid());
  return reference ? formix::GetOgrSpatialReference(reference) : nullptr;
}

ComPtr<IErrorInfo> MakeErrorInfo(const std::wstring& text) {
  ComPtr<ICreateErrorInfo> created;
  if (FAILED(CreateErrorInfo(&created)) || !created) return nullptr;
  // The casts are needed because the COM setters take non-const strings.
  created->SetSource(const_cast<wchar_t*>(L"DynamicMapService"));
  created->SetDescription(const_cast<wchar_t*>(text.c_str()));
  return created.As<IErrorInfo>();
}

// The encoder settings of a record; E_INVALIDARG with error info for a code without one.
HRESULT SettingsOf(const _ImageDescriptionDef& image, KRG::ExportSettings* settings,
                   const KRG::ImageFormatInfo** format) {
  // The outputs are written on success alone, so a refused code leaves the caller's current
  // settings untouched.
  const KRG::ImageFormatInfo* row = KRG::ImageFormatByCode(image.formatCode);
  if (!row || row->format == KRG::ImageFormat::Unknown)
    return KRG::ReportError(E_INVALIDARG,
                            String::Format(L"The image format code %ld has no encoder for tiles.", long(image.formatCode)).c_str());
  *settings = KRG::SettingsOf(*row, image.exportOptions);
  *format = row;
  return S_OK;
}

bool IsBitmap(KRG::ImageFormat format) {
  using F = KRG::ImageFormat;
  return format == F::PNG || format == F::JPEG || format == F::GIF || format == F::TIFF || format == F::BMP ||
         format == F::Mixed;
}

}  // namespace

BasicExportMapService::~BasicExportMapService() = default;

void BasicExportMapService::SetCancelTracker(IUnknown* tracker) {
  // Cleared first, so null or an object that is no cancel tracker removes the earlier one.
  cancelTracker_ = nullptr;
  if (tracker) tracker->QueryInterface(IID_ICancelTracker, cancelTracker_.OutVoid());
}

HRESULT BasicExportMapService::GetDrawErrors(IArray** errors) const {
  if (!errors) return E_POINTER;
  *errors = drawErrors_.get();
  // S_FALSE with a null array means that the latest drawing recorded no errors; otherwise the
  // caller receives a reference of its own.
  if (!*errors) return S_FALSE;
  (*errors)->AddRef();
  return S_OK;
}

// Stores the supertile's state after every check has passed, so a refused call leaves the state of
// an earlier successful one in place.
HRESULT BasicExportMapService::Prepare(CXMapView* view, const _ImageDescriptionDef& image, const WKSEnvelope& extent,
                                       const PixelBounds& bounds, double scale, long columns, long rows) {
  if (!view || !view->Map()) return E_POINTER;
  if (columns < 1 || rows < 1 || image.width < 1 || image.height < 1)
    return KRG::ReportError(E_INVALIDARG, L"A supertile needs at least one column and one row of tiles of at least 1 pixel.");
  // Example: tiles of 256 by 256 pixels in 4 columns and 3 rows require bounds of 0, 0, 1024, 768.
  if (bounds.left != 0 || bounds.top != 0 || bounds.right != long(image.width) * columns ||
      bounds.bottom != long(image.height) * rows)
    return KRG::ReportError(E_INVALIDARG, L"The supertile's pixel bounds are not its columns and rows of tiles.");
  if (bounds.right > 16384 || bounds.bottom > 16384)
    return KRG::ReportError(E_INVALIDARG, L"A supertile may be at most 16384 pixels wide and high.");
  // Written as negated comparisons so that NaN coordinates are refused too; the resolution check
  // below works the same way.
  if (!(extent.XMax > extent.XMin) || !(extent.YMax > extent.YMin))
    return KRG::ReportError(E_INVALIDARG, L"The supertile's extent is empty.");
  if (!(image.dpi > 0.0)) return KRG::ReportError(E_INVALIDARG, L"The image resolution must be above 0 dpi.");
  HRESULT hr = SettingsOf(image, &settings_, &format_);
  if (FAILED(hr)) return hr;
  view_ = view;
  image_ = image;
  extent_ = extent;
  bounds_ = bounds;
  scale_ = scale;
  columns_ = columns;
  rows_ = rows;
  drawErrors_ = nullptr;
  return S_OK;
}

HRESULT BasicExportMapService::TileAt(const WKSPoint& offset, long* column, long* row) const {
  if (!view_) return KRG::ReportError(E_UNEXPECTED, L"The supertile was not prepared.");
  // Offsets grow negative to the right and positive downwards: with tiles of 256 pixels, the
  // offset (-512, 256) is column 2, row 1. Offsets that do not fall exactly on a tile corner are
  // refused.
  const double x = -offset.X / image_.width, y = offset.Y / image_.height;
  if (!(x >= 0.0 && x < columns_ && y >= 0.0 && y < rows_) || x != std::floor(x) || y != std::floor(y))
    return KRG::ReportError(E_INVALIDARG, L"The offset is no tile of the supertile.");
  *column = long(x);
  *row = long(y);
  return S_OK;
}

// Renders one extent into a new canvas with the stored view, scale and settings; the size is
// passed in because it is the whole supertile for one service and a single tile for the other.
HRESULT BasicExportMapService::Draw(const WKSEnvelope& extent, int width, int height,
                                    std::unique_ptr<KRG::Canvas>* canvas) {
  // The list describes the latest drawing, so errors of an earlier one must not linger.
  drawErrors_ = nullptr;
  servimo::DrawFrame frame{};
  frame.extent = extent;
  frame.resolution = (extent.XMax - extent.XMin) / width;
  frame.rotation = view_->MapRotation();
  frame.scale = scale_;
  frame.sr = OgrOf(view_->Description().spatialReference);
  frame.cancel = cancelTracker_.get();
  _ImageDescriptionDef image = image_;
  image.width = width;
  image.height = height;
  std::vector<std::wstring> failures;
  HRESULT hr = servimo::DrawViewCanvas(*view_, frame, image, settings_, *format_, nullptr, &failures, canvas);
  // Other success codes go on, because a drawing can succeed while some parts failed; their texts
  // then become the error list. If the list itself cannot be created, the drawing's result is
  // still returned.
  if (hr == S_OK) return hr;
  ComPtr<IArray> errors;
  if (FAILED(QzCreateInstance(CLSID_Array, nullptr, CLSCTX_ALL, IID_IArray, errors.OutVoid())) || !errors) return hr;
  if (FAILED(hr)) {
    // The failure's own error info goes into the list and stays on the thread.
    ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the object off the thread, so it is set again for the caller to read.
    if (GetErrorInfo(0, &info) == S_OK && info) {
      errors->Add(info);
      SetErrorInfo(0, info);
    }
  } else {
    for (const std::wstring& text : failures)
      if (ComPtr<IErrorInfo> info = MakeErrorInfo(text)) errors->Add(info);
  }
  drawErrors_ = errors;
  return hr;
}

TiledSuperTileExportMapService::~TiledSuperTileExportMapService() = default;

HRESULT TiledSuperTileExportMapService::InitExportMapView(CXMapView* view, const _ImageDescriptionDef& image,
                                                          const WKSEnvelope& extent, const PixelBounds& bounds,
                                                          double scale, long columns, long rows, long) {
  // The old supertile is dropped before anything can fail, so that a failed initialisation cannot
  // leave tiles of the previous map to export.
  supertile_.reset();
  drawn_ = E_UNEXPECTED;
  HRESULT hr = Prepare(view, image, extent, bounds, scale, columns, rows);
  if (FAILED(hr)) return hr;
  if (!IsBitmap(settings_.format))
    return KRG::ReportError(E_INVALIDARG, (String(L"Supertiles are cut from bitmaps; ") + format_->recordKeyword +
                                           L" is no bitmap format.").c_str());
  std::unique_ptr<KRG::Canvas> canvas;
  hr = Draw(extent, int(bounds.right), int(bounds.bottom), &canvas);
  if (FAILED(hr)) return hr;
  cairo_surface_t* surface = cairo_get_target(canvas->Context());
  // Cairo requires a flush before the pixels of a surface are accessed directly.
  cairo_surface_flush(surface);
  // Cutting tiles computes addresses with 4 bytes per pixel, which holds for an ARGB32 image
  // surface; other surfaces are refused here.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 || !cairo_image_surface_get_data(surface))
    return KRG::ReportError(E_FAIL, L"The supertile was not drawn into a bitmap.");
  supertile_ = std::move(canvas);
  // Kept because every tile returns it: a supertile drawn with partial failures makes each of its
  // tiles report that code.
  return drawn_ = hr;
}

HRESULT TiledSuperTileExportMapService::ExportMapView(double, const WKSPoint& offset, IStream* stream,
                                                      _ImageDescriptionDef* image) {
  if (!stream) return E_POINTER;
  if (!supertile_) return KRG::ReportError(E_UNEXPECTED, L"No supertile was drawn.");
  long column = 0, row = 0;
  HRESULT hr = TileAt(offset, &column, &row);
  if (FAILED(hr)) return hr;
  // A changed image description affects the encoding of this one tile; the stored settings and the
  // tile size stay as prepared.
  KRG::ExportSettings settings = settings_;
  const KRG::ImageFormatInfo* format = format_;
  if (image && FAILED(hr = SettingsOf(*image, &settings, &format))) return hr;
  if (!IsBitmap(settings.format)) return KRG::ReportError(E_INVALIDARG, L"Tiles cut from a supertile are bitmaps.");
  // The tile is a window on the supertile's pixels: same stride, no copy.
  cairo_surface_t* surface = cairo_get_target(supertile_->Context());
  const int stride = cairo_image_surface_get_stride(surface);
  // Example: with 256 pixel tiles and a stride of 4096 bytes, column 2 of row 1 starts at 256 *
  // 4096 + 2 * 256 * 4 = 1050624 bytes.
  unsigned char* origin = cairo_image_surface_get_data(surface) + size_t(row) * image_.height * stride +
                          size_t(column) * image_.width * 4;
  cairo_surface_t* tile =
      cairo_image_surface_create_for_data(origin, CAIRO_FORMAT_ARGB32, image_.width, image_.height, stride);
  if (cairo_surface_status(tile) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(tile);
    return KRG::ReportError(E_OUTOFMEMORY, L"The tile could not be cut from the supertile.");
  }
  hr = KRG::EncodeImage(tile, image_.dpi, settings, stream);
  // The window is released on success and failure alike; the pixels belong to the supertile and
  // stay for the next tile.
  cairo_surface_destroy(tile);
  if (FAILED(hr)) return hr;
  return drawn_;
}

HRESULT TiledJITExportMapService::InitExportMapView(CXMapView* view, const _ImageDescriptionDef& image,
                                                    const WKSEnvelope& extent, const PixelBounds& bounds, double scale,
                                                    long columns, long rows, long) {
  HRESULT hr = Prepare(view, image, extent, bounds, scale, columns, rows);
  if (FAILED(hr)) return hr;
  if (view->MapRotation() != 0.0)
    return KRG::ReportError(E_INVALIDARG, L"Tiles drawn one by one cannot show a turned map; draw the supertile.");
  return S_OK;
}

HRESULT TiledJITExportMapService::ExportMapView(double, const WKSPoint& offset, IStream* stream,
                                                _ImageDescriptionDef* image) {
  if (!stream) return E_POINTER;
  long column = 0, row = 0;
  HRESULT hr = TileAt(offset, &column, &row);
  if (FAILED(hr)) return hr;
  // Unlike in the supertile service, a new description is kept and also applies to later tiles.
  // Its width and height are overridden by the prepared ones, because the offsets and the bounds
  // are based on that tile size.
  if (image) {
    _ImageDescriptionDef changed = *image;
    changed.width = image_.width;
    changed.height = image_.height;
    if (FAILED(hr = SettingsOf(changed, &settings_, &format_))) return hr;
    image_ = changed;
  }
  // Map units per pixel over the whole supertile. Rows count down from YMax: with an extent of 0
  // to 1024 both ways on 1024 pixels, column 1, row 2 of 256 pixel tiles covers X 256 to 512 and Y
  // 256 to 512. Neighbouring tiles compute their common edge by the same expression, so no gap can
  // open between them.
  const double dx = (extent_.XMax - extent_.XMin) / bounds_.right, dy = (extent_.YMax - extent_.YMin) / bounds_.bottom;
  WKSEnvelope tile;
  tile.XMin = extent_.XMin + double(column) * image_.width * dx;
  tile.XMax = extent_.XMin + double(column + 1) * image_.width * dx;
  tile.YMax = extent_.YMax - double(row) * image_.height * dy;
  tile.YMin = extent_.YMax - double(row + 1) * image_.height * dy;
  std::unique_ptr<KRG::Canvas> canvas;
  HRESULT drawn = Draw(tile, image_.width, image_.height, &canvas);
  if (FAILED(drawn)) return drawn;
  hr = canvas->Encode(stream);
  // An encoding failure takes precedence; otherwise the drawing's own code is returned, so partial
  // failures stay visible to the caller.
  return FAILED(hr) ? hr : drawn;
}
