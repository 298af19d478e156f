// The map area of a centre and a scale: its extent is the one that shows the scale at the
// image display's size and resolution, about the centre.
#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>

#include "Carto/RequestDescriptions.h"

#include "CartoRegistration.h"

namespace {

constexpr double kMetersPerInch = 0.0254;

// Meters per unit of the reference: its linear unit, or for a geographic system one unit
// of its angle on the equator of its spheroid. 0 when it says nothing.
double MetersPerUnit(ISpatialReference* sr) {
  if (!sr) return 0.0;
  LONG kind = 0;
  double perUnit = 0.0;
  BSTR name = nullptr;
  if (FAILED(sr->get_Kind(&kind)) || FAILED(sr->get_Unit(&name, &perUnit))) return 0.0;
  SysFreeString(name);
  if (kind != formix::kSpatialReferenceGeographic) return perUnit;
  double semiMajor = 0.0, flattening = 0.0;
  if (FAILED(sr->GetSpheroid(&semiMajor, &flattening))) return 0.0;
  return semiMajor * perUnit;
}

class CenterAndScale : public QzObject<ICenterAndScale, IMapExtent, IMapAreaCalculation, IMapAreaScale> {
  CARTO_CENTER_AND_SCALE_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_IMPLEMENT(OBJ, Extent, IUnknown)

 public:
  HRESULT get_MapScale(double* scale) override { return scale ? (*scale = Scale_.v, S_OK) : E_POINTER; }

  HRESULT Calculate(IUnknown*, IMapDescription* map, IImageDisplay* display) override {
    if (!display) return E_POINTER;
    ComPtr<IPoint> center;
    if (Center_.v) Center_.v->QueryInterface(IID_IPoint, center.OutVoid());
    LONG width = 0, height = 0;
    double dpi = 0.0;
    display->get_Width(&width);
    display->get_Height(&height);
    display->get_DPI(&dpi);
    if (dpi == 0.0) dpi = 96.0;
    if (!center || Scale_.v <= 0.0 || width < 1 || height < 1 || dpi < 0.0) return E_INVALIDARG;
    // The scale is measured in the map's reference, else the centre's.
    ComPtr<ISpatialReference> sr;
    ComPtr<IUnknown> requested;
    if (map) map->get_SpatialReference(&requested);
    if (requested) requested->QueryInterface(IID_ISpatialReference, sr.OutVoid());
    if (!sr) center->get_SpatialReference(&sr);
    const double metersPerUnit = MetersPerUnit(sr);
    if (!(metersPerUnit > 0.0)) return E_INVALIDARG;
    double x = 0.0, y = 0.0;
    center->QueryCoords(&x, &y);
    const double unitsPerPixel = Scale_.v * kMetersPerInch / dpi / metersPerUnit;
    ComPtr<IEnvelope> extent;
    HRESULT hr = QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, extent.OutVoid());
    if (FAILED(hr)) return hr;
    extent->PutCoords(x - unitsPerPixel * width / 2, y - unitsPerPixel * height / 2, x + unitsPerPixel * width / 2,
                      y + unitsPerPixel * height / 2);
    if (sr) extent->putref_SpatialReference(sr);
    Extent_.v = static_cast<IUnknown*>(extent.get());
    return S_OK;
  }
};

}  // namespace

CARTO_REGISTER(CenterAndScale);
