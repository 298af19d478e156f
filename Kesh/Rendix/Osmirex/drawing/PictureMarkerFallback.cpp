/*
 * Draws a CIM point symbol into a picture and wraps that picture in a classic picture marker. The
 * symbol is measured through its reference, the size is turned into whole pixels, and a copy of
 * the symbol is painted into a PNG or EMF stream. A PNG reaches the marker as a URL or as bytes,
 * while an EMF is closed, loaded from its temporary file and then removed. An offset found by the
 * stash is put on the marker at the end, and the output is written only when all steps have
 * succeeded.
 */
#include "drawing/PictureMarkerFallback.h"

#include <cmath>

#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGExport.h>
#include <Mervel/PreviewHelper.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Qzbase/Streams.h>
#include <ole/errorinfo.h>

#include "drawing/MarkerOffsetStash.h"
#include "drawing/SwatchFiles.h"

namespace ovra {

// Unusable sizes give 0, which callers read as nothing to draw; the upper bound also keeps the
// casts in range. Rounding up to hundredths first keeps a product just short of a whole point from
// losing that point. 7 points become 8.4, are cut to 8, and give 10.67, so 11 pixels.
int SwatchPixelsOf(double points) {
  if (!std::isfinite(points) || points <= 0.0 || points > 1e6) return 0;
  long long hundredths = static_cast<long long>(std::ceil(points * 1.2 * 100.0));
  long long whole = hundredths / 100;
  return static_cast<int>(std::ceil(static_cast<double>(whole) * 96.0 / 72.0));
}

namespace {

// The symbol's width and height in points (1 x 1 when they cannot be measured).
void SymbolSize(ICIMSymbolReference* reference, double* w, double* h) {
  *w = *h = 1.0;
  // Both values are reset, since a failing query may already have written one of them.
  if (FAILED(Kesh::PreviewHelper::QuerySymbolSize(reference, *w, *h, nullptr))) *w = *h = 1.0;
}

}  // namespace

// The limit of 1e6 is tested here as well because SwatchPixelsOf gives 0 above it, which on its
// own would look like a tiny symbol.
bool PointSymbolTooLargeForPicture(ICIMSymbolReference* reference) {
  double w, h;
  SymbolSize(reference, &w, &h);
  const auto beyond = [](double points) {
    return !std::isfinite(points) || points > 1e6 || SwatchPixelsOf(points) > KRG::Image::MaxSide();
  };
  return beyond(w) || beyond(h);
}

namespace {

HRESULT Fail(const wchar_t* text, HRESULT hr = E_INVALIDARG) {
  return ole::PostErrorInfo(IID_IPictureMarkerSymbol, L"ConvertPointSymbolToPictureMarker", text, hr);
}

// Null when the symbol has no clone interface or cloning fails; the caller reports both as one
// error.
ComPtr<ICIMPointSymbol> CopyOf(ICIMPointSymbol* symbol) {
  ComPtr<IClone> source, copy;
  if (FAILED(symbol->QueryInterface(IID_IClone, source.OutVoid())) || FAILED(source->Clone(&copy)) || !copy) return nullptr;
  return copy.As<ICIMPointSymbol>();
}

}  // namespace

HRESULT ConvertPointSymbolToPictureMarker(ICIMSymbolReference* reference, ICIMPointSymbol* symbol, bool swatch,
                                          const String& swatchFile, const String& virtualDirectory, IUnknown** marker) {
  if (!marker) return E_POINTER;
  if (!symbol) return S_OK;
  ComPtr<ICIMPointSymbol> copy = CopyOf(symbol);
  if (!copy) return Fail(L"The point symbol cannot be copied.", E_FAIL);
  // Works on the copy, so nothing done to its markers reaches the caller's symbol. It has to exist
  // before the drawing, and it is asked for the common offset once the marker is made.
  MarkerOffsetStash stash(copy);

  double w, h;
  SymbolSize(reference, &w, &h);
  if (!std::isfinite(w) || !std::isfinite(h)) return Fail(L"The point symbol's size is not a number.");
  int pw = SwatchPixelsOf(w), ph = SwatchPixelsOf(h);
  if (pw <= 0 || ph <= 0) return S_OK;  // too small to draw: no file is opened
  if (pw > KRG::Image::MaxSide() || ph > KRG::Image::MaxSide()) return Fail(L"The point symbol is too large to draw.");

  // Only a PNG can stay in memory; the EMF always needs a file, because the marker loads it by
  // path.
  const bool inMemory = swatch && virtualDirectory.str().empty();
  String file = swatch ? swatchFile : TemporaryPictureName(L"", L"emf");
  if (!inMemory && file.str().empty()) return Fail(L"No file name for the picture.", E_FAIL);
  ComPtr<IStream> stream;
  HRESULT hr = OpenPictureStream(file, inMemory, &stream);
  if (FAILED(hr)) return hr;
  // The EMF never outlives the call; a swatch file is kept only once its marker refers to it.
  FileRemover remover(inMemory ? std::wstring() : file.str());

  ComPtr<IKRGExport> exporter = KRG::CreateExport(swatch ? KRG::ImageFormat::PNG : KRG::ImageFormat::EMF);
  if (!exporter) return Fail(L"No export object for the picture.", E_FAIL);
  if (swatch) exporter->put_TransparencyEnabled(VARIANT_TRUE);
  else exporter->AddSetting(1);
  {
    // The painter is gone at the end of this block, before the bytes are exported or the file is
    // closed and loaded.
    Kesh::PreviewHelper painter(pw, ph, exporter.As<IKRGImageEncoderProperties>(),
                                swatch ? KRG::CLSID_ExportPNG : KRG::CLSID_ExportEMF, nullptr);
    painter.SetDpi(96, 96);
    painter.SetAntiAliasing(swatch ? ovraKRGAntialiasingBest : ovraKRGAntialiasingNone);
    ovraKRGRasterType type = ovraKRGRasterRGB;
    if (FAILED(hr = painter.CreateCanvas(stream, type)) || FAILED(hr = painter.DrawPointSymbol(copy)) ||
        FAILED(hr = painter.ClearImage())) {
      return hr;
    }
  }
  // Back from pixels to whole points, undoing the rounding of SwatchPixelsOf: 11 pixels give 825
  // hundredths and so 8 points. The marker therefore has the enlarged size that the picture was
  // drawn at, not the measured one.
  LONG sw = static_cast<LONG>(std::ceil(pw * 7200.0 / 96.0)) / 100;
  LONG sh = static_cast<LONG>(std::ceil(ph * 7200.0 / 96.0)) / 100;

  ComPtr<IPictureMarkerSymbol> picture;
  hr = QzCreateInstance(carto::CLSID_PictureMarkerSymbol, nullptr, CLSCTX_ALL, IID_IPictureMarkerSymbol, picture.OutVoid());
  if (FAILED(hr) || !picture) return FAILED(hr) ? hr : E_FAIL;
  if (swatch) {
    auto source = picture.As<IPictureSourceText>();
    if (!source) return E_NOINTERFACE;
    double width = sw, height = sh;
    if (FAILED(hr = source->put_SourceSize(&width, &height))) return hr;
    if (!inMemory) {
      BString url(SwatchURL(virtualDirectory, swatchFile).c_str());
      if (FAILED(hr = source->put_SourceText(url))) return hr;
    } else {
      auto blob = stream.As<IMemoryBlobStream>();
      VARIANT bytes;
      VariantInit(&bytes);
      // `hr` is still a success here when the blob interface is missing, so that case needs its
      // own code.
      if (!blob || FAILED(hr = blob->ExportToVariant(&bytes))) return FAILED(hr) ? hr : E_NOINTERFACE;
      hr = source->put_PictureBytes(bytes.parray);  // the array is handed over
      if (FAILED(hr)) {
        VariantClear(&bytes);
        return hr;
      }
    }
    // Reached only after the URL or the bytes are set; a return before this point removes the
    // swatch file.
    remover.Keep();
  } else {
    stream = nullptr;  // closes the file before it is loaded
    auto loader = picture.As<IPictureFromFile>();
    if (!loader) return E_NOINTERFACE;
    BString path(file.c_str());
    if (FAILED(hr = loader->LoadPictureFromFile(cartoPictureEMF, path))) return hr;
    // An EMF marker gets its height alone as size, unlike the swatch, which was given both sides.
    picture->put_Size(sh);
  }
  // The offset is set on the marker rather than drawn, so it does not shift the graphic within its
  // tile.
  if (stash.HasCommonOffset()) {
    picture->put_XOffset(stash.XOffset());
    picture->put_YOffset(stash.YOffset());
  }
  *marker = picture.As<IUnknown>().Detach();
  return S_OK;
}

}  // namespace ovra
