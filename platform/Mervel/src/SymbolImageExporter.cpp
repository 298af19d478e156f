/*
 * Draws a point, line or polygon symbol into a PNG stream with a transparent background. The image
 * size and an optional patch shape are set beforehand and stay in use for later exports.
 * ExportSymbol sets up a painter and its canvas on a memory stream, draws by symbol type and hands
 * out the stream once the painter has finished. The patch affects polygon symbols only.
 */
#include "Mervel/SymbolImageExporter.h"

#include <cmath>
#include <vector>

#include <Formix/ClassIds.h>
#include <Krgapi/KRGExport.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/Streams.h>
#include <ole/errorinfo.h>

#include "Mervel/CIMValues.h"
#include "Mervel/ClassIds.h"
#include "Mervel/PreviewHelper.h"
#include "Mervel/SymbolWalks.h"

namespace Kesh {
namespace {

// The message in Put spells this limit out and has to change along with it.
constexpr LONG kLargestSide = 4096;

class SymbolImageExporter : public QzObject<ISymbolImageExporter> {
 public:
  HRESULT put_Width(LONG pixels) override { return Put(pixels, &width_); }
  HRESULT get_Width(LONG* pixels) override { return Get(width_, pixels); }
  HRESULT put_Height(LONG pixels) override { return Put(pixels, &height_); }
  HRESULT get_Height(LONG* pixels) override { return Get(height_, pixels); }

  HRESULT ExportSymbol(ICIMSymbolReference* reference, IStream** png) override {
    if (!reference || !png) return E_POINTER;
    *png = nullptr;
    ComPtr<ICIMSymbol> symbol = UnwrapSymbol(reference);
    // Text symbols are turned away before the encoder, stream and canvas are created.
    if (!symbol || As<ICIMTextSymbol>(symbol))
      return Fail(L"Only point, line and polygon symbols are drawn into images.", E_INVALIDARG);
    ComPtr<IKRGExport> format = KRG::CreateExport(KRG::ImageFormat::PNG);
    if (!format || FAILED(format->put_TransparencyEnabled(VARIANT_TRUE))) return Fail(L"No PNG encoder.", E_FAIL);
    PreviewHelper painter(width_, height_, format.As<IKRGImageEncoderProperties>(), KRG::CLSID_ExportPNG, nullptr);
    painter.SetDpi(96, 96);
    ComPtr<IStream> stream;
    // The painter writes into this stream. It stays local until the end, so a failed export leaves
    // the caller with null.
    HRESULT hr = QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid());
    if (FAILED(hr)) return hr;
    ovraKRGRasterType type = ovraKRGRasterARGB;
    if (FAILED(hr = painter.CreateCanvas(stream, type))) return hr;
    if (auto point = As<ICIMPointSymbol>(symbol)) hr = painter.DrawPointSymbol(point);
    else if (auto line = As<ICIMLineSymbol>(symbol)) hr = painter.DrawLineSymbol(line);
    else if (auto polygon = As<ICIMPolygonSymbol>(symbol)) {
      ComPtr<IPointCollection> patch;
      // With no patch kept, the painter receives a null collection. Otherwise the patch is centred
      // anew for each export, because the image size may have changed since it was set.
      if (!patch_.empty() && FAILED(hr = CentredPatch(patch))) return hr;
      hr = painter.DrawPolygonSymbol(polygon, false, patch.get(), true);
    }
    else hr = Fail(L"Only point, line and polygon symbols are drawn into images.", E_INVALIDARG);
    if (FAILED(hr)) return hr;
    // Anything but S_OK means there is no image. A success code such as S_FALSE is turned into
    // E_FAIL, so callers do not get S_OK without a picture.
    if ((hr = painter.ClearImage()) != S_OK) return FAILED(hr) ? hr : Fail(L"No image was drawn.", E_FAIL);
    *png = stream.Detach();
    return S_OK;
  }

  // Copies the coordinates and keeps no hold on the geometry, so later changes to it have no
  // effect. Null removes the patch, because count stays 0 and an empty list is stored.
  HRESULT putref_PatchGeometry(IGeometry* patch) override {
    std::vector<double> xy;
    ComPtr<IPointCollection> points;
    if (patch && FAILED(patch->QueryInterface(IID_IPointCollection, points.OutVoid())))
      return Fail(L"The patch geometry has no points.", E_INVALIDARG);
    LONG count = 0;
    if (points && (FAILED(points->get_PointCount(&count)) || count < 1))
      return Fail(L"The patch geometry has no points.", E_INVALIDARG);
    for (LONG i = 0; i < count; ++i) {
      double x = 0, y = 0;
      // A single NaN or infinity would spoil the box and the shift in CentredPatch, and with them
      // every point.
      if (FAILED(points->QueryPointCoords(i, &x, &y)) || !std::isfinite(x) || !std::isfinite(y))
        return Fail(L"The patch geometry's coordinates are not finite.", E_INVALIDARG);
      xy.push_back(x);
      xy.push_back(y);
    }
    // Stored only after all points were read; a refused geometry leaves the earlier patch in
    // place.
    patch_ = std::move(xy);
    return S_OK;
  }

 private:
  // The kept patch moved so that its box is centred in the image.
  HRESULT CentredPatch(ComPtr<IPointCollection>& out) const {
    // Reads the first pair directly, so patch_ must not be empty. ExportSymbol tests for that.
    double xmin = patch_[0], xmax = patch_[0], ymin = patch_[1], ymax = patch_[1];
    for (size_t i = 0; i + 1 < patch_.size(); i += 2) {
      xmin = std::fmin(xmin, patch_[i]), xmax = std::fmax(xmax, patch_[i]);
      ymin = std::fmin(ymin, patch_[i + 1]), ymax = std::fmax(ymax, patch_[i + 1]);
    }
    // With a width of 24 and x from 10 to 20, dx is (24 - 10) / 2 - 10 = -3, which moves the patch
    // to 7 to 17. It is not scaled, so a patch larger than the image sticks out equally on both
    // sides.
    const double dx = (width_ - (xmax - xmin)) / 2 - xmin, dy = (height_ - (ymax - ymin)) / 2 - ymin;
    // The kept patch is left alone and a copy is shifted, since a later export may need another
    // shift.
    std::vector<double> moved(patch_);
    for (size_t i = 0; i + 1 < moved.size(); i += 2) moved[i] += dx, moved[i + 1] += dy;
    HRESULT hr = QzCreateInstance(formix::CLSID_Polygon, nullptr, CLSCTX_ALL, IID_IPointCollection, out.OutVoid());
    if (FAILED(hr)) return hr;
    return out->AddPoints(static_cast<LONG>(moved.size() / 2), moved.data());
  }
  static HRESULT Fail(const wchar_t* message, HRESULT hr) {
    return ole::PostErrorInfo(IID_ISymbolImageExporter, L"SymbolImageExporter", message, hr);
  }
  static HRESULT Put(LONG pixels, LONG* slot) {
    // A refused value leaves the previous side length in force.
    if (pixels < 1 || pixels > kLargestSide) return Fail(L"Image sides are 1 to 4096 pixels.", E_INVALIDARG);
    *slot = pixels;
    return S_OK;
  }
  static HRESULT Get(LONG value, LONG* out) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }

  LONG width_ = 24, height_ = 24;
  std::vector<double> patch_;  // x, y pairs
};

const QzClassRegistrar registrar(mervel::CLSID_SymbolImageExporter, L"SymbolImageExporter",
                                 &QzCreateObjectOf<SymbolImageExporter>);

}  // namespace
}  // namespace Kesh
