/*
 * Builds a CIM KML layer from the "url" of a web map layer, with the address held in the layer's
 * data connection.
 */
#include <Mervel/CIMValues.h>
#include <Mervel/WebMapConstants.h>

#include "frame/TypedCreators.h"
#include "webmap/BuiltInLayerReaders.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {

// Null comes back for an empty URL or any failed step, so a caller never receives a layer without
// its connection.
ComPtr<ICIMLayerDefinition> ReadKMLLayer(JSONWebConverter&, const JSONObj& layer) {
  const BString url = layer.GetString(Kesh::WebMapConstants::c_url);
  auto connection = CreateAs<ICIMKMLDataConnection>(CLSID_CIMKMLDataConnection);
  if (url.IsEmpty() || !connection || FAILED(connection->put_URI(url.c_str()))) return nullptr;
  auto kml = CreateAs<ICIMKMLLayer>(CLSID_CIMKMLLayer);
  auto main = Kesh::As<ICIMLayerDefinition>(kml.get());
  auto dataConnection = Kesh::As<ICIMDataConnection>(connection.get());
  if (!main || !dataConnection || FAILED(main->put_DisplayCacheType(2)) ||
      FAILED(kml->putref_DataConnection(dataConnection.get())))
    return nullptr;
  return main;
}

}  // namespace ovra
