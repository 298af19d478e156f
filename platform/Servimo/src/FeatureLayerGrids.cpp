/*
 * Describes the binning grids of a feature layer through one object that plays three roles: it
 * says that levels of detail are supported, hands itself out as the provider, and lists types,
 * references and cell widths. The answers are built afresh on each call, from constants or from a
 * BinGrid set up for the level asked about, so the object keeps no state of its own.
 */
#include "FeatureLayerGrids.h"

#include <Qzbase/QzObject.h>

#include "BinGrid.h"

namespace servimo {
namespace {

// The type numbers must stay consecutive from kFlatHexagon to kPointyHexagon, because
// get_SpatialReferenceIds tests them as a range; the same numbers are passed to BinGrid as its
// type.
constexpr LONG kGeohash = 1, kFlatHexagon = 2, kSquare = 3, kPointyHexagon = 4;
constexpr LONG kWebMercator = 3857, kWGS84 = 4326;

template <class Array, class T>
HRESULT MakeArray(REFCLSID clsid, std::initializer_list<T> values, Array** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The array is held here until every value is in, so a failed Add releases it and leaves the
  // caller's pointer null.
  ComPtr<Array> array;
  HRESULT hr = QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<Array>(), array.OutVoid());
  if (FAILED(hr)) return hr;
  for (T value : values)
    if (FAILED(hr = array->Add(value))) return hr;
  *out = array.Detach();
  return S_OK;
}

class FeatureLayerGrids final : public QzObject<IMEBinningCapabilities, IMEAggregationSource, IMELODProvider> {
 public:
  HRESULT get_SupportsLOD(VARIANT_BOOL* supports) override {
    if (!supports) return E_POINTER;
    *supports = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT get_LODProvider(IMELODProvider** provider) override {
    if (!provider) return E_POINTER;
    *provider = this;
    // The caller receives a reference of its own to this same object and has to release it.
    AddRef();
    return S_OK;
  }
  HRESULT get_LODTypes(ILongArray** types) override {
    return MakeArray<ILongArray, LONG>(CLSID_LongArray, {kGeohash, kFlatHexagon, kSquare, kPointyHexagon}, types);
  }
  HRESULT get_SpatialReferenceIds(LONG type, ILongArray** wkids) override {
    if (type == kGeohash) return MakeArray<ILongArray, LONG>(CLSID_LongArray, {kWGS84}, wkids);
    if (type >= kFlatHexagon && type <= kPointyHexagon)
      return MakeArray<ILongArray, LONG>(CLSID_LongArray, {kWebMercator, kWGS84}, wkids);
    return MakeArray<ILongArray, LONG>(CLSID_LongArray, {}, wkids);
  }
  HRESULT get_StatisticDescriptions(LONG, IStatisticDescriptions** descriptions) override {
    if (!descriptions) return E_POINTER;
    *descriptions = nullptr;
    // The cells carry their count alone: an empty list.
    return QzCreateInstance(carto::CLSID_StatisticDescriptions, nullptr, CLSCTX_ALL, ole::iid_of<IStatisticDescriptions>(),
                            reinterpret_cast<void**>(descriptions));
  }
  // The cell width of each level, level 0 (twice level 1's) first; empty for a type or
  // reference without a grid.
  HRESULT get_LODSchema(LONG type, ISpatialReference* reference, IDoubleArray** schema) override {
    // The empty array is made first, so a missing reference or one without a positive factory code
    // still gives the caller a valid, empty schema.
    HRESULT hr = MakeArray<IDoubleArray, double>(CLSID_DoubleArray, {}, schema);
    LONG code = 0;
    if (FAILED(hr) || !reference || FAILED(reference->get_FactoryCode(&code)) || code <= 0) return hr;
    for (int level = 1; level <= BinGrid::MaxLevel(type); ++level) {
      BinGrid grid;
      QueryResult result;
      if (FAILED(grid.Init(BinningParameters{level, static_cast<int32_t>(code), static_cast<int32_t>(type)}, result)))
        return S_OK;
      // Level 0 is derived from level 1, not asked of BinGrid, and goes in first so that the index
      // equals the level: a level 1 width of 100 starts the schema with 200, 100. If Init refuses
      // level 1, the schema stays empty.
      if (level == 1 && FAILED(hr = (*schema)->Add(2.0 * grid.CellWidth()))) return hr;
      if (FAILED(hr = (*schema)->Add(grid.CellWidth()))) return hr;
    }
    return S_OK;
  }
};

}  // namespace

ComPtr<IUnknown> CreateFeatureLayerGrids() {
  return QzMakeObject<FeatureLayerGrids, IMEBinningCapabilities>().As<IUnknown>();
}

}  // namespace servimo
