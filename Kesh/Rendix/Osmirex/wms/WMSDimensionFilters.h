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

// The conversion of dimension values (`flags` is not used). A date to text: "<?>" outside
// the dates a VARIANT can hold, else the date as yyyy-mm-dd, then a blank and hh:mm:ss
// unless it is midnight. Others as VariantChangeType does them.
HRESULT ConvertVariantValue(VARIANT* out, const VARIANT* in, USHORT flags, VARTYPE type);

}  // namespace ovra
