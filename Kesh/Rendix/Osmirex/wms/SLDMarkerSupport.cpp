/*
 * Supplies the building blocks from which SLD marks are put together: geometry as JSON text,
 * symbols around a layer, vector markers and grid placement. The pieces chain: a layer goes into a
 * symbol, the symbol with a geometry into a marker graphic, and the graphics into a marker.
 * Failure is passed on as null or false, and several of the functions accept null input for that
 * reason, so a caller can check once at the end of a chain.
 */
#include "wms/SLDMarkerSupport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include <Qzbase/String.h>

#include "wms/SLDNodeAccess.h"

namespace ovra::sld {
namespace {

// Shortest round-trip text, whatever the process locale.
std::wstring Number(double value) {
  // The shortest form of a double takes at most 24 characters, so the buffer is large enough and
  // the error code needs no check. The output is plain ASCII, which makes widening it char by char
  // correct.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::wstring(buffer, result.ptr);
}

}  // namespace

std::wstring RingJson(const std::vector<std::pair<double, double>>& points) {
  std::wstring json = L"{\"rings\":[[";
  // Runs one step past the last point, and the modulo wraps back to the first, which closes the
  // ring: three points are written as p0, p1, p2, p0. The test for an empty list also keeps the
  // modulo from dividing by zero.
  for (size_t i = 0; i <= points.size() && !points.empty(); ++i) {
    const auto& [x, y] = points[i % points.size()];
    if (i) json += L",";
    json += L"[" + Number(x) + L"," + Number(y) + L"]";
  }
  return json + L"]]}";
}

// One path of two points: (0, 0) to (1, 2) gives {"paths":[[[0,0],[1,2]]]}.
std::wstring SegmentJson(double x1, double y1, double x2, double y2) {
  return L"{\"paths\":[[[" + Number(x1) + L"," + Number(y1) + L"],[" + Number(x2) + L"," + Number(y2) + L"]]]}";
}

// A null colour gives a null layer, which SymbolOfLayer in turn answers with a null symbol.
ComPtr<ICIMSymbolLayer> CreateFillLayer(ICIMColor* color) {
  ComPtr<ICIMSolidFill> fill = Create<ICIMSolidFill>(CLSID_CIMSolidFill);
  ComPtr<ICIMSymbolLayer> layer = fill.As<ICIMSymbolLayer>();
  if (!color || !fill || !layer || FAILED(fill->putref_Color(color)) || FAILED(layer->put_Enable(VARIANT_TRUE)))
    return nullptr;
  return layer;
}

ComPtr<ICIMSymbol> CreateLayeredSymbol(REFCLSID symbolClass, ComPtr<IArrayOfCIMSymbolLayer>& layers) {
  ComPtr<ICIMMultiLayerSymbol> symbol = Create<ICIMMultiLayerSymbol>(symbolClass);
  ComPtr<IArrayOfCIMSymbolLayer> array = Create<IArrayOfCIMSymbolLayer>(CLSID_ArrayOfCIMSymbolLayer);
  if (!symbol || !array || FAILED(symbol->putref_SymbolLayers(array.get()))) return nullptr;
  // Set only on success. It is the array the symbol was given, so the caller adds its layers
  // through it.
  layers = array;
  return symbol.As<ICIMSymbol>();
}

ComPtr<ICIMSymbol> SymbolOfLayer(REFCLSID symbolClass, ICIMSymbolLayer* layer) {
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  ComPtr<ICIMSymbol> symbol = layer ? CreateLayeredSymbol(symbolClass, layers) : nullptr;
  if (!symbol || FAILED(layers->Add(layer))) return nullptr;
  return symbol;
}

// The graphic joins the list last, once geometry and symbol are set, so a failed one never leaves
// a half-filled entry behind.
bool AddMarkerGraphic(IArrayOfCIMMarkerGraphic* graphics, const std::wstring& geometry, ICIMSymbol* symbol) {
  ComPtr<ICIMMarkerGraphic> graphic = Create<ICIMMarkerGraphic>(CLSID_CIMMarkerGraphic);
  return graphics && graphic && symbol && SUCCEEDED(graphic->put_Geometry(geometry.c_str())) &&
         SUCCEEDED(graphic->putref_Symbol(symbol)) && SUCCEEDED(graphics->Add(graphic.get()));
}

// Sizes above kMaxSymbolSize are cut to it. The remainder keeps the sign of the rotation, so -450
// becomes -90. A null `frame` leaves the marker's frame unset.
ComPtr<ICIMVectorMarker> CreateVectorMarker(double size, double rotation, const wchar_t* frame) {
  if (!std::isfinite(size) || !std::isfinite(rotation)) return nullptr;
  ComPtr<ICIMVectorMarker> vector = Create<ICIMVectorMarker>(CLSID_CIMVectorMarker);
  ComPtr<ICIMMarker> marker = vector.As<ICIMMarker>();
  ComPtr<ICIMSymbolLayer> layer = vector.As<ICIMSymbolLayer>();
  if (!vector || !marker || !layer || FAILED(layer->put_Enable(VARIANT_TRUE)) ||
      FAILED(marker->put_OffsetX(0.0)) || FAILED(marker->put_OffsetY(0.0)) ||
      FAILED(marker->put_Size(std::min(size, kMaxSymbolSize))) ||
      FAILED(marker->put_Rotation(std::fmod(rotation, 360.0))) || (frame && FAILED(vector->put_Frame(frame))))
    return nullptr;
  return vector;
}

// Returns 0 for every size that cannot be used, which PlaceOnGrid then refuses as a step.
double MarkerSize(ICIMMarker* marker) {
  double size = 0.0;
  if (!marker || marker->get_Size(&size) != S_OK || !std::isfinite(size)) return 0.0;
  return size;
}

// Repeats the marker over a polygon with a step equal to its own size in both directions. A size
// above the cap is refused here, not cut.
bool PlaceOnGrid(ICIMMarker* marker) {
  const double step = MarkerSize(marker);
  ComPtr<ICIMMarkerPlacementPolygonFill> grid = Create<ICIMMarkerPlacementPolygonFill>(CLSID_CIMMarkerPlacementPolygonFill);
  ComPtr<ICIMMarkerPlacement> placement = grid.As<ICIMMarkerPlacement>();
  ComPtr<ICIMSymbolLayer> layer = marker ? ComPtr<ICIMSymbolLayer>() : nullptr;
  // A null marker is not touched further down either: its size is 0, so the step test ends the
  // condition before the placement is put.
  if (marker) marker->QueryInterface(IID_ICIMSymbolLayer, layer.OutVoid());
  // A grid of no step would never end.
  if (!(step > 0.0) || step > kMaxSymbolSize || !grid || !placement || !layer || FAILED(grid->put_StepX(step)) ||
      FAILED(grid->put_StepY(step)) || FAILED(marker->putref_MarkerPlacement(placement.get())) ||
      FAILED(layer->put_Enable(VARIANT_TRUE)))
    return false;
  return true;
}

}  // namespace ovra::sld
