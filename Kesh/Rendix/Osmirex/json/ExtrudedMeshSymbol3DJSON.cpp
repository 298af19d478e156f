// Web scene symbols of filled 3D geometry: extruded polygons ("PolygonSymbol3D" with one
// "Extrude" layer) and meshes ("MeshSymbol3D" with one "Fill" layer).
#include <cmath>

#include <Mervel/CIMValues.h>
#include <Mervel/SymbolReaders.h>
#include <Mervel/SymbolWalks.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

// "color" and "transparency" of a colour (white and fully transparent without one).
void AddColor(IJSONObject* object, ICIMColor* color, bool colorOnly = false) {
  ComPtr<IJSONArray> rgb;
  LONG transparency = 100;
  // When the colour cannot be converted, neither member is added.
  if (!QueryJSONColorAndTransparency(color, rgb.GetAddressOf(), &transparency, true)) return;
  object->AddArray(BString(L"color"), rgb);
  if (!colorOnly) object->AddLong(BString(L"transparency"), transparency);
}

// Stays at 100 when the query fails without setting a value, so callers get a number to write in
// every case.
LONG TransparencyOf(ICIMColor* color) {
  ComPtr<IJSONArray> rgb;
  LONG transparency = 100;
  QueryJSONColorAndTransparency(color, rgb.GetAddressOf(), &transparency, true);
  return transparency;
}

// A mode outside 0 to 2 gives null, which tells the caller to leave the member out.
const wchar_t* MixModeName(LONG mode) {
  switch (mode) {
    case 0: return L"tint";
    case 1: return L"replace";
    case 2: return L"multiply";
    default: return nullptr;
  }
}

// Both writers end here, and this is where they first touch the output object. An error on the way
// therefore leaves json without a half-written symbol.
HRESULT WriteSingleLayer(IJSONObject* json, const wchar_t* type, IJSONObject* layer) {
  ComPtr<IJSONArray> layers = CreateJSONArray();
  if (!layers) return E_OUTOFMEMORY;
  layers->AddObject(layer);
  json->AddString(BString(L"type"), BString(type));
  json->AddArray(BString(L"symbolLayers"), layers);
  return S_OK;
}

}  // namespace

// Reduces the symbol to one colour for the material and its first solid stroke for the edges.
// Other symbol layers are not written one by one.
HRESULT JSONSerializerRendix::QueryJSONExtrudedPolygonSymbol3D(ICIMSymbolReference* reference, IJSONObject* json) {
  if (!reference || !json) return E_INVALIDARG;
  ComPtr<ICIMSymbol> symbol = Kesh::UnwrapSymbol(reference);
  if (!symbol) return E_INVALIDARG;
  ComPtr<ICIMSolidStroke> stroke = Kesh::As<ICIMSolidStroke>(FindFirstSymbolLayer(symbol, IID_ICIMSolidStroke));
  ComPtr<ICIMColor> color = Kesh::GetSymbolColor(symbol, false, false, false, false);

  ComPtr<IJSONObject> layer = CreateJSONObject();
  ComPtr<IJSONObject> material;
  if (!layer) return E_OUTOFMEMORY;
  layer->AddString(BString(L"type"), BString(L"Extrude"));
  // The symbol carries no height that is read here, so the size is a constant 0.
  layer->AddDouble(BString(L"size"), 0);
  if (FAILED(layer->CreateMemberObject(BString(L"material"), material.GetAddressOf())) || !material)
    return E_OUTOFMEMORY;
  AddColor(material, color);
  // Without a solid stroke the layer gets no "edges" member.
  if (stroke) {
    ComPtr<ICIMColor> strokeColor;
    stroke->get_Color(strokeColor.GetAddressOf());
    double width = 1;
    // The width is reset to 1 when the call does not answer S_OK or the value is NaN or infinite;
    // a width of 2.5 passes through unchanged.
    if (stroke->get_Width(&width) != S_OK || !std::isfinite(width)) width = 1;
    ComPtr<IJSONObject> edges = CreateJSONObject();
    if (!edges) return E_OUTOFMEMORY;
    edges->AddString(BString(L"type"), BString(L"solid"));
    AddColor(edges, strokeColor);
    edges->AddDouble(BString(L"size"), width);
    edges->AddLong(BString(L"extensionLength"), 0);
    layer->AddObject(BString(L"edges"), edges);
  }
  return WriteSingleLayer(json, L"PolygonSymbol3D", layer);
}

HRESULT JSONSerializerRendix::QueryJSONMeshSymbol3D(ICIMSymbolReference* reference, IJSONObject* json) {
  if (!reference || !json) return E_INVALIDARG;
  ComPtr<ICIMSymbol> symbol = Kesh::UnwrapSymbol(reference);
  // Unlike the extruded polygon writer, this one insists on the symbol's class and rejects
  // anything that is not a mesh symbol.
  if (!symbol || !Kesh::As<ICIMMeshSymbol>(symbol)) return E_INVALIDARG;
  ComPtr<ICIMSymbolLayer> materialLayer, edgeLayer;
  // Fetches the first material layer and the first edge layer together. The material layer is
  // required below, while a missing edge layer just means no "edges" member.
  FindFirstSymbolLayers(symbol, IID_ICIMMaterialSymbolLayer, IID_ICIMEdgeSymbolLayer, materialLayer.GetAddressOf(),
                        edgeLayer.GetAddressOf());
  ComPtr<ICIMMaterialSymbolLayer> materialSource = Kesh::As<ICIMMaterialSymbolLayer>(materialLayer);
  if (!materialSource) return E_INVALIDARG;
  LONG mode = 2;
  // Mode 2, "multiply", stands in when the mode cannot be read. It is assigned again because the
  // call may have written to the variable before failing. A mode that is read but unknown, such as
  // 7, leaves "colorMixMode" out instead.
  if (materialSource->get_ColorMixMode(&mode) != S_OK) mode = 2;
  ComPtr<ICIMColor> color = Kesh::GetSymbolColor(symbol, false, false, false, false);

  ComPtr<IJSONObject> layer = CreateJSONObject();
  ComPtr<IJSONObject> material;
  if (!layer) return E_OUTOFMEMORY;
  layer->AddString(BString(L"type"), BString(L"Fill"));
  if (FAILED(layer->CreateMemberObject(BString(L"material"), material.GetAddressOf())) || !material)
    return E_OUTOFMEMORY;
  AddColor(material, color);
  if (const wchar_t* name = MixModeName(mode)) material->AddString(BString(L"colorMixMode"), BString(name));
  if (ComPtr<ICIMEdgeSymbolLayer> edge = Kesh::As<ICIMEdgeSymbolLayer>(edgeLayer)) {
    ComPtr<IJSONObject> edges;
    if (FAILED(layer->CreateMemberObject(BString(L"edges"), edges.GetAddressOf())) || !edges) return E_OUTOFMEMORY;
    ComPtr<ICIMColor> edgeColor;
    edge->get_Color(edgeColor.GetAddressOf());
    edges->AddString(BString(L"type"), BString(L"solid"));
    // With colorOnly set, AddColor leaves the transparency to the separate call below. That member
    // is thus written even when the colour cannot be converted, with 100 if the query sets
    // nothing.
    AddColor(edges, edgeColor, true);
    // Mesh edges get a fixed size of 1; no width is read from the edge layer, in contrast to the
    // stroke of an extruded polygon.
    edges->AddDouble(BString(L"size"), 1);
    edges->AddLong(BString(L"transparency"), TransparencyOf(edgeColor));
    edges->AddLong(BString(L"extensionLength"), 0);
  }
  return WriteSingleLayer(json, L"MeshSymbol3D", layer);
}

}  // namespace ovra
