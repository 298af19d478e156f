// New CIM colours of the models beside RGB (alpha in percent, 100 opaque); null when they
// cannot be created. CMYK and saturation, value and lightness in percent, hue in degrees,
// grey level 0..255.
#pragma once

#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace Kesh {

ComPtr<ICIMColor> CreateCMYKColor(double cyan, double magenta, double yellow, double black, double alphaPercent);
ComPtr<ICIMColor> CreateGrayColor(double level, double alphaPercent);
ComPtr<ICIMColor> CreateHSVColor(double hue, double saturation, double value, double alphaPercent);
ComPtr<ICIMColor> CreateHSLColor(double hue, double saturation, double lightness, double alphaPercent);

}  // namespace Kesh
