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
};

}  // namespace Kesh
