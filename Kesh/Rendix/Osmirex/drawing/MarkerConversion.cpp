/*
 * Rebuilds CIM point symbols with a single marker layer as classic marker symbols. The vector path
 * reads the marker graphics into MarkerShape objects, asks the square and circle tests which style
 * applies, and takes outline, size, colour and offset from the CIM symbol. The picture path copies
 * the source text, placement and angle, and for a base64 data URL also hands over the decoded
 * bytes. A symbol that does not fit is reported as S_FALSE by the first and as null by the second.
 */
#include "drawing/MarkerConversion.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <Mervel/CIMValues.h>
#include <Mervel/SymbolReaders.h>
#include <Qzbase/Base64.h>

#include "drawing/ClassicColors.h"
#include "drawing/MarkerShape.h"
#include "frame/TypedCreators.h"

namespace ovra {
namespace {

// S_FALSE passes SUCCEEDED, so a caller has to compare with S_OK before it uses the marker.
constexpr HRESULT kNotRecognised = S_FALSE;

// The single layer of a layered symbol, or null.
ComPtr<ICIMSymbolLayer> OnlyLayer(ICIMSymbol* symbol) {
  ComPtr<ICIMMultiLayerSymbol> layered = Kesh::As<ICIMMultiLayerSymbol>(symbol);
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  ComPtr<ICIMSymbolLayer> layer;
  LONG count = 0;
  if (!layered || FAILED(layered->get_SymbolLayers(&layers)) || !layers || FAILED(layers->get_Count(&count)) ||
      count != 1 || FAILED(layers->get_Item(0, &layer)))
    return nullptr;
  return layer;
}

bool ShapeOf(ICIMMarkerGraphic* graphic, MarkerShape* shape) {
  BSTR json = nullptr;
  if (FAILED(graphic->get_Geometry(&json)) || !json) return false;
  return MarkerShape::Read(Kesh::TextOf(json), shape);
}

// The outline of a one-graphic marker: at most one solid stroke and one solid fill.
bool ReadGraphicLayers(ICIMSymbol* symbol, ComPtr<IColor>* outlineColor, double* outlineWidth) {
  ComPtr<ICIMMultiLayerSymbol> layered = Kesh::As<ICIMMultiLayerSymbol>(symbol);
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  LONG count = 0;
  // A symbol without readable layers counts as having none, so it is accepted with no outline
  // rather than refused.
  if (!layered || FAILED(layered->get_SymbolLayers(&layers)) || !layers || FAILED(layers->get_Count(&count))) count = 0;
  int strokes = 0, fills = 0;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    if (FAILED(layers->get_Item(i, &layer)) || !layer) continue;
    if (Kesh::As<ICIMStroke>(layer)) {
      ComPtr<ICIMSolidStroke> solid = Kesh::As<ICIMSolidStroke>(layer);
      // A stroke that is not solid, or a second one, cannot be expressed by one outline colour and
      // width, so the marker is refused.
      if (!solid || ++strokes > 1) return false;
      ComPtr<ICIMColor> color;
      solid->get_Color(&color);
      outlineColor->Reset();
      // When the stroke has no colour or it does not convert, outlineColor stays null and the
      // caller builds a marker without outline, whatever width is read next.
      if (color) ConvertCIMColorToClassic(color, outlineColor->GetAddressOf());
      *outlineWidth = Kesh::DoubleOr(Kesh::As<ICIMStroke>(layer).get(), &ICIMStroke::get_Width, 0.0);
    } else if (Kesh::As<ICIMFill>(layer)) {
      // Fills are merely checked and counted here; the fill colour comes later from GetSymbolColor
      // on the whole symbol. Layers that are neither stroke nor fill are passed over.
      if (!Kesh::As<ICIMSolidFill>(layer) || ++fills > 1) return false;
    }
  }
  return true;
}

ComPtr<IColor> ClassicOf(ComPtr<ICIMColor> color) {
  ComPtr<IColor> result;
  if (color) ConvertCIMColorToClassic(color, &result);
  return result;
}

}  // namespace

HRESULT ConvertVectorMarkerToSimpleMarker(ICIMSymbol* symbol, ISimpleMarkerSymbol** marker) {
  if (!marker) return E_POINTER;
  ComPtr<ICIMVectorMarker> vector = Kesh::As<ICIMVectorMarker>(OnlyLayer(symbol));
  if (!vector) return kNotRecognised;
  ComPtr<ISimpleMarkerSymbol> result;
  HRESULT hr = TryCreateAs<ISimpleMarkerSymbol>(result, carto::CLSID_SimpleMarkerSymbol);
  if (FAILED(hr)) return hr;
  ComPtr<IArrayOfCIMMarkerGraphic> graphics;
  LONG count = 0;
  if (FAILED(vector->get_MarkerGraphics(&graphics)) || !graphics || FAILED(graphics->get_Count(&count)) || count < 1 ||
      count > 2)
    return kNotRecognised;
  ComPtr<IColor> outlineColor;
  double outlineWidth = 0.0;
  MarkerShape shape;
  if (count == 1) {
    ComPtr<ICIMMarkerGraphic> graphic;
    ComPtr<ICIMSymbol> graphicSymbol;
    // std::addressof is needed because & on a ComPtr yields the address of the inner interface
    // pointer, while ReadGraphicLayers wants the ComPtr itself.
    if (FAILED(graphics->get_Item(0, &graphic)) || !graphic || !ShapeOf(graphic, &shape) ||
        FAILED(graphic->get_Symbol(&graphicSymbol)) || !graphicSymbol ||
        !ReadGraphicLayers(graphicSymbol, std::addressof(outlineColor), &outlineWidth))
      return kNotRecognised;
  } else {
    ComPtr<ICIMMarkerGraphic> first, second;
    MarkerShape other;
    if (FAILED(graphics->get_Item(0, &first)) || !first || FAILED(graphics->get_Item(1, &second)) || !second ||
        !ShapeOf(first, &shape) || !ShapeOf(second, &other) || !(shape == other))
      return kNotRecognised;
    ComPtr<ICIMSymbol> symbols[2];
    first->get_Symbol(&symbols[0]);
    second->get_Symbol(&symbols[1]);
    ComPtr<ICIMPolygonSymbol> polygon;
    ComPtr<ICIMLineSymbol> line;
    // The polygon and the line may come in either order; the first of a kind is kept, so two
    // polygons leave line null and are refused.
    for (auto& s : symbols) {
      if (!polygon) polygon = Kesh::As<ICIMPolygonSymbol>(s);
      if (!line) line = Kesh::As<ICIMLineSymbol>(s);
    }
    if (!polygon || !line) return kNotRecognised;
    ComPtr<ICIMSymbol> lineSymbol = line.As<ICIMSymbol>();
    outlineColor = ClassicOf(Kesh::GetSymbolColor(lineSymbol, false, false, true, false));
    outlineWidth = Kesh::GetSymbolSize(lineSymbol, false);
  }
  LONG style = 0;
  // Type 4 is ring geometry; paths are refused even though both shape tests would accept them.
  if (shape.GeometryType() == 4) {
    if (IsSquareShape(&shape)) style = 1;
    else if (IsCircleShape(&shape)) style = 0;
    else return kNotRecognised;
  } else {
    return kNotRecognised;
  }
  result->put_Style(style);
  result->put_Size(Kesh::GetSymbolSize(symbol, false));
  result->put_Color(ClassicOf(Kesh::GetSymbolColor(symbol, false, false, false, false)));
  // The colour decides about the outline, not the width: a solid stroke of width 0 still gives an
  // outline of size 0.
  if (outlineColor) {
    result->put_OutlineColor(outlineColor);
    result->put_Outline(VARIANT_TRUE);
    result->put_OutlineSize(outlineWidth);
  } else {
    ComPtr<IRgbColor> none;
    if (FAILED(hr = TryCreateAs<IRgbColor>(none, carto::CLSID_RgbColor))) return hr;
    none->put_NullColor(VARIANT_FALSE);
    result->put_Outline(VARIANT_FALSE);
    result->put_OutlineColor(none.As<IColor>());
  }
  double x = 0.0, y = 0.0;
  Kesh::QuerySymbolOuterOffset(symbol, &x, &y);
  result->put_XOffset(x);
  result->put_YOffset(y);
  *marker = result.Detach();
  return S_OK;
}

ComPtr<IPictureMarkerSymbol> ConvertCIMPictureMarkerToClassic(ICIMSymbol* symbol) {
  ComPtr<ICIMSymbolLayer> layer = OnlyLayer(symbol);
  ComPtr<ICIMPictureMarker> picture = Kesh::As<ICIMPictureMarker>(layer);
  if (!picture) return nullptr;
  BSTR raw = nullptr;
  picture->get_URL(&raw);
  const std::wstring source = Kesh::TextOf(raw);
  if (source.empty()) return nullptr;
  ComPtr<ICIMMarker> marker = Kesh::As<ICIMMarker>(layer);
  double x = 0.0, y = 0.0;
  Kesh::QueryMarkerEffectiveOffset(marker, &x, &y);
  const double size = Kesh::GetSymbolSize(symbol, false);
  double angle = Kesh::GetSymbolRotation(symbol);
  // The marker's own rotation is used just when the symbol's is 0, so the two are not added.
  if (angle == 0.0) angle = Kesh::DoubleOr(marker.get(), &ICIMMarker::get_Rotation, 0.0);
  ComPtr<IPictureMarkerSymbol> result = CreatePictureMarkerSymbol();
  if (!result) return nullptr;
  BSTR text = SysAllocStringLen(source.data(), static_cast<UINT>(source.size()));
  if (!text) return nullptr;
  result->put_Size(size);
  result->put_XOffset(x);
  result->put_YOffset(y);
  result->put_Angle(angle);
  HRESULT hr = result->put_SourceText(text);
  // Freed before hr is tested, so a refused source text does not leak the string.
  SysFreeString(text);
  if (FAILED(hr)) return nullptr;
  // The picture of a base64 data URL travels as its bytes (web symbols embed them).
  const std::string url = ole::ToUtf8(source);
  // The index is that of the semicolon, and the searched text is 8 characters long: in
  // data:image/png;base64,AAAA it is 14 and the payload starts at 22. If the payload does not
  // decode, the symbol keeps its source text alone.
  const size_t comma = url.find(";base64,");
  std::string bytes;
  if (url.rfind("data:", 0) == 0 && comma != std::string::npos &&
      QzBase64Decode(std::string_view(url).substr(comma + 8), &bytes) && !bytes.empty()) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array) return nullptr;
    void* data = nullptr;
    ComPtr<IPictureSourceText> picture = result.As<IPictureSourceText>();
    hr = picture ? SafeArrayAccessData(array, &data) : E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
      std::memcpy(data, bytes.data(), bytes.size());
      // The lock goes before the array is handed on; SafeArrayDestroy below would refuse a locked
      // array.
      SafeArrayUnaccessData(array);
      // The symbol keeps the array it is given.
      hr = picture->put_PictureBytes(array);
    }
    // Until put_PictureBytes succeeds the array belongs to this function, so a failure up to that
    // point destroys it here.
    if (FAILED(hr)) {
      SafeArrayDestroy(array);
      return nullptr;
    }
  }
  return result;
}

}  // namespace ovra
