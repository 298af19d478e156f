#include <Mervel/CIMValues.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "webmap/BuiltInLayerReaders.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {

ComPtr<ICIMLayerDefinition> ReadVectorTileLayer(JSONWebConverter& converter, const JSONObj& layer,
                                                const LayerReaderTable& readers) {
  const BString styleURL = layer.GetString(L"styleUrl");
  if (styleURL.IsEmpty()) return nullptr;

  // The style's token goes to the converter's registrations before anything is built.
  if (readers.createExternalTokenProperties && readers.registerTokenProperties) {
    if (ComPtr<IPropertySet> token = readers.createExternalTokenProperties(layer, converter.Referer().c_str())) {
      Variant url(styleURL.c_str());
      if (SUCCEEDED(token->SetProperty(BString(L"URL"), url))) readers.registerTokenProperties(converter, token.get());
    }
  }

  auto connection = CreateAs<ICIMVectorTileDataConnection>(CLSID_CIMVectorTileDataConnection);
  if (!connection || FAILED(connection->put_URI(styleURL.c_str()))) return nullptr;
  if (readers.applyCustomParametersToConnection) readers.applyCustomParametersToConnection(layer, connection.get());

  auto vectorTile = CreateAs<ICIMVectorTileLayer>(CLSID_CIMVectorTileLayer);
  auto dataConnection = Kesh::As<ICIMDataConnection>(connection.get());
  if (!vectorTile || !dataConnection || FAILED(vectorTile->putref_DataConnection(dataConnection.get())))
    return nullptr;
  return Kesh::As<ICIMLayerDefinition>(vectorTile.get());
}

}  // namespace ovra
