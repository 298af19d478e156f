// The elevation sources of a scene's ground as web elevation layers.
#pragma once

#include <string>
#include <vector>

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace ovra {

class JSONWebConverter;

// The elevation definitions of the document: its layer definitions that are elevation surfaces or
// elevation source layers, in document order. Positions in this list give the layer ids.
std::vector<ComPtr<ICIMDefinition>> GetElevationDefinitions(ICIMMapDocument* document);

// One web elevation layer per usable source, appended in document order to `layers`; the ids of the
// written layers go to `slideLayerIds` (only the visible ones with `visibleIdsOnly`). Always S_OK.
HRESULT WriteElevationLayers(JSONWebConverter& converter, ICIMMapDocument* document, bool servicesOnly,
                             std::vector<Kesh::JSONWrapper::JSONObj>& layers, std::vector<std::wstring>& slideLayerIds,
                             bool rasterDataAllowed, bool visibleIdsOnly);

// One source: E_INVALIDARG for a null connection, E_FAIL for an image service without usable URL, S_OK
// otherwise (also when the connection is of a kind that is not written).
HRESULT WriteElevationLayer(JSONWebConverter& converter, ICIMDataConnection* connection, const std::wstring& id,
                            const std::wstring& name, bool visible, bool servicesOnly,
                            std::vector<Kesh::JSONWrapper::JSONObj>& layers, std::vector<std::wstring>& slideLayerIds,
                            bool rasterDataAllowed, bool visibleIdsOnly);

}  // namespace ovra
