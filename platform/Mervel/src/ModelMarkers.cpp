// Anchors moved into glTF models, and glTF markers turned into object markers.
#include <Mervel/ModelMarkers.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Formix/Geometry.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/IClone.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/JSONParse.h>
#include <ole/comptr.h>

namespace Kesh {
namespace {

// The extent of all POSITION accessors along each glTF axis; false when one has no bounds.
bool ModelExtent(const rapidjson::Document& doc, double extent[3]) {
  double low[3], high[3];
  std::fill(low, low + 3, std::numeric_limits<double>::infinity());
  std::fill(high, high + 3, -std::numeric_limits<double>::infinity());
  auto meshes = doc.FindMember("meshes");
  auto accessors = doc.FindMember("accessors");
  if (meshes == doc.MemberEnd() || !meshes->value.IsArray() || accessors == doc.MemberEnd() ||
      !accessors->value.IsArray())
    return false;
  bool any = false;
  for (auto& mesh : meshes->value.GetArray()) {
    auto primitives = mesh.IsObject() ? mesh.FindMember("primitives") : mesh.MemberEnd();
    if (!mesh.IsObject() || primitives == mesh.MemberEnd() || !primitives->value.IsArray()) continue;
    for (auto& primitive : primitives->value.GetArray()) {
      if (!primitive.IsObject() || !primitive.HasMember("attributes") || !primitive["attributes"].IsObject()) continue;
      auto& attributes = primitive["attributes"];
      if (!attributes.HasMember("POSITION") || !attributes["POSITION"].IsUint()) continue;
      const unsigned index = attributes["POSITION"].GetUint();
      if (index >= accessors->value.Size() || !accessors->value[index].IsObject()) return false;
      auto& accessor = accessors->value[index];
      if (!accessor.HasMember("min") || !accessor.HasMember("max") || !accessor["min"].IsArray() ||
          !accessor["max"].IsArray() || accessor["min"].Size() != 3 || accessor["max"].Size() != 3)
        return false;
      for (unsigned axis = 0; axis < 3; ++axis) {
        if (!accessor["min"][axis].IsNumber() || !accessor["max"][axis].IsNumber()) return false;
        low[axis] = std::min(low[axis], accessor["min"][axis].GetDouble());
        high[axis] = std::max(high[axis], accessor["max"][axis].GetDouble());
      }
      any = true;
    }
  }
  if (!any) return false;
  for (unsigned axis = 0; axis < 3; ++axis) extent[axis] = high[axis] - low[axis];
  return true;
}

// Adds `offset` to the node's translation (or to the translation column of its matrix).
bool ShiftNode(rapidjson::Value& node, const double offset[3], rapidjson::Document::AllocatorType& allocator) {
  if (!node.IsObject()) return false;
  auto matrix = node.FindMember("matrix");
  if (matrix != node.MemberEnd()) {
    if (!matrix->value.IsArray() || matrix->value.Size() != 16) return false;
    for (unsigned axis = 0; axis < 3; ++axis) {
      auto& cell = matrix->value[12 + axis];
      if (!cell.IsNumber()) return false;
      cell.SetDouble(cell.GetDouble() + offset[axis]);
    }
    return true;
  }
  auto translation = node.FindMember("translation");
  if (translation == node.MemberEnd()) {
    rapidjson::Value zero(rapidjson::kArrayType);
    for (int i = 0; i < 3; ++i) zero.PushBack(0.0, allocator);
    node.AddMember("translation", zero, allocator);
    translation = node.FindMember("translation");
  }
  if (!translation->value.IsArray() || translation->value.Size() != 3) return false;
  for (unsigned axis = 0; axis < 3; ++axis) {
    auto& cell = translation->value[axis];
    if (!cell.IsNumber()) return false;
    cell.SetDouble(cell.GetDouble() + offset[axis]);
  }
  return true;
}

template <class I, class Scalar>
void CopyScalar(I* from, I* to, HRESULT (I::*get)(Scalar*), HRESULT (I::*put)(Scalar)) {
  Scalar value{};
  if ((from->*get)(&value) == S_OK) (to->*put)(value);
}

template <class I>
void CopyText(I* from, I* to, HRESULT (I::*get)(BSTR*), HRESULT (I::*put)(const wchar_t*)) {
  BString value;
  if ((from->*get)(value.Out()) == S_OK && value.get()) (to->*put)(value.get());
}

// Objects are cloned so that the two markers never share a child.
template <class I, class T>
void CopyObject(I* from, I* to, HRESULT (I::*get)(T**), HRESULT (I::*put)(T*)) {
  ComPtr<T> value;
  if ((from->*get)(value.GetAddressOf()) != S_OK || !value) return;
  ComPtr<IClone> source = value.template As<IClone>();
  ComPtr<IClone> copy;
  if (!source || FAILED(source->Clone(copy.GetAddressOf())) || !copy) return;
  if (ComPtr<T> typed = copy.template As<T>()) (to->*put)(typed);
}

}  // namespace

HRESULT PushAnchorToPivotOffset(IJSONObject* gltf, IPoint* pivot, ICIMglTFMarker3D* marker) {
  if (!gltf || !pivot || !marker) return E_POINTER;
  double x = 0, y = 0, z = 0;
  if (FAILED(pivot->QueryCoords(&x, &y))) return E_INVALIDARG;
  if (FAILED(pivot->get_Z(&z)) || !std::isfinite(z)) z = 0;
  if (!std::isfinite(x) || !std::isfinite(y)) return E_INVALIDARG;
  LONG units = 0;
  if (ComPtr<ICIMMarker> asMarker = ComPtr<ICIMglTFMarker3D>(marker).As<ICIMMarker>())
    if (asMarker->get_AnchorPointUnits(&units) != S_OK) units = 0;

  BString text;
  if (FAILED(gltf->ToJSONString(text.Out())) || !text.get()) return E_FAIL;
  rapidjson::Document doc;
  if (!QzParseJSONDocument(ole::ToUtf8(std::wstring(text.get(), SysStringLen(text.get()))), &doc).Ok() ||
      !doc.IsObject())
    return E_INVALIDARG;
  double offset[3] = {-x, -z, y};
  if (units == 1) {
    double extent[3];
    if (!ModelExtent(doc, extent)) return E_INVALIDARG;
    for (int axis = 0; axis < 3; ++axis) offset[axis] *= extent[axis];
  }
  auto scenes = doc.FindMember("scenes");
  auto nodes = doc.FindMember("nodes");
  if (scenes == doc.MemberEnd() || !scenes->value.IsArray() || scenes->value.Empty() || nodes == doc.MemberEnd() ||
      !nodes->value.IsArray())
    return E_INVALIDARG;
  unsigned sceneIndex = 0;
  if (doc.HasMember("scene")) {
    if (!doc["scene"].IsUint() || doc["scene"].GetUint() >= scenes->value.Size()) return E_INVALIDARG;
    sceneIndex = doc["scene"].GetUint();
  }
  auto& scene = scenes->value[sceneIndex];
  if (!scene.IsObject() || !scene.HasMember("nodes") || !scene["nodes"].IsArray() || scene["nodes"].Empty())
    return E_INVALIDARG;
  for (auto& root : scene["nodes"].GetArray()) {
    if (!root.IsUint() || root.GetUint() >= nodes->value.Size()) return E_INVALIDARG;
    if (!ShiftNode(nodes->value[root.GetUint()], offset, doc.GetAllocator())) return E_INVALIDARG;
  }
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  if (!doc.Accept(writer)) return E_FAIL;
  return gltf->FromJSONString(BString(ole::FromUtf8(std::string(out.GetString(), out.GetSize()))).get());
}

HRESULT TransferglTFMarkerPropsToObjectMarker3DProps(ICIMglTFMarker3D* from, ICIMObjectMarker3D* to) {
  if (!from || !to) return E_POINTER;
  ComPtr<ICIMglTFMarker3D> source(from);
  ComPtr<ICIMObjectMarker3D> target(to);
  ComPtr<ICIMSymbolLayer> fromLayer = source.As<ICIMSymbolLayer>(), toLayer = target.As<ICIMSymbolLayer>();
  ComPtr<ICIMMarker> fromMarker = source.As<ICIMMarker>(), toMarker = target.As<ICIMMarker>();
  if (!fromLayer || !toLayer || !fromMarker || !toMarker) return E_NOINTERFACE;
  ICIMSymbolLayer *fl = fromLayer.get(), *tl = toLayer.get();
  CopyScalar(fl, tl, &ICIMSymbolLayer::get_Enable, &ICIMSymbolLayer::put_Enable);
  CopyText(fl, tl, &ICIMSymbolLayer::get_Name, &ICIMSymbolLayer::put_Name);
  CopyScalar(fl, tl, &ICIMSymbolLayer::get_ColorLocked, &ICIMSymbolLayer::put_ColorLocked);
  CopyScalar(fl, tl, &ICIMSymbolLayer::get_Overprint, &ICIMSymbolLayer::put_Overprint);
  CopyObject(fl, tl, &ICIMSymbolLayer::get_Effects, &ICIMSymbolLayer::putref_Effects);
  ICIMMarker *fm = fromMarker.get(), *tm = toMarker.get();
  CopyScalar(fm, tm, &ICIMMarker::get_Size, &ICIMMarker::put_Size);
  CopyScalar(fm, tm, &ICIMMarker::get_Rotation, &ICIMMarker::put_Rotation);
  CopyScalar(fm, tm, &ICIMMarker::get_RotateClockwise, &ICIMMarker::put_RotateClockwise);
  CopyScalar(fm, tm, &ICIMMarker::get_OffsetX, &ICIMMarker::put_OffsetX);
  CopyScalar(fm, tm, &ICIMMarker::get_OffsetY, &ICIMMarker::put_OffsetY);
  CopyScalar(fm, tm, &ICIMMarker::get_OffsetZ, &ICIMMarker::put_OffsetZ);
  CopyText(fm, tm, &ICIMMarker::get_AnchorPoint, &ICIMMarker::put_AnchorPoint);
  CopyScalar(fm, tm, &ICIMMarker::get_AnchorPointUnits, &ICIMMarker::put_AnchorPointUnits);
  CopyScalar(fm, tm, &ICIMMarker::get_BillboardMode3D, &ICIMMarker::put_BillboardMode3D);
  CopyScalar(fm, tm, &ICIMMarker::get_ScaleSymbolsProportionally, &ICIMMarker::put_ScaleSymbolsProportionally);
  CopyScalar(fm, tm, &ICIMMarker::get_RespectFrame, &ICIMMarker::put_RespectFrame);
  CopyObject(fm, tm, &ICIMMarker::get_MarkerPlacement, &ICIMMarker::putref_MarkerPlacement);
  ComPtr<ICIMColor> tint;
  if (from->get_TintColor(tint.GetAddressOf()) == S_OK && tint) {
    ComPtr<IClone> source = tint.As<IClone>(), copy;
    if (source && SUCCEEDED(source->Clone(copy.GetAddressOf())) && copy)
      if (ComPtr<ICIMColor> typed = copy.As<ICIMColor>()) to->putref_TintColor(typed);
  }
  double value = 0;
  if (from->get_Width(&value) == S_OK) to->put_Width(value);
  if (from->get_Depth(&value) == S_OK) to->put_Depth(value);
  if (from->get_Tilt(&value) == S_OK) to->put_Tilt(value);
  if (from->get_Roll(&value) == S_OK) to->put_Roll(value);
  VARIANT_BOOL flag = VARIANT_FALSE;
  if (from->get_IsRestricted(&flag) == S_OK) to->put_IsRestricted(flag);
  if (from->get_UseAnchorPoint(&flag) == S_OK) to->put_UseAnchorPoint(flag);
  BString uri;
  if (from->get_URI(uri.Out()) == S_OK && uri.get()) to->put_ModelURI(uri.get());
  return S_OK;
}

}  // namespace Kesh
