// The map's datum transformations in force for one request: every projection the request
// makes between the geographic systems one of them joins uses it.
#pragma once

#include <memory>

#include <Servimo/AutoInstallGeoTransformations.h>

class DynamicMapService;

namespace ovra {

class MapTransformationsScope {
 public:
  // Nothing is put in force without an engine, a map or a map definition.
  explicit MapTransformationsScope(DynamicMapService* engine);
  MapTransformationsScope(const MapTransformationsScope&) = delete;
  MapTransformationsScope& operator=(const MapTransformationsScope&) = delete;

 private:
  std::unique_ptr<AutoInstallGeoTransformations> transformations_;
};

}  // namespace ovra
