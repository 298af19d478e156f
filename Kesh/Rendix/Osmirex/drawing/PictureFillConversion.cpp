/*
 * Builds a classic picture fill symbol from a CIM picture fill in one of two ways. The direct way
 * loads the fill's picture into the new symbol and copies scale, offset, angle and substituted
 * colours. The swatch way measures and flattens a clone of the whole referenced symbol, then draws
 * that clone into a PNG tile whose URL or bytes the symbol receives. Both ways meet again at the
 * outline, which comes from the separate stroke and is set last. A failure to load the picture
 * ends the direct way, while a failed swatch only leaves the symbol without its picture.
 */
#include "drawing/PictureFillConversion.h"

#include <algorithm>
#include <cmath>

#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGExport.h>
#include <Mervel/PreviewHelper.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Qzbase/Streams.h>
#include <ole/errorinfo.h>

#include <Mervel/CIMValues.h>
#include "drawing/ClassicColors.h"
#include "drawing/PictureSource.h"
#include "drawing/StrokeConversion.h"
#include "drawing/SwatchFiles.h"
#include "frame/TypedCreators.h"

namespace ovra {
namespace {

HRESULT Fail(const wchar_t* text, HRESULT hr = E_FAIL) {
  return ole::PostErrorInfo(IID_IPictureFillSymbol, L"ConvertCIMPictureFillToClassic", text, hr);
}

using Kesh::As;

// Reads one number of the fill through a member pointer. Only S_OK with a finite value counts, so
// S_FALSE, a failure, an infinity or a NaN gives `fallback`, and the arithmetic of the callers
// never meets a non-finite input.
double Get(HRESULT (ICIMPictureFill::*get)(double*), ICIMPictureFill* fill, double fallback) {
  double v = fallback;
  return (fill->*get)(&v) == S_OK && std::isfinite(v) ? v : fallback;
}

// The conversion's result is not looked at, so callers must accept a null colour.
ComPtr<IColor> Classic(ICIMColor* cim) {
  ComPtr<IColor> color;
  if (cim) ConvertCIMColorToClassic(cim, &color);
  return color;
}

// One pair gives the second (new) and third (old) colour; of two pairs the first gives the
// colour by its new colour and the second the second and third colours. Other counts
// give none.
void ApplyColorSubstitutions(ICIMPictureFill* fill, ComPtr<IColor>& color, ComPtr<IColor>& second,
                             ComPtr<IColor>& third) {
  // Colours that no pair sets stay as the caller passed them. One pair A to B gives second = B and
  // third = A. Two pairs A to B and C to D give colour = B, second = D and third = C; A is not
  // used.
  ComPtr<IArrayOfCIMColorSubstitution> pairs;
  LONG count = 0;
  if (fill->get_ColorSubstitutions(&pairs) != S_OK || !pairs || FAILED(pairs->get_Count(&count))) return;
  if (count != 1 && count != 2) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMColorSubstitution> pair;
    // A pair that cannot be read is skipped without moving the others up, since the index decides
    // which colours a pair sets.
    if (FAILED(pairs->get_Item(i, &pair)) || !pair) continue;
    ComPtr<ICIMColor> from, to;
    pair->get_OldColor(&from);
    pair->get_NewColor(&to);
    if (count == 2 && i == 0) {
      color = Classic(to);
    } else {
      third = Classic(from);
      second = Classic(to);
    }
  }
}

}  // namespace

HRESULT DrawPictureFillSwatch(ICIMSymbol* symbol, double width, double height, double angle, const String& swatchFile,
                              const String& virtualDirectory, IPictureSourceText* target) {
  // Sides below 1 are refused because the casts to whole pixels further down would cut them to 0.
  // NaN passes every comparison here, so finiteness is tested on its own.
  if (width == 0.0 || height == 0.0 || !std::isfinite(width) || !std::isfinite(height) || width < 1.0 || height < 1.0) {
    return Fail(L"The swatch has no size.");
  }
  // Must come before the casts to int32_t, which are undefined for values out of range.
  if (width > KRG::Image::MaxSide() || height > KRG::Image::MaxSide()) return Fail(L"The swatch is too large to draw.", E_INVALIDARG);
  // The point interface is asked for first; the polygon one is tried only when that is absent, so
  // exactly one of the two is set after the check below.
  auto point = As<ICIMPointSymbol>(symbol);
  auto polygon = point ? nullptr : As<ICIMPolygonSymbol>(symbol);
  if (!point && !polygon) return Fail(L"Only point and polygon symbols are drawn as swatches.");
  if (!target) return E_POINTER;

  // Opened only now that a picture will be drawn, so that no empty swatch is left behind.
  const bool inMemory = virtualDirectory.str().empty();
  ComPtr<IStream> stream;
  HRESULT hr = OpenPictureStream(swatchFile, inMemory, &stream);
  if (FAILED(hr)) return hr;
  // Until Keep() is called, each return from here on takes the half-made file away. In memory
  // there is no file, hence the empty name.
  FileRemover remover(inMemory ? std::wstring() : swatchFile.str());
  ComPtr<IKRGExport> png = CreatePngExportObject();
  if (!png) return Fail(L"No PNG export object.");
  png->put_TransparencyEnabled(VARIANT_TRUE);
  {
    // The block ends the painter's life before the stream is read or its file is referred to. The
    // casts cut fractions: a width of 26.67 gives a tile 26 pixels wide.
    Kesh::PreviewHelper painter(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                png.As<IKRGImageEncoderProperties>(), KRG::CLSID_ExportPNG, nullptr);
    painter.SetDpi(96, 96);
    painter.SetAntiAliasing(ovraKRGAntialiasingNone);
    ovraKRGRasterType type = ovraKRGRasterRGB;
    if (FAILED(hr = painter.CreateCanvas(stream, type))) return hr;
    hr = point ? painter.DrawPointSymbol(point) : painter.DrawPolygonSymbol(polygon, false, nullptr, true);
    // ClearImage runs only after a successful drawing, and its own failure also ends the call
    // before the symbol is touched.
    if (FAILED(hr) || FAILED(hr = painter.ClearImage())) return hr;
  }
  if (!inMemory) {
    if (FAILED(hr = target->put_SourceText(BString(SwatchURL(virtualDirectory, swatchFile))))) return hr;
  } else {
    auto blob = stream.As<IMemoryBlobStream>();
    VARIANT bytes;
    VariantInit(&bytes);
    // Without the blob interface `hr` still holds the success of the drawing, so E_NOINTERFACE has
    // to be chosen explicitly.
    if (!blob || FAILED(hr = blob->ExportToVariant(&bytes))) return FAILED(hr) ? hr : E_NOINTERFACE;
    // On success the array belongs to the target, so `bytes` must not be cleared then; on failure
    // it is still owned here and is freed.
    if (FAILED(hr = target->put_PictureBytes(bytes.parray))) {
      VariantClear(&bytes);
      return hr;
    }
  }
  // The symbol now refers to the file, so it has to stay even if setting the size fails below.
  remover.Keep();
  // Taken from the uncut width and height, not from the whole pixels of the tile.
  double w = PointsOfPixels(width), h = PointsOfPixels(height);
  if (FAILED(hr = target->put_SourceSize(&w, &h))) return hr;
  // Only a picture fill target has these properties. Its colours are cleared, and the angle
  // measured by the caller is applied here because the tile itself is drawn unrotated.
  if (auto fill = As<IPictureFillSymbol>(target)) {
    fill->put_BackgroundColor(nullptr);
    fill->put_Color(nullptr);
    fill->put_ForegroundColor(nullptr);
    fill->put_Angle(angle);
  }
  return S_OK;
}

HRESULT PreparePictureFillSwatch(ICIMSymbolReference* reference, const String& swatchFile,
                                 const String& virtualDirectory, IPictureFillSymbol* symbol) {
  if (!reference) return S_OK;
  ComPtr<IClone> source, copy;
  // Everything below changes layers, so it works on a clone and the caller's symbol keeps its
  // offsets, rotations and stroke widths.
  if (FAILED(reference->QueryInterface(IID_IClone, source.OutVoid())) || FAILED(source->Clone(&copy)) || !copy) return S_OK;
  auto copied = copy.As<ICIMSymbolReference>();
  ComPtr<ICIMSymbol> cim;
  if (!copied || FAILED(copied->get_Symbol(&cim)) || !cim) return S_OK;

  double W = 0.0, H = 0.0, angle = 0.0;
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  LONG count = 0;
  // When the symbol has no readable layers `count` stays 0, both sizes stay 0, and the 20 pixel
  // default below applies.
  if (auto layered = As<ICIMMultiLayerSymbol>(cim); layered && layered->get_SymbolLayers(&layers) == S_OK && layers &&
                                                    SUCCEEDED(layers->get_Count(&count))) {
    // Runs from the last layer to the first. The order matters, as each layer's result builds on
    // the W and H left by those before it.
    for (LONG i = count - 1; i >= 0; --i) {
      ComPtr<ICIMSymbolLayer> layer;
      if (FAILED(layers->get_Item(i, &layer)) || !layer) continue;
      if (auto marker = As<ICIMPictureMarker>(layer)) {
        auto placed = As<ICIMMarker>(layer);
        double size = 0.0;
        if (placed) {
          placed->put_Rotation(0.0);
          placed->put_OffsetX(0.0);
          placed->put_OffsetY(0.0);
          if (placed->get_Size(&size) != S_OK || !std::isfinite(size)) size = 0.0;
        }
        // Points to pixels at 96 dpi: a lone 12 point marker gives s = 16 and so a 16 x 16 tile.
        double s = size * 96.0 / 72.0;
        W = H > s ? H : s;
        H = std::max(H, W);
      } else if (auto stroke = As<ICIMStroke>(layer)) {
        // The outline is set on the classic symbol separately, so it must not be painted into the
        // tile as well.
        stroke->put_Width(0.0);
      } else if (auto picture = As<ICIMPictureFill>(layer)) {
        double f = Get(&ICIMPictureFill::get_ScaleX, picture, 1.0);
        double r = Get(&ICIMPictureFill::get_Rotation, picture, 0.0);
        // Keeps the largest rotation above a tenth; as `angle` starts at 0, a negative rotation
        // leaves it unchanged.
        if (std::fabs(r) > 0.1) angle = std::max(angle, r);
        H = std::max(H, Get(&ICIMPictureFill::get_Height, picture, 0.0) * 96.0 / 72.0);
        // The width follows the largest height so far, not only this layer's. A lone fill 15
        // points high with a ScaleX of 2 gives H = 20 and W = 40.
        W = std::max(W, f * H);
        picture->put_OffsetX(0.0);
        picture->put_OffsetY(0.0);
        // The rotation goes to the symbol as `angle`; left in the copy it would be applied twice.
        picture->put_Rotation(0.0);
      }
    }
  }
  // Taken before H is replaced, so that the proportions survive. H = 0.5 and W = 1 give a ratio of
  // 2 and a tile of 40 x 20; H = 0 gives 20 x 20.
  double ratio = H > 0.0 ? W / H : 1.0;
  if (H < 1.0) {
    H = 20.0;
    W = ratio * 20.0;
  }
  auto target = As<IPictureSourceText>(symbol);
  // The result is dropped because a missing swatch must not stop the conversion of the fill.
  if (target) DrawPictureFillSwatch(cim, W, H, angle, swatchFile, virtualDirectory, target);
  return S_OK;
}

HRESULT ConvertCIMPictureFillToClassic(ICIMSymbolReference* reference, ICIMFill* fill, ICIMSymbolLayer* /*secondFill*/,
                                       ICIMStroke* stroke, bool swatch, const String& swatchFile,
                                       const String& virtualDirectory, IPictureFillSymbol** result) {
  if (!result) return E_POINTER;
  if (!fill) return S_FALSE;
  ComPtr<IPictureFillSymbol> symbol;
  HRESULT hr = QzCreateInstance(carto::CLSID_PictureFillSymbol, nullptr, CLSCTX_ALL, IID_IPictureFillSymbol, symbol.OutVoid());
  if (FAILED(hr) || !symbol) return FAILED(hr) ? hr : E_FAIL;
  if (swatch) {
    // Always S_OK, so the symbol is returned with its outline whether or not a tile was drawn.
    PreparePictureFillSwatch(reference, swatchFile, virtualDirectory, symbol);
  } else {
    ComPtr<IColor> color, second, third;
    double xScale = 1.0, yScale = 1.0, angle = 0.0, x = 0.0, y = 0.0;
    // A fill of another kind skips this block and gives a symbol with null colours, scales of 1
    // and no offset or rotation.
    if (auto picture = As<ICIMPictureFill>(fill)) {
      BString url;
      picture->get_URL(&url);
      ComPtr<IKRGImage> image;
      hr = LoadPictureFromURL(String(url.str()), symbol, &image);
      if (FAILED(hr)) return hr;
      if (!image) return Fail(L"The picture's source gives no image.");
      double iw = 0, ih = 0;
      image->get_Size(&iw, &ih);
      double r = Get(&ICIMPictureFill::get_Rotation, picture, 0.0);
      x = Get(&ICIMPictureFill::get_OffsetX, picture, 0.0);
      y = Get(&ICIMPictureFill::get_OffsetY, picture, 0.0);
      double h = Get(&ICIMPictureFill::get_Height, picture, 0.0);
      double f = Get(&ICIMPictureFill::get_ScaleX, picture, 0.0);
      angle = r > 0 ? r : 0.0;
      // Height in points to pixels at 96 dpi, divided by the image's height: 24 points on an image
      // 64 high gives 32 / 64 = 0.5. An image without height would divide by zero and gets 1.
      double scale = ih != 0.0 ? h * 1.3333333333333333 / ih : 1.0;
      // A ScaleX of 0, which is also the fallback for a missing one, means no stretching. With
      // scale 0.5 and a ScaleX of 2 the result is 1.0 across and 0.5 down.
      xScale = f != 1.0 && f != 0.0 ? scale * f : scale;
      yScale = scale;
      ApplyColorSubstitutions(picture, color, second, third);
    }
    symbol->put_Color(color);
    symbol->put_BackgroundColor(second);
    symbol->put_ForegroundColor(third);
    // Negative offsets are written as 0, like a negative rotation above.
    symbol->put_XOffset(x > 0 ? x : 0.0);
    symbol->put_YOffset(y > 0 ? y : 0.0);
    symbol->put_XScale(xScale);
    symbol->put_YScale(yScale);
    symbol->put_Angle(angle);
  }
  ComPtr<ISimpleLineSymbol> line;
  if (stroke) ConvertCIMStrokeToLineSymbol(stroke, &line);
  // Without a stroke `line` is null, and the null outline is written all the same, replacing
  // whatever outline the new symbol starts with.
  symbol->put_Outline(line.As<IUnknown>());
  *result = symbol.Detach();
  return S_OK;
}

}  // namespace ovra
