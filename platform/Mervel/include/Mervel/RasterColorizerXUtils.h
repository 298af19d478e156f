// Colorizer options of an image service layer: what its web JSON asks of the raster's
// display, handed to the layer factory, which makes the layer's colorizer from them.
#pragma once

#include <ole/comptr.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>

#include <Krgapi/KRGColor.h>
#include <Modelra/CIM.h>

namespace Kesh {

class RasterColorizerXUtils {
 public:
  // "BandIds" (VT_BSTR): the layer's "bandIds" that are integers from 0 to 65535, joined with
  // "," in order; absent when there are none. Null for a null layer or when the set cannot be
  // made.
  static ComPtr<IPropertySet> CreateColorizerOptions(IJSONObject* layer);
  // The web renderer of a colorizer: {"type": "rasterStretch", "bandIds": [...]} with the bands an
  // RGB (red, green, blue) or a stretch colorizer has set. Null for a null colorizer, one of
  // another kind, or when the object cannot be made.
  static ComPtr<IJSONObject> CreateJSONFromColorizer(ICIMRasterColorizer* colorizer);
};

// A CIM RGB colour of a graphics library colour, its alpha in percent; null for a null colour
// or one without an RGB form.
ComPtr<ICIMColor> ToCIMColor(IKRGColor* color);
// The graphics library RGB colour of a CIM colour (alpha in percent); null for a null colour.
ComPtr<IKRGColor> ToKRGColor(ICIMColor* color);

}  // namespace Kesh
