/*
 * Turns the bookmarks of a map into the slides of a web scene. WriteSlides walks the bookmarks and
 * hands each one it can read to WriteSlide, which works on a clone: PrepareSlideBookmark first
 * brings the clone's extent and camera into the scene's spatial reference, making a camera when
 * there is none, and the JSON is then built from the result. Failures travel as values, not as
 * error codes: NaN coordinates mark a position that could not be projected, and a null slide
 * object makes WriteSlides add a warning and go on. The layers must have been written before,
 * since a slide refers to them by the ids in their JSON.
 */
#include "webmap/SlidesWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include <Formix/ClassIds.h>
#include <Formix/EnvelopeZ.h>
#include <Formix/Geometry.h>
#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>
#include <Qzbase/IClone.h>

#include "frame/TypedCreators.h"
#include "webmap/BookmarkWriter.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/MapSpatialReference.h"
#include "webmap/SceneEnvironmentWriter.h"
#include "webmap/WebSceneWriter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// The camera distance of a straight-down view is size / atan(this), about 2.2347 times the size.
constexpr double kSlideViewFactor = 0.47996575;

// A bookmark stores its extent as text. If there is no extent, no geometry converter or no text,
// the old location is cleared, so that an extent in the former spatial reference cannot stay
// behind.
void PutLocation(JSONWebConverter& converter, ICIMBookmark* bookmark, IEnvelope* location) {
  BString text;
  IJSONConverterGeometry* geometries = converter.GeometryConverter();
  if (!location || !geometries || FAILED(geometries->WriteGeometryText(location, -1, text.Out())) || text.IsEmpty())
    bookmark->put_Location(nullptr);
  else
    bookmark->put_Location(text.c_str());
}

// Only S_OK counts: S_FALSE is a success code too, but here it means that the bookmark has no
// camera.
ComPtr<ICIMCamera> ReadCamera(ICIMBookmark* bookmark) {
  ComPtr<ICIMCamera> camera;
  if (bookmark->get_Camera(camera.GetAddressOf()) != S_OK) return nullptr;
  return camera;
}

ComPtr<ISpatialReference> SpatialReferenceOf(IGeometry* geometry) {
  ComPtr<ISpatialReference> result;
  if (!geometry || geometry->get_SpatialReference(result.GetAddressOf()) != S_OK) return nullptr;
  return result;
}

// A missing reference on either side, or a failed comparison, counts as different.
bool SameSpatialReference(ISpatialReference* a, ISpatialReference* b) {
  VARIANT_BOOL equal = VARIANT_FALSE;
  return a && b && SUCCEEDED(a->IsEqual(b, &equal)) && equal;
}

// A null geometry and one that cannot be asked count as empty, so a caller may use the coordinates
// only after a false.
bool IsEmpty(IGeometry* geometry) {
  VARIANT_BOOL empty = VARIANT_TRUE;
  return !geometry || FAILED(geometry->get_IsEmpty(&empty)) || empty;
}

// The sides start as NaN, so bounds that were never filled fail Finite() without a separate flag.
struct Bounds {
  double xmin = NAN, ymin = NAN, xmax = NAN, ymax = NAN;
  bool Finite() const {
    return std::isfinite(xmin) && std::isfinite(ymin) && std::isfinite(xmax) && std::isfinite(ymax);
  }
};

Bounds BoundsOf(IEnvelope* envelope) {
  Bounds bounds;
  // A fresh object is returned on failure, because the failed call may have written some of the
  // four sides.
  if (FAILED(envelope->QueryCoords(&bounds.xmin, &bounds.ymin, &bounds.xmax, &bounds.ymax))) return Bounds{};
  return bounds;
}

// A reference whose kind cannot be read counts as not geographic, and ViewSize then compares plain
// coordinate differences.
bool IsGeographic(ISpatialReference* spatialReference) {
  LONG kind = 0;
  return spatialReference && SUCCEEDED(spatialReference->get_Kind(&kind)) &&
         kind == formix::kSpatialReferenceGeographic;
}

struct Cartesian {
  double x = 0, y = 0, z = 0;
};

// Earth-centred coordinates of a geographic position, so that straight-line distances are lengths in
// meters; false without an ellipsoid or a finite result.
bool ToGeocentric(ISpatialReference* geographic, double lon, double lat, double height, Cartesian& out) {
  // `a` is the equatorial radius and `f` the flattening; a sphere with f = 0 passes the check. The
  // angular unit is read from the system, so coordinates need not be in degrees.
  double a = 0, f = 0, radiansPerUnit = 0;
  BString unitName;
  if (FAILED(geographic->GetSpheroid(&a, &f)) || !(a > 0) || !std::isfinite(f) ||
      FAILED(geographic->get_Unit(unitName.Out(), &radiansPerUnit)) || !(radiansPerUnit > 0))
    return false;
  const double phi = lat * radiansPerUnit;
  const double lambda = lon * radiansPerUnit;
  // `e2` is the squared eccentricity and `n` the radius of curvature in the prime vertical. On WGS
  // 84 e2 is about 0.00669; at latitude 0, longitude 0 and height 0, n equals a and the result is
  // (6378137, 0, 0).
  const double e2 = f * (2.0 - f);
  const double sinPhi = std::sin(phi);
  const double n = a / std::sqrt(1.0 - e2 * sinPhi * sinPhi);
  out.x = (n + height) * std::cos(phi) * std::cos(lambda);
  out.y = (n + height) * std::cos(phi) * std::sin(lambda);
  // The factor 1 - e2 accounts for the flattening: at a WGS 84 pole z becomes about 6356752, the
  // polar radius, instead of the equatorial one.
  out.z = (n * (1.0 - e2) + height) * sinPhi;
  return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

double Distance(const Cartesian& a, const Cartesian& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The size a straight-down camera must frame: the larger side, or in a geographic system the longer of
// the west and the east edge measured in meters.
double ViewSize(const Bounds& bounds, double lowerZ, ISpatialReference* target) {
  // In a projected system bounds of 400 by 300 give 400. In a geographic one these differences are
  // angles and useless as a camera distance, so the value is dropped and the edges are measured.
  double size = std::max(bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin);
  if (!IsGeographic(target)) return size;
  std::array<Cartesian, 4> corners;
  // Corners 0 and 1 are the ends of the west edge, 2 and 3 those of the east edge; the pairs used
  // below depend on this order. One corner that cannot be converted makes the whole size NaN.
  if (!ToGeocentric(target, bounds.xmin, bounds.ymin, lowerZ, corners[0]) ||
      !ToGeocentric(target, bounds.xmin, bounds.ymax, lowerZ, corners[1]) ||
      !ToGeocentric(target, bounds.xmax, bounds.ymax, lowerZ, corners[2]) ||
      !ToGeocentric(target, bounds.xmax, bounds.ymin, lowerZ, corners[3]))
    return NAN;
  return std::max(Distance(corners[0], corners[1]), Distance(corners[2], corners[3]));
}

// The camera moved from `source` to `target` in x, y and z; its coordinates become NaN when the move fails,
// so that no camera is written for it.
void MoveCamera(ICIMCamera* camera, ISpatialReference* source, ISpatialReference* target) {
  // An x or y that cannot be read stays NaN, while a missing height is an ordinary case and counts
  // as 0.
  double x = NAN, y = NAN, z = 0;
  camera->get_X(&x);
  camera->get_Y(&y);
  if (camera->get_Z(&z) != S_OK) z = 0;
  ComPtr<IPoint> point = CreatePoint();
  ComPtr<IZAware> zAware = point ? Kesh::As<IZAware>(point.get()) : nullptr;
  double px = NAN, py = NAN, pz = NAN;
  // The order matters: the point must be Z-aware before it gets its height, and must know its
  // source system before it can be projected. The camera is written only after the last step, so
  // it never holds a mix of old and new coordinates.
  if (point && zAware && SUCCEEDED(zAware->put_ZAware(VARIANT_TRUE)) && SUCCEEDED(point->PutCoords(x, y)) &&
      SUCCEEDED(point->put_Z(z)) && SUCCEEDED(point->putref_SpatialReference(source)) &&
      SUCCEEDED(point->Project(target)) && !IsEmpty(point.get()) && SUCCEEDED(point->QueryCoords(&px, &py)) &&
      SUCCEEDED(point->get_Z(&pz))) {
    camera->put_X(px);
    camera->put_Y(py);
    camera->put_Z(pz);
    return;
  }
  camera->put_X(NAN);
  camera->put_Y(NAN);
}

// Copies through text, so the result shares nothing with the source. A null source or a failed
// step gives a null object, and the slides are then written without "baseMap".
JSONObj CopyObject(const JSONObj& source) {
  if (!source) return {};
  BString text;
  ComPtr<IJSONObject> copy = CreateJSONObject();
  if (!copy || FAILED(source.Get()->ToJSONString(text.Out())) || FAILED(copy->FromJSONString(text))) return {};
  return JSONObj(copy.get());
}

// Appends an object holding just an id. The array creates the entry, so the entry is part of it
// before the id is set.
void AddIdObject(IJSONArray* array, const wchar_t* id) {
  ComPtr<IJSONObject> entry;
  if (SUCCEEDED(array->CreateObject(entry.GetAddressOf())) && entry)
    entry->AddString(BString(WebMapConstants::c_id), BString(id));
}

void WriteVisibleLayers(JSONWebConverter& converter, ICIMMap* view, IArrayOfCIMDefinition* definitions,
                        IJSONArray* visibleLayers) {
  SAFEARRAY* list = nullptr;
  if (view->get_Layers(&list) != S_OK || !list) return;
  const std::vector<std::wstring> uris = Kesh::TextsOf(list);
  Kesh::LayerUtil::ForEachLayer(uris, definitions, true, [&](ICIMLayerDefinition* layer) {
    // A layer whose visibility was never set is visible, as the layer writer writes it.
    VARIANT_BOOL visible = VARIANT_TRUE;
    if (layer->get_Visibility(&visible) != S_OK) visible = VARIANT_TRUE;
    if (!visible || Kesh::LayerUtil::GetMapLayerType(layer) == 1) return true;
    // Finds the JSON the layer was written to in this conversion. A layer without JSON, or without
    // an id in it, is left out because a slide would have nothing to refer to.
    const JSONObj json = converter.FindWrittenJSON(Kesh::As<ICIMDefinition>(layer).get());
    if (!json) return true;
    const BString id = json.GetString(WebMapConstants::c_id);
    if (!id.IsEmpty()) AddIdObject(visibleLayers, id.c_str());
    return true;
  });
}

// One slide, or a null object when the bookmark gives none.
JSONObj WriteSlide(JSONWebConverter& converter, ICIMMapDefinition* map, ICIMBookmark* source, LONG position,
                   ISpatialReference* target, IUnknown* mapResolver, IArrayOfCIMDefinition* definitions,
                   const JSONObj& baseMap, const std::vector<std::wstring>& extraSlideLayerIds) {
  // The bookmark belongs to the map document. Preparing it changes its location and camera, so
  // that is done on a clone.
  ComPtr<IClone> original = Kesh::As<IClone>(source);
  ComPtr<IClone> copy;
  if (!original || FAILED(original->Clone(copy.GetAddressOf())) || !copy) return {};
  ComPtr<ICIMBookmark> bookmark = Kesh::As<ICIMBookmark>(copy.get());
  if (!bookmark) return {};
  PrepareSlideBookmark(converter, bookmark.get(), target);

  // Read after the preparation: the location text has been rewritten by then, and the camera may
  // be one that the preparation made.
  ComPtr<IEnvelope> location = BookmarkLocation(converter, bookmark.get());
  ComPtr<ICIMCamera> camera = ReadCamera(bookmark.get());
  // Without a usable extent the camera position stands in for it, as an extent of no size: a
  // camera at (500, 200) gives 500, 200, 500, 200. NaN coordinates from a failed move end here
  // without a slide.
  if (IsEmpty(location.get())) {
    if (!camera) return {};
    double x = NAN, y = NAN;
    camera->get_X(&x);
    camera->get_Y(&y);
    if (!location) {
      location = CreateAs<IEnvelope>(formix::CLSID_Envelope);
      if (!location) return {};
      if (ComPtr<ISpatialReference> own = ReadMapSpatialReference(converter, map))
        location->putref_SpatialReference(own.get());
    }
    if (!std::isfinite(x) || !std::isfinite(y) || FAILED(location->PutCoords(x, y, x, y))) return {};
  }

  JSONObj slide(CreateJSONObject().get());
  if (!slide) return {};
  // The number is the bookmark's place in the map, not the count of slides: if the second of three
  // bookmarks gives no slide, the ids are slide_1 and slide_3. The buffer has room for the longest
  // int.
  wchar_t id[32];
  std::swprintf(id, 32, L"slide_%d", static_cast<int>(position));
  slide.Get()->AddString(BString(WebMapConstants::c_id), BString(id));
  BString name;
  bookmark->get_Name(name.Out());
  ComPtr<IJSONObject> title;
  if (SUCCEEDED(slide.Get()->CreateMemberObject(BString(WebMapConstants::c_title), title.GetAddressOf())) && title)
    title->AddString(BString(WebMapConstants::c_text), name.IsEmpty() ? BString(L"") : name);
  const JSONObj thumbnail =
      CreateBookmarkThumbnail(bookmark.get(), mapResolver, -1, -1, converter.CurrentMapDocument().get());
  // The thumbnail is required, unlike the base map below: without one the bookmark gives no slide.
  if (!thumbnail || thumbnail.GetMemberCount() == 0) return {};
  slide.AddProperty(WebMapConstants::c_thumbnail, thumbnail);
  if (baseMap) slide.AddProperty(L"baseMap", baseMap);
  ComPtr<IJSONObject> viewpoint;
  // The camera is required from here on. It can still be missing when there was no target
  // reference, since the preparation then returns without making one.
  if (FAILED(slide.Get()->CreateMemberObject(BString(WebMapConstants::c_viewpoint), viewpoint.GetAddressOf())) ||
      !viewpoint || !camera)
    return {};

  // The camera carries no reference of its own here; its coordinates are read in the system of the
  // extent, which the preparation brought to the target together with it. The map's reference is
  // the fallback.
  ComPtr<ISpatialReference> cameraSource = SpatialReferenceOf(location.get());
  if (!cameraSource) cameraSource = ReadMapSpatialReference(converter, map);
  // Height and angles have 0 as default, but x and y stay NaN when they cannot be read, so a
  // missing position is not taken for the origin.
  double x = NAN, y = NAN, z = 0, heading = 0, pitch = 0;
  camera->get_X(&x);
  camera->get_Y(&y);
  if (camera->get_Z(&z) != S_OK) z = 0;
  if (camera->get_Heading(&heading) != S_OK) heading = 0;
  if (camera->get_Tilt(&pitch) != S_OK) pitch = 0;
  const JSONObj cameraJSON = ConvertSceneCamera(converter, x, y, z, heading, pitch, cameraSource.get(), target);
  if (!cameraJSON || cameraJSON.GetMemberCount() == 0) return {};
  viewpoint->AddObject(BString(WebMapConstants::c_camera), cameraJSON.Get());
  // The extent is optional in the viewpoint: if it cannot be written, the camera alone describes
  // the view.
  ComPtr<IJSONObject> targetGeometry;
  IJSONConverterGeometry* geometries = converter.GeometryConverter();
  if (geometries && SUCCEEDED(geometries->QueryJSONGeometry(location.get(), -1, targetGeometry.GetAddressOf())) &&
      targetGeometry)
    viewpoint->AddObject(BString(WebMapConstants::c_targetGeometry), targetGeometry.get());

  // Created before the layers are looked at, so a slide that shows no layer still has the member,
  // as an empty array.
  ComPtr<IJSONArray> visibleLayers;
  if (FAILED(slide.Get()->CreateMemberArray(BString(WebMapConstants::c_wmsVisibleLayers),
                                            visibleLayers.GetAddressOf())) ||
      !visibleLayers)
    return {};
  if (ComPtr<ICIMMap> view = Kesh::As<ICIMMap>(map)) {
    const JSONObj environment = WriteSceneEnvironment(converter, view.get(), false);
    if (environment && !environment.IsEmpty()) slide.AddProperty(WebMapConstants::c_environment, environment);
    WriteVisibleLayers(converter, view.get(), definitions, visibleLayers.get());
  }
  // The caller's extra ids follow the map's own layers and are added also when the map offers no
  // layer list.
  for (const std::wstring& extra : extraSlideLayerIds) AddIdObject(visibleLayers.get(), extra.c_str());
  return slide;
}

}  // namespace

// A map without readable bookmarks gives an empty array, not an error. One unusable bookmark costs
// only its own slide.
JSONArr WriteSlides(JSONWebConverter& converter, ICIMMapDefinition* map, ISpatialReference* targetSpatialReference,
                    IUnknown* mapResolver, IArrayOfCIMDefinition* documentDefinitions, const JSONObj& baseMap,
                    std::vector<std::wstring> extraSlideLayerIds) {
  ComPtr<IJSONArray> result = CreateJSONArray();
  ComPtr<ICIMMap> view = Kesh::As<ICIMMap>(map);
  ComPtr<IArrayOfCIMBookmark> bookmarks;
  LONG count = 0;
  if (!result || !view || view->get_Bookmarks(bookmarks.GetAddressOf()) != S_OK || !bookmarks ||
      FAILED(bookmarks->get_Count(&count)))
    return JSONArr(result.get());
  // One copy of the base map is shared by every slide.
  const JSONObj baseMapCopy = CopyObject(baseMap);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMBookmark> bookmark;
    // A bookmark that cannot be fetched is skipped without a warning, as there is no name to
    // report.
    if (FAILED(bookmarks->get_Item(i, bookmark.GetAddressOf())) || !bookmark) continue;
    const JSONObj slide = WriteSlide(converter, map, bookmark.get(), i + 1, targetSpatialReference, mapResolver,
                                     documentDefinitions, baseMapCopy, extraSlideLayerIds);
    if (slide) {
      result->AddObject(slide.Get());
    } else {
      BString name;
      bookmark->get_Name(name.Out());
      converter.AddConverterMessage((L"The bookmark " + name.str() + L" gives no slide: it has no location or camera "
                                     L"that can be shown in the scene's spatial reference.")
                                        .c_str(),
                                    kConverterWarning);
    }
  }
  return JSONArr(result.get());
}

// Changes the given bookmark in place, so a caller who needs the original passes a clone, as
// WriteSlide does. Without a target or a location the bookmark stays as it is, its camera
// included.
void PrepareSlideBookmark(JSONWebConverter& converter, ICIMBookmark* bookmark, ISpatialReference* target) {
  if (!bookmark || !target) return;
  ComPtr<IEnvelope> location = BookmarkLocation(converter, bookmark);
  if (!location) return;
  ComPtr<ICIMCamera> camera = ReadCamera(bookmark);

  ComPtr<ISpatialReference> own = SpatialReferenceOf(location.get());
  // An extent without a reference is taken to be in the target system already. `own` then equals
  // the target, so neither the extent nor the camera is projected.
  if (!own) {
    own = target;
    location->putref_SpatialReference(target);
  }
  const bool same = SameSpatialReference(own.get(), target);
  bool projected = true;
  if (!same) projected = SUCCEEDED(location->Project(target)) && SUCCEEDED(location->putref_SpatialReference(target));
  // A failed projection and an empty extent both end as NaN bounds, which leaves one validity test
  // for the two branches below.
  const Bounds bounds = projected && !IsEmpty(location.get()) ? BoundsOf(location.get()) : Bounds{};
  // Infinite coordinates are no more usable than NaN ones.
  const bool valid = bounds.Finite();

  // An existing camera is kept and only moved, so its heading and tilt survive. It is moved even
  // if the extent is unusable, because WriteSlide can then fall back on its position.
  if (camera) {
    if (!same) MoveCamera(camera.get(), own.get(), target);
    if (!valid)
      bookmark->put_Location(nullptr);
    else
      PutLocation(converter, bookmark, location.get());
    return;
  }
  // With neither a camera nor a usable extent there is nothing to aim at: the location is cleared,
  // and WriteSlide then gives no slide.
  if (!valid) {
    bookmark->put_Location(nullptr);
    return;
  }
  // The corners are measured in the target system, in which the projected coordinates are given, at the
  // extent's lower height (0 when it has none).
  double lowerZ = NAN;
  if (ComPtr<IEnvelopeZ> heights = Kesh::As<IEnvelopeZ>(location.get()))
    if (FAILED(heights->get_ZMin(&lowerZ))) lowerZ = NAN;
  const double size = ViewSize(bounds, std::isfinite(lowerZ) ? lowerZ : 0.0, target);
  ComPtr<ICIMCamera> view = CreateAs<ICIMCamera>(CLSID_CIMViewCamera);
  if (!view) return;
  // The camera stands over the middle of the extent, at a height that grows with its size. Bounds
  // of 0 to 400 by 0 to 300 in a projected system give x 200, y 150 and a height of about 894. A
  // NaN size gives a NaN height.
  view->put_X((bounds.xmax + bounds.xmin) * 0.5);
  view->put_Y((bounds.ymax + bounds.ymin) * 0.5);
  view->put_Z(size / std::atan(kSlideViewFactor));
  view->put_Heading(0.0);
  // A tilt of -90 looks straight down, which the height computed above relies on.
  view->put_Tilt(-90.0);
  view->put_Roll(0.0);
  PutLocation(converter, bookmark, location.get());
  bookmark->putref_Camera(view.get());
}

}  // namespace ovra
