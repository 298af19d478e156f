// Feature layers made from a data connection.
#include "Mervel/FeatureLayerUtil.h"

#include <Mervel/CIMValues.h>
#include <Qzbase/IClone.h>

#include "InstanceCreation.h"

using Kesh::instance::Create;

// Wraps a clone of the connection in a new feature table and that table in a new visible layer, so
// the layer does not share the caller's connection object. Null comes back if the connection is
// null or cannot be cloned, or if a part cannot be made or linked. The unnamed parameters have no
// effect.
ComPtr<ICIMFeatureLayerDefinition> FeatureLayerUtil::CreateCIMFeatureLayerDefinition(ICIMDataConnection* connection,
                                                                                    const wchar_t* name, IUnknown*,
                                                                                    ICIMMap*, bool) {
  if (!connection) return nullptr;
  ComPtr<ICIMDataConnection> copy;
  auto clone = Kesh::As<IClone>(connection);
  ComPtr<IClone> cloned;
  if (!clone || FAILED(clone->Clone(&cloned)) || !(copy = Kesh::As<ICIMDataConnection>(cloned.get()))) return nullptr;
  auto layer = Create<ICIMFeatureLayerDefinition>(CLSID_CIMFeatureLayer);
  auto table = Create<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  auto definition = Kesh::As<ICIMLayerDefinition>(layer.get());
  if (!layer || !table || !definition || FAILED(table->putref_DataConnection(copy.get())) ||
      FAILED(layer->putref_FeatureTable(table.get())) || FAILED(definition->put_Visibility(VARIANT_TRUE)))
    return nullptr;
  // The name is optional, and failing to set it does not fail the call.
  if (name && *name) definition->put_Name(name);
  return layer;
}
