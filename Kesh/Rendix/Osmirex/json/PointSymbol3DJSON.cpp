// Web scene point symbols: "PointSymbol3D" with one "Icon" layer (a circle or square
// primitive, the swatch of the whole symbol, or the picture marker's own picture) or one
// "Object" layer for a glTF primitive drawn in real-world sizes.
#include <cmath>
#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/SymbolLayerReaders.h>
#include <Mervel/SymbolReaders.h>
#include <Mervel/SymbolWalks.h>
#include <Qzbase/Streams.h>
#include <Rendix/Base64Utils.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

// The kind decides what the icon's resource will be. kUndecided is the start value for a symbol
// with one layer, and it outlasts the layer loop when a glTF object ends that loop early.
enum MarkerKind : LONG { kUndecided = 0, kCircle = 1, kSquare = 2, kRendered = 3, kPicture = 4 };

double Finite(double value) { return std::isfinite(value) ? value : 0.0; }

// Codes 0 and 5 both name a sphere. An unlisted code, such as the -1 used for an unreadable shape,
// gives an empty name.
const wchar_t* PrimitiveName(LONG shape) {
  switch (shape) {
    case 0: return L"sphere";
    case 1: return L"cone";
    case 2: return L"cube";
    case 3: return L"cylinder";
    case 4: return L"diamond";
    case 5: return L"sphere";
    case 6: return L"tetrahedron";
    default: return L"";
  }
}

// Used for the object's material, the icon's fill and its outline. Null means that the object
// couldn't be created or the colour query failed, so callers must test the result before adding
// it.
ComPtr<IJSONObject> Material(ICIMColor* color, bool whiteWhenMissing) {
  ComPtr<IJSONObject> material = CreateJSONObject();
  ComPtr<IJSONArray> rgb;
  LONG transparency = 100;
  if (!material || !QueryJSONColorAndTransparency(color, rgb.GetAddressOf(), &transparency, whiteWhenMissing))
    return nullptr;
  material->AddArray(BString(L"color"), rgb);
  material->AddLong(BString(L"transparency"), transparency);
  return material;
}

}  // namespace

// Walks the layers to settle the marker kind and the anchor, then builds either an "Object" or an
// "Icon" layer. json is written in the last steps of both branches, so a failure, and also
// S_FALSE, leaves it untouched.
HRESULT JSONSerializerRendix::QueryJSONPointSymbol3D(ICIMSymbolReference* reference, IJSONObject* json) {
  if (!reference || !json) return E_INVALIDARG;
  ComPtr<ICIMSymbol> symbol = Kesh::UnwrapSymbol(reference);
  ComPtr<ICIMMultiLayerSymbol> layered = Kesh::As<ICIMMultiLayerSymbol>(symbol);
  ComPtr<IArrayOfCIMSymbolLayer> list;
  LONG n = 0;
  if (!layered || FAILED(layered->get_SymbolLayers(list.GetAddressOf())) || !list || FAILED(list->get_Count(&n)) ||
      n < 1)
    return E_INVALIDARG;
  VARIANT_BOOL realWorldFlag = VARIANT_FALSE;
  if (layered->get_UseRealWorldSymbolSizes(&realWorldFlag) != S_OK) realWorldFlag = VARIANT_FALSE;
  const bool realWorld = realWorldFlag != VARIANT_FALSE;

  // Several layers can't be expressed as one primitive or one picture, so such a symbol starts as
  // rendered, and no later step in the loop changes that.
  LONG kind = n > 1 ? kRendered : kUndecided;
  BString anchorName;
  ComPtr<ICIMMarker> anchorMarker;
  ComPtr<ICIMColor> outlineColor;
  double outlineWidth = 0;
  // Version 7.0 gives false, 7.1 and 8.0 give true. Newer portals get a relative anchor position,
  // older ones an anchor name.
  const bool newPortal = portalVersionMajor_ > 7 || (portalVersionMajor_ == 7 && portalVersionMinor_ >= 1);
  bool objectMode = false;

  for (LONG i = 0; i < n; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    list->get_Item(i, layer.GetAddressOf());
    ComPtr<ICIMMarker> marker = Kesh::As<ICIMMarker>(layer);
    // A layer that isn't a marker forces the swatch, but the loop goes on because a later marker
    // can still supply the anchor.
    if (!marker) {
      kind = kRendered;
      continue;
    }
    // A glTF marker becomes an object just when the symbol uses real-world sizes. Otherwise it is
    // treated as an icon like other markers.
    objectMode = Kesh::As<ICIMglTFMarker3D>(layer) && realWorld;
    // For newer portals the marker is merely remembered, the last one winning, and its anchor is
    // worked out once the size is known. Objects take the other branch even there, because their
    // layer is written with an anchor name.
    if (newPortal && !objectMode) {
      anchorMarker = marker;
    } else if (ComPtr<IPoint> point = QueryMarkerAnchorPoint(marker)) {
      double x = 0, y = 0, z = 0;
      bool zAware = false;
      QueryAnchorCoordinates(point, &x, &y, &z, &zAware);
      // For a z-aware point the height z takes the place of y as the vertical offset. A z-aware
      // point with x 0, y 0 and z -0.5 is looked up as 0 and -0.5 and gives "bottom"; the same
      // point without z awareness is "center".
      if (x == 0 && y == 0 && (z == 0 || !zAware)) anchorName = BString(L"center");
      else QueryAnchorName(x, zAware ? z : y, anchorName.Out());
    }
    // This exit comes before the kind is worked out, so a single object keeps kUndecided.
    if (objectMode) break;
    if (ComPtr<ICIMPictureMarker> picture = Kesh::As<ICIMPictureMarker>(layer)) {
      // The picture's own address can be used just when it is the sole layer and nothing alters
      // its look; otherwise the marker has to be drawn.
      kind = n > 1 || IsPictureMarkerModified(picture) ? kRendered : kPicture;
    } else if (ComPtr<ICIMVectorMarker> vector = Kesh::As<ICIMVectorMarker>(layer); vector && kind != kRendered) {
      kind = Kesh::IsMarkerCircular(marker) ? kCircle : Kesh::IsMarkerSquare(marker) ? kSquare : kRendered;
      outlineColor = nullptr;
      // A circle or square whose graphic is not plain falls back to the swatch, since a primitive
      // could not show its extra strokes or fills.
      if (!QueryVectorMarkerOutline(vector, outlineColor.GetAddressOf(), &outlineWidth)) kind = kRendered;
    } else {
      kind = kRendered;
    }
  }

  // Without a name from the markers, circles, squares and swatches are anchored at the centre.
  // Pictures and single objects, still kUndecided, stand on their bottom edge.
  if (anchorName.IsEmpty())
    anchorName = BString(kind == kCircle || kind == kSquare || kind == kRendered ? L"center" : L"bottom");
  ComPtr<ICIMColor> color = Kesh::GetSymbolColor(symbol, false, false, false, true);
  const double size = Finite(Kesh::GetSymbolSize(symbol, true));

  if (objectMode) {
    // An object next to other layers isn't written here. S_FALSE tells the caller so, although it
    // passes a SUCCEEDED test.
    if (n != 1) return S_FALSE;
    ComPtr<ICIMSymbolLayer> first;
    list->get_Item(0, first.GetAddressOf());
    ComPtr<ICIMglTFMarker3D> model = Kesh::As<ICIMglTFMarker3D>(first);
    ComPtr<ICIMMarker> marker = Kesh::As<ICIMMarker>(first);
    if (!model || !marker) return E_INVALIDARG;
    LONG shape = -1;
    if (model->get_PrimitiveName(&shape) != S_OK) shape = -1;
    // Codes 4 and 6, the diamond and the tetrahedron, take width, height and depth from the marker
    // itself. Other shapes use the symbol size for both width and height and get no depth: a
    // sphere of size 12 is written as 12 by 12.
    const bool measured = shape == 4 || shape == 6;
    double width = size, height = size, depth = 0;
    if (measured) {
      width = Finite(Kesh::DoubleOr(model.get(), &ICIMglTFMarker3D::get_Width, 0));
      height = Finite(Kesh::DoubleOr(marker.get(), &ICIMMarker::get_Size, 0));
      depth = Finite(Kesh::DoubleOr(model.get(), &ICIMglTFMarker3D::get_Depth, 0));
    }
    std::wstring primitive = PrimitiveName(shape);
    // A cone tilted by exactly 180 degrees is written as a shape of its own. Its anchor is set to
    // the bottom, replacing the name found in the layer loop.
    if (primitive == L"cone" && Kesh::DoubleOr(model.get(), &ICIMglTFMarker3D::get_Tilt, 0) == 180) {
      primitive = L"invertedCone";
      anchorName = BString(L"bottom");
    }
    ComPtr<ICIMColor> tint = Kesh::GetSymbolColor(symbol, false, true, false, false);
    ComPtr<IJSONObject> material = Material(tint, true);
    // Without any colour the model keeps its own, opaque.
    if (material && !tint) material->AddLong(BString(L"transparency"), 0);

    ComPtr<IJSONArray> layers = CreateJSONArray();
    ComPtr<IJSONObject> object = CreateJSONObject(), resource = CreateJSONObject();
    // A null material also ends here, so the object layer is not written without one.
    if (!layers || !object || !resource || !material) return E_OUTOFMEMORY;
    object->AddString(BString(L"type"), BString(L"Object"));
    resource->AddString(BString(L"primitive"), BString(primitive.c_str()));
    object->AddObject(BString(L"resource"), resource);
    object->AddObject(BString(L"material"), material);
    object->AddDouble(BString(L"width"), width);
    object->AddDouble(BString(L"height"), height);
    if (measured) object->AddDouble(BString(L"depth"), depth);
    object->AddString(BString(L"anchor"), anchorName);
    layers->AddObject(object);
    json->AddString(BString(L"type"), BString(L"PointSymbol3D"));
    json->AddArray(BString(L"symbolLayers"), layers);
    return S_OK;
  }

  ComPtr<IJSONObject> icon = CreateJSONObject(), resource = CreateJSONObject();
  if (!icon || !resource) return E_OUTOFMEMORY;
  if (kind == kCircle || kind == kSquare) {
    resource->AddString(BString(L"primitive"), BString(kind == kCircle ? L"circle" : L"square"));
  } else if (kind == kPicture) {
    // The picture's own address goes out as text; it is never fetched here.
    ComPtr<ICIMSymbolLayer> first;
    // kPicture is set just for a symbol with one layer, so item 0 is the picture marker.
    list->get_Item(0, first.GetAddressOf());
    BString url;
    if (ComPtr<ICIMPictureMarker> picture = Kesh::As<ICIMPictureMarker>(first)) picture->get_URL(url.Out());
    resource->AddString(BString(L"dataURI"), url);
  } else {
    // The swatch is drawn from the symbol as it is; then the symbol's colour is written back
    // into the caller's symbol.
    ComPtr<IUnknown> stream;
    HRESULT hr = CreateSymbolImageStream(reference, stream.GetAddressOf());
    if (FAILED(hr)) return hr;
    // This must stay after the swatch has been made, or the image would show the changed symbol.
    // If a later step fails, the write into the caller's symbol is not undone.
    if (color) Kesh::ApplySymbolColor(symbol.get(), color.get(), false, false);
    ComPtr<IMemoryBlobStream> blob = stream.As<IMemoryBlobStream>();
    BYTE* bytes = nullptr;
    ULONG count = 0;
    if (!blob || FAILED(blob->ExportMemory(&bytes, &count))) return E_FAIL;
    // The string already holds the data URI prefix when it is passed on, so the encoder has to
    // append to it rather than replace it.
    std::wstring uri = L"data:image/png;base64,";
    if (FAILED(Base64Utils::EncodeStreamAsBase64(bytes, count, uri))) return E_FAIL;
    resource->AddString(BString(L"dataURI"), BString(uri.c_str()));
  }

  icon->AddString(BString(L"type"), BString(L"Icon"));
  icon->AddObject(BString(L"resource"), resource);
  icon->AddDouble(BString(L"size"), size);
  if (newPortal && anchorMarker) {
    // A glTF marker drawn as an icon for a newer portal gets neither an anchor nor an anchor
    // position.
    if (!Kesh::As<ICIMglTFMarker3D>(anchorMarker)) {
      ComPtr<IPoint> point = QueryMarkerAnchorPoint(anchorMarker);
      double x = 0, y = 0, z = 0;
      bool zAware = false;
      QueryAnchorCoordinates(point, &x, &y, &z, &zAware);
      // The icon's anchor position counts y in the opposite direction from the marker's anchor
      // point.
      if (point) y = -y;
      LONG units = 0;
      if (anchorMarker->get_AnchorPointUnits(&units) != S_OK) units = 0;
      // With unit code 1 the offsets are divided by the symbol size to make them relative. An
      // anchor of 6 and 3 at size 12 is flipped to 6 and -3 and written as 0.5 and -0.25. A size
      // of 0 skips the division.
      if (units == 1 && size > 0) x /= size, y /= size;
      ComPtr<IJSONArray> position = CreateJSONArray();
      if (position) {
        position->AddDouble(x);
        position->AddDouble(y);
      }
      icon->AddArray(BString(L"anchorPosition"), position);
      icon->AddString(BString(L"anchor"), BString(L"relative"));
    }
  } else {
    icon->AddString(BString(L"anchor"), anchorName);
  }
  // A swatch or picture already contains its colours, so a material is added just to the
  // primitives.
  if ((kind == kCircle || kind == kSquare) && color)
    if (ComPtr<IJSONObject> material = Material(color, true)) icon->AddObject(BString(L"material"), material);
  // This depends on the outline colour alone. A stroke without a colour gives no outline, whatever
  // its width.
  if (outlineColor) {
    if (ComPtr<IJSONObject> outline = Material(outlineColor, true)) {
      outline->AddDouble(BString(L"size"), Finite(outlineWidth));
      icon->AddObject(BString(L"outline"), outline);
    }
  }
  ComPtr<IJSONArray> layers = CreateJSONArray();
  if (!layers) return E_OUTOFMEMORY;
  layers->AddObject(icon);
  json->AddString(BString(L"type"), BString(L"PointSymbol3D"));
  json->AddArray(BString(L"symbolLayers"), layers);
  return S_OK;
}

}  // namespace ovra
