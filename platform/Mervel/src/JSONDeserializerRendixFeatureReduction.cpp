// Web "featureReduction" JSON read into a feature layer's cluster reduction.
#include <cmath>
#include <optional>
#include <string>

#include <Mervel/JSONDeserializerRendix.h>
#include <Mervel/JSONWrapper.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>

namespace Kesh {
namespace {

using JSONWrapper::JSONArr;
using JSONWrapper::JSONObj;

// A failed creation comes back as null and its HRESULT is dropped, so the caller tests the pointer
// and picks its own error code.
template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid()))) return nullptr;
  return object;
}

// A null object or a failed query counts as "not there", so a true result also tells the caller
// that `json` is not null.
bool Has(IJSONObject* json, const wchar_t* name) {
  VARIANT_BOOL has = VARIANT_FALSE;
  return json && SUCCEEDED(json->HasMember(BString(name), &has)) && has;
}

ovraJSONType TypeOf(IJSONObject* json, const wchar_t* name) {
  ovraJSONType type = ovraJSONNone;
  if (FAILED(json->GetMemberType(BString(name), &type))) return ovraJSONNone;
  return type;
}

// A member that must be a finite number when present: nullopt when absent, false in `ok` when
// it is there and is none.
std::optional<double> NumberMember(IJSONObject* json, const wchar_t* name, bool* ok) {
  // Absence leaves `ok` alone, and nothing here sets it back to true. One flag can therefore
  // collect the outcome of several calls and be tested once.
  if (!Has(json, name)) return std::nullopt;
  const ovraJSONType type = TypeOf(json, name);
  double value = 0.0;
  VARIANT_BOOL found = VARIANT_FALSE;
  // The type is checked before the read, so a string such as "60" or a JSON null is an error and
  // not a missing member.
  if ((type != ovraJSONInteger && type != ovraJSONDouble) || FAILED(json->GetDouble(BString(name), &value, &found)) ||
      !found || !std::isfinite(value)) {
    *ok = false;
    return std::nullopt;
  }
  return value;
}

// A copy of the symbol of the layer's simple renderer; null for other renderers.
ComPtr<ICIMSymbolReference> LayerSymbol(ICIMGeoFeatureLayerDefinition* layer) {
  ComPtr<ICIMRenderer> renderer;
  layer->get_Renderer(&renderer);
  ComPtr<ICIMSimpleRenderer> simple = renderer.As<ICIMSimpleRenderer>();
  ComPtr<ICIMSymbolReference> symbol;
  // The test is against S_OK, so a success code such as S_FALSE also means there is no symbol to
  // copy.
  if (!simple || simple->get_Symbol(&symbol) != S_OK || !symbol) return nullptr;
  // The cluster renderer gets a symbol object of its own, so a later change to one renderer's
  // symbol does not show in the other.
  ComPtr<IClone> clone = symbol.As<IClone>();
  ComPtr<IClone> copy;
  if (!clone || FAILED(clone->Clone(&copy)) || !copy) return nullptr;
  return copy.As<ICIMSymbolReference>();
}

}  // namespace

// Validates the whole JSON first, then builds the reduction, and hands it to the layer in the last
// statement. Every earlier return leaves the layer's feature reduction as it was.
HRESULT JSONDeserializerRendix::ReadFeatureReduction(ICIMGeoFeatureLayerDefinition* layer, IJSONObject* json) const {
  if (!layer || !json) return E_POINTER;
  const JSONObj web(json);
  if (web.GetString(L"type").str() != L"cluster") return E_INVALIDARG;
  bool ok = true;
  const std::optional<double> diameter = NumberMember(json, L"clusterRadius", &ok);
  const std::optional<double> minSize = NumberMember(json, L"clusterMinSize", &ok);
  const std::optional<double> maxSize = NumberMember(json, L"clusterMaxSize", &ok);
  // The radius is required and must be positive. A minimum size may stand alone, but a maximum
  // needs a minimum no larger than itself: 12 with 50 passes, 50 alone as maximum fails. The
  // missing-minimum test must precede the comparison, which dereferences both values.
  if (!ok || !diameter || !(*diameter > 0.0) || (minSize && *minSize < 0.0) || (maxSize && !minSize) ||
      (maxSize && *maxSize < *minSize))
    return E_INVALIDARG;
  std::optional<double> maxScale;
  if (Has(json, L"visibilityInfo")) {
    ComPtr<IJSONObject> visibility;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (TypeOf(json, L"visibilityInfo") != ovraJSONObject ||
        FAILED(json->GetChild(BString(L"visibilityInfo"), visibility.GetAddressOf(), &found)) || !found ||
        JSONObj(visibility.get()).GetString(L"type").str() != L"scale")
      return E_INVALIDARG;
    // `ok` is still true here, so a false value can only come from this read. An absent maxScale
    // is accepted and written as 0 below.
    maxScale = NumberMember(visibility.get(), L"maxScale", &ok);
    if (!ok || (maxScale && *maxScale < 0.0)) return E_INVALIDARG;
  }
  bool showLabels = false;
  if (Has(json, L"showLabels")) {
    const std::optional<VARIANT_BOOL> flag = web.GetBool(L"showLabels");
    if (!flag) return E_INVALIDARG;
    showLabels = *flag != VARIANT_FALSE;
  }
  // Stays null when there is no drawingInfo or no labelingInfo, and the cluster's label classes
  // are then not set.
  ComPtr<IArrayOfCIMLabelClass> labelClasses;
  if (Has(json, L"drawingInfo")) {
    const JSONObj drawingInfo = web.GetChild(L"drawingInfo");
    if (!drawingInfo) return E_INVALIDARG;
    if (Has(drawingInfo.Get(), L"labelingInfo")) {
      const JSONArr labeling = drawingInfo.GetArray(L"labelingInfo");
      if (!labeling || CreateCIMLabelClasses(labeling.Get(), 1, labelClasses.GetAddressOf()) != S_OK || !labelClasses)
        return E_INVALIDARG;
    }
  }

  auto cluster = Create<ICIMClusterFeatureReduction>(CLSID_CIMClusterFeatureReduction);
  auto renderer = Create<ICIMSimpleRenderer>(CLSID_CIMSimpleRenderer);
  if (!cluster || !renderer) return E_OUTOFMEMORY;
  if (ComPtr<ICIMSymbolReference> symbol = LayerSymbol(layer)) renderer->putref_Symbol(symbol.get());
  // Without a maximum the minimum serves as both ends, so a minimum of 16 alone gives the range 16
  // to 16, a constant size.
  if (minSize) {
    auto size = Create<ICIMSizeVisualVariable>(CLSID_CIMSizeVisualVariable);
    auto variables = Create<IArrayOfCIMVisualVariable>(CLSID_ArrayOfCIMVisualVariable);
    ComPtr<ICIMVisualVariableRenderer> varied = renderer.As<ICIMVisualVariableRenderer>();
    if (!size || !variables || !varied) return E_OUTOFMEMORY;
    size->put_MinSize(*minSize);
    size->put_MaxSize(maxSize ? *maxSize : *minSize);
    if (FAILED(variables->Add(size.As<ICIMVisualVariable>().get())) || FAILED(varied->putref_VisualVariables(variables.get())))
      return E_FAIL;
  }
  ComPtr<ICIMFeatureReduction> reduction = cluster.As<ICIMFeatureReduction>();
  // The web member holds a diameter despite its name, so it is halved: a clusterRadius of 60 is
  // stored as 30.
  if (!reduction || FAILED(reduction->put_Enabled(VARIANT_TRUE)) || FAILED(cluster->put_ClusterRadius(*diameter / 2.0)) ||
      FAILED(cluster->put_ClusterMaxScale(maxScale ? *maxScale : 0.0)) ||
      FAILED(cluster->putref_Renderer(renderer.As<ICIMRenderer>().get())) ||
      FAILED(cluster->put_LabelsVisibility(showLabels ? VARIANT_TRUE : VARIANT_FALSE)))
    return E_FAIL;
  if (labelClasses && FAILED(cluster->putref_LabelClasses(labelClasses.get()))) return E_FAIL;
  return layer->putref_FeatureReduction(reduction.get());
}

}  // namespace Kesh
