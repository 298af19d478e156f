// Helpers of the web scene point symbol writer: anchor names and points, the outline of
// plain vector markers, the picture marker test and the rendered swatch.
#include <cmath>

#include <Formix/ClassIds.h>
#include <Mervel/CIMValues.h>
#include <Mervel/ClassIds.h>
#include <Mervel/ColorRampColors.h>
#include <Mervel/SymbolImageExporter.h>
#include <Mervel/SymbolLayerReaders.h>
#include <Mervel/SymbolWalks.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

// Offsets are measured from the marker's centre: positive h lies to the right and positive v
// towards the top.
struct AnchorRow {
  double h, v;
  const wchar_t* name;
};

// The rows cover all nine pairs that can be made of -0.5, 0 and 0.5. QueryAnchorName relies on
// this, since a snapped pair must find a row.
constexpr AnchorRow kAnchors[] = {
    {0, 0, L"center"},        {0, -0.5, L"bottom"},     {0, 0.5, L"top"},
    {-0.5, 0, L"left"},       {0.5, 0, L"right"},       {-0.5, 0.5, L"topLeft"},
    {0.5, 0.5, L"topRight"},  {-0.5, -0.5, L"bottomLeft"}, {0.5, -0.5, L"bottomRight"},
};

// Exact comparison works here because 0, 0.5 and -0.5 have exact binary forms.
const wchar_t* LookUp(double h, double v) {
  for (const AnchorRow& row : kAnchors)
    if (row.h == h && row.v == v) return row.name;
  return nullptr;
}

// NaN compares false both ways and so snaps to 0.
double Snap(double offset) { return offset < -0.25 ? -0.5 : offset > 0.25 ? 0.5 : 0.0; }

}  // namespace

// Tries the offsets as given, then snapped to the nearest row. For h 0.3 and v -0.1 there is no
// exact row; they snap to 0.5 and 0, which gives "right". An offset of exactly 0.25 snaps to 0.
// The caller owns the returned string and must free it.
void QueryAnchorName(double h, double v, BSTR* name) {
  if (!name) return;
  const wchar_t* found = LookUp(h, v);
  if (!found) found = LookUp(Snap(h), Snap(v));
  *name = SysAllocString(found);
}

// The marker keeps its anchor as geometry JSON text, which is parsed here. The result is null when
// the marker has no text, the text can't be parsed, the geometry is not a point, or the point is
// empty, so callers can take null as "no anchor given".
ComPtr<IPoint> QueryMarkerAnchorPoint(ICIMMarker* marker) {
  BString json;
  if (!marker || marker->get_AnchorPoint(json.Out()) != S_OK || !json.c_str() || !*json.c_str()) return nullptr;
  ComPtr<IJSONConverterGeometry> converter = CreateAs<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  ComPtr<IGeometry> geometry;
  if (!converter || FAILED(converter->ReadGeometryText(json, geometry.GetAddressOf())) || !geometry) return nullptr;
  ComPtr<IPoint> point = geometry.As<IPoint>();
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (!point || FAILED(point->get_IsEmpty(&empty)) || empty != VARIANT_FALSE) return nullptr;
  return point;
}

// A null point yields zeros and zAware false, so callers can pass the result of
// QueryMarkerAnchorPoint on without a test. The four output pointers themselves must be valid.
void QueryAnchorCoordinates(IPoint* point, double* x, double* y, double* z, bool* zAware) {
  *x = *y = *z = 0;
  *zAware = false;
  if (!point) return;
  // Coordinates that are NaN or infinite become 0, which keeps them out of the comparisons and the
  // JSON that follow.
  auto finite = [](double value) { return std::isfinite(value) ? value : 0.0; };
  double value = 0;
  if (SUCCEEDED(point->get_X(&value))) *x = finite(value);
  if (SUCCEEDED(point->get_Y(&value))) *y = finite(value);
  VARIANT_BOOL aware = VARIANT_FALSE;
  ComPtr<IZAware> heights = ComPtr<IPoint>(point).As<IZAware>();
  *zAware = heights && SUCCEEDED(heights->get_ZAware(&aware)) && aware != VARIANT_FALSE;
  // z is read just for a z-aware point; for a flat one it stays 0.
  if (*zAware && SUCCEEDED(point->get_Z(&value))) *z = finite(value);
}

// Tells whether the marker's first graphic is plain enough to be drawn as a primitive with an
// outline, and hands out that outline. False means it is not. True with a null colour means plain
// but without a stroke colour. The caller owns the returned colour.
bool QueryVectorMarkerOutline(ICIMVectorMarker* marker, ICIMColor** strokeColor, double* strokeWidth) {
  if (!strokeColor || !strokeWidth) return false;
  *strokeColor = nullptr;
  *strokeWidth = 0;
  ComPtr<IArrayOfCIMMarkerGraphic> graphics;
  ComPtr<ICIMMarkerGraphic> graphic;
  LONG count = 0;
  if (!marker || FAILED(marker->get_MarkerGraphics(graphics.GetAddressOf())) || !graphics ||
      FAILED(graphics->get_Count(&count)) || count < 1 || FAILED(graphics->get_Item(0, graphic.GetAddressOf())) ||
      !graphic)
    return false;
  BString geometry;
  ComPtr<ICIMSymbol> symbol;
  if (graphic->get_Geometry(geometry.Out()) != S_OK || !geometry.c_str() ||
      FAILED(graphic->get_Symbol(symbol.GetAddressOf())) || !symbol)
    return false;
  // A symbol that isn't multilayer has no layers to inspect and counts as plain, without an
  // outline.
  if (!Kesh::As<ICIMMultiLayerSymbol>(symbol)) return true;

  bool plain = true;
  int fills = 0, strokes = 0;
  ComPtr<ICIMStroke> stroke;
  Kesh::ForEachSymbolLayer(symbol, [&](ICIMSymbolLayer* layer, bool* proceed) {
    // Layers that are neither stroke nor fill are not counted and don't make the symbol less
    // plain.
    if (ComPtr<ICIMStroke> asStroke = Kesh::As<ICIMStroke>(layer)) {
      if (!Kesh::As<ICIMSolidStroke>(layer)) plain = false;
      ++strokes;
      stroke = asStroke;
    } else if (Kesh::As<ICIMFill>(layer)) {
      if (!Kesh::As<ICIMSolidFill>(layer)) plain = false;
      ++fills;
    }
    *proceed = plain;
  });
  // One solid fill with one solid stroke passes. One solid fill with two solid strokes gives
  // strokes 2 and so false, with the outputs still at null and 0.
  if (!plain || fills > 1 || strokes > 1) return false;
  if (stroke) {
    double width = 0;
    // An unreadable width counts as 0 and doesn't make the call fail.
    if (stroke->get_Width(&width) != S_OK || !std::isfinite(width)) width = 0;
    *strokeWidth = width;
    *strokeColor = Kesh::GetStrokeColor(stroke).Detach();
  }
  return true;
}

// A picture counts as modified when it has colour substitutions, a tint other than white with
// alpha 100, or geometric effects. In these cases the bare picture would look different from the
// marker. A missing tint is no modification.
bool IsPictureMarkerModified(ICIMPictureMarker* marker) {
  if (!marker) return false;
  ComPtr<IArrayOfCIMColorSubstitution> substitutions;
  LONG count = 0;
  if (SUCCEEDED(marker->get_ColorSubstitutions(substitutions.GetAddressOf())) && substitutions &&
      SUCCEEDED(substitutions->get_Count(&count)) && count > 0)
    return true;
  ComPtr<ICIMColor> tint;
  if (SUCCEEDED(marker->get_TintColor(tint.GetAddressOf())) && tint &&
      !Kesh::EqualColors(tint, Kesh::CreateRGBColor(255, 255, 255, 100)))
    return true;
  ComPtr<IArrayOfCIMGeometricEffect> effects;
  ComPtr<ICIMSymbolLayer> layer = Kesh::As<ICIMSymbolLayer>(marker);
  // The count is reset so that the value from the substitutions can't stand in for the number of
  // effects.
  count = 0;
  return layer && SUCCEEDED(layer->get_Effects(effects.GetAddressOf())) && effects &&
         SUCCEEDED(effects->get_Count(&count)) && count > 0;
}

// Exports the symbol as an image into a memory stream. The stream pointer is cleared first, so it
// is null after a failure; on success the caller owns it.
HRESULT CreateSymbolImageStream(ICIMSymbolReference* reference, IUnknown** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  ComPtr<ISymbolImageExporter> exporter = CreateAs<ISymbolImageExporter>(mervel::CLSID_SymbolImageExporter);
  if (!exporter) return E_FAIL;
  // The swatch is 24 by 24 unless QueryPatchSize changes these values.
  LONG width = 24, height = 24;
  Kesh::QueryPatchSize(reference, &width, &height);
  if (FAILED(exporter->put_Width(width)) || FAILED(exporter->put_Height(height))) return E_FAIL;
  ComPtr<IStream> png;
  if (FAILED(exporter->ExportSymbol(reference, png.GetAddressOf())) || !png) return E_FAIL;
  LARGE_INTEGER start{};
  // Writing moves the stream position forward, so it is set back for a reader that starts at the
  // current position.
  if (FAILED(png->Seek(start, STREAM_SEEK_SET, nullptr))) return E_FAIL;
  *stream = png.As<IUnknown>().Detach();
  return *stream ? S_OK : E_FAIL;
}

}  // namespace ovra
