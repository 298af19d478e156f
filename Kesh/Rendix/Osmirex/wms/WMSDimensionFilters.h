// The dimension filters of a map request: dim_ values checked against the dimensions the
// requested layers' multidimensional sources declare, snapped to the sources' own values
// and written into the layers' data connections (which the request's
// DataConnectionSnapshot puts back); and the type conversion of dimension values.
#pragma once

#include <string>
#include <vector>

#include <Qzbase/ServerLogger.h>
#include <ole/oleauto.h>

#include "wms/WMSExceptionReport.h"
#include "wms/WMSLayerSelection.h"

struct IItemCollection;
struct IMapServer;
struct IXMLElement;

namespace ovra {

// The dim_ parameters of a request (its attributes); false when it has none.
bool ReadRequestDimensions(IXMLElement* request, WMSDimensionMap* dimensions);

// Writes the valid values into the data connections of the requested layers that have the
// dimensions; "InvalidDimensionValue" when every requested layer rejects a value.
void ApplyDimensionFilters(const std::vector<LONG>& layerIds, const WMSDimensionMap& dimensions, IMapServer* server,
                           const std::wstring& mapName, WMSErrorList& errors, const ServerLogger* logger = nullptr);

// Whether `values` are valid for the layer's source; `hasDimension` false when the source
// does not have the dimension (or cannot be reached). Valid values may be rewritten to
// the source's own; `resolved` takes the source's spelling of the name.
bool MatchDimensionValues(LONG layerId, const std::wstring& dimension, std::wstring* resolved,
                          WMSDimensionValues* values, IMapServer* server, const std::wstring& mapName,
                          bool* hasDimension, bool* defaultUsed);

// The where clause an elevation selects on the items a requested layer relates to (its
// layer info's related layer: the layer itself when it is over an item collection, else
// the layer over items of its group) when they have a vertical dimension; `layerId` is that
// related layer's id (also when its items take no elevation), else -1; the definition is
// empty when none. A later requested layer overwrites an earlier one's results.
// "InvalidElevationValue" when the elevation is none of the dimension's values (or ranges).
void ResolveElevation(const std::vector<LONG>& layerIds, const std::wstring& elevation, std::wstring* definition,
                      LONG* layerId, IMapServer* server, const std::wstring& mapName, WMSErrorList& errors,
                      const ServerLogger* logger = nullptr);

// The elevation as the value of the elevation field of the first item collection among the
// requested layers, through ApplyDimensionFilters; nothing without such a layer.
void ApplyElevationFilter(const std::vector<LONG>& layerIds, const std::wstring& elevation, IMapServer* server,
                          const std::wstring& mapName, WMSErrorList& errors, const ServerLogger* logger = nullptr);

// The filters of one GetMap or GetFeatureInfo request, after its snapshot is taken: the
// dim_ values (when `dimensions` is given) and the elevation (when not empty), whose where
// clause and layer come back for ApplyElevationDefinition.
void ApplyRequestFilters(const std::vector<LONG>& layerIds, const WMSDimensionMap* dimensions,
                         const std::wstring& elevation, std::wstring* elevationDefinition, LONG* elevationLayer,
                         IMapServer* server, const std::wstring& mapName, WMSErrorList& errors,
                         const ServerLogger* logger);

// The elevation field an item collection names: its second interface's answer, when it
// answers that, replaces its first's. Empty when it names none.
std::wstring ElevationFieldOfCollection(IItemCollection* collection);

// A collection's current value of a dimension as text, the default of an empty dim_ value
// and of the capabilities' Dimension: in index mode its index as a decimal integer, else
// the value converted by ConvertVariantValue. Empty when the collection keeps none.
std::wstring CurrentValueOfCollection(IItemCollection* collection, const std::wstring& dimension, bool indexMode);

// The conversion of dimension values (`flags` is not used). A date to text: "<?>" outside
// the dates a VARIANT can hold, else the date as yyyy-mm-dd, then a blank and hh:mm:ss
// unless it is midnight. Others as VariantChangeType does them.
HRESULT ConvertVariantValue(VARIANT* out, const VARIANT* in, USHORT flags, VARTYPE type);

}  // namespace ovra
