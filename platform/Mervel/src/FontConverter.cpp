/*
 * Turns a font object into the family, style and numeric code of the installed font that
 * fontconfig picks for it. The name, bold and italic settings form a search pattern, and the
 * answer is read from the matched font. Underline and strikethrough skip the search and are copied
 * from the font object.
 */
#include <Mervel/FontConverter.h>

#include <fontconfig/fontconfig.h>

#include <string>

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>

namespace Kesh {

class FontConverter : public QzObject<IFontConverter> {
 public:
  HRESULT ConvertFont(IFont* font, BSTR* family, BSTR* style, LONG* fontCode, VARIANT_BOOL* underline,
                      VARIANT_BOOL* strikethrough) override {
    if (!font || !family || !style || !fontCode || !underline || !strikethrough) return E_POINTER;
    *family = *style = nullptr;
    BString name;
    BOOL bold = FALSE, italic = FALSE, under = FALSE, strike = FALSE;
    if (FAILED(font->get_Name(name.Out())) || FAILED(font->get_Bold(&bold)) || FAILED(font->get_Italic(&italic)) ||
        FAILED(font->get_Underline(&under)) || FAILED(font->get_Strikethrough(&strike)))
      return E_FAIL;
    if (name.IsEmpty()) return E_INVALIDARG;
    const std::string wanted = name.ToUtf8();
    // The pattern belongs to this method and is destroyed right after matching, before the result
    // is tested, so no return leaks it.
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return E_OUTOFMEMORY;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions must run before FcFontMatch: they apply the configured rules and fill in
    // the properties the pattern leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return E_INVALIDARG;
    FcChar8* matchedFamily = nullptr;
    FcChar8* matchedStyle = nullptr;
    // These defaults stand when the match gives no integer weight or slant.
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    const bool named = FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch && matchedFamily;
    if (FcPatternGetString(match, FC_STYLE, 0, &matchedStyle) != FcResultMatch) matchedStyle = nullptr;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    // The matched strings live inside the match pattern, so they are copied before it is
    // destroyed. A missing style becomes empty text and is no error.
    const std::string familyText = named ? reinterpret_cast<const char*>(matchedFamily) : "";
    const std::string styleText = matchedStyle ? reinterpret_cast<const char*>(matchedStyle) : "";
    FcPatternDestroy(match);
    if (familyText.empty()) return E_INVALIDARG;
    // The code describes the matched font, not the requested one: bold or heavier gives 1, lighter
    // than regular 2, anything between 0, and a slant adds 4. A bold italic match gives 5, a light
    // upright one 2.
    LONG code = weight >= FC_WEIGHT_BOLD ? 1 : weight < FC_WEIGHT_REGULAR ? 2 : 0;
    if (slant != FC_SLANT_ROMAN) code += 4;
    *family = SysAllocString(ole::FromUtf8(familyText).c_str());
    *style = SysAllocString(ole::FromUtf8(styleText).c_str());
    if (!*family || !*style) {
      SysFreeString(*family);
      SysFreeString(*style);
      *family = *style = nullptr;
      return E_OUTOFMEMORY;
    }
    *fontCode = code;
    *underline = under ? VARIANT_TRUE : VARIANT_FALSE;
    *strikethrough = strike ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
};

QZ_REGISTER_CLASS(FontConverter, "{1FE5A32A-A65F-41AF-BACC-415201DA7896}");

}  // namespace Kesh
