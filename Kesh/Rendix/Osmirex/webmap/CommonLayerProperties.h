// What every web map layer shares, applied to the CIM layer a reader built: title,
// visibility, opacity, item, scale range, drawing order, popups, blend mode, layer template,
// floor field, basemap role and refresh interval; then the reader of the layer's own kind.
// Keys that are absent or of the wrong kind leave the layer as the reader made it.
#pragma once

#include <optional>

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

void ReadCommonLayerProperties(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer,
                               ICIMLayerDefinition* cimLayer);

// Gives a web scene layer 3D properties with their defaults when it has none.
void EnsureLayer3DProperties(ICIMLayerDefinition* layer);

// The definition of the document being built with this URI, else the converter's
// repository's; null when neither has one.
ComPtr<ICIMDefinition> FindDocumentLayerDefinition(JSONWebConverter& converter, const wchar_t* uri);

// Web "opacity" as a CIM transparency in percent, truncated toward zero. The opacity is held
// to 0..1; a non-finite one gives nothing.
std::optional<double> OpacityToTransparency(double opacity);

}  // namespace ovra
