// The two roads of an export: drawing on the service's own map with the request applied
// to it, or on a view of the map built for the one request. The test that picks the road,
// the view, and the map image handed back to the client.
#pragma once

#include <Carto/MapImage.h>
#include <Carto/RequestDescriptions.h>
#include <Servimo/CXMapView.h>
#include <Servimo/ImageResults.h>

class DynamicDataSourceManager;

namespace ovra {

class Osmirex;
struct ServiceInstance;

// True when the request's layer descriptions are those of the service's default map
// description, position by position, none with a drawing description of its own (also
// when either list or the map is missing).
bool MatchesDefaultLayerDescriptions(Osmirex* service, IMapDescription* mapDescription);
// True when a top-level layer description of the request carries a data source.
bool HasLayerDescriptionWithSource(IMapDescription* mapDescription);

// Fills `view` for the request: the instance's map with its default drawing, the
// description's spatial reference, extent, background and time, each of the request's
// layer descriptions and, under ownership access control, the user's restriction on the
// other layers. The failure of a layer description or of a restriction is returned.
HRESULT PrepareExportView(IMapDescription* mapDescription, ServiceInstance* instance, IImageDisplay* imageDisplay,
                          Osmirex* service, DynamicDataSourceManager* dataSources, CXMapView& view);

// The map image of a finished export; takes over the record's image bytes. Null (and
// S_OK) when the map image cannot be created.
HRESULT ConvertMapImageResult(_MapImageDef& record, IMapImage** mapImage);

}  // namespace ovra
