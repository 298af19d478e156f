// One glTF marker of a web style item as a web scene "Object" symbol layer: dimensions,
// orientation, tint and anchor; anchors that have no JSON form go back to the caller.
#include <cmath>

#include <Mervel/CIMValues.h>
#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

constexpr double kAnchorTolerance = 1e-7;
constexpr double kWhiteTolerance = 1e-6;

double Finite(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// A coordinate in marker dimensions; a dimension of 0 (or none) leaves it as it is.
double Relative(double coordinate, double dimension) { return dimension > 0 ? coordinate / dimension : coordinate; }

// Whether the tint is drawn at all and differs from opaque white, on the colour's own
// alpha scale.
bool TintsModel(ICIMColor* tint) {
  double red = 255, green = 255, blue = 255, alpha = 100, opaque = 100;
  if (ComPtr<ICIMRGBColor> rgb = Kesh::As<ICIMRGBColor>(tint)) {
    SAFEARRAY* raw = nullptr;
    rgb->get_Values(&raw);
    const std::vector<double> values = Kesh::DoublesOf(raw);
    // Three values are an opaque colour.
    if (values.size() >= 3) red = values[0], green = values[1], blue = values[2];
    if (values.size() >= 4) alpha = values[3];
  } else {
    KRG::RGBA rgba;
    if (Kesh::ColorOf(tint, &rgba)) red = rgba.r, green = rgba.g, blue = rgba.b, alpha = rgba.a, opaque = 255;
  }
  if (alpha == 0) return false;
  const bool white = std::fabs(red - 255) <= kWhiteTolerance && std::fabs(green - 255) <= kWhiteTolerance &&
                     std::fabs(blue - 255) <= kWhiteTolerance && std::fabs(alpha - opaque) <= kWhiteTolerance;
  return !white;
}

}  // namespace

HRESULT JSONSerializerRendix::QueryJSONObjectSymbolLayer(ICIMSymbolLayer* layer, bool relativeAnchor,
                                                         IJSONObject* json, IPoint** anchorPoint) {
  if (!layer || !json || !anchorPoint) return E_INVALIDARG;
  *anchorPoint = nullptr;
  ComPtr<ICIMglTFMarker3D> model = Kesh::As<ICIMglTFMarker3D>(layer);
  ComPtr<ICIMMarker> marker = Kesh::As<ICIMMarker>(layer);
  if (!model || !marker) return E_NOTIMPL;

  ComPtr<ICIMColor> tint;
  model->get_TintColor(tint.GetAddressOf());
  const double size = Finite(Kesh::DoubleOr(marker.get(), &ICIMMarker::get_Size, 1), 1);
  const double width = Finite(Kesh::DoubleOr(model.get(), &ICIMglTFMarker3D::get_Width, 1), 1);
  const double depth = Finite(Kesh::DoubleOr(model.get(), &ICIMglTFMarker3D::get_Depth, 1), 1);
  const double rotation = Finite(Kesh::DoubleOr(marker.get(), &ICIMMarker::get_Rotation, 0), 0);
  const double tilt = Finite(Kesh::DoubleOr(model.get(), &ICIMglTFMarker3D::get_Tilt, 0), 0);
  const double roll = Finite(Kesh::DoubleOr(model.get(), &ICIMglTFMarker3D::get_Roll, 0), 0);
  VARIANT_BOOL clockwise = VARIANT_FALSE;
  if (marker->get_RotateClockwise(&clockwise) != S_OK) clockwise = VARIANT_FALSE;
  const double heading = clockwise != VARIANT_FALSE ? rotation : -rotation;

  json->AddString(BString(L"type"), BString(L"Object"));
  if (tint && TintsModel(tint)) {
    ComPtr<IJSONObject> material;
    ComPtr<IJSONArray> rgb;
    LONG transparency = 100;
    if (SUCCEEDED(json->CreateMemberObject(BString(L"material"), material.GetAddressOf())) && material &&
        QueryJSONColorAndTransparency(tint, rgb.GetAddressOf(), &transparency, true)) {
      material->AddArray(BString(L"color"), rgb);
      material->AddLong(BString(L"transparency"), transparency);
    }
  }

  const wchar_t* anchor = L"origin";
  ComPtr<IPoint> point = QueryMarkerAnchorPoint(marker);
  LONG units = 0;
  if (marker->get_AnchorPointUnits(&units) != S_OK) units = 0;
  VARIANT_BOOL useAnchor = VARIANT_TRUE;
  if (model->get_UseAnchorPoint(&useAnchor) != S_OK) useAnchor = VARIANT_TRUE;
  if (useAnchor != VARIANT_FALSE && point) {
    double x = 0, y = 0, z = 0;
    bool zAware = false;
    QueryAnchorCoordinates(point, &x, &y, &z, &zAware);
    bool handBack = false;
    if (relativeAnchor) {
      anchor = L"relative";
      if (units == 1) x = Relative(x, width), y = Relative(y, depth), z = Relative(z, size);
      ComPtr<IJSONArray> position = CreateJSONArray();
      if (position) {
        position->AddDouble(x);
        position->AddDouble(y);
        position->AddDouble(z);
      }
      json->AddArray(BString(L"anchorPosition"), position);
    } else if (units == 1) {
      handBack = true;
    } else if (std::fabs(x) <= kAnchorTolerance && std::fabs(y) <= kAnchorTolerance) {
      if (std::fabs(z) <= kAnchorTolerance) anchor = L"center";
      else if (std::fabs(z + 0.5) <= kAnchorTolerance) anchor = L"bottom";
      else handBack = true;
    } else {
      handBack = true;
    }
    if (handBack) *anchorPoint = point.Detach();
  }

  json->AddDouble(BString(L"width"), width);
  json->AddDouble(BString(L"height"), size);
  json->AddDouble(BString(L"depth"), depth);
  if (heading != 0) json->AddDouble(BString(L"heading"), heading);
  if (tilt != 0) json->AddDouble(BString(L"tilt"), tilt);
  if (roll != 0) json->AddDouble(BString(L"roll"), roll);
  json->AddString(BString(L"anchor"), BString(anchor));
  return S_OK;
}

}  // namespace ovra
