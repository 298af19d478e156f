// The layers and styles a map request names: WMS names or numbers to map layer ids, group
// layers to their leaves, style names checked against the SLD documents, whether the
// request draws the map as it is, and the "dim_" dimension parameters.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <Carto/RequestDescriptions.h>

#include "wms/SLDocument.h"
#include "wms/WMSExceptionReport.h"
#include "wms/WMSLayerTable.h"

namespace ovra {

class WMSServerX;

struct NoCaseLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const;
};
using WMSDimensionValues = std::set<std::wstring, NoCaseLess>;
using WMSDimensionMap = std::map<std::wstring, WMSDimensionValues, NoCaseLess>;

std::vector<LONG> ResolveLayerNames(const WMSLayerTable& table, const std::wstring& layers, WMSErrorList& errors);
std::vector<LONG> ResolveLayerNames(const WMSServerX& server, const std::wstring& layers, WMSErrorList& errors);

// Documents not given may be null.
void CheckLayerStyles(const WMSLayerTable& table, const std::vector<LONG>& layerIds,
                      const std::vector<std::wstring>& styleNames, const SLDocument* sldBody, const SLDocument* sld,
                      const SLDocument* customSLD, WMSErrorList& errors);
void CheckLayerStyles(const WMSServerX& server, const std::vector<LONG>& layerIds,
                      const std::vector<std::wstring>& styleNames, const SLDocument* sldBody, const SLDocument* sld,
                      WMSErrorList& errors);

// `mode` is "allLayers", "groupLayers" or empty (nothing changes).
void ExpandGroupLayers(const WMSLayerTable& table, const std::wstring& mode, std::vector<LONG>* layerIds,
                       std::vector<std::wstring>* styleNames);
void ExpandGroupLayers(const WMSServerX& server, std::vector<LONG>* layerIds, std::vector<std::wstring>* styleNames);
void ExpandGroupLayer(const WMSLayerTable& table, std::vector<LONG>* layerIds, LONG layerId,
                      std::vector<std::wstring>* styleNames, const std::wstring& styleName);

bool IsDefaultLayerSelection(const WMSLayerTable& table, IMapDescription* mapDescription,
                             const std::vector<LONG>& layerIds);

// Parameters whose names begin with "dim_" (any case), by the rest of the name.
bool ReadDimensionParameters(const std::vector<std::pair<std::wstring, std::wstring>>& parameters,
                             WMSDimensionMap* dimensions);

}  // namespace ovra
