// Supertiles: one map drawn in blocks of tiles for the tile cache generator.
#include <Mervel/ColorRampColors.h>
#include <Servimo/DynamicMapService.h>

#include "operations/MapServerMethodFrame.h"
#include "operations/MapServerTiles.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"

namespace ovra {
namespace {

// The map's own background, else the service's export background (253, 253, 253).
ComPtr<ICIMColor> SupertileBackground(Osmirex* service, IMEMap* map) {
  ComPtr<ICIMMapDefinition> definition;
  ComPtr<ICIMColor> color;
  if (map && map->get_MapDefinition(&definition) == S_OK && definition && definition->get_BackgroundColor(&color) == S_OK &&
      color)
    return color;
  if (!service->exportBackgroundColor) service->exportBackgroundColor = Kesh::CreateRGBColor(253, 253, 253, 100).As<IUnknown>();
  return service->exportBackgroundColor.As<ICIMColor>();
}

}  // namespace

// The interface's fourth argument carries the cancel tracker the drawing checks.
HRESULT Osmirex::ExportSupertile(BSTR mapName, LONG layerId, IUnknown* tileDescription, IUnknown* cancelTracker,
                                 VARIANT_BOOL justInTime, double scale, IUnknown** supertile) {
  if (!tileDescription) return E_INVALIDARG;
  if (!supertile) return E_POINTER;
  *supertile = nullptr;
  ComPtr<ITileDescription2> description;
  if (FAILED(description.QueryFrom(tileDescription)) || !description) return E_INVALIDARG;
  RequestScope scope(this);
  ServiceInstance* instance = InstanceForMap(this, mapName);
  ServiceInstanceLease lease(instance, &instances);
  if (!instance || !instance->engine) {
    LogMapNotFound(this, L"ExportMapImage");
    return E_FAIL;
  }
  std::shared_ptr<DynamicMapService> engine = instance->engine;
  ComPtr<ICIMColor> background = SupertileBackground(this, engine->GetMap());
  std::unique_ptr<BasicExportMapService> service;
  if (justInTime != VARIANT_FALSE && instance->CreateSuperTileOnDemand == VARIANT_FALSE)
    service = std::make_unique<TiledJITExportMapService>();
  else
    service = std::make_unique<TiledSuperTileExportMapService>();
  auto* tiles = new MapServerTiles(std::move(engine), layerId, description, instance->AntialiasingMode,
                                   instance->TextAntialiasingMode, std::move(service), scale, background, cancelTracker);
  *supertile = static_cast<IMapServerTiles*>(tiles);
  return S_OK;
}

}  // namespace ovra
