// "lodInfos": the level-of-detail grids a binning-capable layer offers, one entry per
// grid type and spatial reference.
#include <string>
#include <vector>

#include <Modelra/DataStatType.h>
#include <Servimo/LayerBinning.h>

#include "frame/IndexAdaptor.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"

namespace ovra {
namespace {

constexpr size_t kStatTypePrefixLength = 16;  // "ovraDataStatType"

// The values of a list; a count that cannot be read is an empty list, an element that
// cannot be read is 0.
template <class List, class T>
std::vector<T> ValuesOf(List* list) {
  std::vector<T> values;
  for (const T& value : com_util::IndexAdaptor<T>::Of(list, &List::get_Element)) values.push_back(value);
  return values;
}

// The statistics of a type; a description that cannot be read is skipped.
std::vector<ComPtr<IStatisticDescription>> DescriptionsOf(IStatisticDescriptions* list) {
  std::vector<ComPtr<IStatisticDescription>> descriptions;
  for (const ComPtr<IStatisticDescription>& description :
       com_util::IndexAdaptor<ComPtr<IStatisticDescription>>::Of(list, &IStatisticDescriptions::get_Element))
    if (description) descriptions.push_back(description);
  return descriptions;
}

const wchar_t* LODTypeName(LONG type) {
  switch (type) {
    case 1: return L"geohash";
    case 2: return L"flatHexagon";
    case 3: return L"square";
    case 4: return L"pointyHexagon";
    default: return L"unknown";
  }
}

BString StatisticTypeName(LONG type) {
  const wchar_t* literal = ovraDataStatType_ToString(static_cast<int>(type));
  const std::wstring text = literal ? literal : L"";
  return BString(text.size() > kStatTypePrefixLength ? text.substr(kStatTypePrefixLength).c_str() : L"");
}

// One entry; false when a JSON object or array could not be made (the entry is dropped).
bool WriteEntry(IJSONObject* entry, const BString& uniqueIdField,
                const std::vector<ComPtr<IStatisticDescription>>& statistics, LONG type, LONG wkid,
                const std::vector<double>& levels) {
  ComPtr<IJSONObject> uniqueId, reference, range;
  ComPtr<IJSONArray> outStatistics, schema;
  entry->AddString(LiteralBSTR(L"geohashField"), BString(L"GDB_CELL_ID"));
  entry->AddString(LiteralBSTR(L"countField"), BString(L"COUNT_Shape"));
  if (FAILED(entry->CreateMemberObject(LiteralBSTR(L"uniqueIdField"), uniqueId.GetAddressOf())) || !uniqueId)
    return false;
  uniqueId->AddString(LiteralBSTR(L"name"), uniqueIdField);
  uniqueId->AddBoolean(LiteralBSTR(L"isSystemMaintained"), VARIANT_TRUE);
  entry->AddBoolean(LiteralBSTR(L"supportsDynamicAggregations"), VARIANT_TRUE);
  if (FAILED(entry->CreateMemberArray(LiteralBSTR(L"outStatistics"), outStatistics.GetAddressOf())) || !outStatistics)
    return false;
  for (const ComPtr<IStatisticDescription>& statistic : statistics) {
    ComPtr<IJSONObject> item;
    if (FAILED(outStatistics->CreateObject(item.GetAddressOf())) || !item) return false;
    BString field, outName;
    LONG statisticType = -1;
    statistic->get_StatisticFieldName(field.Out());
    statistic->get_StatisticType(&statisticType);
    statistic->get_OutStatisticFieldName(outName.Out());
    item->AddString(LiteralBSTR(L"statisticType"), StatisticTypeName(statisticType));
    item->AddString(LiteralBSTR(L"onStatisticField"), BString(field.c_str()));
    item->AddString(LiteralBSTR(L"outStatisticFieldName"), BString(outName.c_str()));
  }
  entry->AddString(LiteralBSTR(L"lodType"), BString(LODTypeName(type)));
  if (FAILED(entry->CreateMemberObject(LiteralBSTR(L"lodSR"), reference.GetAddressOf())) || !reference) return false;
  reference->AddLong(LiteralBSTR(L"wkid"), wkid);
  if (FAILED(entry->CreateMemberObject(LiteralBSTR(L"levels"), range.GetAddressOf())) || !range) return false;
  range->AddLong(LiteralBSTR(L"min"), 1);
  range->AddLong(LiteralBSTR(L"max"), static_cast<LONG>(levels.size()));
  if (FAILED(entry->CreateMemberArray(LiteralBSTR(L"lodSchema"), schema.GetAddressOf())) || !schema) return false;
  for (double value : levels) schema->AddDouble(value);
  return true;
}

}  // namespace

HRESULT JSONSerializerRendix::QueryJSONBinningReduction(IUnknown* layer, VARIANT_BOOL* supportsLOD,
                                                        IJSONArray* lodInfos) {
  if (supportsLOD) *supportsLOD = VARIANT_FALSE;
  ComPtr<IMEBinningLayer> binning = ComPtr<IUnknown>(layer).As<IMEBinningLayer>();
  if (!binning || !lodInfos || !supportsLOD) return E_FAIL;
  // Without a capabilities object the layer has no level-of-detail support.
  ComPtr<IMEBinningCapabilities> capabilities;
  if (FAILED(binning->get_BinningCapabilities(capabilities.GetAddressOf())) || !capabilities) return S_OK;
  VARIANT_BOOL supports = VARIANT_FALSE;
  capabilities->get_SupportsLOD(&supports);
  *supportsLOD = supports ? VARIANT_TRUE : VARIANT_FALSE;
  if (!supports) return S_OK;
  ComPtr<IMEAggregationSource> source;
  ComPtr<ITable> table;
  binning->get_AggregationSource(source.GetAddressOf());
  binning->get_Table(table.GetAddressOf());
  if (!source || !table) return E_FAIL;
  BString uniqueIdField;
  table->get_OIDFieldName(uniqueIdField.Out());
  ComPtr<IMELODProvider> provider;
  if (FAILED(source->get_LODProvider(provider.GetAddressOf())) || !provider) return E_FAIL;
  ComPtr<ISpatialReferenceFactory2> factory = CreateSpatialReferenceFactory();

  ComPtr<ILongArray> types;
  provider->get_LODTypes(types.GetAddressOf());
  for (LONG type : ValuesOf<ILongArray, LONG>(types)) {
    ComPtr<ILongArray> wkids;
    ComPtr<IStatisticDescriptions> statisticList;
    provider->get_SpatialReferenceIds(type, wkids.GetAddressOf());
    provider->get_StatisticDescriptions(type, statisticList.GetAddressOf());
    const std::vector<ComPtr<IStatisticDescription>> statistics = DescriptionsOf(statisticList);
    for (LONG wkid : ValuesOf<ILongArray, LONG>(wkids)) {
      ComPtr<ISpatialReference> reference;
      if (factory) factory->CreateSpatialReference(wkid, reference.GetAddressOf());
      ComPtr<IDoubleArray> schema;
      provider->get_LODSchema(type, reference, schema.GetAddressOf());
      std::vector<double> levels = ValuesOf<IDoubleArray, double>(schema);
      // The first value is level 0's; an empty list counts as one holding it alone.
      if (!levels.empty()) levels.erase(levels.begin());
      ComPtr<IJSONObject> entry = CreateJSONObject();
      if (entry && WriteEntry(entry, uniqueIdField, statistics, type, wkid, levels)) lodInfos->AddObject(entry);
    }
  }
  return S_OK;
}

}  // namespace ovra
