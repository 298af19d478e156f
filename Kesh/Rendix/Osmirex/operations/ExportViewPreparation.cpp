/*
 * Decides whether a request keeps the service's default layers, builds a view of the map for one
 * that does not, and packs the finished image for the client. PrepareExportView gathers the map
 * settings in one record and applies it to the view, then inserts the request's layer descriptions
 * from the top down. The ids inserted on the way are collected in a set, and the ownership pass at
 * the end reads it to find the layers that still need the user's restriction. That fixes the
 * order: initialise, apply the map record, insert, restrict.
 */
#include "operations/ExportViewPreparation.h"

#include <Carto/DataSourceDescriptions.h>
#include <Carto/GroupLayerDescription.h>
#include <Formix/Geometry.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "operations/ApplyDescriptions.h"
#include "operations/MapServerInfoBuilder.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/OsmirexDocumentInfo.h"
#include "operations/PrepareRequestDescriptions.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"

namespace ovra {
namespace {

// Null for a null description and for one without the dynamic interface; the two tests below then
// answer false.
ComPtr<IDynamicLayerDescription> DynamicPart(ILayerDescription* description) {
  ComPtr<IDynamicLayerDescription> dynamic;
  if (description) description->QueryInterface(IID_IDynamicLayerDescription, dynamic.OutVoid());
  return dynamic;
}

bool HasDrawingDescription(ILayerDescription* description) {
  ComPtr<IUnknown> drawing;
  if (ComPtr<IDynamicLayerDescription> dynamic = DynamicPart(description)) dynamic->get_DrawingDescription(&drawing);
  return drawing != nullptr;
}

bool HasDataSource(ILayerDescription* description) {
  ComPtr<IUnknown> source;
  if (ComPtr<IDynamicLayerDescription> dynamic = DynamicPart(description)) dynamic->get_Source(&source);
  return source != nullptr;
}

// Null for a description that is no group, which is where the recursions in SameLayers and
// InsertLayerDescriptions end.
ComPtr<ILayerDescriptions> Members(ILayerDescription* description) {
  ComPtr<ILayerDescriptions> members;
  if (ComPtr<IGroupLayerDescription> group = ComPtr<ILayerDescription>(description).As<IGroupLayerDescription>())
    group->get_LayerDescriptions(&members);
  return members;
}

// Position by position the same layer ids, and no drawing description on the elements of
// `tested`, down through the groups both sides describe. The request is the side tested
// at every depth: a group member's own drawing is as much the request's as a top layer's.
bool SameLayers(ILayerDescriptions* tested, ILayerDescriptions* other) {
  if (!tested || !other || tested == other) return true;
  LONG count = 0, otherCount = 0;
  if (FAILED(tested->get_Count(&count)) || FAILED(other->get_Count(&otherCount)) || count != otherCount) return false;
  // Order counts as well as content: a request for layers 3, 5 against defaults 5, 3 passes the
  // count test but fails at position 0, because 3 is not 5.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayerDescription> a, b;
    if (FAILED(tested->get_Element(i, &a)) || FAILED(other->get_Element(i, &b)) || !a || !b) return false;
    LONG idA = -1, idB = -1;
    a->get_ID(&idA);
    b->get_ID(&idB);
    if (idA != idB || HasDrawingDescription(a)) return false;
    ComPtr<ILayerDescriptions> membersA = Members(a), membersB = Members(b);
    if (membersA && membersB && !SameLayers(membersA, membersB)) return false;
  }
  return true;
}

// Inserts each description under `parentId`, a group's members' descriptions under the
// group. The view holds only the layers the request describes: a description that cannot
// be prepared fails the view rather than leave its layer drawn without the request's
// restrictions.
HRESULT InsertLayerDescriptions(Osmirex* service, ServiceInstance* instance, ILayerDescriptions* descriptions,
                                long parentId, DynamicDataSourceManager* dataSources, const LayerInfoMap& layerInfos,
                                CXMapView& view, HandledLayerSet& handled) {
  LONG count = 0;
  descriptions->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayerDescription> element;
    if (FAILED(descriptions->get_Element(i, &element)) || !element) continue;
    LayerDescription layer;
    HRESULT hr = PrepareLayerDescription(instance, element, L"MapServer.GetMapServerInfo", dataSources,
                                         service->Logger(), &layerInfos, layer);
    // Descriptions inserted before a failure stay in the view, so after an error the view is only
    // partly filled and must not be drawn.
    if (FAILED(hr) || FAILED(hr = view.InsertLayerDescription(layer, parentId, nullptr))) return hr;
    // Recorded only once the insertion has succeeded; PrepareExportView later leaves these ids out
    // of its ownership pass.
    handled.insert(layer.layerId);
    ComPtr<ILayerDescriptions> members = Members(element);
    // The group has to be in the view before its members, since its id is their parent. With group
    // 4 holding 5 and 6 at the top level, 4 goes under -1, then 5 and 6 go under 4.
    if (members && FAILED(hr = InsertLayerDescriptions(service, instance, members, layer.layerId, dataSources,
                                                       layerInfos, view, handled)))
      return hr;
  }
  return S_OK;
}

}  // namespace

bool HasLayerDescriptionWithSource(IMapDescription* mapDescription) {
  ComPtr<ILayerDescriptions> descriptions;
  if (mapDescription) mapDescription->get_LayerDescriptions(&descriptions);
  LONG count = 0;
  if (descriptions) descriptions->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayerDescription> element;
    // Members of a group are not searched, and the first source found ends the loop.
    if (SUCCEEDED(descriptions->get_Element(i, &element)) && HasDataSource(element)) return true;
  }
  return false;
}

bool MatchesDefaultLayerDescriptions(Osmirex* service, IMapDescription* mapDescription) {
  if (!mapDescription) return true;
  BString mapName;
  mapDescription->get_Name(mapName.Out());
  ServiceInstance* instance = InstanceForMap(service, mapName);
  // Without a running instance there are no defaults to compare with, which counts as a match.
  if (!instance || !instance->engine) return true;
  ComPtr<IMapServerInfo> description;
  GetServerInfoObject(service, instance, true, false, &description);
  ComPtr<IMapDescription> defaults;
  if (description) description->get_DefaultMapDescription(&defaults);
  ComPtr<ILayerDescriptions> defaultLayers, requestLayers;
  if (defaults) defaults->get_LayerDescriptions(&defaultLayers);
  mapDescription->get_LayerDescriptions(&requestLayers);
  // The request must be the first argument: only that side is tested for drawing descriptions.
  return SameLayers(requestLayers, defaultLayers);
}

HRESULT PrepareExportView(IMapDescription* mapDescription, ServiceInstance* instance, IImageDisplay* imageDisplay, Osmirex* service,
                          DynamicDataSourceManager* dataSources, CXMapView& view) {
  // These cases give S_OK with `view` untouched, so success alone does not tell the caller that
  // the view was initialised.
  if (!mapDescription || !instance || !instance->engine) return S_OK;
  DynamicMapService* engine = instance->engine.get();
  MapDescription record;
  ComPtr<IUnknown> spatialReference;
  mapDescription->get_SpatialReference(&spatialReference);
  record.spatialReference = spatialReference;
  view.Init(engine->GetMap(), engine, true);
  CopyMapDescriptionValues(mapDescription, record);

  // The map area is resolved against the image display before its envelope is read below.
  ResolveMapArea(service, mapDescription, imageDisplay);
  if (ComPtr<IEnvelope> extent = MapAreaEnvelope(mapDescription)) {
    // The envelope gets the description's own spatial reference before its corners are read, so
    // that the record's extent and spatial reference belong together. Without an envelope the
    // record's extent is not set here.
    extent->putref_SpatialReference(record.spatialReference.As<ISpatialReference>());
    extent->QueryCoords(&record.extent.XMin, &record.extent.YMin, &record.extent.XMax, &record.extent.YMax);
  }
  CopyBackgroundColor(mapDescription, record);
  CopyTimeSettings(mapDescription, engine->GetMap(), record);
  // The record must be complete by this point; nothing after it reaches the view through the
  // record.
  view.ApplyMapDescription(record);

  ComPtr<ILayerDescriptions> descriptions;
  mapDescription->get_LayerDescriptions(&descriptions);
  HRESULT built = S_OK;
  CachedMapServerInfo* serviceInfo = descriptions ? GetCachedMapServerInfo(service, instance, true, &built) : nullptr;
  HandledLayerSet handled;
  if (serviceInfo) {
    // -1 is the parent id of the request's top-level layers.
    HRESULT hr = InsertLayerDescriptions(service, instance, descriptions, -1, dataSources, serviceInfo->layerInfos,
                                         view, handled);
    if (FAILED(hr)) return hr;
  }
  if (!instance->ownershipBasedAccessControl) return S_OK;
  // The layers the request leaves as they are get the user's restriction, as on the
  // service's map.
  ComPtr<ISQLCheck> checker = service->expressionValidator.As<ISQLCheck>();
  BString user;
  MapServiceHelpers::GetLoggedInUsername(user.Out());
  std::vector<CXViewLayer*> layers;
  view.GetViewLayers(&IID_IMELayer, true, false, layers, -1.0);
  for (CXViewLayer* viewLayer : layers) {
    LayerDescription current;
    viewLayer->QueryCurrentLayerDescription(current);
    // With layers 0, 1 and 2 in the view and only 2 described by the request, the restriction is
    // worked out for 0 and 1, and the description inserted for 2 is left alone.
    if (handled.count(current.layerId)) continue;
    bool restricted = false;
    HRESULT hr = RestrictToOwner(instance, checker, user.c_str(), current, &restricted);
    // One layer that cannot be restricted fails the whole view, so that it is not drawn open to a
    // user who may not see all of it.
    if (FAILED(hr)) return hr;
    // RestrictToOwner changes only the local copy; the view layer takes it over here, and
    // unrestricted layers keep what they had.
    if (restricted) viewLayer->ApplyLayerDescription(current);
  }
  return S_OK;
}

HRESULT ConvertMapImageResult(_MapImageDef& record, IMapImage** mapImage) {
  if (!mapImage) return E_POINTER;
  *mapImage = nullptr;
  ComPtr<IMapImage> image = CreateAs<IMapImage>(carto::CLSID_MapImage);
  // The record still holds its image bytes on this path, and the caller has to test the pointer as
  // well as the result.
  if (!image) return S_OK;
  image->put_Extent(record.extent.As<IUnknown>());
  image->put_MapScale(record.scale);
  image->put_VisibleLayers(record.visibleLayers);
  image->put_Height(record.height);
  image->put_Width(record.width);
  image->put_DPI(record.dpi);
  image->putref_MimeData(record.imageData);
  // The map image holds the array from here on; clearing the pointer keeps the record from using
  // or freeing the same bytes.
  record.imageData = nullptr;
  image->put_URL(BString(record.path));
  *mapImage = image.Detach();
  return S_OK;
}

}  // namespace ovra
