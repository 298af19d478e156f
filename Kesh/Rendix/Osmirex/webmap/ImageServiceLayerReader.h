// Image service layers of a web map: the server-side processing they ask for (rendering
// rule, mosaic rule), their display (resampling, no-data colour, bands), compression quality
// and the attribute filter, applied to the CIM image service layer a reader made.
#pragma once

#include <optional>

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// Nothing for a null layer or a JSON wrapper without an object. Tiled image service layers
// take nothing; vector layers take only their vector field renderer.
void ReadImageServiceLayerProperties(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer,
                                     ICIMImageServiceLayerDefinition* cimLayer);

// A rendering rule of "rasterFunction" and its arguments, or of a raster function template
// ("function"). E_POINTER for a null out-pointer; S_OK otherwise, also when nothing is made.
HRESULT ReadRenderingRule(const Kesh::JSONWrapper::JSONObj& rule, ICIMRenderingRule** out);

// Names to codes, without regard to case; any other text gives 0.
LONG ResamplingTypeFromName(const wchar_t* name);
LONG MosaicMethodFromName(const wchar_t* name);
LONG MosaicOperationFromName(const wchar_t* name);

// "noData" as a packed 24-bit colour: the first item fills all three bytes; with three or
// more, the second goes to the middle byte and the third to the lowest. Items are read as
// leading decimal integers (anything else 0) and held to 0..255. Nothing without an item.
std::optional<ULONG> NoDataPackedValue(const wchar_t* text);

}  // namespace ovra
