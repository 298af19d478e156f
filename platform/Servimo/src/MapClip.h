// The clip shape of a map description: layers draw only inside it, except the layers it
// excludes (by id or URI, a group's members with it).
#pragma once

#include <cairo.h>

#include <memory>
#include <set>
#include <string>

#include "MapDrawer.h"

class OGRGeometry;

namespace servimo {

class MapClip {
 public:
  MapClip();
  ~MapClip();
  MapClip(const MapClip&) = delete;
  MapClip& operator=(const MapClip&) = delete;

  // Reads the clip of `map` and takes it into the drawing's reference (`sr`, may be null).
  // Fails, with error info, for a shape that is not an area or cannot be projected.
  HRESULT Init(const MapDescription& map, const OGRSpatialReference* sr);
  bool Active() const { return shape_ != nullptr; }
  // Whether `layer` (or a group holding it) is drawn unclipped.
  bool Excludes(const CXMapView& view, const CXViewLayer& layer) const;
  // Clips `cr` (in pixels of the unturned image) to the shape.
  void Apply(cairo_t* cr, const DrawFrame& frame) const;

 private:
  std::unique_ptr<OGRGeometry> shape_;
  std::set<std::wstring> excluded_;
};

}  // namespace servimo
