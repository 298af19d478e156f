// Small pieces of the symbol writers: the web scene water layer, a class's alternate
// symbols and lookups over a symbol's layers.
#include <cmath>
#include <iterator>

#include <Mervel/CIMValues.h>
#include <Mervel/SymbolWalks.h>
#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

bool Answers(IUnknown* object, REFIID kind) {
  ComPtr<IUnknown> probe;
  return object && SUCCEEDED(object->QueryInterface(kind, probe.OutVoid()));
}

}  // namespace

HRESULT WriteWaterSymbolLayerJSON(IJSONObject* layerJSON, ICIMWaterFill* water) {
  if (!water) return E_INVALIDARG;
  if (!layerJSON) return E_POINTER;
  ComPtr<ICIMColor> color;
  water->get_Color(color.GetAddressOf());
  LONG size = 1, strength = 0;
  if (FAILED(water->get_WaterbodySize(&size))) size = 1;
  if (FAILED(water->get_WaveStrength(&strength))) strength = 0;
  if (size < 0 || size > 2) size = 0;
  if (strength < 0 || strength > 3) strength = 0;
  VARIANT_BOOL hasDirection = VARIANT_FALSE;
  double direction = std::nan("");
  if (SUCCEEDED(water->get_HasWaveDirection(&hasDirection)) && hasDirection != VARIANT_FALSE &&
      water->get_WaveDirection(&direction) != S_OK)
    direction = std::nan("");

  static const wchar_t* const kSizes[] = {L"small", L"medium", L"large"};
  static const wchar_t* const kStrengths[] = {L"calm", L"rippled", L"slight", L"moderate"};
  layerJSON->AddString(BString(L"type"), BString(L"Water"));
  ComPtr<IJSONArray> rgb;
  LONG transparency = 100;
  if (QueryJSONColorAndTransparency(color, rgb.GetAddressOf(), &transparency, true) && rgb) {
    rgb->AddLong(static_cast<LONG>(std::round(255.0 - transparency * 2.55)));
    layerJSON->AddArray(BString(L"color"), rgb);
  }
  layerJSON->AddString(BString(L"waterbodySize"), BString(kSizes[size]));
  layerJSON->AddString(BString(L"waveStrength"), BString(kStrengths[strength]));
  if (hasDirection != VARIANT_FALSE && std::isfinite(direction))
    layerJSON->AddDouble(BString(L"waveDirection"), direction);
  return S_OK;
}

ComPtr<IJSONArray> JSONSerializerRendix::QueryJSONAlternateSymbols(IArrayOfCIMSymbolReference* symbolReferences,
                                                                   LONG geometryType, bool cimSymbols,
                                                                   bool sceneSymbols, bool lastOption) {
  if (!symbolReferences || sceneSymbols) return nullptr;
  LONG count = 0;
  if (FAILED(symbolReferences->get_Count(&count)) || count <= 0) return nullptr;
  if (!cimSymbols && outputMode != 2 && !writeCimSymbols_) return nullptr;
  ComPtr<IJSONArray> array = CreateJSONArray();
  if (!array) return nullptr;
  LONG written = 0;
  Kesh::ForEachSymbolReference(symbolReferences, [&](ICIMSymbolReference* reference, bool*) {
    ComPtr<IJSONObject> object = reference ? CreateJSONObject() : nullptr;
    if (object &&
        SUCCEEDED(QueryJSONSymbol(geometryType, reference, object, cimSymbols, false, false, false, lastOption)) &&
        SUCCEEDED(array->AddObject(object)))
      ++written;
  });
  return written > 0 ? array : nullptr;
}

ComPtr<ICIMColor> FindFirstFillColor(ICIMSymbol* symbol) {
  ComPtr<ICIMColor> found;
  Kesh::ForEachSymbolLayer(symbol, [&](ICIMSymbolLayer* layer, bool* proceed) {
    found = Kesh::GetFillColor(Kesh::As<ICIMFill>(layer));
    *proceed = !found;
  });
  return found;
}

ComPtr<ICIMSymbolLayer> FindFirstSymbolLayer(ICIMSymbol* symbol, REFIID kind) {
  ComPtr<ICIMSymbolLayer> found;
  Kesh::ForEachSymbolLayer(symbol, [&](ICIMSymbolLayer* layer, bool* proceed) {
    if (Answers(layer, kind)) found = ComPtr<ICIMSymbolLayer>(layer);
    *proceed = !found;
  });
  return found;
}

void FindFirstSymbolLayers(ICIMSymbol* symbol, REFIID kindA, REFIID kindB, ICIMSymbolLayer** firstA,
                           ICIMSymbolLayer** firstB) {
  ComPtr<ICIMSymbolLayer> a, b;
  Kesh::ForEachSymbolLayer(symbol, [&](ICIMSymbolLayer* layer, bool*) {
    if (!a && Answers(layer, kindA)) a = ComPtr<ICIMSymbolLayer>(layer);
    if (!b && Answers(layer, kindB)) b = ComPtr<ICIMSymbolLayer>(layer);
  });
  if (firstA) *firstA = a.Detach();
  if (firstB) *firstB = b.Detach();
}

}  // namespace ovra
