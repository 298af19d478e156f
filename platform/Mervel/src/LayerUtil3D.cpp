// 3D and elevation defaults of layers made for web maps and scenes.
#include "Mervel/LayerUtil.h"

#include <Mervel/CIMValues.h>
#include <Qzbase/ClassRegistry.h>

namespace Kesh::LayerUtil {

// Returns a fully initialised object or null. Callers needn't cope with a partly filled one,
// because any failed setter discards it.
ComPtr<ICIM3DLayerProperties> Create3DLayerProperties() {
  ComPtr<ICIM3DLayerProperties> properties;
  if (FAILED(QzCreateInstance(CLSID_CIM3DLayerProperties, nullptr, CLSCTX_ALL, ole::iid_of<ICIM3DLayerProperties>(),
                              properties.OutVoid())) ||
      !properties)
    return nullptr;
  // The && chain runs the setters in order and stops at the first failure.
  const bool ok = SUCCEEDED(properties->put_CastShadows(VARIANT_TRUE)) &&
                  SUCCEEDED(properties->put_ExaggerationMode(2)) && SUCCEEDED(properties->put_MinDistance(-1.0)) &&
                  SUCCEEDED(properties->put_MinDistanceOffset(0)) && SUCCEEDED(properties->put_MaxDistance(-1.0)) &&
                  SUCCEEDED(properties->put_MaxDistanceOffset(0)) &&
                  SUCCEEDED(properties->put_VerticalExaggeration(0)) &&
                  SUCCEEDED(properties->put_LightingFactor(0.25)) && SUCCEEDED(properties->put_ShadowFactor(0.25)) &&
                  SUCCEEDED(properties->put_LODFactor(1.0)) && SUCCEEDED(properties->put_DepthPriority(0)) &&
                  SUCCEEDED(properties->put_Preloading(VARIANT_TRUE)) &&
                  SUCCEEDED(properties->put_LinearUnit(9001));  // metre
  return ok ? properties : nullptr;
}

// Fills in defaults only where the layer has no 3D properties yet, so settings already present are
// kept and a second call changes nothing.
void SetDefault3DLayerProperties(ICIMFeatureLayerDefinition* layer, ICIMMap*) {
  auto definition = As<ICIMLayerDefinition>(layer);
  ComPtr<ICIM3DLayerProperties> existing;
  // Both the result and the pointer are checked: a getter that succeeds without an object still
  // counts as having no properties.
  if (!definition || (definition->get_Layer3DProperties(&existing) == S_OK && existing)) return;
  if (auto properties = Create3DLayerProperties()) definition->putref_Layer3DProperties(properties.get());
}

// Follows the same rule as the 3D defaults: an elevation surface that is already there is left
// alone.
void SetDefaultElevationProperties(ICIMFeatureLayerDefinition* layer, ICIMMap*) {
  auto definition = As<ICIMLayerDefinition>(layer);
  ComPtr<ICIMLayerElevationSurface> existing;
  if (!definition || (definition->get_LayerElevation(&existing) == S_OK && existing)) return;
  ComPtr<ICIMLayerElevationSurface> elevation;
  // The mode is set before the surface is attached, so a failure up to this point leaves the layer
  // unchanged.
  if (FAILED(QzCreateInstance(CLSID_CIMLayerElevationSurface, nullptr, CLSCTX_ALL,
                              ole::iid_of<ICIMLayerElevationSurface>(), elevation.OutVoid())) ||
      !elevation || FAILED(elevation->put_Mode(0)))
    return;
  definition->putref_LayerElevation(elevation.get());
}

}  // namespace Kesh::LayerUtil
