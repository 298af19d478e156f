// WMS layers of a web map: a WMS layer over a WMS connection (server URL, version, custom
// parameters), and the WMS keys applied to it after the common layer properties: URL, version,
// sublayers with their visibility and styles, custom layer parameters and the background.
#pragma once

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// The WMS layer of a layer JSON: made directly when "layers" has entries, else by the layer
// factory from the server's capabilities; null when none was made. The layer's token is
// registered first.
ComPtr<ICIMLayerDefinition> ReadWMSLayer(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer);

// Does nothing without a layer or when its data connection is no WMS connection.
void ReadWMSLayerProperties(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer,
                            ICIMServiceLayerDefinition* wmsLayer);

// "layers" replaces the sublayers (in reverse array order, entries without a name skipped);
// without it the existing WMS sublayers are matched by identifier. "visibleLayers" then hides
// every WMS sublayer but those it names, and "styles" gives the one at the same position its
// style (a missing or empty position gives none).
void ApplyWMSSublayers(const Kesh::JSONWrapper::JSONObj& layer, ICIMServiceLayerDefinition* wmsLayer);

}  // namespace ovra
