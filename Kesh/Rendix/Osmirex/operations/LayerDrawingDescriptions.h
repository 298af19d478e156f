// Default drawing descriptions of a service's feature layers in the classic form: the
// classic renderer converted from the layer's CIM renderer, its default label classes,
// transparency and scale-symbols flag; a precomputed "_LDD.xml" description in the
// service's output folder is returned instead when one exists (never written here).
#pragma once

#include <Carto/ClassicRenderers.h>
#include <Qzbase/String.h>

namespace ovra {

class Osmirex;
struct ServiceInstance;

// The path of a layer's description file without "_LDD.xml", and the virtual folder that
// matches it: the instance's output folders, then the service's output folder, then the
// stem "<map>_<id>_<layer>_" made safe as a file name (empty when either name is).
// `map` answers IDataset, `layer` ICIMLayerDefinition; either may be null.
void BuildDrawingDescriptionCacheName(const Osmirex* service, const ServiceInstance* instance, IUnknown* map,
                                      IUnknown* layer, LONG layerId, String& path, String& virtualDirectory);

// The description of one layer of the instance's map. E_INVALIDARG without instance or
// engine, for an id of no feature layer (logged) or a layer without a convertible
// renderer; E_FAIL without a feature class; E_UNEXPECTED when the map is gone; the
// fallback renderer's failure.
HRESULT GetLayerDrawingDescription(Osmirex* service, ServiceInstance* instance, LONG layerId, IUnknown* options,
                                   LONG mode, IFeatureLayerDrawingDescription** description, bool checkJoinedFields);

}  // namespace ovra
