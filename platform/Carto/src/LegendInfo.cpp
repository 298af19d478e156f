/*
 * Holds the legend of a map service as nested property objects and lists: layer legends, groups
 * and classes, with the images and patches that go with them. Two patch shapes do real work,
 * turning a bounding envelope into the line or polygon to draw in a legend. Both check the
 * envelope through one helper first, so they refuse the same bounds.
 */
#include "Carto/LegendInfo.h"

#include <Formix/ClassIds.h>

#include "CartoRegistration.h"
#include "MimeDataObject.h"

namespace {

// The image bytes come from MimeDataObject, which takes over the array it is given; the macro adds
// the remaining properties.
class ImageResult : public MimeDataObject<QzObject<IImageResult>> {
  CARTO_IMAGE_RESULT_PROPERTIES(CARTO_IMPLEMENT)
};

class LegendPatch : public QzObject<ILegendPatch> {
  CARTO_LEGEND_PATCH_PROPERTIES(CARTO_IMPLEMENT)
};

// Reads the bounds, refusing empty or missing ones.
HRESULT BoundsOf(IEnvelope* bounds, double* xmin, double* ymin, double* xmax, double* ymax) {
  if (!bounds) return E_POINTER;
  HRESULT hr = bounds->QueryCoords(xmin, ymin, xmax, ymax);
  if (FAILED(hr)) return hr;
  // Both sides must be strictly positive, so a flat envelope such as 0,0 to 20,0 is refused. A NaN
  // coordinate fails the comparison as well.
  return *xmax > *xmin && *ymax > *ymin ? S_OK : E_INVALIDARG;
}

class LinePatch : public QzObject<ILegendPatchShape> {
 public:
  // Gives a horizontal line across the middle of the bounds. Each step runs only while the earlier
  // ones succeeded, so the first failure code is the one returned.
  HRESULT ShapeWithin(IEnvelope* bounds, IGeometry** shape) override {
    if (!shape) return E_POINTER;
    *shape = nullptr;
    double xmin, ymin, xmax, ymax;
    HRESULT hr = BoundsOf(bounds, &xmin, &ymin, &xmax, &ymax);
    ComPtr<IPointCollection> line;
    if (SUCCEEDED(hr))
      hr = QzCreateInstance(formix::CLSID_Polyline, nullptr, CLSCTX_ALL, IID_IPointCollection, line.OutVoid());
    // Bounds of 0,0 to 20,10 give y = 5 and a line from 0,5 to 20,5.
    const double y = (ymin + ymax) / 2;
    if (SUCCEEDED(hr)) hr = line->AddPointCoords(xmin, y);
    if (SUCCEEDED(hr)) hr = line->AddPointCoords(xmax, y);
    // The caller's reference comes from QueryInterface; the local pointer drops its own on return.
    return SUCCEEDED(hr) ? line->QueryInterface(IID_IGeometry, reinterpret_cast<void**>(shape)) : hr;
  }
};

class AreaPatch : public QzObject<ILegendPatchShape> {
 public:
  HRESULT ShapeWithin(IEnvelope* bounds, IGeometry** shape) override {
    if (!shape) return E_POINTER;
    *shape = nullptr;
    double xmin, ymin, xmax, ymax;
    // The coordinates are read here only to refuse empty bounds; the rectangle is set from the
    // envelope itself.
    HRESULT hr = BoundsOf(bounds, &xmin, &ymin, &xmax, &ymax);
    ComPtr<ISegmentCollection> area;
    if (SUCCEEDED(hr))
      hr = QzCreateInstance(formix::CLSID_Polygon, nullptr, CLSCTX_ALL, IID_ISegmentCollection, area.OutVoid());
    if (SUCCEEDED(hr)) hr = area->SetRectangle(bounds);
    return SUCCEEDED(hr) ? area->QueryInterface(IID_IGeometry, reinterpret_cast<void**>(shape)) : hr;
  }
};

// The class answers a second interface for its values, so a caller that needs them asks the same
// object for ILegendClassValues.
class LegendClass : public QzObject<ILegendClass, ILegendClassValues> {
  CARTO_LEGEND_CLASS_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_LEGEND_CLASS_VALUES_PROPERTIES(CARTO_IMPLEMENT)
};
class LegendClasses : public carto::ListHolder<ILegendClasses, ILegendClass> {};

class LegendGroup : public QzObject<ILegendGroup> {
  CARTO_LEGEND_GROUP_PROPERTIES(CARTO_IMPLEMENT)
};
class LegendGroups : public carto::ListHolder<ILegendGroups, ILegendGroup> {};

class MapServerLegendInfo : public QzObject<IMapServerLegendInfo> {
  CARTO_LAYER_LEGEND_PROPERTIES(CARTO_IMPLEMENT)
};
class MapServerLegendInfos : public carto::ListHolder<IMapServerLegendInfos, IMapServerLegendInfo> {};

}  // namespace

CARTO_REGISTER(ImageResult);
CARTO_REGISTER(LegendPatch);
CARTO_REGISTER(LinePatch);
CARTO_REGISTER(AreaPatch);
CARTO_REGISTER(LegendClass);
CARTO_REGISTER(LegendClasses);
CARTO_REGISTER(LegendGroup);
CARTO_REGISTER(LegendGroups);
CARTO_REGISTER(MapServerLegendInfo);
CARTO_REGISTER(MapServerLegendInfos);
