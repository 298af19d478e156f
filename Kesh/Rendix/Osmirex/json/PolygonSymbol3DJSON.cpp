// Web scene polygon symbols drawn flat: "PolygonSymbol3D" with a "Fill" layer (material,
// hatch pattern of the classic form, outline of the 3D line layer) or a "Water" layer.
#include <Carto/FillSymbol.h>
#include <Mervel/CIMValues.h>
#include <Mervel/SymbolLayerReaders.h>
#include <Mervel/SymbolWalks.h>
#include <Qzbase/String.h>

#include "drawing/SymbolConversion.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

// The style code is the index into this table, so the order of the names matters: 0 is "solid" and
// 4 is "forward-diagonal". Codes outside 0 to 7 fall back to "solid".
const wchar_t* PatternName(LONG style) {
  static const wchar_t* const kNames[] = {L"solid",           L"none",  L"horizontal",    L"vertical",
                                          L"forward-diagonal", L"backward-diagonal", L"cross", L"diagonal-cross"};
  return style >= 0 && style < 8 ? kNames[style] : L"solid";
}

}  // namespace

// Combines three views of the same symbol: its layers and colours for the material or the water,
// its classic form for the hatch pattern, and its 3D line layer for the outline. The type is
// written to target early, so after a later failure target is incomplete and shouldn't be used.
HRESULT JSONSerializerRendix::QueryJSONPolygonSymbol3D(ICIMSymbolReference* reference, LONG geometryType,
                                                       IJSONObject* target) {
  if (!reference || !target) return E_INVALIDARG;
  ComPtr<ICIMSymbol> symbol = Kesh::UnwrapSymbol(reference);
  if (!symbol) return E_INVALIDARG;

  ComPtr<IArrayOfCIMColor> colors = CreateArrayOfCIMColor();
  // Returns the layers and fills the colour list in one call. The first entry of each is what the
  // rest of the method works with.
  ComPtr<IArrayOfCIMSymbolLayer> layerList = Kesh::GetSymbolLayers(symbol, colors, false, false, false, false, true);
  ComPtr<ICIMColor> fillColor;
  ComPtr<ICIMWaterFill> water;
  LONG colorCount = 0;
  // Water is looked for just when a colour was reported; without one the symbol is written as an
  // ordinary fill.
  if (colors && SUCCEEDED(colors->get_Count(&colorCount)) && colorCount > 0) {
    colors->get_Item(0, fillColor.GetAddressOf());
    ComPtr<ICIMSymbolLayer> first;
    LONG layerCount = 0;
    if (layerList && SUCCEEDED(layerList->get_Count(&layerCount)) && layerCount > 0)
      layerList->get_Item(0, first.GetAddressOf());
    water = Kesh::As<ICIMWaterFill>(first);
  }

  target->AddString(BString(L"type"), BString(L"PolygonSymbol3D"));
  // The fill object is needed for water too, because it may have to carry the outline.
  ComPtr<IJSONObject> fill = CreateJSONObject();
  ComPtr<IJSONArray> layers = CreateJSONArray();
  if (!fill || !layers) return E_OUTOFMEMORY;
  if (water) {
    ComPtr<IJSONObject> waterLayer = CreateJSONObject();
    if (waterLayer) {
      WriteWaterSymbolLayerJSON(waterLayer, water);
      layers->AddObject(waterLayer);
    }
  } else {
    ComPtr<IJSONObject> material;
    ComPtr<IJSONArray> rgb;
    LONG transparency = 100;
    // The member is attached before the colour is queried, so a failed query leaves an empty
    // "material" in the fill.
    if (SUCCEEDED(fill->CreateMemberObject(BString(L"material"), material.GetAddressOf())) && material &&
        QueryJSONColorAndTransparency(fillColor, rgb.GetAddressOf(), &transparency, true)) {
      material->AddArray(BString(L"color"), rgb);
      material->AddLong(BString(L"transparency"), transparency);
    }
  }

  ComPtr<IUnknown> classic;
  // The classic form is made just to read its hatch style. If it is not a simple fill, the pattern
  // is left out.
  ConvertCIMSymbolToClassic(geometryType, reference, true, String(), String(), classic.GetAddressOf(), false, false);
  if (ComPtr<ISimpleFillSymbol> simple = classic.As<ISimpleFillSymbol>()) {
    LONG style = 0;
    if (simple->get_Style(&style) != S_OK) style = 0;
    ComPtr<IJSONObject> pattern;
    if (SUCCEEDED(fill->CreateMemberObject(BString(L"pattern"), pattern.GetAddressOf())) && pattern) {
      pattern->AddString(BString(L"type"), BString(L"style"));
      pattern->AddString(BString(L"style"), BString(PatternName(style)));
    }
  }
  fill->AddString(BString(L"type"), BString(L"Fill"));

  bool outlined = false;
  ComPtr<IJSONObject> line = CreateJSONObject();
  // Only S_OK counts as an outline. Any other result, including S_FALSE, means the polygon is
  // written without one.
  if (line && QueryJSONLineSymbolLayer3D(reference, line) == S_OK) {
    ComPtr<IJSONObject> material;
    VARIANT_BOOL found = VARIANT_FALSE;
    line->GetChild(BString(L"material"), material.GetAddressOf(), &found);
    // A line layer without material, or further down without colour, fails the whole call instead
    // of giving an outline without colour.
    if (!found || !material) return E_FAIL;
    ComPtr<IJSONObject> outline = CreateJSONObject();
    if (!outline) return E_OUTOFMEMORY;
    double width = 0;
    // The line layer gives its thickness as "width" or as "size", and the outline keeps the key it
    // finds, with width going first. If neither is there, a size of 0 is written.
    if (SUCCEEDED(line->GetDouble(BString(L"width"), &width, &found)) && found) {
      outline->AddDouble(BString(L"width"), width);
    } else {
      double size = 0;
      if (FAILED(line->GetDouble(BString(L"size"), &size, &found)) || !found) size = 0;
      outline->AddDouble(BString(L"size"), size);
    }
    ComPtr<IJSONArray> rgb;
    material->GetArray(BString(L"color"), rgb.GetAddressOf(), &found);
    if (!found || !rgb) return E_FAIL;
    outline->AddArray(BString(L"color"), rgb);
    LONG transparency = 0;
    // A missing transparency counts as 0, which is opaque.
    if (FAILED(material->GetLong(BString(L"transparency"), &transparency, &found)) || !found) transparency = 0;
    outline->AddLong(BString(L"transparency"), transparency);
    fill->AddObject(BString(L"outline"), outline);
    outlined = true;
  }
  // An ordinary polygon gets one fill layer, and water without an outline just the water layer.
  // Water with an outline gets both, water first, and the fill then has no material.
  if (!water || outlined) layers->AddObject(fill);
  target->AddArray(BString(L"symbolLayers"), layers);
  return S_OK;
}

}  // namespace ovra
