/*
 * Writes the primitive overrides of a symbol reference into the symbol itself.
 * ConvertPrimitiveOverrides reads each override as a primitive name, a property name and a value,
 * and Apply walks the symbol's layers and marker graphics for that primitive name. ApplyToLayer
 * and ApplyToGraphic then set the colour, size or text. The override's expression is taken as a
 * literal value and not evaluated, and a colour or size that cannot be parsed changes nothing.
 */
#include "Mervel/PrimitiveOverrides.h"

#include <charconv>
#include <cmath>
#include <functional>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/String.h>

#include "Mervel/CIMValues.h"
#include "Mervel/SymbolWalks.h"

namespace Kesh {
namespace {

// A number in the C locale's form; false for anything else (trailing text included).
bool ReadNumber(const std::wstring& text, double* value) {
  std::string narrow;
  for (wchar_t c : text) {
    if (c > 0x7f) return false;
    // Spaces are dropped wherever they stand, so " 128" and "1 28" both read as 128.
    if (c != L' ') narrow += static_cast<char>(c);
  }
  if (narrow.empty()) return false;
  const char* end = narrow.data() + narrow.size();
  auto [last, error] = std::from_chars(narrow.data(), end, *value);
  // from_chars also accepts "inf" and "nan", which the last test refuses. For "12px" the value has
  // already been set to 12 when false is returned, so callers must go by the result.
  return error == std::errc() && last == end && std::isfinite(*value);
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Takes red, green and blue from 0 to 255 and alpha from 0 to 100. Returns null if any step fails.
ComPtr<ICIMColor> MakeColor(const double (&values)[4]) {
  ComPtr<ICIMRGBColor> rgb;
  if (FAILED(QzCreateInstance(CLSID_CIMRGBColor, nullptr, CLSCTX_ALL, ole::iid_of<ICIMRGBColor>(), rgb.OutVoid())) ||
      !rgb)
    return nullptr;
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 4);
  if (!array) return nullptr;
  bool filled = true;
  for (LONG i = 0; i < 4; ++i) filled = filled && SUCCEEDED(SafeArrayPutElement(array, &i, const_cast<double*>(&values[i])));
  const HRESULT hr = filled ? rgb->put_Values(array) : E_FAIL;
  // put_Values does not take over the array, so it is destroyed on success and failure alike.
  SafeArrayDestroy(array);
  return SUCCEEDED(hr) ? As<ICIMColor>(rgb.get()) : nullptr;
}

// Sets the colour of every solid fill and stroke of `symbol` and of the symbols below it.
void ColorSymbol(ICIMSymbol* symbol, const std::function<ComPtr<ICIMColor>()>& color);

// The colour comes from a function and not as one object, because putref_Color takes a reference:
// a shared object would tie the layers together, so that changing one colour later changed them
// all. Layer kinds not handled here keep their colours.
void ColorLayer(ICIMSymbolLayer* layer, const std::function<ComPtr<ICIMColor>()>& color) {
  if (auto fill = As<ICIMSolidFill>(layer)) {
    if (ComPtr<ICIMColor> made = color()) fill->putref_Color(made);
  } else if (auto stroke = As<ICIMSolidStroke>(layer)) {
    if (ComPtr<ICIMColor> made = color()) stroke->putref_Color(made);
  } else if (auto character = As<ICIMCharacterMarker>(layer)) {
    ComPtr<ICIMPolygonSymbol> glyph;
    if (character->get_Symbol(glyph.GetAddressOf()) == S_OK && glyph) ColorSymbol(As<ICIMSymbol>(glyph.get()), color);
  } else if (auto vector = As<ICIMVectorMarker>(layer)) {
    ComPtr<IArrayOfCIMMarkerGraphic> graphics;
    LONG count = 0;
    if (vector->get_MarkerGraphics(graphics.GetAddressOf()) != S_OK || !graphics || FAILED(graphics->get_Count(&count)))
      return;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMMarkerGraphic> graphic;
      ComPtr<ICIMSymbol> inner;
      if (SUCCEEDED(graphics->get_Item(i, graphic.GetAddressOf())) && graphic &&
          graphic->get_Symbol(inner.GetAddressOf()) == S_OK && inner)
        ColorSymbol(inner, color);
    }
  }
}

void ColorSymbol(ICIMSymbol* symbol, const std::function<ComPtr<ICIMColor>()>& color) {
  // A text symbol is coloured through the polygon symbol that fills its letters.
  if (auto text = As<ICIMTextSymbol>(symbol)) {
    ComPtr<ICIMPolygonSymbol> fill;
    if (text->get_Symbol(fill.GetAddressOf()) == S_OK && fill) ColorSymbol(As<ICIMSymbol>(fill.get()), color);
    return;
  }
  auto layered = As<ICIMMultiLayerSymbol>(symbol);
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  LONG count = 0;
  if (!layered || layered->get_SymbolLayers(layers.GetAddressOf()) != S_OK || !layers || FAILED(layers->get_Count(&count)))
    return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    if (SUCCEEDED(layers->get_Item(i, layer.GetAddressOf())) && layer) ColorLayer(layer, color);
  }
}

struct Override {
  std::wstring primitive, property, value;
};

// Property names match in any case, whereas Apply compares primitive names exactly.
bool Is(const std::wstring& property, const wchar_t* name) { return QzCompareNoCase(property.c_str(), name) == 0; }

// Zero and kMaxOverrideSize itself are both allowed.
bool ReadSize(const std::wstring& text, double* size) {
  return ReadNumber(text, size) && *size >= 0 && *size <= kMaxOverrideSize;
}

void ApplyToLayer(ICIMSymbolLayer* layer, const Override& change) {
  if (Is(change.property, L"Color")) {
    // The first parse only tests the value, so a bad colour leaves the layer untouched; the
    // function then makes a new colour object for each fill or stroke.
    if (ParseOverrideColor(change.value)) ColorLayer(layer, [&] { return ParseOverrideColor(change.value); });
  } else if (double size = 0; Is(change.property, L"Size") && ReadSize(change.value, &size)) {
    // Size means the size of a marker but the width of a stroke; other layers ignore it.
    if (auto marker = As<ICIMMarker>(layer)) marker->put_Size(size);
    else if (auto stroke = As<ICIMStroke>(layer)) stroke->put_Width(size);
  }
}

void ApplyToGraphic(ICIMMarkerGraphic* graphic, const Override& change) {
  ComPtr<ICIMSymbol> symbol;
  if (graphic->get_Symbol(symbol.GetAddressOf()) != S_OK) symbol = nullptr;
  if (Is(change.property, L"TextString")) {
    // The text belongs to the graphic, so it is set even if the graphic has no symbol. An empty
    // value clears it.
    graphic->put_TextString(change.value.c_str());
  } else if (Is(change.property, L"Color")) {
    if (symbol && ParseOverrideColor(change.value)) ColorSymbol(symbol, [&] { return ParseOverrideColor(change.value); });
  } else if (double size = 0; Is(change.property, L"Size") && ReadSize(change.value, &size)) {
    // Among graphics only those with a text symbol have a size to change, namely the text height.
    if (auto text = As<ICIMTextSymbol>(symbol.get())) text->put_Height(size);
  }
}

// The string is taken by reference, so the getter written as the first argument has filled it by
// the time the body reads it, whatever order the arguments are evaluated in. Any result but S_OK
// counts as an empty text.
std::wstring Text(HRESULT hr, BString& text) { return hr == S_OK ? text.str() : std::wstring(); }

// Visits the layers of `symbol` and the marker graphics of its vector markers, with the
// symbols below them.
void Apply(ICIMSymbol* symbol, const Override& change, int depth) {
  auto layered = As<ICIMMultiLayerSymbol>(symbol);
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  LONG count = 0;
  // Symbols nest only through markers; a bound keeps a malformed tree from running deep.
  if (depth > 16 || !layered || layered->get_SymbolLayers(layers.GetAddressOf()) != S_OK || !layers ||
      FAILED(layers->get_Count(&count)))
    return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    if (FAILED(layers->get_Item(i, layer.GetAddressOf())) || !layer) continue;
    BString name;
    // Unnamed layers read as empty and so match nothing, because ConvertPrimitiveOverrides skips
    // overrides without a primitive name. The walk does not stop at a match: every layer and
    // graphic with the name is changed.
    if (Text(layer->get_Name(name.Out()), name) == change.primitive) ApplyToLayer(layer, change);
    ComPtr<IArrayOfCIMMarkerGraphic> graphics;
    LONG graphicCount = 0;
    if (!MarkerGraphicsOf(layer.get(), graphics, &graphicCount)) continue;
    for (LONG g = 0; g < graphicCount; ++g) {
      ComPtr<ICIMMarkerGraphic> graphic;
      if (FAILED(graphics->get_Item(g, graphic.GetAddressOf())) || !graphic) continue;
      BString primitive;
      if (Text(graphic->get_PrimitiveName(primitive.Out()), primitive) == change.primitive)
        ApplyToGraphic(graphic, change);
      ComPtr<ICIMSymbol> inner;
      if (graphic->get_Symbol(inner.GetAddressOf()) == S_OK && inner) Apply(inner, change, depth + 1);
    }
  }
}

}  // namespace

// Reads "#RRGGBB", "#RRGGBBAA" or three to four numbers separated by commas, and returns null for
// anything else. Alpha defaults to 100, which is opaque.
ComPtr<ICIMColor> ParseOverrideColor(const std::wstring& text) {
  double values[4] = {0, 0, 0, 100};
  if (!text.empty() && text[0] == L'#') {
    if (text.size() != 7 && text.size() != 9) return nullptr;
    for (size_t i = 1, v = 0; i < text.size(); i += 2, ++v) {
      const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
      if (high < 0 || low < 0) return nullptr;
      values[v] = high * 16 + low;
    }
    // Hex alpha runs to 255 but the colour wants 0 to 100: "#FF000080" has alpha 128, which
    // becomes about 50.2.
    if (text.size() == 9) values[3] = values[3] / 255.0 * 100.0;
    return MakeColor(values);
  }
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (size_t comma; (comma = text.find(L',', start)) != std::wstring::npos; start = comma + 1)
    parts.push_back(text.substr(start, comma - start));
  // Adds the piece after the last comma. An empty piece, as in "1,,2", is counted but then fails
  // in ReadNumber.
  parts.push_back(text.substr(start));
  if (parts.size() != 3 && parts.size() != 4) return nullptr;
  for (size_t i = 0; i < parts.size(); ++i) {
    // In the comma form alpha is already given from 0 to 100, so "255,0,0,50" is half transparent
    // red.
    const double top = i == 3 ? 100 : 255;
    if (!ReadNumber(parts[i], &values[i]) || values[i] < 0 || values[i] > top) return nullptr;
  }
  return MakeColor(values);
}

// Returns S_FALSE when there is no symbol or no override. S_OK means the list was worked through,
// not that a primitive matched. The override list stays on the reference.
HRESULT ConvertPrimitiveOverrides(ICIMSymbolReference* reference) {
  if (!reference) return E_POINTER;
  ComPtr<ICIMSymbol> symbol;
  ComPtr<IArrayOfCIMPrimitiveOverride> overrides;
  LONG count = 0;
  if (reference->get_Symbol(symbol.GetAddressOf()) != S_OK || !symbol ||
      reference->get_PrimitiveOverrides(overrides.GetAddressOf()) != S_OK || !overrides ||
      FAILED(overrides->get_Count(&count)) || count == 0)
    return S_FALSE;
  // Overrides are applied in list order, so the last valid one for the same primitive and property
  // wins.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMPrimitiveOverride> item;
    if (FAILED(overrides->get_Item(i, item.GetAddressOf())) || !item) continue;
    BString primitive, property, value;
    Override change{Text(item->get_PrimitiveName(primitive.Out()), primitive),
                    Text(item->get_PropertyName(property.Out()), property), Text(item->get_Expression(value.Out()), value)};
    if (change.primitive.empty() || change.property.empty()) continue;
    Apply(symbol, change, 0);
  }
  return S_OK;
}

}  // namespace Kesh
