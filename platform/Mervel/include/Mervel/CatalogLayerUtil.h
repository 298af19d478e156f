// Catalog layers: layers of catalog items, drawn as the polygon footprints of their
// dataset.
#pragma once

#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>
#include <Tabulon/Table.h>

namespace Kesh {

class CatalogLayerUtil {
 public:
  // A new CIM catalog layer over `featureClass`, the dataset that `connection` names: it
  // holds a copy of the connection and is named after the dataset. E_POINTER for a null
  // connection, feature class or `layer`; E_INVALIDARG when the feature class's shapes are
  // not polygons (footprints are areas). `repository`, `map` and `definitions` are kept
  // for callers and not read.
  static HRESULT CreateCatalogLayerDefinitionFromData(ICIMDataConnection* connection, IFeatureClass* featureClass,
                                                      ICIMRepository* repository, ICIMMap* map,
                                                      IArrayOfCIMDefinition* definitions, ICIMLayerDefinition** layer);

  // The footprint layer of a catalog layer: a visible feature layer named "Footprint" over
  // a copy of `connection`, with a new repository URI. E_POINTER for a null connection or
  // `footprint`; E_INVALIDARG when `featureClass` is given and its shapes are not polygons.
  // `repository` and `map` are kept for callers.
  static HRESULT CreateFootprintLayerDefinition(ICIMDataConnection* connection, IFeatureClass* featureClass,
                                                ICIMRepository* repository, ICIMMap* map,
                                                ICIMLayerDefinition** footprint);

  // The dynamic group layer of a catalog layer: a visible, empty CIMCatalogDynamicGroupLayer
  // named "Dynamic Group" with a new repository URI. E_POINTER without `layer`.
  // `repository` and `mapName` are kept for callers.
  static HRESULT CreateDefaultDynamicGroupLayer(ICIMRepository* repository, const wchar_t* mapName,
                                                ICIMLayerDefinition** layer);
};

}  // namespace Kesh
