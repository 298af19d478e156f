// What a feature must meet to be drawn beyond the layer's query: the time window of the
// map description (on layers with time) and the spatial filters of the map and layer
// descriptions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Modelra/CIM.h>
#include <Qzbase/TimeObjects.h>
#include <Servimo/EngineRecords.h>
#include <Tabulon/Table.h>
#include <geos_c.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

namespace servimo {

class FeatureConditions {
 public:
  FeatureConditions();
  ~FeatureConditions();
  FeatureConditions(const FeatureConditions&) = delete;
  FeatureConditions& operator=(const FeatureConditions&) = delete;

  // Reads the conditions for a layer whose data is in `dataSr` (may be null). Fails, with
  // error info, for a filter geometry that cannot be taken into the data's reference or a
  // relation that cannot be tested.
  HRESULT Init(const MapDescription& map, const LayerDescription& layer, ICIMLayerDefinition* definition,
               const OGRSpatialReference* dataSr);
  bool Active() const { return timed_ || !filters_.empty(); }
  // Finds the layer's time fields in the cursor's; fails, with error info, when they are
  // not there.
  HRESULT Bind(ICursor* cursor);
  bool Accepts(IRow* row, const OGRGeometry& shape) const;
  // The feature's time field `index` as a UTC date (false without a date).
  bool UtcFieldDate(IRow* row, LONG index, double* out) const;

 private:
  struct Filter {
    std::unique_ptr<OGRGeometry> geometry;  // in the data's reference
    int relation = 0;
    std::string pattern;  // relation 9: the DE-9IM pattern the feature and the geometry meet
    GEOSGeometry* relateGeometry = nullptr;  // the geometry for GEOS, made on first use
  };
  HRESULT AddFilter(IUnknown* geometry, int relation, const String& pattern, const OGRSpatialReference* dataSr);
  bool Relates(const OGRGeometry& shape, Filter& filter) const;

  mutable GEOSContextHandle_t geos_ = nullptr;  // for relation patterns, made on first use

  // The window, OLE dates in UTC; a missing end is open.
  bool timed_ = false;
  double windowStart_ = 0, windowEnd_ = 0;
  bool openStart_ = false, openEnd_ = false;
  int relation_ = 0;
  double offsetDays_ = 0;  // the layer's time offset, added to its features' times
  // The zone the layer's time fields are written in (null: UTC).
  ComPtr<ITimeZoneInfo> zone_;
  VARIANT_BOOL zoneDaylightSaving_ = VARIANT_TRUE;
  std::wstring startField_, endField_;
  LONG startIndex_ = -1, endIndex_ = -1;
  mutable std::vector<Filter> filters_;
};

}  // namespace servimo
