/*
 * Resolves a text symbol's font family and style through fontconfig and reports the weight and
 * slant of the font that is matched.
 */
#include "Mervel/CIMKRGConverter.h"

#include <fontconfig/fontconfig.h>

#include <string>

#include <ole/comptr.h>

#include <Krgapi/KRGError.h>
#include <Qzbase/BString.h>

namespace Kesh {

HRESULT CIMKRGConverter::Convert(ICIMSymbol* symbol, KRGFontDescription* font) const {
  if (!font) return E_POINTER;
  ComPtr<ICIMTextSymbol> text;
  // Both the converter's own text flag and the symbol's type must agree before any font is looked
  // up.
  if (!forText_ || !symbol || FAILED(symbol->QueryInterface(IID_ICIMTextSymbol, text.OutVoid())) || !text) {
    return KRG::ReportError(E_INVALIDARG, L"Only text symbols have a font to resolve.");
  }
  BString family, style;
  text->get_FontFamilyName(&family);
  text->get_FontStyleName(&style);
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return E_OUTOFMEMORY;
  std::string familyText = ole::ToUtf8(std::wstring(family.c_str())), styleText = ole::ToUtf8(std::wstring(style.c_str()));
  // An empty name is left out of the pattern, so that fontconfig's substitutions supply one.
  if (!familyText.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyText.c_str()));
  if (!styleText.empty()) FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(styleText.c_str()));
  // Fontconfig expects both substitutions, configuration first and defaults second, before a match
  // is asked for.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // The match is the nearest installed font, which may belong to another family than the one
  // requested.
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return KRG::ReportError(E_FAIL, L"No installed font matches the text symbol's font.");
  // These values stand if the matched font does not state its weight or slant.
  int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(match, FC_SLANT, 0, &slant);
  FcPatternDestroy(match);
  // 1 is bold or heavier, 2 is lighter than regular, and 0 is everything between: light gives 2,
  // while medium and demibold give 0. Italic and oblique both set the style to 1.
  font->weight = weight >= FC_WEIGHT_BOLD ? 1 : weight < FC_WEIGHT_REGULAR ? 2 : 0;
  font->style = slant != FC_SLANT_ROMAN ? 1 : 0;
  return S_OK;
}

}  // namespace Kesh
