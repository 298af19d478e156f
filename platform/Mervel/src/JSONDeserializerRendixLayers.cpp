// Web map layer members read onto CIM layers: popups, blend modes, elevation, label classes,
// the features' drawing order and their reduction to clusters.
#include "Mervel/JSONDeserializerRendix.h"

#include <cmath>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/JSONWrapper.h>
#include <Mervel/PopupMediaInfos.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>

namespace Kesh {
namespace {

using JSONWrapper::JSONArr;
using JSONWrapper::JSONObj;

// Any failure to create the object becomes null and its HRESULT is lost, so callers can only
// return null or E_FAIL, or skip the entry they were building.
template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid()))) return nullptr;
  return object;
}

// Lowers one wchar_t at a time by the C locale's rules. It serves to compare keywords such as
// "desc" or "cluster" whatever their case; stored texts keep their spelling.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Builds a new popup from the JSON, and null means that an object could not be created or a
// checked setter failed. The ReadPopupInfo overloads turn null into E_FAIL, while
// ReadFeatureReduction goes on without a popup. JSON with none of the known members still gives a
// popup object, not null.
ComPtr<ICIMPopupInfo> MakePopupInfo(IJSONObject* json) {
  auto popup = Create<ICIMPopupInfo>(CLSID_CIMPopupInfo);
  if (!popup) return nullptr;
  const JSONObj web(json);
  const BString title = web.GetString(L"title");
  if (!title.IsEmpty() && FAILED(popup->put_Title(title.c_str()))) return nullptr;
  // Only the fields the popup shows are named.
  if (JSONArr fields = web.GetArray(L"fieldInfos")) {
    std::vector<std::wstring> names;
    fields.ForEachObject([&](const JSONObj& field) {
      const BString name = field.GetString(L"fieldName");
      // A field with no "visible" member counts as hidden, so it must say true to be listed.
      const auto visible = field.GetBool(L"visible");
      if (!name.IsEmpty() && visible.value_or(VARIANT_FALSE) != VARIANT_FALSE) names.push_back(name.str());
    });
    // When no field is visible the names are not set at all, the same outcome as having no
    // "fieldInfos".
    if (!names.empty()) {
      SAFEARRAY* array = NewTextsArray(names);
      if (!array) return nullptr;
      // The array still belongs to this function after the call, so the result is kept in hr and
      // the array destroyed before the failure check can return.
      const HRESULT hr = popup->put_FieldNames(array);
      SafeArrayDestroy(array);
      if (FAILED(hr)) return nullptr;
    }
  }
  // The popup's media in CIM form, one entry per row.
  if (const std::wstring media = Kesh::WebPopupToCIMMediaInfos(json); !media.empty()) popup->put_MediaInfos(media.c_str());
  if (JSONArr expressions = web.GetArray(L"expressionInfos"); expressions && !expressions.IsEmpty()) {
    auto infos = Create<IArrayOfCIMExpressionInfo>(CLSID_ArrayOfCIMExpressionInfo);
    if (!infos) return nullptr;
    // Each return inside the lambda skips one entry, not the whole list. The return type is
    // compared in lower case: "Number" gives 2, while "string" or a missing member gives 0.
    expressions.ForEachObject([&](const JSONObj& entry) {
      auto info = Create<ICIMExpressionInfo>(CLSID_CIMExpressionInfo);
      if (!info) return;
      info->put_Name(entry.GetString(L"name").c_str());
      info->put_Title(entry.GetString(L"title").c_str());
      info->put_Expression(entry.GetString(L"expression").c_str());
      // The CIM's return types: 0 default, 1 text, 2 number.
      info->put_ReturnType(Lower(entry.GetString(L"returnType").str()) == L"number" ? 2 : 0);
      infos->Add(info.get());
    });
    if (FAILED(popup->putref_ExpressionInfos(infos.get()))) return nullptr;
  }
  return popup;
}

// Web blend mode names and the CIM's.
struct BlendName {
  // Compared exactly, so the case and the hyphens must match: "color-dodge" is found,
  // "Color-Dodge" is not.
  const wchar_t* web;
  // Handed to put_BlendingMode as it stands; "normal" therefore writes "None" and does not leave
  // the mode unset.
  const wchar_t* cim;
};
constexpr BlendName kBlendNames[] = {
    {L"normal", L"None"},          {L"multiply", L"Multiply"},       {L"screen", L"Screen"},
    {L"overlay", L"Overlay"},      {L"darken", L"Darken"},           {L"lighten", L"Lighten"},
    {L"color-dodge", L"ColorDodge"}, {L"color-burn", L"ColorBurn"},  {L"hard-light", L"HardLight"},
    {L"soft-light", L"SoftLight"}, {L"difference", L"Difference"},   {L"exclusion", L"Exclusion"},
    {L"hue", L"Hue"},              {L"saturation", L"Saturation"},   {L"color", L"Color"},
    {L"luminosity", L"Luminosity"}, {L"plus", L"Plus"},              {L"minus", L"Minus"},
    {L"average", L"Average"},      {L"lighter", L"Lighter"},         {L"darker", L"Darker"},
    {L"vivid-light", L"VividLight"}, {L"linear-light", L"LinearLight"}, {L"pin-light", L"PinLight"},
    {L"linear-dodge", L"LinearDodge"}, {L"linear-burn", L"LinearBurn"}, {L"reflect", L"Reflect"},
    {L"destination-over", L"DestinationOver"}, {L"destination-atop", L"DestinationAtop"},
    {L"destination-in", L"DestinationIn"}, {L"destination-out", L"DestinationOut"}, {L"xor", L"Xor"},
    {L"invert", L"Invert"},
};

// Web elevation modes and their codes.
LONG ElevationMode(const std::wstring& mode) {
  // The comparison is case-sensitive, and a missing "mode" arrives as an empty text, which falls
  // through to 0.
  if (mode == L"relativeToGround") return 1;
  if (mode == L"absoluteHeight") return 2;
  if (mode == L"relativeToScene") return 3;
  return 0;  // "onTheGround" and anything unknown
}

}  // namespace

// Null arguments are refused before anything is created, and the layer is touched only once the
// popup is complete.
HRESULT JSONDeserializerRendix::ReadPopupInfo(IJSONObject* json, ICIMLayerDefinition* layer) const {
  if (!json || !layer) return E_POINTER;
  ComPtr<ICIMPopupInfo> popup = MakePopupInfo(json);
  if (!popup) return E_FAIL;
  // Feature layers keep their popup on the feature layer view as well.
  if (auto feature = As<ICIMFeatureLayerDefinition>(layer)) feature->putref_PopupInfo(popup.get());
  // Both views of the layer get the same popup object, not two copies, so a later change to it
  // shows through either one. The result returned is that of this call.
  return layer->putref_PopupInfo(popup.get());
}

// A table has a single place for its popup, so unlike the layer overload there is no second
// interface to fill.
HRESULT JSONDeserializerRendix::ReadPopupInfo(IJSONObject* json, ICIMStandaloneTableDefinition* table) const {
  if (!json || !table) return E_POINTER;
  ComPtr<ICIMPopupInfo> popup = MakePopupInfo(json);
  if (!popup) return E_FAIL;
  return table->putref_PopupInfo(popup.get());
}

HRESULT JSONDeserializerRendix::ReadPopupInfo(IJSONObject* json, ICIMServiceSubLayer* sublayer) const {
  if (!json || !sublayer) return E_POINTER;
  ComPtr<ICIMPopupInfo> popup = MakePopupInfo(json);
  if (!popup) return E_FAIL;
  return sublayer->putref_PopupInfo(popup.get());
}

// Looks the web name up in kBlendNames and writes the CIM name beside it. S_FALSE, for a missing
// or unlisted mode, means that the layer was left as it was.
HRESULT JSONDeserializerRendix::ReadBlendingMode(IJSONObject* layerJSON, ICIMLayerDefinition* layer) const {
  if (!layerJSON || !layer) return E_POINTER;
  const std::wstring mode = JSONObj(layerJSON).GetString(L"blendMode").str();
  for (const BlendName& name : kBlendNames)
    if (mode == name.web) return layer->put_BlendingMode(name.cim);
  return S_FALSE;
}

// Builds the elevation surface from the layer's "elevationInfo" and attaches it as the last step.
// S_FALSE tells the caller that there was no such member, or an empty one, and that the layer is
// unchanged.
HRESULT JSONDeserializerRendix::CreateLayerElevation(ICIMLayerDefinition* layer, IJSONObject* layerDefinition,
                                                     const wchar_t* groundSurfaceId, LONG unit) const {
  if (!layer || !layerDefinition) return E_POINTER;
  const JSONObj info = JSONObj(layerDefinition).GetChild(L"elevationInfo");
  if (!info || info.IsEmpty()) return S_FALSE;
  auto elevation = Create<ICIMLayerElevationSurface>(CLSID_CIMLayerElevationSurface);
  if (!elevation) return E_FAIL;
  elevation->put_Mode(ElevationMode(info.GetString(L"mode").str()));
  elevation->put_Offset(info.GetDouble(L"offset").value_or(0.0));
  // The surface id is optional: null and the empty text both leave the URI unset.
  if (groundSurfaceId && *groundSurfaceId) elevation->put_ElevationSurfaceLayerURI(groundSurfaceId);
  const BString expression = info.GetNestedString(L"featureExpressionInfo.expression");
  if (!expression.IsEmpty()) elevation->put_Expression(expression.c_str());
  // The JSON's own unit wins over the caller's. With 5 passed in and no "unit" member the code is
  // 5; with a "unit" of 0 the code is 0 and no unit is set, although 5 was passed.
  const LONG code = info.GetLong(L"unit").value_or(unit);
  if (code != 0) elevation->put_Unit(code);
  return layer->putref_LayerElevation(elevation.get());
}

// Collects what can be read from the array and skips entries that fail, so S_OK means at least one
// class and not that every entry was taken. With none, the result is S_FALSE and the output stays
// null.
HRESULT JSONDeserializerRendix::CreateCIMLabelClasses(IJSONArray* json, LONG geometryType,
                                                      IArrayOfCIMLabelClass** labelClasses) const {
  if (!json || !labelClasses) return E_POINTER;
  *labelClasses = nullptr;
  auto classes = Create<IArrayOfCIMLabelClass>(CLSID_ArrayOfCIMLabelClass);
  if (!classes) return E_FAIL;
  LONG count = 0;
  JSONArr(json).ForEachObject([&](const JSONObj& entry) {
    ComPtr<ICIMLabelClass> labelClass;
    // Entries already in CIM form are read directly with the conversion options; the others get a
    // new label class filled from their web properties.
    if (IsCIMForm(entry.Get())) {
      if (SUCCEEDED(ReadCIMLabelClass(entry.Get(), labelClass.GetAddressOf(), conversionOptions_)) &&
          SUCCEEDED(classes->Add(labelClass.get())))
        ++count;
      return;
    }
    labelClass = Create<ICIMLabelClass>(CLSID_CIMLabelClass);
    // A class whose properties could not be read is dropped here, before it is added, so no
    // half-filled class reaches the array.
    if (!labelClass || FAILED(CreateCIMLabelProperties(entry.Get(), 0, geometryType, labelClass.get()))) return;
    if (SUCCEEDED(classes->Add(labelClass.get()))) ++count;
  });
  // Nothing has been handed out yet, so the empty array is released with its ComPtr. Otherwise
  // Detach passes the one reference to the caller, who must release it.
  if (count == 0) return S_FALSE;
  *labelClasses = classes.Detach();
  return S_OK;
}

// Keeps the order of the JSON entries, since each is appended as it is met. The outcome follows
// the same pattern as the label classes: S_FALSE and a null output when no entry was usable.
HRESULT JSONDeserializerRendix::CreateFeatureDrawingOrderArray(IJSONArray* json, IArrayOfCIMOrderByInfo** order) const {
  if (!json || !order) return E_POINTER;
  *order = nullptr;
  auto infos = Create<IArrayOfCIMOrderByInfo>(CLSID_ArrayOfCIMOrderByInfo);
  if (!infos) return E_FAIL;
  LONG count = 0;
  JSONArr(json).ForEachObject([&](const JSONObj& entry) {
    const BString field = entry.GetString(L"field");
    auto info = Create<ICIMOrderByInfo>(CLSID_CIMOrderByInfo);
    // An entry without a field name has nothing to sort by and is passed over; the remaining ones
    // still count.
    if (field.IsEmpty() || !info) return;
    info->put_Field(field.c_str());
    // Only "desc", in any case, sorts downwards. "DESC" gives VARIANT_FALSE, while "asc", an
    // unknown word or no "order" at all gives VARIANT_TRUE.
    info->put_AscendingOrder(Lower(entry.GetString(L"order").str()) == L"desc" ? VARIANT_FALSE : VARIANT_TRUE);
    if (SUCCEEDED(infos->Add(info.get()))) ++count;
  });
  if (count == 0) return S_FALSE;
  *order = infos.Detach();
  return S_OK;
}

namespace {

// A size or radius of the web's: absent, or a finite number not below 0.
bool ReadSize(const JSONObj& json, const wchar_t* key, std::optional<double>* value) {
  *value = json.GetDouble(key);
  // An absent value passes, leaving the optional empty for the caller to test. 0 passes too, while
  // -1, an infinity or NaN is refused.
  return !*value || (std::isfinite(**value) && **value >= 0);
}

// The clusters' renderer: one copy of the layer's single symbol; sized by the clusters' point counts
// between the web's sizes when it gives both.
ComPtr<ICIMRenderer> ClusterRenderer(ICIMGeoFeatureLayerDefinition* layer, std::optional<double> minSize,
                                     std::optional<double> maxSize) {
  auto renderer = Create<ICIMSimpleRenderer>(CLSID_CIMSimpleRenderer);
  if (!renderer) return nullptr;
  ComPtr<ICIMRenderer> own;
  ComPtr<ICIMSymbolReference> symbol;
  // A layer whose renderer is not a simple one, or has no symbol, is no error: the cluster
  // renderer is then returned without a symbol.
  if (layer->get_Renderer(own.GetAddressOf()) == S_OK && own)
    if (auto simple = As<ICIMSimpleRenderer>(own.get()); simple && simple->get_Symbol(symbol.GetAddressOf()) == S_OK) {
      ComPtr<IClone> copy;
      // The symbol is cloned because the layer's renderer goes on using its own; sharing one
      // object would let a change to the clusters' symbol alter the features' as well. A symbol
      // that is there but cannot be cloned fails the whole renderer.
      auto source = As<IClone>(symbol.get());
      if (!source || FAILED(source->Clone(copy.GetAddressOf())) || !copy) return nullptr;
      if (FAILED(renderer->putref_Symbol(As<ICIMSymbolReference>(copy.get()).get()))) return nullptr;
    }
  // The minimum alone fixes the clusters' size.
  if (minSize && !maxSize) maxSize = minSize;
  // With 12 and 48 the sizes run from 12 to 48; with 12 alone both ends are 12. A maximum alone
  // does not get here, as the minimum is still empty, and the clusters keep the symbol's own size.
  if (minSize && maxSize) {
    auto size = Create<ICIMSizeVisualVariable>(CLSID_CIMSizeVisualVariable);
    auto variables = Create<IArrayOfCIMVisualVariable>(CLSID_ArrayOfCIMVisualVariable);
    // This is the same renderer seen through another interface, so the variables set on it are
    // part of the object returned below.
    auto withVariables = As<ICIMVisualVariableRenderer>(renderer.get());
    if (!size || !variables || !withVariables || FAILED(size->put_Field(L"cluster_count")) ||
        FAILED(size->put_MinSize(*minSize)) || FAILED(size->put_MaxSize(*maxSize)) ||
        FAILED(variables->Add(As<ICIMVisualVariable>(size.get()).get())) ||
        FAILED(withVariables->putref_VisualVariables(variables.get())))
      return nullptr;
  }
  return As<ICIMRenderer>(renderer.get());
}

}  // namespace

// Reads the whole reduction into new objects and attaches it at the very end, so an error on the
// way leaves the layer's present reduction in place.
HRESULT JSONDeserializerRendix::ReadFeatureReduction(ICIMGeoFeatureLayerDefinition* layer, IJSONObject* json) const {
  if (!layer || !json) return E_POINTER;
  const JSONObj web(json);
  if (Lower(web.GetString(L"type").str()) != L"cluster") return S_FALSE;
  std::optional<double> radius, minSize, maxSize;
  // All three numbers are checked before any object is made; one bad value rejects the reduction
  // with E_INVALIDARG.
  if (!ReadSize(web, L"clusterRadius", &radius) || !ReadSize(web, L"clusterMinSize", &minSize) ||
      !ReadSize(web, L"clusterMaxSize", &maxSize))
    return E_INVALIDARG;
  auto cluster = Create<ICIMClusterFeatureReduction>(CLSID_CIMClusterFeatureReduction);
  auto reduction = As<ICIMFeatureReduction>(cluster.get());
  ComPtr<ICIMRenderer> renderer = ClusterRenderer(layer, minSize, maxSize);
  if (!cluster || !reduction || !renderer || FAILED(reduction->put_Enabled(VARIANT_TRUE)) ||
      FAILED(cluster->putref_Renderer(renderer.get())))
    return E_FAIL;
  // The web value is halved, so 80 is stored as 40. Without a "clusterRadius" the new object's own
  // value stands.
  if (radius && FAILED(cluster->put_ClusterRadius(*radius / 2))) return E_FAIL;
  const JSONObj visibility = web.GetChild(L"visibilityInfo");
  // "maxScale" counts only when the visibility type is "scale"; beside any other type it is not
  // even checked.
  if (Lower(visibility.GetString(L"type").str()) == L"scale") {
    std::optional<double> maxScale;
    if (!ReadSize(visibility, L"maxScale", &maxScale)) return E_INVALIDARG;
    if (maxScale && FAILED(cluster->put_ClusterMaxScale(*maxScale))) return E_FAIL;
  }
  if (auto show = web.GetBool(L"showLabels")) cluster->put_LabelsVisibility(*show ? VARIANT_TRUE : VARIANT_FALSE);
  if (JSONArr labels = web.GetNestedArray(L"drawingInfo.labelingInfo"); labels && !labels.IsEmpty()) {
    ComPtr<IArrayOfCIMLabelClass> classes;
    // S_FALSE, when no label class could be read, just leaves the clusters without classes of
    // their own. Labels and popups are extras whose failure does not stop the reduction.
    if (CreateCIMLabelClasses(labels.Get(), 1, classes.GetAddressOf()) == S_OK && classes)
      cluster->putref_LabelClasses(classes.get());
  }
  if (auto popups = web.GetBool(L"popupEnabled")) cluster->put_ShowPopups(*popups ? VARIANT_TRUE : VARIANT_FALSE);
  if (JSONObj popup = web.GetChild(L"popupInfo"); popup && !popup.IsEmpty())
    if (ComPtr<ICIMPopupInfo> info = MakePopupInfo(popup.Get())) cluster->putref_PopupInfo(info.get());
  return layer->putref_FeatureReduction(reduction.get());
}

}  // namespace Kesh
