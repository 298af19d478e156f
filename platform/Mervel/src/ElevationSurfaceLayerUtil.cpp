/*
 * Builds the layer definitions for elevation: an empty ground surface, and a source layer for a
 * data connection. Both return null when an essential step fails, and neither uses its map
 * argument. The two are not linked here.
 */
#include "Mervel/ElevationSurfaceLayerUtil.h"

#include <Qzbase/BString.h>
#include <Qzbase/IClone.h>

#include "InstanceCreation.h"
#include "Mervel/RepositoryUtil.h"

namespace Kesh::ElevationSurfaceLayerUtil {

ComPtr<ICIMElevationSurfaceLayerDefinition> CreateEmptyElevationSurfaceLayerDefinition(ICIMRepository* repository,
                                                                                       ICIMMapDefinition* /*map*/) {
  auto surface = instance::Create<ICIMElevationSurfaceLayerDefinition>(CLSID_CIMElevationSurfaceLayer);
  ComPtr<ICIMLayerDefinition> layer = surface ? surface.As<ICIMLayerDefinition>() : nullptr;
  if (!layer) return nullptr;
  BString uri;
  // The repository is asked for a URI first; without one, or if it fails or answers with empty
  // text, a GUID path is used instead.
  if (!repository || FAILED(repository->MakeURI(L"Ground", VARIANT_FALSE, uri.Out())) || uri.IsEmpty())
    uri = BString(RepositoryUtil::CreateGUIDRepositoryPath(L"layer").c_str());
  // A URI is required, whereas failures to set the name or visibility below are ignored.
  if (uri.IsEmpty() || FAILED(layer->put_URI(uri.c_str()))) return nullptr;
  layer->put_Name(L"Ground");
  layer->put_Visibility(VARIANT_TRUE);
  return surface;
}

// Sets only the connection and the name; URI and visibility are left as the new object has them.
ComPtr<ICIMLayerDefinition> CreateElevationSourceLayerFromDataConnection(ICIMDataConnection* connection,
                                                                        ICIMMap* /*map*/) {
  if (!connection) return nullptr;
  auto source = instance::Create<ICIMElevationSourceLayerDefinition>(CLSID_CIMElevationSourceLayer);
  ComPtr<ICIMLayerDefinition> layer = source ? source.As<ICIMLayerDefinition>() : nullptr;
  // The layer gets its own clone, so that it does not share the caller's connection object.
  ComPtr<IClone> clone = ComPtr<ICIMDataConnection>(connection).As<IClone>();
  ComPtr<IClone> copy;
  if (!layer || !clone || FAILED(clone->Clone(copy.GetAddressOf())) || !copy) return nullptr;
  ComPtr<ICIMDataConnection> ownConnection = copy.As<ICIMDataConnection>();
  if (!ownConnection || FAILED(source->putref_DataConnection(ownConnection.get()))) return nullptr;

  // The name is the dataset, else the URL if the connection is a service, else "Elevation".
  BString name;
  connection->get_Dataset(name.Out());
  if (name.IsEmpty())
    if (auto service = ComPtr<ICIMDataConnection>(connection).As<ICIMQVSServiceConnection>()) service->get_URL(name.Out());
  layer->put_Name(name.IsEmpty() ? L"Elevation" : name.c_str());
  return layer;
}

}  // namespace Kesh::ElevationSurfaceLayerUtil
