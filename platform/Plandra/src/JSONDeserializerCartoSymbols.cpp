// Web text symbols and renderers to the classic drawing objects.
#include "Plandra/JSONDeserializerCarto.h"

#include <cmath>
#include <string>

#include <Carto/ClassicRenderers.h>
#include <Carto/ClassicSymbols.h>
#include <Carto/Colors.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/errorinfo.h>
#include <ole/olefont.h>

namespace plandra {
namespace {

constexpr double kMaxFontSize = 1000.0;
constexpr double kDefaultFontSize = 10.0;

HRESULT Refuse(const std::wstring& message) {
  return ole::PostErrorInfo(GUID_NULL, L"JSONDeserializerCarto", message.c_str(), E_INVALIDARG);
}

// Tells a missing member from one of the wrong kind, which the typed getters alone would not show.
// The variant may own a string or an object, so it is cleared on both outcomes.
bool Has(IJSONObject* json, const wchar_t* key) {
  VARIANT value;
  VariantInit(&value);
  VARIANT_BOOL found = VARIANT_FALSE;
  const bool has = SUCCEEDED(json->GetValue(BString(key), &value, &found)) && found;
  VariantClear(&value);
  return has;
}

std::wstring StringOf(IJSONObject* json, const wchar_t* key) {
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  // A missing member and one that is not a string both give an empty text.
  if (FAILED(json->GetString(BString(key), value.Out(), &found)) || !found) return {};
  return value.str();
}

// A number member: true with its value, or when missing (value untouched); false for one of another kind.
bool NumberOf(IJSONObject* json, const wchar_t* key, double* value) {
  if (!Has(json, key)) return true;
  VARIANT_BOOL found = VARIANT_FALSE;
  double read = 0;
  // Read into a local first, so a member of the wrong kind leaves the caller's value alone too.
  if (FAILED(json->GetDouble(BString(key), &read, &found)) || !found || !std::isfinite(read)) return false;
  *value = read;
  return true;
}

ComPtr<IJSONObject> ChildOf(IJSONObject* json, const wchar_t* key) {
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(json->GetChild(BString(key), child.GetAddressOf(), &found)) || !found) return nullptr;
  return child;
}

bool SameNoCase(const std::wstring& a, const wchar_t* b) { return QzCompareNoCase(a.c_str(), b) == 0; }

// [r, g, b] or [r, g, b, a], each 0 to 255.
HRESULT ReadColor(IJSONObject* json, IColor** color) {
  *color = nullptr;
  ComPtr<IRgbColor> rgb;
  HRESULT hr = QzCreateInstance(carto::CLSID_RgbColor, nullptr, CLSCTX_ALL, IID_IRgbColor, rgb.OutVoid());
  if (FAILED(hr) || !rgb) return FAILED(hr) ? hr : E_FAIL;
  // Without a "color" member the symbol is black, with 255 as its fourth part.
  LONG parts[4] = {0, 0, 0, 255};
  if (Has(json, L"color")) {
    ComPtr<IJSONArray> array;
    VARIANT_BOOL found = VARIANT_FALSE;
    LONG count = 0;
    // A member that is present but misshapen is refused, unlike a missing one, which keeps the
    // default.
    if (FAILED(json->GetArray(BString(L"color"), array.GetAddressOf(), &found)) || !found || !array ||
        FAILED(array->GetCount(&count)) || count < 3 || count > 4)
      return Refuse(L"A text symbol's \"color\" is [r, g, b] or [r, g, b, a].");
    for (LONG i = 0; i < count; ++i) {
      double part = -1;
      if (FAILED(array->GetDouble(i, &part, &found)) || !found || !std::isfinite(part) || part < 0 || part > 255)
        return Refuse(L"A text symbol's colour parts lie between 0 and 255.");
      // The range was checked before rounding, so the result stays within 0 to 255: 127.5 gives
      // 128 and 254.6 gives 255.
      parts[i] = static_cast<LONG>(std::lround(part));
    }
  }
  rgb->put_Red(parts[0]);
  rgb->put_Green(parts[1]);
  rgb->put_Blue(parts[2]);
  rgb->put_Transparency(static_cast<BYTE>(parts[3]));
  *color = rgb.As<IColor>().Detach();
  return *color ? S_OK : E_NOINTERFACE;
}

// size works both ways: it comes in as the default and goes out as the size read, so that the
// caller can set the same number on the symbol.
HRESULT ReadFont(IJSONObject* font, double* size, IUnknown** out) {
  *out = nullptr;
  std::wstring family = L"Sans";
  bool bold = false, italic = false, underline = false, strikethrough = false;
  if (font) {
    if (const std::wstring named = StringOf(font, L"family"); !named.empty()) family = named;
    // A missing size passes with the default. 0 is refused, 1000 is accepted.
    if (!NumberOf(font, L"size", size) || !(*size > 0) || *size > kMaxFontSize)
      return Refuse(L"A text symbol's font size lies above 0 and up to 1000 points.");
    // Other weights, numeric ones included, count as normal.
    bold = SameNoCase(StringOf(font, L"weight"), L"bold") || SameNoCase(StringOf(font, L"weight"), L"bolder");
    italic = SameNoCase(StringOf(font, L"style"), L"italic") || SameNoCase(StringOf(font, L"style"), L"oblique");
    underline = SameNoCase(StringOf(font, L"decoration"), L"underline");
    strikethrough = SameNoCase(StringOf(font, L"decoration"), L"line-through");
  }
  FONTDESC desc{};
  desc.cbSizeofstruct = sizeof(FONTDESC);
  // The description borrows the pointer, so family has to live until the font has been created;
  // the cast is there because the field is not const.
  desc.lpstrName = const_cast<LPOLESTR>(family.c_str());
  // cySize is a currency value, counted in ten-thousandths: 10 points become 100000 and 8.25
  // become 82500.
  desc.cySize.int64 = static_cast<LONGLONG>(std::llround(*size * 10000.0));
  desc.sWeight = bold ? 700 : 400;
  // 1 is DEFAULT_CHARSET; the zero left by the initialiser would mean ANSI_CHARSET.
  desc.sCharset = 1;
  desc.fItalic = italic;
  desc.fUnderline = underline;
  desc.fStrikethrough = strikethrough;
  return OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(out));
}

LONG HorizontalAlignment(const std::wstring& text) {
  if (SameNoCase(text, L"left")) return 0;
  if (SameNoCase(text, L"right")) return 2;
  if (SameNoCase(text, L"justify")) return 3;
  // Unknown or missing text ends here as well, so an alignment is not a reason for refusal.
  return 1;
}

LONG VerticalAlignment(const std::wstring& text) {
  if (SameNoCase(text, L"top")) return 0;
  if (SameNoCase(text, L"middle")) return 1;
  if (SameNoCase(text, L"bottom")) return 3;
  // The fallback 2 lies between "middle" and "bottom" in the numbering and also covers missing
  // text.
  return 2;
}

// The symbol of `key` of the object; S_FALSE and null when there is none.
HRESULT MemberSymbol(IJSONObject* json, const wchar_t* key, IUnknown** symbol) {
  *symbol = nullptr;
  ComPtr<IJSONObject> child = ChildOf(json, key);
  // S_FALSE passes the callers' FAILED tests, so a missing symbol goes on as null, while a symbol
  // that is present but unreadable stops them.
  if (!child) return S_FALSE;
  return JSONDeserializerCarto::ToISymbol(child.get(), symbol);
}

}  // namespace

// Builds a text symbol from its JSON. Font, colour and numbers are read and checked before the
// first property is set, and the result is handed out at the very end, so a refusal leaves the
// caller with null.
HRESULT JSONDeserializerCarto::ToISymbol(IJSONObject* json, IUnknown** symbol) {
  if (!symbol) return E_POINTER;
  *symbol = nullptr;
  if (!json) return Refuse(L"No symbol JSON.");
  if (!SameNoCase(StringOf(json, L"type"), L"ovraTS")) return Refuse(L"Only text symbols (\"ovraTS\") are read here.");
  ComPtr<ITextSymbol> text;
  HRESULT hr = QzCreateInstance(carto::CLSID_TextSymbol, nullptr, CLSCTX_ALL, IID_ITextSymbol, text.OutVoid());
  if (FAILED(hr) || !text) return FAILED(hr) ? hr : E_FAIL;

  double size = kDefaultFontSize;
  ComPtr<IUnknown> font;
  // Without a "font" object ReadFont gets null and makes the default: Sans, 10 points, no styles.
  if (FAILED(hr = ReadFont(ChildOf(json, L"font").get(), &size, font.GetAddressOf()))) return hr;
  ComPtr<IColor> color;
  if (FAILED(hr = ReadColor(json, color.GetAddressOf()))) return hr;
  double angle = 0, x = 0, y = 0;
  if (!NumberOf(json, L"angle", &angle) || !NumberOf(json, L"xoffset", &x) || !NumberOf(json, L"yoffset", &y))
    return Refuse(L"A text symbol's angle and offsets are numbers.");
  text->put_Font(font.get());
  text->put_Size(size);
  text->put_Color(color.get());
  text->put_Angle(angle);
  text->put_HorizontalAlignment(HorizontalAlignment(StringOf(json, L"horizontalAlignment")));
  text->put_VerticalAlignment(VerticalAlignment(StringOf(json, L"verticalAlignment")));
  // Offsets sit on a separate interface; where the symbol does not offer it, they are dropped
  // without an error.
  if (ComPtr<ITextSymbolOffsets> offsets = text.As<ITextSymbolOffsets>()) {
    offsets->put_XOffset(x);
    offsets->put_YOffset(y);
  }
  *symbol = text.As<IUnknown>().Detach();
  return S_OK;
}

// Reads a simple or a unique value renderer, chosen by "type" without regard to case. Symbols come
// from ToISymbol by way of MemberSymbol, so a renderer holding another kind of symbol is refused
// as a whole.
HRESULT JSONDeserializerCarto::ToIFeatureRendererEx(IJSONObject* json, IUnknown* /*syntax*/,
                                                    IFeatureRenderer** renderer) {
  if (!renderer) return E_POINTER;
  *renderer = nullptr;
  if (!json) return Refuse(L"No renderer JSON.");
  const std::wstring type = StringOf(json, L"type");
  HRESULT hr = S_OK;
  if (SameNoCase(type, L"simple")) {
    ComPtr<ISimpleRenderer> simple;
    hr = QzCreateInstance(carto::CLSID_SimpleRenderer, nullptr, CLSCTX_ALL, IID_ISimpleRenderer, simple.OutVoid());
    if (FAILED(hr) || !simple) return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IUnknown> symbol;
    if (FAILED(hr = MemberSymbol(json, L"symbol", symbol.GetAddressOf()))) return hr;
    simple->put_Symbol(symbol.get());
    simple->put_Label(BString(StringOf(json, L"label")));
    simple->put_Description(BString(StringOf(json, L"description")));
    *renderer = simple.As<IFeatureRenderer>().Detach();
    return *renderer ? S_OK : E_NOINTERFACE;
  }
  if (!SameNoCase(type, L"uniqueValue"))
    return Refuse(L"Only simple and unique value renderers are read here.");

  ComPtr<IUniqueValueRenderer> unique;
  ComPtr<IUniqueValueInfos> values;
  hr = QzCreateInstance(carto::CLSID_UniqueValueRenderer, nullptr, CLSCTX_ALL, IID_IUniqueValueRenderer,
                        unique.OutVoid());
  // The second object is tried only if the first was created, so hr keeps the first failure.
  if (SUCCEEDED(hr)) hr = QzCreateInstance(carto::CLSID_UniqueValueInfos, nullptr, CLSCTX_ALL, IID_IUniqueValueInfos,
                                           values.OutVoid());
  if (FAILED(hr) || !unique || !values) return FAILED(hr) ? hr : E_FAIL;
  std::wstring delimiter = StringOf(json, L"fieldDelimiter");
  if (delimiter.empty()) delimiter = L",";
  std::wstring fields;
  // Stops at the first missing field: field1 "A" and field2 "B" give "A,B", while field1 and
  // field3 without field2 give field1 alone.
  for (const wchar_t* key : {L"field1", L"field2", L"field3"}) {
    const std::wstring field = StringOf(json, key);
    if (field.empty()) break;
    fields += (fields.empty() ? L"" : delimiter) + field;
  }
  unique->put_Fields(BString(fields));
  unique->put_FieldDelimiter(BString(delimiter));
  ComPtr<IUnknown> fallback;
  if (FAILED(hr = MemberSymbol(json, L"defaultSymbol", fallback.GetAddressOf()))) return hr;
  unique->put_DefaultSymbol(fallback.get());
  unique->put_DefaultLabel(BString(StringOf(json, L"defaultLabel")));
  // The default symbol is switched on exactly when the JSON brings one.
  unique->put_UseDefaultSymbol(fallback ? VARIANT_TRUE : VARIANT_FALSE);

  ComPtr<IJSONArray> infos;
  VARIANT_BOOL found = VARIANT_FALSE;
  LONG count = 0;
  // A missing list leaves count at 0 and gives a renderer without values, which is accepted.
  if (SUCCEEDED(json->GetArray(BString(L"uniqueValueInfos"), infos.GetAddressOf(), &found)) && found && infos)
    infos->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> entry;
    // An entry that is not an object is skipped, whereas an unreadable symbol inside an entry ends
    // the whole call.
    if (FAILED(infos->GetObject(i, entry.GetAddressOf(), &found)) || !found || !entry) continue;
    ComPtr<IUniqueValueInfo> info;
    hr = QzCreateInstance(carto::CLSID_UniqueValueInfo, nullptr, CLSCTX_ALL, IID_IUniqueValueInfo, info.OutVoid());
    if (FAILED(hr) || !info) return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IUnknown> symbol;
    if (FAILED(hr = MemberSymbol(entry.get(), L"symbol", symbol.GetAddressOf()))) return hr;
    // Values may be written as numbers; they are kept as their text.
    VARIANT value;
    VariantInit(&value);
    std::wstring text = StringOf(entry.get(), L"value");
    // StringOf gives nothing for a number, so the raw value is converted in place: 5 becomes "5".
    // The text is copied before VariantClear frees the converted string.
    if (text.empty() && SUCCEEDED(entry->GetValue(BString(L"value"), &value, &found)) && found &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR)) && value.vt == VT_BSTR && value.bstrVal)
      text = value.bstrVal;
    VariantClear(&value);
    info->put_Value(BString(text));
    info->put_Symbol(symbol.get());
    info->put_Label(BString(StringOf(entry.get(), L"label")));
    info->put_Description(BString(StringOf(entry.get(), L"description")));
    if (FAILED(hr = values->Add(info.get()))) return hr;
  }
  // The collection is handed over once it is filled, and the renderer goes out after that, so an
  // error in the loop leaves the caller with null.
  unique->put_Values(values.get());
  *renderer = unique.As<IFeatureRenderer>().Detach();
  return *renderer ? S_OK : E_NOINTERFACE;
}

}  // namespace plandra
