// Point-cloud layers between web JSON and the CIM: the renderer of a web layer definition.
#pragma once

#include <Modelra/CIM.h>
#include <ole/comptr.h>

struct IJSONObject;

namespace PclConverter {

// Upper bound on the class breaks, unique values and stretch stops of one renderer.
inline constexpr long c_maxRendererEntries = 4096;

// The point-cloud renderer of a web renderer object ("type" "pointCloudStretchRenderer",
// "pointCloudClassBreaksRenderer", "pointCloudRGBRenderer" or "pointCloudUniqueValueRenderer").
// Null for other types, for members of the wrong kind where a renderer needs them, for
// arrays over the bound and for numbers that are not finite.
ComPtr<ICIMPointCloudRenderer> ReadWebPointCloudRenderer(IJSONObject* renderer);

// The renderer of `layerDefinition` ("drawingInfo"."renderer") becomes the layer's renderer.
// E_POINTER without either argument; S_FALSE, the layer untouched, when there is no renderer
// or it does not read.
HRESULT ConvertWebPCLToCIM(IJSONObject* layerDefinition, ICIMPointCloudLayerDefinition* layer);

}  // namespace PclConverter
