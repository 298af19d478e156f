#include "rest/BinningParameters.h"

#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include <Formix/SpatialReference.h>
#include <Qzbase/BString.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/LayerBinning.h>
#include <ole/comptr.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "rest/QueryOperation.h"
#include "rest/RequestFrame.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

bool SameText(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

struct BinSchemas {
  std::vector<std::wstring> names;                     // unique, any case
  std::vector<std::pair<std::wstring, LONG>> pairs;   // (lodType, wkid), duplicates kept
};

BinSchemas ReadSchemas(IJSONArray* schemas) {
  BinSchemas out;
  LONG count = 0;
  if (!schemas || FAILED(schemas->GetCount(&count))) return out;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> element;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(schemas->GetObject(i, element.GetAddressOf(), &found)) || !found || !element) continue;
    BString type;
    if (!ReadText(element, L"lodType", type)) continue;
    std::wstring name = type.c_str();
    bool known = false;
    for (const auto& n : out.names) known = known || SameText(n, name);
    if (!known) out.names.push_back(name);
    ComPtr<IJSONObject> reference;
    found = VARIANT_FALSE;
    LONG wkid = 0;
    if (SUCCEEDED(element->GetChild(BString(L"lodSR"), reference.GetAddressOf(), &found)) && found && reference &&
        ReadLong(reference, L"wkid", &wkid))
      out.pairs.emplace_back(name, wkid);
  }
  return out;
}

bool Paired(const BinSchemas& schemas, const std::wstring& type, LONG wkid) {
  for (const auto& [name, code] : schemas.pairs) {
    if (SameText(name, type) && code == wkid) return true;
  }
  return false;
}

// The layer's own grid: its first bin type and that type's first spatial reference.
void OwnGrid(IUnknown* layer, int32_t* type, int32_t* wkid) {
  *type = 0;
  *wkid = 0;
  ComPtr<IMEBinningLayer> binning = ComPtr<IUnknown>(layer).As<IMEBinningLayer>();
  ComPtr<IMEAggregationSource> source;
  ComPtr<IMELODProvider> provider;
  if (!binning || FAILED(binning->get_AggregationSource(source.GetAddressOf())) || !source ||
      FAILED(source->get_LODProvider(provider.GetAddressOf())) || !provider)
    return;
  ComPtr<ILongArray> types, wkids;
  LONG count = 0, value = 0;
  if (FAILED(provider->get_LODTypes(types.GetAddressOf())) || !types || FAILED(types->get_Count(&count)) ||
      count < 1 || FAILED(types->get_Element(0, &value)))
    return;
  *type = value;
  if (FAILED(provider->get_SpatialReferenceIds(value, wkids.GetAddressOf())) || !wkids ||
      FAILED(wkids->get_Count(&count)) || count < 1 || FAILED(wkids->get_Element(0, &value)))
    return;
  *wkid = value;
}

}  // namespace

int32_t BinTypeCode(const wchar_t* keyword) {
  static const wchar_t* const kTypes[] = {L"unknown", L"geohash", L"flatHexagon", L"square", L"pointyHexagon"};
  std::wstring text = keyword ? keyword : L"";
  for (int32_t i = 0; i < 5; ++i) {
    if (SameText(text, kTypes[i])) return i;
  }
  return 0;
}

void ResolveBinningParameters(IJSONObject* input, IJSONArray* schemaArray, int32_t ownType, int32_t ownWkid,
                              int32_t outputWkid, BinningParameters& binning,
                              std::optional<RESTSupport::RESTError>& error) {
  error.reset();
  const BinSchemas schemas = ReadSchemas(schemaArray);
  int32_t type = ownType;
  BString typeText;
  std::wstring requestedType;
  if (ReadText(input, L"lodType", typeText)) {
    requestedType = typeText.c_str();
    bool known = false;
    for (const auto& name : schemas.names) known = known || SameText(name, requestedType);
    if (!known) {
      error.emplace(400, L"Invalid 'lodType' parameter.");
      return;
    }
    type = BinTypeCode(requestedType.c_str());
  }
  int32_t wkid = ownWkid;
  LONG requestedWkid = 0;
  if (ReadLong(input, L"lodSR", &requestedWkid)) {
    if (!Paired(schemas, requestedType, requestedWkid)) {
      error.emplace(400, L"Invalid 'lodSR' parameter value");
      return;
    }
    wkid = requestedWkid;
  } else if (outputWkid != 0 && Paired(schemas, requestedType, outputWkid)) {
    wkid = outputWkid;
  }
  if (binning.lod < 1) {
    error.emplace(400, L"Invalid 'lod' parameter, must be greater 0");
    return;
  }
  binning.lodSR = wkid;
  binning.lodType = type;
}

void ParseBinningParameters(IJSONObject* input, IUnknown* layer, int32_t outputWkid, BinningParameters& binning,
                            std::optional<RESTSupport::RESTError>& error) {
  error.reset();
  LONG lod = 0;
  binning.lod = ReadLong(input, L"lod", &lod) ? lod : 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!input || FAILED(input->HasMember(BString(L"lod"), &found)) || !found) return;
  ComPtr<IJSONArray> schemas = CreateJSONArray();
  VARIANT_BOOL supportsLOD = VARIANT_FALSE;
  if (!ComPtr<IUnknown>(layer).As<IMEBinningLayer>() || !schemas ||
      FAILED(JSONSerializerRendix::QueryJSONBinningReduction(layer, &supportsLOD, schemas))) {
    error.emplace(400, L"Layer does not support binning");
    return;
  }
  int32_t ownType = 0, ownWkid = 0;
  OwnGrid(layer, &ownType, &ownWkid);
  ResolveBinningParameters(input, schemas, ownType, ownWkid, outputWkid, binning, error);
}

void ParseBinningParameters(IJSONObject* input, IUnknown* layer, IQueryFilter* filter, BinningParameters& binning,
                            std::optional<RESTSupport::RESTError>& error) {
  ComPtr<ISpatialReference> output;
  LONG code = 0;
  if (!filter || FAILED(filter->get_OutputSpatialReference(nullptr, output.GetAddressOf())) || !output ||
      FAILED(output->get_FactoryCode(&code)))
    code = 0;
  ParseBinningParameters(input, layer, code, binning, error);
}

HRESULT ParseBinningParameters(Osmirex*, ServiceInstance* instance, long id, IJSONObject* input,
                               BinningParameters& binning, bool* answered, IJSONObject** responseProperties,
                               VARIANT* response) {
  if (answered) *answered = false;
  IUnknown* layer = instance && instance->engine ? instance->engine->Layer(id) : nullptr;
  // The filter is not built yet: the output spatial reference is the request's "outSR".
  LONG wkid = 0;
  if (!ReadLong(input, L"outSR", &wkid)) {
    ComPtr<IJSONObject> reference;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (input && SUCCEEDED(input->GetChild(BString(L"outSR"), reference.GetAddressOf(), &found)) && found &&
        reference && !ReadLong(reference, L"latestWkid", &wkid))
      ReadLong(reference, L"wkid", &wkid);
  }
  std::optional<RESTSupport::RESTError> error;
  ParseBinningParameters(input, layer, wkid, binning, error);
  if (!error) return S_OK;
  if (answered) *answered = true;
  return RESTSupport::HandleError(*error, responseProperties, response);
}

}  // namespace ovra
