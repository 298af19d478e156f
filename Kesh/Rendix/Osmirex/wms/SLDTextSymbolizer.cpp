// The SLD text symbolizer as a label class: expression, text symbol with glyph fill and
// halo, and a standard point placement.
#include <algorithm>
#include <cmath>
#include <cwchar>

#include <ole/olefont.h>
#include <Mervel/FontConverter.h>
#include <Qzbase/String.h>

#include "wms/SLDMarkerSupport.h"
#include "wms/SLDNodeAccess.h"
#include "wms/SLDocument.h"

namespace ovra {

using sld::Create;
using sld::Select;

namespace {

// The halo radius a label may ask for, in points.
constexpr double kMaxHaloRadius = 100.0;

// Null passes through the chain: no colour gives no layer, and no layer gives no symbol, so
// callers need to test just the final result.
ComPtr<ICIMPolygonSymbol> FillSymbol(ICIMColor* color) {
  ComPtr<ICIMSymbol> symbol = sld::SymbolOfLayer(CLSID_CIMPolygonSymbol, sld::CreateFillLayer(color).get());
  return symbol.As<ICIMPolygonSymbol>();
}

}  // namespace

// Joins the label's own text nodes and leaves out text inside child elements, so the name in an
// ogc:PropertyName is not mistaken for literal text. A null label gives an empty string.
std::wstring SLDocument::getLabelText(IXMLDOMNode* label) {
  std::wstring text;
  for (const auto& node : sld::SelectAll(label, L"text()")) text += sld::Text(node.get());
  return text;
}

ComPtr<IFontDisp> SLDocument::createFont(const std::wstring& family, const std::wstring& size,
                                          const std::wstring& style, const std::wstring& weight) const {
  FONTDESC description{};
  description.cbSizeofstruct = 40;
  // lpstrName is a pointer to writable text, so it needs a copy of the constant argument, and that
  // copy must live until the font has been created.
  std::wstring face = family;
  description.lpstrName = face.data();
  double points = toDouble(size);
  if (!std::isfinite(points) || points < 0) points = 0;
  points = std::min(points, sld::kMaxSymbolSize);
  // The currency type of cySize counts in ten-thousandths, so 10.5 points are stored as 105000.
  // The checks above must come first, since rounding NaN or a huge value to an integer has no
  // defined result.
  description.cySize.int64 = static_cast<LONGLONG>(std::llround(points * 10000.0));
  description.sWeight = 0;
  description.sCharset = 1;
  ComPtr<IFontDisp> font;
  if (FAILED(OleCreateFontIndirect(&description, IID_IFontDisp, font.OutVoid())) || !font) return nullptr;
  // Style and weight are applied through IFont to the font just made. Oblique is treated as
  // italic, and only the word "bold" in any case switches bold on.
  ComPtr<IFont> edit = font.As<IFont>();
  if (!edit) return nullptr;
  const String styleName(style);
  edit->put_Italic(styleName.EqualsNoCase(L"italic") || styleName.EqualsNoCase(L"oblique"));
  edit->put_Bold(String(weight).EqualsNoCase(L"bold"));
  return font;
}

// Reads all texts first, then builds the text symbol, the placement and the expression, and joins
// them in a label class at the end. `out` is assigned only after every required step has
// succeeded, so it is null whenever the answer is false.
bool SLDocument::parseTextSymbolizer(IXMLDOMNode* rule, ComPtr<ICIMLabelClass>& out) {
  out.Reset();
  if (!rule) return false;
  const std::wstring field = sld::TextOr(rule, L"sld:TextSymbolizer/sld:Label/ogc:PropertyName", L"");
  ComPtr<IXMLDOMNode> labelNode = Select(rule, L"sld:TextSymbolizer/sld:Label");
  const std::wstring labelText = getLabelText(labelNode.get());
  ComPtr<IXMLDOMNode> fontNode = Select(rule, L"sld:TextSymbolizer/sld:Font");
  // When there is no font element the node is null, and getCssParameter answers with the defaults
  // given here.
  const std::wstring family = getCssParameter(fontNode.get(), L"font-family", L"times");
  const std::wstring fontStyle = getCssParameter(fontNode.get(), L"font-style", L"normal");
  const std::wstring fontWeight = getCssParameter(fontNode.get(), L"font-weight", L"normal");
  const std::wstring fontSize = getCssParameter(fontNode.get(), L"font-size", L"10.00");
  const std::wstring rotation =
      sld::TextOr(rule, L"sld:TextSymbolizer/sld:LabelPlacement/sld:PointPlacement/sld:Rotation", L"0.0");
  const std::wstring offset =
      sld::TextOr(rule, L"sld:TextSymbolizer/sld:LabelPlacement/sld:LinePlacement/sld:PerpendicularOffset", L"0");
  const std::wstring haloRadius = sld::TextOr(rule, L"sld:TextSymbolizer/sld:Halo/sld:Radius", L"0.0");
  const std::wstring haloColor = sld::TextOr(rule, L"sld:TextSymbolizer/sld:Halo/sld:Fill", L"#FFFFFF");
  ComPtr<IXMLDOMNode> fillNode = Select(rule, L"sld:TextSymbolizer/sld:Fill");
  const std::wstring fillColor = getCssParameter(fillNode.get(), L"fill", L"#000000");
  const std::wstring fillOpacity = getCssParameter(fillNode.get(), L"fill-opacity", L"1.0");
  // A label with neither a field nor literal text has nothing to show, so it is refused before any
  // object is created.
  if (field.empty() && labelText.empty()) return false;

  ComPtr<ICIMSymbolReference> reference = Create<ICIMSymbolReference>(CLSID_CIMSymbolReference);
  if (!reference || FAILED(reference->put_SymbolName(L""))) return false;

  // Font: the installed face that matches the OLE font made from the SLD's family, style
  // and weight; without a match the family and style as read.
  std::wstring familyName = family, styleName = fontStyle;
  VARIANT_BOOL underline = VARIANT_FALSE, strikethrough = VARIANT_FALSE;
  ComPtr<IFontDisp> font = createFont(family, fontSize, fontStyle, fontWeight);
  ComPtr<IFont> face = font.As<IFont>();
  // The converter is created on first use and kept in the member for later labels. If creation
  // fails the member stays null, so the next call tries again.
  if (!fontConverter_) fontConverter_ = Create<IFontConverter>(Kesh::CLSID_FontConverter);
  BString convertedFamily, convertedStyle;
  LONG fontCode = 0;
  if (face && fontConverter_ &&
      SUCCEEDED(fontConverter_->ConvertFont(face.get(), convertedFamily.Out(), convertedStyle.Out(), &fontCode,
                                            &underline, &strikethrough))) {
    familyName = convertedFamily.str();
    styleName = convertedStyle.str();
  }
  // Clears the thread's COM error object, so that an error left by a failed conversion, which is
  // tolerated here, is not reported later for some other call.
  SetErrorInfo(0, nullptr);

  ComPtr<ICIMPolygonSymbol> glyphs = FillSymbol(parseColor(fillColor, fillOpacity).get());
  ComPtr<ICIMTextSymbol> text = Create<ICIMTextSymbol>(CLSID_CIMTextSymbol);
  // The size is the integer part of the font size text.
  const long size = std::wcstol(fontSize.c_str(), nullptr, 10);
  if (!glyphs || !text || FAILED(text->put_FontFamilyName(familyName.c_str())) ||
      FAILED(text->put_FontStyleName(styleName.c_str())) ||
      FAILED(text->put_Height(std::clamp(static_cast<double>(size), 0.0, sld::kMaxSymbolSize))) ||
      FAILED(text->putref_Symbol(glyphs.get())) || FAILED(text->put_HorizontalAlignment(2)) ||
      FAILED(text->put_VerticalAlignment(3)) || FAILED(text->put_OffsetX(0)) || FAILED(text->put_OffsetY(0)) ||
      FAILED(text->put_Kerning(VARIANT_TRUE)) || FAILED(text->put_Underline(underline)) ||
      FAILED(text->put_FontType(fontCode)) || FAILED(text->put_Strikethrough(strikethrough)))
    return false;
  const double radius = toDouble(haloRadius);
  // The default radius of 0 means no halo. A radius of 250 is reduced to 100, and a halo symbol
  // that cannot be made leaves the label without one instead of failing it.
  if (std::isfinite(radius) && radius > 0) {
    ComPtr<ICIMPolygonSymbol> halo = FillSymbol(parseColor(haloColor, L"1.0").get());
    if (halo) {
      text->putref_HaloSymbol(halo.get());
      text->put_HaloSize(std::min(radius, kMaxHaloRadius));
    }
  }
  if (FAILED(reference->putref_Symbol(text.As<ICIMSymbol>().get()))) return false;

  ComPtr<ICIMLabelClass> labelClass = Create<ICIMLabelClass>(CLSID_CIMLabelClass);
  ComPtr<ICIMStandardLabelPlacementProperties> placement =
      Create<ICIMStandardLabelPlacementProperties>(CLSID_CIMStandardLabelPlacementProperties);
  ComPtr<ICIMStandardPointPriorities> priorities =
      Create<ICIMStandardPointPriorities>(CLSID_CIMStandardPointPlacementPriorities);
  if (!labelClass || !placement || !priorities) return false;
  HRESULT hr = S_OK;
  const double angle = toDouble(rotation);
  // A missing rotation was read as "0.0" and so takes this branch with an angle of 0. The other
  // branch is left for an empty rotation element or a value that is not finite.
  if (!rotation.empty() && std::isfinite(angle)) {
    hr = placement->put_PointPlacementMethod(2);
    SAFEARRAY* angles = SafeArrayCreateVector(VT_R8, 0, 1);
    if (!angles) return false;
    LONG index = 0;
    // fmod keeps the sign of the angle: 450 becomes 90 and -450 becomes -90.
    double value = std::fmod(angle, 360.0);
    SafeArrayPutElement(angles, &index, &value);
    if (SUCCEEDED(hr)) hr = placement->put_PlacementAngles(angles);
    // The array is released on both outcomes of the calls above, as hr is not examined until
    // later.
    SafeArrayDestroy(angles);
  } else {
    hr = placement->put_PointPlacementMethod(0);
  }
  // The order matches the calls below, from above left to below right. The single 1 belongs to
  // centre right; above left, above centre and below right get 2, the other four get 3.
  const LONG codes[8] = {2, 2, 3, 3, 1, 3, 3, 2};
  if (SUCCEEDED(hr)) hr = priorities->put_AboveLeft(codes[0]);
  if (SUCCEEDED(hr)) hr = priorities->put_AboveCenter(codes[1]);
  if (SUCCEEDED(hr)) hr = priorities->put_AboveRight(codes[2]);
  if (SUCCEEDED(hr)) hr = priorities->put_CenterLeft(codes[3]);
  if (SUCCEEDED(hr)) hr = priorities->put_CenterRight(codes[4]);
  if (SUCCEEDED(hr)) hr = priorities->put_BelowLeft(codes[5]);
  if (SUCCEEDED(hr)) hr = priorities->put_BelowCenter(codes[6]);
  if (SUCCEEDED(hr)) hr = priorities->put_BelowRight(codes[7]);
  if (SUCCEEDED(hr)) hr = placement->putref_PointPriorities(priorities.get());
  const double lineOffset = toDouble(offset);
  // Negative offsets are kept, down to the cap on either side. An offset that is not finite is
  // left unset and does not fail the label.
  if (SUCCEEDED(hr) && std::isfinite(lineOffset))
    hr = placement->put_LineOffset(std::clamp(lineOffset, -sld::kMaxSymbolSize, sld::kMaxSymbolSize));
  // A literal text is quoted, a quote inside it written twice.
  std::wstring quoted;
  // Without the doubling, a quote in the text would end the literal early: 5" pipe becomes "5""
  // pipe" once the outer quotes are added.
  for (wchar_t c : labelText) quoted += c == L'"' ? std::wstring(L"\"\"") : std::wstring(1, c);
  // A field takes precedence over literal text: a label with the field NAME and some text around
  // it gives [NAME], and the text is dropped.
  const std::wstring expression = !field.empty() ? L"[" + field + L"]" : L"\"" + quoted + L"\"";
  if (SUCCEEDED(hr)) hr = labelClass->putref_StandardLabelPlacementProperties(placement.get());
  if (SUCCEEDED(hr)) hr = labelClass->putref_TextSymbol(reference.get());
  if (SUCCEEDED(hr)) hr = labelClass->put_Expression(expression.c_str());
  if (FAILED(hr)) return false;
  out = labelClass;
  return true;
}

}  // namespace ovra
