/*
 * Builds a classic text symbol from a CIM one, part by part: face colour and fill, alignment and
 * placement, callout background, font, and halo as a mask. Small readers replace values that
 * cannot be read with a fixed fallback, so a damaged property does not stop the conversion. A
 * missing reference, a symbol that is not text or a failed creation does stop it, before anything
 * is written to the caller. Callouts can also be converted alone, through the same line, fill and
 * margin helpers.
 */
#include "drawing/TextSymbolConversion.h"

#include <cmath>

#include <Mervel/CIMKRGConverter.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/olefont.h>

#include <Mervel/CIMValues.h>
#include "frame/TypedCreators.h"
#include "drawing/ClassicColors.h"
#include "drawing/PolygonFillConversion.h"
#include "drawing/StrokeConversion.h"

namespace ovra {
namespace {

using Kesh::As;

// Reads one property through a getter pointer. The fallback is returned for a null object, for any
// result but S_OK (so S_FALSE too) and for a floating-point value that is infinite or not a
// number.
template <class T, class V>
V Read(T* object, HRESULT (T::*get)(V*), V fallback) {
  V v = fallback;
  if (!object || (object->*get)(&v) != S_OK) v = fallback;
  if constexpr (std::is_floating_point_v<V>) {
    if (!std::isfinite(v)) v = fallback;
  }
  return v;
}

// Angle and offsets: an unset one holds the CIM default 0; only a read that fails gives -1.
double Placement(ICIMTextSymbol* text, HRESULT (ICIMTextSymbol::*get)(double*)) {
  double value = 0;
  // The test is FAILED, not a comparison with S_OK as in Read, so an S_FALSE for an unset value
  // keeps the 0.
  if (!text || FAILED((text->*get)(&value))) return -1.0;
  return std::isfinite(value) ? value : -1.0;
}

ComPtr<IArrayOfCIMSymbolLayer> LayersOf(IUnknown* symbol) {
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  if (auto layered = As<ICIMMultiLayerSymbol>(symbol); !layered || layered->get_SymbolLayers(&layers) != S_OK) layers = nullptr;
  return layers;
}

// The last stroke layer of a CIM line symbol as a classic line symbol (none without).
ComPtr<ILineSymbol> LineOf(ICIMLineSymbol* symbol) {
  ComPtr<ISimpleLineSymbol> line;
  auto layers = LayersOf(symbol);
  LONG count = 0;
  if (!layers || FAILED(layers->get_Count(&count))) return nullptr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    if (SUCCEEDED(layers->get_Item(i, &layer))) {
      if (auto stroke = As<ICIMStroke>(layer)) {
        ComPtr<ISimpleLineSymbol> converted;
        ConvertCIMStrokeToLineSymbol(stroke, &converted);
        // Assigned even when the conversion gave nothing, so the last stroke decides and an
        // earlier line is not kept in its place.
        line = converted;
      }
    }
  }
  return line.As<ILineSymbol>();
}

ComPtr<IFillSymbol> FillOf(ICIMPolygonSymbol* symbol) {
  if (!symbol) return nullptr;
  VARIANT_BOOL outline = VARIANT_FALSE;
  ComPtr<IColor> color;
  ComPtr<ISimpleFillSymbol> fill;
  // The outline flag and the colour are required by the converter but not used here; a failure
  // means no background fill.
  if (FAILED(ConvertCIMPolygonSymbolToFillSymbol(symbol, &outline, &color, &fill))) return nullptr;
  return fill.As<IFillSymbol>();
}

void SetMargins(IUnknown* background, ICIMTextMargin* margin) {
  auto margins = As<ITextMargins>(background);
  // Without a margin object the background keeps the margins it was created with. With one, a side
  // that cannot be read becomes -1.
  if (!margin || !margins) return;
  margins->PutMargins(Read(margin, &ICIMTextMargin::get_Left, -1.0), Read(margin, &ICIMTextMargin::get_Right, -1.0),
                      Read(margin, &ICIMTextMargin::get_Top, -1.0), Read(margin, &ICIMTextMargin::get_Bottom, -1.0));
}

// The halo as the classic mask: a solid fill in the halo's fill colour (transparent
// without one) outlined in its stroke's colour and width.
void SetMask(IMask* text, ICIMPolygonSymbol* halo, double size) {
  // Without a halo not even the mask size is written, so the text symbol's own mask settings stay.
  if (!halo || !text) return;
  if (auto layers = LayersOf(halo)) {
    ComPtr<IColor> haloColor, outlineColor;
    double outlineWidth = 0.0;
    LONG count = 0;
    if (FAILED(layers->get_Count(&count))) count = 0;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMSymbolLayer> layer;
      if (FAILED(layers->get_Item(i, &layer)) || !layer) continue;
      if (As<ICIMFill>(layer)) {
        // Cleared first so that the last fill layer decides, even if it has no colour.
        haloColor = nullptr;
        QueryCIMSymbolColors(layer, &haloColor);
      } else if (auto stroke = As<ICIMStroke>(layer)) {
        outlineColor = QueryStrokeColor(stroke);
        outlineWidth = Read(stroke.get(), &ICIMStroke::get_Width, 0.0);
      }
    }
    if (!haloColor && (haloColor = CreateAs<IColor>(carto::CLSID_RgbColor))) haloColor->put_Transparency(0);
    if (auto fill = CreateAs<ISimpleFillSymbol>(carto::CLSID_SimpleFillSymbol)) {
      fill->put_Style(0);
      fill->put_Color(haloColor);
      ComPtr<IUnknown> outline;
      ComPtr<ILineSymbol> line;
      // The fill's own outline is reused when it has one. It is put back after the change, so the
      // result does not depend on whether the getter handed out a copy.
      if (SUCCEEDED(fill->get_Outline(&outline)) && outline) line = As<ILineSymbol>(outline);
      if (!line) line = CreateAs<ILineSymbol>(carto::CLSID_SimpleLineSymbol);
      if (line) {
        line->put_Width(outlineWidth);
        line->put_Color(outlineColor);
        fill->put_Outline(line.As<IUnknown>());
      }
      text->put_MaskSymbol(fill.As<IFillSymbol>());
      text->put_MaskStyle(1);
    }
  }
  // The size is also written when the halo has no layer list and no mask symbol was made.
  text->put_MaskSize(size);
}

ComPtr<IFontDisp> FontOf(ICIMTextSymbol* cim, double size) {
  BString family;
  cim->get_FontFamilyName(&family);
  FONTDESC desc{};
  desc.cbSizeofstruct = sizeof(FONTDESC);
  // The descriptor only borrows the text, so `family` has to stay alive until the font is created.
  desc.lpstrName = const_cast<LPOLESTR>(family.c_str());
  // A font size is a currency value in ten-thousandths: 12.5 becomes 125000. The range test turns
  // the -1 of an unreadable height into 0 and keeps the rounded product within 64 bits.
  desc.cySize.int64 = size > 0.0 && size < 1e6 ? static_cast<LONGLONG>(std::llround(size * 10000.0)) : 0;
  // The font starts at normal weight with the default character set; bold and italic follow from
  // the converter's codes below.
  desc.sWeight = 400;
  desc.sCharset = 1;
  ComPtr<IFont> font;
  if (FAILED(OleCreateFontIndirect(&desc, IID_IFont, font.OutVoid())) || !font) return nullptr;
  Kesh::KRGFontDescription codes;
  // Codes are reset after a failure so that a half-filled description cannot set bold or italic.
  if (FAILED(Kesh::CIMKRGConverter(true).Convert(As<ICIMSymbol>(cim), &codes))) codes = {};
  font->put_Bold(codes.weight == 1);
  font->put_Italic(codes.style == 1);
  font->put_Underline(Read(cim, &ICIMTextSymbol::get_Underline, VARIANT_BOOL{0}) != 0);
  font->put_Strikethrough(Read(cim, &ICIMTextSymbol::get_Strikethrough, VARIANT_BOOL{0}) != 0);
  return font.As<IFontDisp>();
}

}  // namespace

LONG ClassicVerticalAlignment(LONG cim) { return cim >= 0 && cim <= 3 ? cim : 0; }
// Codes 1 and 2 trade places between the two models, 0 and 3 stay, and unknown codes become 0.
LONG ClassicHorizontalAlignment(LONG cim) {
  switch (cim) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 3;
    default: return 0;
  }
}
// The classic codes skip 5: CIM 5 becomes 6 and 6 becomes 7. Unknown codes give 1, not 0.
LONG ClassicBackgroundStyle(LONG cim) {
  if (cim >= 0 && cim <= 4) return cim;
  return cim == 5 ? 6 : cim == 6 ? 7 : 1;
}
LONG ClassicBackgroundShape(LONG cim) { return cim >= 0 && cim <= 2 ? cim : 0; }

// Picks the classic background by the callout's interface. S_OK does not promise a background: a
// callout of another kind, or a class that cannot be created, leaves `background` unwritten.
HRESULT ConvertCIMCalloutToTextBackground(ICIMCallout* callout, ITextBackground** background) {
  if (!background) return E_POINTER;
  if (!callout) return S_FALSE;
  // Read from the common callout interface, but passed on only to the styled and simple
  // backgrounds.
  double tolerance = Read(callout, &ICIMCallout::get_LeaderTolerance, -1.0);
  if (auto line = As<ICIMLineCallout>(callout)) {
    if (auto made = CreateAs<ILineCallout>(carto::CLSID_LineCallout)) {
      made->put_ClipLeader(Read(line.get(), &ICIMLineCallout::get_ClipLeader, VARIANT_BOOL{0}));
      ComPtr<ICIMLineSymbol> symbol;
      line->get_LineSymbol(&symbol);
      made->put_LineSymbol(LineOf(symbol));
      made.As<ITextBackground>().CopyTo(background);
    }
  }
  if (auto styled = As<ICIMStyledBackgroundCallout>(callout)) {
    if (auto made = CreateAs<IStyledBackground>(carto::CLSID_StyledBackground)) {
      ComPtr<ICIMPolygonSymbol> back;
      ComPtr<ICIMLineSymbol> first, second;
      ComPtr<ICIMTextMargin> margin;
      styled->get_BackgroundSymbol(&back);
      styled->get_LineSymbol(&first);
      styled->get_SecondLineSymbol(&second);
      styled->get_Margin(&margin);
      made->put_Tolerance(tolerance);
      made->put_Gap(Read(styled.get(), &ICIMStyledBackgroundCallout::get_Gap, -1.0));
      made->put_Background(FillOf(back));
      made->put_FirstLineSymbol(LineOf(first));
      made->put_Style(ClassicBackgroundStyle(Read(styled.get(), &ICIMStyledBackgroundCallout::get_FrameStyle, LONG{0})));
      made->put_SecondLineSymbol(LineOf(second));
      SetMargins(made, margin);
      made.As<ITextBackground>().CopyTo(background);
    }
  }
  if (auto simple = As<ICIMSimpleBackgroundCallout>(callout)) {
    if (auto made = CreateAs<ISimpleBackground>(carto::CLSID_SimpleBackground)) {
      ComPtr<ICIMPolygonSymbol> back;
      ComPtr<ICIMTextMargin> margin;
      simple->get_BackgroundSymbol(&back);
      simple->get_Margin(&margin);
      made->put_Tolerance(tolerance);
      made->put_Shape(ClassicBackgroundShape(Read(simple.get(), &ICIMSimpleBackgroundCallout::get_ShapeCode, LONG{0})));
      SetMargins(made, margin);
      made->put_Background(FillOf(back));
      made.As<ITextBackground>().CopyTo(background);
    }
  }
  return S_OK;
}

// Nothing reaches `result` until the symbol is complete. Once the text object exists, the function
// no longer fails: parts that cannot be converted are left out or take their fallback.
HRESULT ConvertCIMTextSymbolToClassic(ICIMSymbolReference* reference, ITextSymbol** result) {
  if (!result) return E_POINTER;
  if (!reference) return E_INVALIDARG;
  ComPtr<ICIMSymbol> symbol;
  reference->get_Symbol(&symbol);
  auto cim = As<ICIMTextSymbol>(symbol);
  if (!cim) return E_INVALIDARG;
  ComPtr<ITextSymbol> text;
  HRESULT hr = QzCreateInstance(carto::CLSID_TextSymbol, nullptr, CLSCTX_ALL, IID_ITextSymbol, text.OutVoid());
  if (FAILED(hr) || !text) return FAILED(hr) ? hr : E_FAIL;

  ComPtr<ICIMPolygonSymbol> face;
  cim->get_Symbol(&face);
  VARIANT_BOOL both = VARIANT_FALSE;
  ComPtr<IColor> color;
  ComPtr<ISimpleFillSymbol> fill;
  if (face) ConvertCIMPolygonSymbolToFillSymbol(face, &both, &color, &fill);
  // A text without a face, or with one that yields no colour, is drawn in the placeholder colour.
  if (!color) CreatePlaceholderColor(&color);
  text->put_Color(color);

  text->put_VerticalAlignment(ClassicVerticalAlignment(Read(cim.get(), &ICIMTextSymbol::get_VerticalAlignment, LONG{0})));
  text->put_HorizontalAlignment(
      ClassicHorizontalAlignment(Read(cim.get(), &ICIMTextSymbol::get_HorizontalAlignment, LONG{0})));
  // The CIM model keeps right-to-left as its text direction code 1.
  text->put_RightToLeft(Read(cim.get(), &ICIMTextSymbol::get_TextDirection, LONG{0}) == 1 ? VARIANT_TRUE : VARIANT_FALSE);
  text->put_Angle(Placement(cim.get(), &ICIMTextSymbol::get_Angle));
  if (auto offsets = text.As<ITextSymbolOffsets>()) {
    offsets->put_XOffset(Placement(cim.get(), &ICIMTextSymbol::get_OffsetX));
    offsets->put_YOffset(Placement(cim.get(), &ICIMTextSymbol::get_OffsetY));
  }
  auto formatted = text.As<IFormattedTextSymbol>();
  if (formatted) formatted->put_Kerning(Read(cim.get(), &ICIMTextSymbol::get_Kerning, VARIANT_BOOL{0}));
  // The fill symbol is passed on only when the face conversion sets `both`; otherwise the colour
  // written above has to do.
  if (formatted && both && fill) formatted->put_FillSymbol(fill.As<IFillSymbol>());

  ComPtr<ICIMCallout> callout;
  cim->get_Callout(&callout);
  ComPtr<ITextBackground> background;
  if (callout) ConvertCIMCalloutToTextBackground(callout, &background);
  // Written even when null, so a text without a callout is explicitly given no background.
  if (formatted) formatted->put_Background(background.As<IUnknown>());

  double size = Read(cim.get(), &ICIMTextSymbol::get_Height, -1.0);
  // The font already carries a height of its own, so the symbol's size is written after it. For an
  // unreadable height the font gets 0 and the symbol -1.
  text->put_Font(FontOf(cim, size).As<IUnknown>());
  text->put_Size(size);

  ComPtr<ICIMPolygonSymbol> halo;
  cim->get_HaloSymbol(&halo);
  SetMask(text.As<IMask>(), halo, Read(cim.get(), &ICIMTextSymbol::get_HaloSize, 0.0));
  *result = text.Detach();
  return S_OK;
}

}  // namespace ovra
