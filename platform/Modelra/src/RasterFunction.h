// The raster function a rendering rule's function template text names.
#pragma once

#include <string>

#include <Modelra/RasterFunction.h>
#include <ole/comptr.h>

namespace Modelra {

// Reads a template: a JSON object with a non-empty "rasterFunction" text and, optionally, a
// "rasterFunctionArguments" object; other members are passed over. E_INVALIDARG and `error` for
// any other text.
HRESULT ReadRasterFunctionTemplate(const std::string& text, ComPtr<IRasterFunction>& function, std::wstring* error);

}  // namespace Modelra
