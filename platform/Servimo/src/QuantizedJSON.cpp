/*
 * Rewrites the shapes of a JSON feature set from coordinates to whole cells of a grid and records
 * how to get back. QuantizeFeatureJSON reads the grid, parses the bytes into one document, changes
 * each geometry in place through QuantizeGeometry and QuantizePoints, then adds the transform and
 * writes a new byte array. Cell does the rounding for single points, envelope corners and vertices
 * alike. The caller's array is swapped only at the very end, so a failure on the way leaves it as
 * it was.
 */
#include "QuantizedJSON.h"

#include <cmath>
#include <cstring>
#include <cwctype>
#include <string>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Qzbase/BString.h>
#include <Qzbase/JSONParse.h>
#include <ole/errorinfo.h>

namespace servimo {
namespace {

HRESULT Fail(const wchar_t* message) {
  return ole::PostErrorInfo(IID_IUnknown, L"DynamicMapService", message, E_INVALIDARG);
}

// A missing member, a failed read and a number that is not finite all count as not found.
bool Number(IJSONObject* object, const wchar_t* name, double* value) {
  VARIANT_BOOL found = VARIANT_FALSE;
  return object && SUCCEEDED(object->GetDouble(BString(name), value, &found)) && found && std::isfinite(*value);
}

// Adds the arithmetic to the plain grid data and no fields of its own, so ReadQuantizationGrid can
// fill it through the base type.
struct Grid : QuantizationGrid {
  // The cell of a coordinate; false when it is off any grid a 64-bit integer holds.
  bool Cell(const rapidjson::Value& x, const rapidjson::Value& y, int64_t* cx, int64_t* cy) const {
    if (!x.IsNumber() || !y.IsNumber()) return false;
    // With origin (100, 500) at the upper left and a cell of 10, the point (125, 480) gives 2.5,
    // rounded away from zero to 3, and 20 / 10 = 2: cell (3, 2).
    const double qx = std::round((x.GetDouble() - x0) / cell);
    const double qy = std::round((upper ? y0 - y.GetDouble() : y.GetDouble() - y0) / cell);
    // The bound also keeps steps exact: two cells differ by at most 8e15, which is below 2^53 and
    // so still fits a double without loss.
    if (!std::isfinite(qx) || !std::isfinite(qy) || std::fabs(qx) > 4e15 || std::fabs(qy) > 4e15) return false;
    *cx = static_cast<int64_t>(qx);
    *cy = static_cast<int64_t>(qy);
    return true;
  }
  bool Quantize(rapidjson::Value& x, rapidjson::Value& y) const {
    int64_t cx = 0, cy = 0;
    // Both cells are known before either value is overwritten, so a refusal leaves the pair
    // unchanged.
    if (!Cell(x, y, &cx, &cy)) return false;
    x.SetInt64(cx);
    y.SetInt64(cy);
    return true;
  }
};

// The points of "paths", "rings" or "points" (arrays of [x, y, ...]) in view form: the
// first point's cell, then each further point as the step from the cell before it; a
// point in the same cell as the one before is left out. Heights and measures stay.
bool QuantizePoints(rapidjson::Value& points, const Grid& grid, rapidjson::Document::AllocatorType& a) {
  if (!points.IsArray()) return false;
  rapidjson::Value steps(rapidjson::kArrayType);
  int64_t px = 0, py = 0;
  bool first = true;
  for (auto& point : points.GetArray()) {
    int64_t cx = 0, cy = 0;
    if (!point.IsArray() || point.Size() < 2 || !grid.Cell(point[0], point[1], &cx, &cy)) return false;
    if (!first && cx == px && cy == py) continue;
    rapidjson::Value step(rapidjson::kArrayType);
    // Steps are taken between rounded cells, so rounding errors do not add up along a line. Cells
    // (3, 2), (5, 2), (5, 2), (4, 7) become [3, 2], [2, 0], [-1, 5].
    step.PushBack(first ? cx : cx - px, a).PushBack(first ? cy : cy - py, a);
    // RapidJSON moves values on PushBack, so the further ordinates are deep-copied to leave the
    // source point whole.
    for (rapidjson::SizeType i = 2; i < point.Size(); ++i) step.PushBack(rapidjson::Value(point[i], a), a);
    steps.PushBack(step, a);
    px = cx;
    py = cy;
    first = false;
  }
  points = steps;
  return true;
}

bool QuantizeGeometry(rapidjson::Value& geometry, const Grid& grid, rapidjson::Document::AllocatorType& a) {
  if (geometry.IsNull()) return true;
  if (!geometry.IsObject()) return false;
  if (geometry.HasMember("x") && geometry.HasMember("y")) {
    // An empty point keeps its nulls.
    if (geometry["x"].IsNull()) return true;
    // A single point or an envelope corner takes its absolute cell; only vertex lists are written
    // as steps.
    return grid.Quantize(geometry["x"], geometry["y"]);
  }
  for (const char* parts : {"paths", "rings"}) {
    if (!geometry.HasMember(parts)) continue;
    if (!geometry[parts].IsArray()) return false;
    for (auto& part : geometry[parts].GetArray())
      if (!QuantizePoints(part, grid, a)) return false;
  }
  if (geometry.HasMember("points") && !QuantizePoints(geometry["points"], grid, a)) return false;
  for (const char* corners : {"xmin", "xmax"}) {
    if (!geometry.HasMember(corners)) continue;
    // The third letter tells the corners apart: "xmin" pairs with "ymin", "xmax" with "ymax".
    const char* other = corners[1] == 'm' && corners[2] == 'i' ? "ymin" : "ymax";
    if (!geometry.HasMember(other) || !grid.Quantize(geometry[corners], geometry[other])) return false;
  }
  return true;
}

}  // namespace

HRESULT ReadQuantizationGrid(IJSONObject* parameters, QuantizationGrid* out) {
  if (!parameters || !out) return E_POINTER;
  ComPtr<IJSONObject> extent;
  VARIANT_BOOL found = VARIANT_FALSE;
  // Filled locally first, so `out` stays untouched when the parameters are refused.
  QuantizationGrid grid;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  if (FAILED(parameters->GetChild(BString(L"extent"), &extent, &found)) || !extent || !Number(extent, L"xmin", &xmin) ||
      !Number(extent, L"ymin", &ymin) || !Number(extent, L"xmax", &xmax) || !Number(extent, L"ymax", &ymax))
    return Fail(L"The quantization parameters have no extent.");
  if (!Number(parameters, L"tolerance", &grid.cell) || grid.cell <= 0)
    return Fail(L"The quantization parameters have no tolerance above 0.");
  BString origin;
  if (SUCCEEDED(parameters->GetString(BString(L"originPosition"), origin.Out(), &found)) && found) {
    std::wstring text = origin.str();
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    if (text == L"lowerleft")
      grid.upper = false;
    else if (text != L"upperleft")
      return Fail(L"The quantization origin is neither upperLeft nor lowerLeft.");
  }
  grid.x0 = xmin;
  // The row origin is the extent's top edge when rows count down and its bottom edge when they
  // count up.
  grid.y0 = grid.upper ? ymax : ymin;
  *out = grid;
  return S_OK;
}

HRESULT QuantizeFeatureJSON(IJSONObject* parameters, SAFEARRAY** bytes) {
  if (!parameters || !bytes || !*bytes) return E_POINTER;
  Grid grid;
  HRESULT hr = ReadQuantizationGrid(parameters, &grid);
  if (FAILED(hr)) return hr;

  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(*bytes, &data))) return E_FAIL;
  // The bytes are copied and the array unlocked before parsing, so the returns below have no lock
  // to release.
  const std::string text(static_cast<const char*>(data), (*bytes)->rgsabound[0].cElements);
  SafeArrayUnaccessData(*bytes);
  rapidjson::Document doc;
  if (!QzParseJSONDocument(text, &doc).Ok() || !doc.IsObject() || !doc.HasMember("features") ||
      !doc["features"].IsArray())
    return Fail(L"The answer to quantize is no feature set.");
  for (auto& feature : doc["features"].GetArray()) {
    if (!feature.IsObject()) return Fail(L"The answer to quantize is no feature set.");
    if (feature.HasMember("geometry") && !QuantizeGeometry(feature["geometry"], grid, doc.GetAllocator()))
      return Fail(L"A shape lies off the quantization grid.");
  }
  auto& a = doc.GetAllocator();
  rapidjson::Value transform(rapidjson::kObjectType), scale(rapidjson::kArrayType), translate(rapidjson::kArrayType);
  transform.AddMember("originPosition", rapidjson::Value(grid.upper ? "upperLeft" : "lowerLeft"), a);
  scale.PushBack(grid.cell, a).PushBack(grid.cell, a).PushBack(0, a).PushBack(0, a);
  // A reader gets x back as x0 + cell * scale: cell 3 from the example in Cell gives 130 for 125,
  // off by half a cell at most.
  translate.PushBack(grid.x0, a).PushBack(grid.y0, a).PushBack(0, a).PushBack(0, a);
  transform.AddMember("scale", scale, a);
  transform.AddMember("translate", translate, a);
  // AddMember does not look for an existing name, so an earlier transform must go first or the
  // object would hold two.
  doc.RemoveMember("transform");
  doc.AddMember("transform", transform, a);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  // The writer fails on numbers that are not finite, as JSON has no form for them.
  if (!doc.Accept(writer)) return E_FAIL;
  SAFEARRAY* out = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(buffer.GetSize()));
  void* target = nullptr;
  if (!out || FAILED(SafeArrayAccessData(out, &target))) {
    if (out) SafeArrayDestroy(out);
    return E_OUTOFMEMORY;
  }
  std::memcpy(target, buffer.GetString(), buffer.GetSize());
  SafeArrayUnaccessData(out);
  // The old array is destroyed only now that its replacement is filled; from here on the caller
  // owns the new one.
  SafeArrayDestroy(*bytes);
  *bytes = out;
  return S_OK;
}

}  // namespace servimo
