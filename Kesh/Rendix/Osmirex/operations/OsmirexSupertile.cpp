// Supertiles: one map drawn in blocks of tiles for the tile cache generator.
#include <Carto/DisplayDefaults.h>
#include <Mervel/ColorRampColors.h>
#include <Servimo/DynamicMapService.h>

#include "operations/MapServerMethodFrame.h"
#include "operations/MapServerTiles.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"

namespace ovra {
namespace {

// The display defaults' background colour, 253, 253, 253 when they give none; alpha 100.
ComPtr<ICIMColor> CreateExportBackgroundColor() {
  double red = 253, green = 253, blue = 253;
  ComPtr<IDisplayDefaults> defaults;
  ComPtr<IColor> color;
  LONG rgb = 0;
  VARIANT_BOOL null = VARIANT_FALSE;
  // The steps are chained so that the three components change together or not at all. A default
  // colour flagged as null counts as no colour and leaves 253.
  if (SUCCEEDED(QzCreateInstance(carto::CLSID_DisplayDefaults, nullptr, CLSCTX_INPROC_SERVER, IID_IDisplayDefaults,
                                 defaults.OutVoid())) &&
      defaults && defaults->get_DefaultBackgroundColor(&color) == S_OK && color && color->get_NullColor(&null) == S_OK &&
      !null && color->get_RGB(&rgb) == S_OK) {
    // Red sits in the lowest byte: 0x00FF8040 gives red 64, green 128, blue 255.
    red = rgb & 0xFF;
    green = (rgb >> 8) & 0xFF;
    blue = (rgb >> 16) & 0xFF;
  }
  return Kesh::CreateRGBColor(red, green, blue, 100);
}

// The map's own background, else the service's export background.
ComPtr<ICIMColor> SupertileBackground(Osmirex* service, IMEMap* map) {
  ComPtr<ICIMMapDefinition> definition;
  ComPtr<ICIMColor> color;
  if (map && map->get_MapDefinition(&definition) == S_OK && definition && definition->get_BackgroundColor(&color) == S_OK &&
      color)
    return color;
  // The fallback is made on first use and kept on the service, so later requests reuse it without
  // asking the display defaults again.
  if (!service->exportBackgroundColor) service->exportBackgroundColor = CreateExportBackgroundColor().As<IUnknown>();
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
  // This copy of the shared pointer passes to the tiles object, which keeps the engine alive after
  // the lease of this call has ended. The background below must be read first, because the pointer
  // is moved away when the object is made.
  std::shared_ptr<DynamicMapService> engine = instance->engine;
  ComPtr<ICIMColor> background = SupertileBackground(this, engine->GetMap());
  std::unique_ptr<BasicExportMapService> service;
  // The just-in-time service needs both the caller's flag and an instance that does not create
  // supertiles on demand. Either condition missing selects the supertile service.
  if (justInTime != VARIANT_FALSE && instance->CreateSuperTileOnDemand == VARIANT_FALSE)
    service = std::make_unique<TiledJITExportMapService>();
  else
    service = std::make_unique<TiledSuperTileExportMapService>();
  // No AddRef follows, so the reference the object starts with is the one the caller receives and
  // must release.
  auto* tiles = new MapServerTiles(std::move(engine), layerId, description, instance->AntialiasingMode,
                                   instance->TextAntialiasingMode, std::move(service), scale, background, cancelTracker);
  *supertile = static_cast<IMapServerTiles*>(tiles);
  return S_OK;
}

}  // namespace ovra
