// Web scene line symbols: "LineSymbol3D" with one flat "Line" or volumetric "Path" layer;
// the layer also serves as the outline of 3D polygon symbols.
#include <Mervel/CIMValues.h>
#include <Mervel/ColorRampColors.h>
#include <Mervel/SymbolLayerReaders.h>
#include <Mervel/SymbolReaders.h>
#include <Mervel/SymbolWalks.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

// A style outside 0 to 2 gives null, which the caller takes as a sign to leave the member out.
const wchar_t* JoinName(LONG style) {
  switch (style) {
    case 0: return L"bevel";
    case 1: return L"round";
    case 2: return L"miter";
    default: return nullptr;
  }
}

const wchar_t* CapName(LONG style) {
  switch (style) {
    case 0: return L"butt";
    case 1: return L"round";
    case 2: return L"square";
    default: return nullptr;
  }
}

}  // namespace

// A symbol whose layer can't be built still gives S_OK and a "LineSymbol3D" with an empty
// "symbolLayers" array, so success doesn't promise that there is a layer to draw.
HRESULT JSONSerializerRendix::QueryJSONLineSymbol3D(ICIMSymbolReference* reference, IJSONObject* target) {
  if (!reference || !target) return E_INVALIDARG;
  ComPtr<IJSONArray> layers = CreateJSONArray();
  if (!layers) return E_OUTOFMEMORY;
  target->AddString(BString(L"type"), BString(L"LineSymbol3D"));
  target->AddArray(BString(L"symbolLayers"), layers);
  ComPtr<IJSONObject> layer = CreateJSONObject();
  if (layer && QueryJSONLineSymbolLayer3D(reference, layer) == S_OK) layers->AddObject(layer);
  return S_OK;
}

// Callers must test for S_OK, not just for success: S_FALSE means no colour was found. The colour
// is settled before the first member is written, so in that case the layer object is untouched.
HRESULT JSONSerializerRendix::QueryJSONLineSymbolLayer3D(ICIMSymbolReference* reference, IJSONObject* layer) {
  if (!reference || !layer) return E_INVALIDARG;
  ComPtr<ICIMSymbol> symbol = Kesh::UnwrapSymbol(reference);
  ComPtr<ICIMLineSymbol> line = Kesh::As<ICIMLineSymbol>(symbol);
  VARIANT_BOOL pathFlag = VARIANT_FALSE;
  // A flag that can't be read counts as false, and a symbol that is not a line symbol is not
  // asked, so both become a flat "Line".
  if (line && line->get_VolumetricPath(&pathFlag) != S_OK) pathFlag = VARIANT_FALSE;
  const bool path = pathFlag != VARIANT_FALSE;

  double size = Kesh::GetSymbolSize(symbol, true);
  // A symbol that reports no size is drawn with size 2.
  if (size == 0) size = 2;
  ComPtr<ICIMColor> color = Kesh::GetSymbolColor(symbol, !line, false, false, true);
  if (!color) {
    // A line symbol without a colour turns black. Other symbols are searched once more with
    // different flags, and only they can end in S_FALSE.
    if (line) color = Kesh::CreateRGBColor(0, 0, 0, 100);
    else color = Kesh::GetSymbolColor(symbol, true, false, true, true);
    if (!color) return S_FALSE;
  }

  const ovraCIMSimple3DLineStyle style = Kesh::Get3DLineType(symbol);
  // Also records whether the size has been written: while it stays null, the plain "size" member
  // is added at the end. With size 4, a tube gets size 4, a strip width 4 and height 1, and a wall
  // height 4 and width 0.
  const wchar_t* profile = nullptr;
  if (path) {
    switch (style) {
      case ovraCIMSimple3DLineStyleTube:
        profile = L"circle";
        layer->AddDouble(BString(L"size"), size);
        break;
      case ovraCIMSimple3DLineStyleStrip:
        profile = L"quad";
        layer->AddDouble(BString(L"width"), size);
        layer->AddDouble(BString(L"height"), 1);
        layer->AddString(BString(L"anchor"), BString(L"center"));
        break;
      case ovraCIMSimple3DLineStyleWall:
        profile = L"quad";
        layer->AddDouble(BString(L"height"), size);
        layer->AddDouble(BString(L"width"), 0);
        layer->AddString(BString(L"anchor"), BString(L"bottom"));
        break;
    }
    // A path of some other style gets an empty profile text here and its size from the last step.
    layer->AddString(BString(L"profile"), BString(profile ? profile : L""));
    ComPtr<ICIMSymbolLayer> first = FindFirstSymbolLayer(symbol, IID_ICIMStroke);
    if (ComPtr<ICIMStroke> stroke = Kesh::As<ICIMStroke>(first)) {
      // Style 1 is round for both joins and caps, so a style that can't be read falls back to
      // round. One that is read but has no name leaves its member out.
      LONG join = 1, cap = 1;
      if (stroke->get_JoinStyle(&join) != S_OK) join = 1;
      if (const wchar_t* name = JoinName(join)) layer->AddString(BString(L"join"), BString(name));
      if (stroke->get_CapStyle(&cap) != S_OK) cap = 1;
      if (const wchar_t* name = CapName(cap)) layer->AddString(BString(L"cap"), BString(name));
    }
  }
  layer->AddString(BString(L"type"), BString(path ? L"Path" : L"Line"));

  ComPtr<IJSONArray> rgb;
  LONG transparency = 100;
  ComPtr<IJSONObject> material = CreateJSONObject();
  // When the colour can't be converted, the material is still added, without colour or
  // transparency.
  if (material && QueryJSONColorAndTransparency(color, rgb.GetAddressOf(), &transparency, true)) {
    material->AddArray(BString(L"color"), rgb);
    material->AddLong(BString(L"transparency"), transparency);
  }
  layer->AddObject(BString(L"material"), material);
  if (!profile) layer->AddDouble(BString(L"size"), size);
  return S_OK;
}

}  // namespace ovra
