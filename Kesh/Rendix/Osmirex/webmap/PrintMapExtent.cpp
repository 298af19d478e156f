/*
 * Writes the view of a web map (extent, spatial reference, scale, rotation, time) onto a CIM map
 * definition, either from a print request's map options or from the web map's initial state.
 * Geometry JSON goes through the converter's geometry converter, is projected where a target
 * reference is known, and ends up on the map as JSON text. Times pass through small helpers in
 * which a null instant stands for an open end. Apart from a missing extent or a null map in the
 * print options, input that does not convert is skipped and the rest is still applied.
 */
#include "webmap/PrintMapExtent.h"

#include <cmath>
#include <optional>

#include <Formix/ClassIds.h>
#include <Formix/GeometryTypes.h>
#include <Formix/JSONConverterGeometry.h>
#include <Mervel/CIMValues.h>
#include <Mervel/JSONDeserializerRendix.h>
#include <Mervel/WebMapConstants.h>
#include <Plandra/JSONDeserializerCarto.h>
#include <Qzbase/BString.h>
#include <Qzbase/TimeConversion.h>
#include <Qzbase/TimeObjects.h>
#include <Rendix/MapServiceHelpers.h>
#include <Tabulon/GdbCoreUtil.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// A number of the object; non-finite values count as absent.
std::optional<double> FiniteNumber(const JSONObj& object, const wchar_t* key) {
  std::optional<double> value = object.GetDouble(key);
  if (value && !std::isfinite(*value)) value.reset();
  return value;
}

ComPtr<ISpatialReference> MapSpatialReference(IJSONConverterGeometry* geometries, ICIMMapDefinition* map) {
  BString json;
  ComPtr<ISpatialReference> sr;
  if (geometries && map->get_SpatialReference(json.Out()) == S_OK && !json.str().empty())
    geometries->ReadSpatialReferenceText(json, sr.GetAddressOf());
  return sr;
}

// Callers check geometries first; a null reference, or one that cannot be written as text, leaves
// the map's present one in place.
void PutSpatialReference(IJSONConverterGeometry* geometries, ICIMMapDefinition* map, ISpatialReference* sr) {
  BString json;
  if (sr && SUCCEEDED(geometries->WriteSpatialReferenceText(sr, json.Out()))) map->put_SpatialReference(json);
}

void PutExtent(IJSONConverterGeometry* geometries, ICIMMapDefinition* map, IGeometry* extent) {
  BString json;
  if (extent && SUCCEEDED(geometries->WriteGeometryText(extent, -1, json.Out()))) map->put_DefaultExtent(json);
}

// Null and a failed query count as empty, so a false result also tells the caller that the pointer
// can be used.
bool IsEmptyGeometry(IGeometry* geometry) {
  VARIANT_BOOL empty = VARIANT_TRUE;
  return !geometry || FAILED(geometry->get_IsEmpty(&empty)) || empty != VARIANT_FALSE;
}

ComPtr<ICIMTimeInstant> CIMInstant(double oleDate) {
  auto instant = CreateAs<ICIMTimeInstant>(CLSID_CIMTimeInstant);
  if (instant && FAILED(instant->put_Time(oleDate))) instant = nullptr;
  return instant;
}

ComPtr<ICIMTimeInstant> CIMInstantOf(ITime* time) {
  DATE value = 0;
  if (!time || FAILED(time->get_Value(&value))) return nullptr;
  return CIMInstant(value);
}

// A null start or end stays unset and leaves the extent open on that side. An end that is given
// but cannot be stored voids the whole extent, so a bounded range does not turn into an open one.
ComPtr<ICIMTimeExtent> CIMTimeExtent(ICIMTimeInstant* start, ICIMTimeInstant* end) {
  auto extent = CreateAs<ICIMTimeExtent>(CLSID_CIMTimeExtent);
  if (!extent) return nullptr;
  if ((start && FAILED(extent->putref_StartTime(start))) || (end && FAILED(extent->putref_EndTime(end)))) return nullptr;
  return extent;
}

// A time value of the time objects as a CIM time extent; an instant has both ends the same.
ComPtr<ICIMTimeExtent> CIMTimeValue(ITimeValue* value) {
  if (auto instant = Kesh::As<ITimeInstant>(value)) {
    ComPtr<ITime> time;
    instant->get_Time(time.GetAddressOf());
    ComPtr<ICIMTimeInstant> at = CIMInstantOf(time.get());
    return CIMTimeExtent(at.get(), at.get());
  }
  if (auto extent = Kesh::As<ITimeExtent>(value)) {
    ComPtr<ITime> start, end;
    extent->get_StartTime(start.GetAddressOf());
    extent->get_EndTime(end.GetAddressOf());
    // The temporaries holding the two instants live until the call has finished, so the raw
    // pointers stay valid inside CIMTimeExtent.
    return CIMTimeExtent(CIMInstantOf(start.get()).get(), CIMInstantOf(end.get()).get());
  }
  return nullptr;
}

// The instant of a web time (epoch milliseconds); null for a null or non-number element.
ComPtr<ICIMTimeInstant> InstantOfElement(const JSONArr& array, LONG index) {
  std::optional<double> ms = array.GetDouble(index);
  if (!ms || !std::isfinite(*ms)) return nullptr;
  // DATE counts days, not milliseconds, so the conversion has to come before CIMInstant stores the
  // value.
  return CIMInstant(ConvertFromJStime(*ms));
}

}  // namespace

HRESULT ApplyPrintMapOptions(JSONWebConverter& converter, const JSONObj& mapOptions, ICIMMapDefinition* map) {
  JSONObj extentJson = mapOptions.GetChild(WebMapConstants::c_extent);
  // Tested ahead of the map pointer, so a request without an extent gets its message even when map
  // is null.
  if (extentJson.IsEmpty())
    return converter.AddMissingPropertyMessage(
        WebMapConstants::MakeJSONPath({WebMapConstants::c_mapOptions, WebMapConstants::c_extent}).c_str());
  if (!map) return E_POINTER;
  IJSONConverterGeometry* geometries = converter.GeometryConverter();
  if (geometries) {
    ComPtr<IGeometry> envelope;
    if (FAILED(geometries->ToGeometry(extentJson.Get(), formix::kGeometryEnvelope, 0, envelope.GetAddressOf())) ||
        IsEmptyGeometry(envelope.get()))
      envelope = nullptr;
    // Read before the writes below, which can replace the map's spatial reference.
    ComPtr<ISpatialReference> mapSr = MapSpatialReference(geometries, map);
    ComPtr<ISpatialReference> extentSr;
    JSONObj srJson = extentJson.GetChild(WebMapConstants::c_spatialReference);
    if (!srJson.IsEmpty() && FAILED(geometries->ToSpatialReference(srJson.Get(), extentSr.GetAddressOf())))
      extentSr = nullptr;
    if (envelope) {
      ComPtr<ISpatialReference> own;
      // An envelope without a reference is labelled with the map's, its numbers unchanged. One
      // that has its own is projected to extentSr when that converted, and the map takes the same
      // reference, so the stored extent and the map agree.
      if (envelope->get_SpatialReference(own.GetAddressOf()) != S_OK || !own) {
        if (mapSr) envelope->putref_SpatialReference(mapSr.get());
      } else {
        if (extentSr) envelope->Project(extentSr.get());
        PutSpatialReference(geometries, map, extentSr ? extentSr.get() : own.get());
      }
      PutExtent(geometries, map, envelope.get());
    }
    // Outside the envelope branch, so the request's reference reaches the map even when its
    // envelope was empty or did not convert.
    if (extentSr) PutSpatialReference(geometries, map, extentSr.get());
  }
  if (std::optional<double> scale = FiniteNumber(mapOptions, L"scale")) map->put_Scale(*scale);
  // Stored with the sign it came with, unlike the viewpoint rotation in ApplyInitialState.
  if (std::optional<double> rotation = FiniteNumber(mapOptions, L"rotation")) map->put_Rotation(*rotation);

  JSONArr time = mapOptions.GetArray(L"time");
  ComPtr<ITimeValue> value;
  if (time && SUCCEEDED(plandra::JSONDeserializerCarto::GetTimeValue(time.Get(), value.GetAddressOf())) && value) {
    if (ComPtr<ICIMTimeExtent> cimValue = CIMTimeValue(value.get())) {
      ComPtr<ICIMTimeSettings> settings;
      // Settings the map already has are reused, which keeps their other values; new ones must be
      // attached successfully before the time value is put on them.
      if (map->get_TimeSettings(settings.GetAddressOf()) != S_OK || !settings) {
        settings = CreateAs<ICIMTimeSettings>(CLSID_CIMTimeSettings);
        if (settings && FAILED(map->putref_TimeSettings(settings.get()))) settings = nullptr;
      }
      if (settings) settings->putref_TimeValue(cimValue.get());
    }
  }
  return S_OK;
}

void ApplyInitialState(JSONWebConverter& converter, const JSONObj& initialState, ICIMMapDefinition* map) {
  if (!map) return;
  // The map's time from its widgets' time slider wins over the initial time extent.
  ComPtr<ICIMTimeSettings> existing;
  ComPtr<ICIMMapTimeProperties> sliderTime;
  // A map object that does not offer ICIMMap leaves sliderTime null, which counts as having no
  // slider.
  if (ComPtr<ICIMMap> view = Kesh::As<ICIMMap>(map))
    if (view->get_MapTime(sliderTime.GetAddressOf()) != S_OK) sliderTime = nullptr;
  JSONArr timeExtent = initialState.GetArray(WebMapConstants::c_timeExtent);
  if ((map->get_TimeSettings(existing.GetAddressOf()) != S_OK || !existing) && !sliderTime && timeExtent &&
      timeExtent.GetCount() > 0) {
    ComPtr<ICIMTimeInstant> start = InstantOfElement(timeExtent, 0);
    // A single element serves as both ends: [t] gives t to t. With two elements a null one leaves
    // its side open: [t, null] starts at t and has no end.
    ComPtr<ICIMTimeInstant> end = timeExtent.GetCount() == 1 ? start : InstantOfElement(timeExtent, 1);
    ComPtr<ICIMTimeExtent> extent = CIMTimeExtent(start.get(), end.get());
    auto settings = CreateAs<ICIMTimeSettings>(CLSID_CIMTimeSettings);
    if (extent && settings && SUCCEEDED(settings->putref_TimeExtent(extent.get()))) map->putref_TimeSettings(settings.get());
  }

  JSONObj viewpoint = initialState.GetChild(WebMapConstants::c_viewpoint);
  if (viewpoint.IsEmpty()) return;
  IJSONConverterGeometry* geometries = converter.GeometryConverter();
  ComPtr<IGeometry> target;
  JSONObj targetJson = viewpoint.GetChild(WebMapConstants::c_targetGeometry);
  if (geometries && !targetJson.IsEmpty() &&
      FAILED(geometries->ToGeometry(targetJson.Get(), formix::kGeometryNull, 0, target.GetAddressOf())))
    target = nullptr;
  std::optional<double> scale = FiniteNumber(viewpoint, L"scale");
  // Scale and rotation are set ahead of the geometry checks, so a viewpoint without a usable
  // target still passes them on.
  if (scale) map->put_Scale(*scale);
  if (std::optional<double> rotation = FiniteNumber(viewpoint, L"rotation")) {
    const bool keepSign = converter.AuthoringApp().str() == L"Zintar Orrin" && converter.WebMapVersion() < 2.2;
    // A rotation of 30 becomes -30, but stays 30 for that application at version 2.1. Zero is
    // passed through as it is, since negating it would give a floating-point -0.
    map->put_Rotation(keepSign || *rotation == 0 ? *rotation : -*rotation);
  }
  if (!target || !geometries) return;
  ComPtr<ISpatialReference> mapSr = MapSpatialReference(geometries, map);
  LONG type = formix::kGeometryNull;
  target->get_GeometryType(&type);
  ComPtr<IEnvelope> extent;
  if (type == formix::kGeometryEnvelope) {
    if (mapSr) target->Project(mapSr.get());
    extent = Kesh::As<IEnvelope>(target.get());
  } else if (type == formix::kGeometryPoint) {
    ComPtr<IPoint> point = Kesh::As<IPoint>(target.get());
    // Projects target itself, as point is another interface of the same object; the coordinates
    // queried below and the final centring rely on this.
    if (mapSr && point) point->Project(mapSr.get());
    if (scale) {
      if (FAILED(MapServiceHelpers::GetCenterAndScaleExtent(point.get(), *scale, 0, 0, 1000, 1000, 96, mapSr.get(),
                                                            extent.GetAddressOf())))
        extent = nullptr;
    } else {
      // Without a scale: the map's horizon, centred on the point.
      double x = 0, y = 0;
      WKSEnvelope geographic, horizon;
      bool limited = false;
      if (point && SUCCEEDED(point->QueryCoords(&x, &y)) &&
          SUCCEEDED(GdbCoreUtil::GetHorizon(mapSr.get(), &geographic, &horizon, &limited))) {
        horizon.CenterAt(x, y);
        extent = CreateAs<IEnvelope>(formix::CLSID_Envelope);
        if (extent && (FAILED(extent->PutCoords(horizon.XMin, horizon.YMin, horizon.XMax, horizon.YMax)) ||
                       FAILED(extent->putref_SpatialReference(mapSr.get()))))
          extent = nullptr;
      }
    }
  }
  // Targets other than envelopes and points end here, as do failed conversions; the map keeps its
  // default extent.
  if (!extent) return;
  Kesh::JSONDeserializerRendix::ClearnBookmarkExtent(extent.get());
  // Centred again after ClearnBookmarkExtent has had the extent, so a point target ends up in the
  // middle whatever that call did to the bounds.
  if (type == formix::kGeometryPoint) extent->CenterAt(Kesh::As<IPoint>(target.get()).get());
  if (!IsEmptyGeometry(extent.get())) PutExtent(geometries, map, extent.get());
}

}  // namespace ovra
