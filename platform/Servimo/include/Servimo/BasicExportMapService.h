// The tile export services: a supertile of columns x rows tiles over one extent, whose
// tiles are then written one by one. TiledSuperTileExportMapService draws the whole
// supertile once and cuts the tiles out of it (bitmap formats); TiledJITExportMapService
// draws each tile when it is asked for, over its own part of the extent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Krgapi/ImageFormats.h>
#include <Krgapi/KRGCanvas.h>
#include <Qzbase/CancelTracker.h>
#include <Qzbase/ValueArrays.h>
#include <Servimo/CXMapView.h>
#include <Servimo/EngineRecords.h>
#include <Servimo/ImageResults.h>
#include <ole/stream.h>

// Pixel bounds of a supertile: left and top 0, right and bottom its size.
struct PixelBounds {
  long left = 0;
  long top = 0;
  long right = 0;
  long bottom = 0;
};

class BasicExportMapService {
 public:
  virtual ~BasicExportMapService();

  // Asked by the drawings (as ICancelTracker) between layers and features: once it answers
  // stop, the drawing ends with E_ABORT and error info. Null, or an object without that
  // interface, never stops them.
  void SetCancelTracker(IUnknown* tracker);
  // The errors of the last drawing that failed or left layers out: an IArray of
  // IErrorInfo, one per layer left out (or the failure). S_FALSE and null when there is none.
  HRESULT GetDrawErrors(IArray** errors) const;

  // Prepares the supertile: `image` describes one tile (format, size, resolution,
  // antialiasing), `bounds` the supertile's pixels (columns x rows tiles), `extent` the
  // map extent they show at `scale`, `view` (kept, not owned) the layers drawn.
  // E_INVALIDARG with error info for a grid or bounds that do not fit the tiles, an
  // empty extent or a format without an encoder.
  virtual HRESULT InitExportMapView(CXMapView* view, const _ImageDescriptionDef& image, const WKSEnvelope& extent,
                                    const PixelBounds& bounds, double scale, long columns, long rows,
                                    long attributeValueType) = 0;
  // Writes the tile whose top left lies at (-offset.X, offset.Y) pixels of the supertile
  // into `stream`, in the format of `image` (null: the prepared one). E_INVALIDARG for an
  // offset that is no tile of the grid; S_FALSE when layers were left out.
  virtual HRESULT ExportMapView(double scale, const WKSPoint& offset, IStream* stream, _ImageDescriptionDef* image) = 0;

 protected:
  HRESULT Prepare(CXMapView* view, const _ImageDescriptionDef& image, const WKSEnvelope& extent,
                  const PixelBounds& bounds, double scale, long columns, long rows);
  // The column and row of a tile offset; E_INVALIDARG with error info outside the grid.
  HRESULT TileAt(const WKSPoint& offset, long* column, long* row) const;
  // Draws the view over `extent` on a canvas of `width` x `height` pixels (the tile's
  // format and resolution) and keeps its errors for GetDrawErrors.
  HRESULT Draw(const WKSEnvelope& extent, int width, int height, std::unique_ptr<KRG::Canvas>* canvas);

  CXMapView* view_ = nullptr;
  _ImageDescriptionDef image_;
  KRG::ExportSettings settings_;
  const KRG::ImageFormatInfo* format_ = nullptr;
  WKSEnvelope extent_;
  PixelBounds bounds_;
  double scale_ = 0.0;
  long columns_ = 0;
  long rows_ = 0;

 private:
  ComPtr<ICancelTracker> cancelTracker_;
  ComPtr<IArray> drawErrors_;
};

class TiledSuperTileExportMapService final : public BasicExportMapService {
 public:
  ~TiledSuperTileExportMapService() override;
  // Draws the supertile; its result (S_FALSE when layers were left out) is returned and
  // answered again by each tile. Vector formats are refused.
  HRESULT InitExportMapView(CXMapView* view, const _ImageDescriptionDef& image, const WKSEnvelope& extent,
                            const PixelBounds& bounds, double scale, long columns, long rows,
                            long attributeValueType) override;
  // The tile's pixels of the drawn supertile, encoded; E_UNEXPECTED before a drawing.
  HRESULT ExportMapView(double scale, const WKSPoint& offset, IStream* stream, _ImageDescriptionDef* image) override;

 private:
  std::unique_ptr<KRG::Canvas> supertile_;
  HRESULT drawn_ = E_UNEXPECTED;
};

class TiledJITExportMapService final : public BasicExportMapService {
 public:
  // Keeps the supertile's layout; nothing is drawn yet. A turned map is refused: its
  // tiles would turn about their own centres.
  HRESULT InitExportMapView(CXMapView* view, const _ImageDescriptionDef& image, const WKSEnvelope& extent,
                            const PixelBounds& bounds, double scale, long columns, long rows,
                            long attributeValueType) override;
  // Draws the tile's part of the extent at the tile's size.
  HRESULT ExportMapView(double scale, const WKSPoint& offset, IStream* stream, _ImageDescriptionDef* image) override;
};
