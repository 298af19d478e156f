// What a layer that aggregates its features into level-of-detail cells tells about its
// grids. The engine's feature layers answer IMEBinningLayer with the grids of the binning
// query (src/FeatureLayerGrids.h).
#pragma once

#include <Carto/StatisticsDescriptions.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/ValueArrays.h>
#include <Tabulon/Table.h>
#include <ole/unknown.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The grids of the layer (statistics as the statistics requests list them): level-of-detail type codes (1 geohash, 2 flat hexagon, 3 square,
// 4 pointy hexagon), the well-known ids each type has a grid in, the statistics of its
// cells, and per type and spatial reference one schema value per level, level 0 first.
struct IMELODProvider : IUnknown {
  virtual HRESULT get_LODTypes(ILongArray** types) = 0;
  virtual HRESULT get_SpatialReferenceIds(LONG type, ILongArray** wkids) = 0;
  virtual HRESULT get_StatisticDescriptions(LONG type, IStatisticDescriptions** descriptions) = 0;
  virtual HRESULT get_LODSchema(LONG type, ISpatialReference* reference, IDoubleArray** schema) = 0;

 protected:
  ~IMELODProvider() = default;
};
OLE_DECLARE_IID(IMELODProvider, "{3F84D6A2-C915-4E7B-A02D-5B6E18F39C47}");

struct IMEAggregationSource : IUnknown {
  virtual HRESULT get_LODProvider(IMELODProvider** provider) = 0;  // S_FALSE and null without

 protected:
  ~IMEAggregationSource() = default;
};
OLE_DECLARE_IID(IMEAggregationSource, "{D7096B35-2E4C-4A81-9C63-F0B2A5E814D9}");

struct IMEBinningCapabilities : IUnknown {
  virtual HRESULT get_SupportsLOD(VARIANT_BOOL* supports) = 0;

 protected:
  ~IMEBinningCapabilities() = default;
};
OLE_DECLARE_IID(IMEBinningCapabilities, "{58B1E4C9-7F06-4D32-B8A5-0C9D3E61F7A2}");

// Answered by a binning-capable layer.
struct IMEBinningLayer : IUnknown {
  virtual HRESULT get_BinningCapabilities(IMEBinningCapabilities** capabilities) = 0;
  virtual HRESULT get_AggregationSource(IMEAggregationSource** source) = 0;
  virtual HRESULT get_Table(ITable** table) = 0;

 protected:
  ~IMEBinningLayer() = default;
};
OLE_DECLARE_IID(IMEBinningLayer, "{C2A7F058-9B3D-4E16-A4C1-67E8D0B52F93}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
