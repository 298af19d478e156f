// What a request added to the engine: dynamic layers and tables (new ones, and the map's
// own entries they stand in for), the registered layer providers and custom graphics.
#pragma once

#include <string>
#include <vector>

#include <Servimo/DynamicLayerProvider.h>
#include <Servimo/DynamicMapService.h>

struct DynamicMapService::DynamicState {
  struct LayerEntry {
    long id;
    ComPtr<IMELayer> dynamic;
    ComPtr<IMELayer> original;  // null for a new layer
    long copiedFrom = -1;       // the map layer a copy was made from
  };
  struct TableEntry {
    long id;
    ComPtr<IMEStandaloneTable> dynamic;
    ComPtr<IMEStandaloneTable> original;  // null for a new table
  };
  std::vector<LayerEntry> layers;
  std::vector<TableEntry> tables;
  std::vector<std::pair<std::wstring, ComPtr<IDynamicLayerProvider>>> providers;
  std::vector<ComPtr<ICIMGraphic>> graphics;
};
