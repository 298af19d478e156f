// Distance buffers of query geometries.
#include <cmath>
#include <string>

#include <ogr_spatialref.h>

#include <Qzbase/BString.h>
#include <Qzbase/IClone.h>
#include <Qzbase/String.h>
#include <Formix/ErrorReport.h>
#include <Formix/OgrBridge.h>

#include "Rendix/MapServiceHelpers.h"

namespace MapServiceHelpers {
namespace {

HRESULT Refuse(const std::wstring& message) { return formix::ReportError(E_INVALIDARG, IID_ISpatialFilter, message, L"Rendix"); }

// Meters of one unit; 0 for an unknown keyword.
double MetersPerUnit(const std::wstring& units) {
  struct Unit {
    const wchar_t* name;
    double meters;
  } static const table[] = {{L"ovraSRUnit_Meter", 1.0},         {L"ovraSRUnit_StatuteMile", 1609.344},
                            {L"ovraSRUnit_Foot", 0.3048},       {L"ovraSRUnit_Kilometer", 1000.0},
                            {L"ovraSRUnit_NauticalMile", 1852.0}, {L"ovraSRUnit_USNauticalMile", 1852.0}};
  for (const Unit& u : table) {
    if (QzCompareNoCase(units.c_str(), u.name) == 0) return u.meters;  // keywords in any letter case
  }
  return 0;
}

}  // namespace

// Absent units come out as an empty text, which BufferInputGeometry reads as the units of the
// spatial reference.
HRESULT IsDistanceQuery(bool* isDistance, double* distance, String* units, IJSONObject* input) {
  if (!isDistance || !distance || !units || !input) return E_POINTER;
  VARIANT_BOOL found = VARIANT_FALSE;
  *distance = 0;
  input->GetDouble(BString(L"distance"), distance, &found);
  // Whatever the read left behind is dropped when the property was not found, so the request does
  // not count as a distance query.
  if (!found) *distance = 0;
  BString text;
  input->GetString(BString(L"units"), &text, &found);
  *units = String(found ? text.str() : L"");
  *isDistance = *distance > 0;
  return S_OK;
}

// Works on a clone, because the spatial reference is set on it and it may be projected in place;
// the caller's geometry keeps its state. The filter is touched by the last call alone, so an
// earlier failure leaves its geometry as it was.
HRESULT BufferInputGeometry(ISpatialFilter* filter, IGeometry* geometry, ISpatialReference* sr, double distance,
                            const wchar_t* units) {
  if (!filter || !geometry || !sr) return E_POINTER;
  if (!(distance > 0) || !std::isfinite(distance)) return Refuse(L"The buffer distance must be above 0.");
  std::wstring unitName = units ? units : L"";
  // From here on 0 means that no units were given; an unknown keyword gives 0 as well and is
  // refused by the next check.
  double meters = unitName.empty() ? 0 : MetersPerUnit(unitName);
  if (!unitName.empty() && meters == 0) return Refuse(L"\"" + unitName + L"\" is not a distance unit.");
  ComPtr<IClone> original = ComPtr<IGeometry>(geometry).As<IClone>(), copy;
  HRESULT hr = original ? original->Clone(&copy) : Refuse(L"The geometry is not a geometry of the platform.");
  if (FAILED(hr)) return hr;
  ComPtr<IGeometry> work = copy.As<IGeometry>();
  work->putref_SpatialReference(sr);
  LONG kind = formix::kSpatialReferenceUnknown;
  sr->get_Kind(&kind);
  ComPtr<IGeometry> buffer;
  // Geographic data without units also takes this branch, so its distance counts in the
  // reference's own angular unit.
  if (kind != formix::kSpatialReferenceGeographic || meters == 0) {
    // In the reference's own units.
    BString unit;
    double perUnit = 1;
    sr->get_Unit(&unit, &perUnit);
    // One kilometer in a reference whose unit is 0.3048 meters becomes 1 × 1000 / 0.3048, about
    // 3280.84 units. A unit size of 0 or below cannot be divided by, so the distance is then used
    // as given.
    double d = meters == 0 || perUnit <= 0 ? distance : distance * meters / perUnit;
    if (FAILED(hr = work.As<ITopologicalOperator>()->Buffer(d, &buffer))) return hr;
  } else {
    // Meters about the centre, then back.
    ComPtr<IEnvelope> extent;
    work->get_Envelope(&extent);
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    const OGRSpatialReference* geographic = formix::GetOgrSpatialReference(sr);
    OGRSpatialReference local;
    // SetAE takes the centre's latitude before its longitude, hence y before x. The projection
    // keeps distances true from its centre, so centring it on the extent limits the distortion
    // around the geometry.
    if (!geographic || local.CopyGeogCSFrom(geographic) != OGRERR_NONE ||
        local.SetAE((ymin + ymax) / 2, (xmin + xmax) / 2, 0, 0) != OGRERR_NONE) {
      return formix::ReportError(E_FAIL, IID_ISpatialFilter, L"No local projection for the distance buffer.", L"Rendix");
    }
    ComPtr<ISpatialReference> localSr;
    if (FAILED(hr = formix::CreateSpatialReference(&local, &localSr))) return hr;
    if (FAILED(hr = work->Project(localSr))) return hr;
    // The local projection measures in meters, so 2 statute miles are passed as 2 × 1609.344 =
    // 3218.688. The result must then go back to the caller's reference before the filter gets it.
    if (FAILED(hr = work.As<ITopologicalOperator>()->Buffer(distance * meters, &buffer))) return hr;
    if (FAILED(hr = buffer->Project(sr))) return hr;
  }
  return filter->putref_Geometry(buffer);
}

}  // namespace MapServiceHelpers
