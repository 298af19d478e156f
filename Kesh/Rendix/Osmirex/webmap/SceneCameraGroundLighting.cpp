/*
 * Converts a web scene's camera, ground and lighting JSON to CIM objects. The camera and the
 * illumination are returned as new objects for the caller to attach, or null when there is nothing
 * usable. The ground is written straight into the map, the converter's document definitions and
 * the repository. Camera and lighting numbers pass through Finite, so an infinite or NaN value
 * counts as missing. The three readers do not depend on each other's results.
 */
#include "webmap/SceneCameraGroundLighting.h"

#include <cmath>
#include <filesystem>
#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/ColorRampColors.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/ElevationSurfaceLayerUtil.h>
#include <Mervel/MapAndSceneUtil.h>
#include <Mervel/ServiceConnections.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/TimeConversion.h>

#include "frame/TypedCreators.h"
#include "webmap/BuiltInLayerReaders.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

namespace fs = std::filesystem;

// Lighting dates equal to this default (2015-03-15 12:00 UTC) leave the sun as the viewing mode places it.
constexpr double kDefaultSceneLightingDate = 1426420800000.0;

std::optional<double> Finite(std::optional<double> value) {
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

// A failed comparison counts as different, so the camera is then projected and not assumed to
// match.
bool SameSpatialReference(ISpatialReference* a, ISpatialReference* b) {
  VARIANT_BOOL equal = VARIANT_FALSE;
  return SUCCEEDED(a->IsEqual(b, &equal)) && equal;
}

// The property is a whole array, so appending means copying the list out, adding the text and
// putting a new array. The array read and the array written are both owned and destroyed here.
void AppendText(ICIMElevationSurfaceLayerDefinition* surface, const std::wstring& text) {
  std::vector<std::wstring> texts;
  SAFEARRAY* list = nullptr;
  if (surface->get_ElevationSourceLayers(&list) == S_OK && list) {
    BSTR* items = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(list, reinterpret_cast<void**>(&items)))) {
      for (ULONG i = 0; i < list->rgsabound[0].cElements; ++i) texts.emplace_back(items[i] ? items[i] : L"");
      SafeArrayUnaccessData(list);
    }
    SafeArrayDestroy(list);
  }
  texts.push_back(text);
  if (SAFEARRAY* array = Kesh::NewTextsArray(texts)) {
    surface->put_ElevationSourceLayers(array);
    SafeArrayDestroy(array);
  }
}

// The data connection of a "file:" tile package below the base URI; null when the path escapes it,
// is no ".tpk" or names no file.
ComPtr<ICIMDataConnection> TilePackageConnection(JSONWebConverter& converter, const std::wstring& path) {
  const std::wstring file = ResolveLayerFilePath(converter.BaseUri().str(), path);
  if (file.empty()) return nullptr;
  const fs::path filePath(file);
  std::error_code error;
  // The extension is compared without regard to case. The error_code overload keeps a file system
  // error from throwing; such an error counts as no file.
  if (QzCompareNoCase(filePath.extension().wstring().c_str(), L".tpk") != 0 || !fs::is_regular_file(filePath, error))
    return nullptr;
  ComPtr<ICIMDataConnection> connection = CreateCIMDataConnection();
  if (!connection) return nullptr;
  // For C:\data\dem.tpk the connection string is "DATABASE=C:\data" and the dataset is "dem.tpk".
  const std::wstring connectionString = L"DATABASE=" + filePath.parent_path().wstring();
  // The platform's kinds of a tile package raster: workspace 2, dataset 1.
  if (FAILED(connection->put_WorkspaceConnectionString(connectionString.c_str())) ||
      FAILED(connection->put_Dataset(filePath.filename().wstring().c_str())))
    return nullptr;
  connection->put_WorkspaceFactory(2);
  connection->put_DatasetType(1);
  return connection;
}

// An empty array falls back to a fixed white, while an array that cannot be converted gives null,
// and the caller then puts no colour.
ComPtr<ICIMColor> BaseColor(JSONWebConverter& converter, const JSONArr& color) {
  ComPtr<ICIMColor> result;
  if (color.GetCount() > 0) {
    ComPtr<IJSONWebConverter> self;
    converter.QueryInterface(IID_IJSONWebConverter, self.OutVoid());
    // A colour that is not three or four numbers leaves the base colour unset.
    if (self && FAILED(self->ConvertColorJSONToCIM(color.Get(), result.GetAddressOf()))) result = nullptr;
    return result;
  }
  return Kesh::CreateRGBColor(255, 255, 255, 0);
}

}  // namespace

ComPtr<ICIMCamera> ReadSceneCamera(JSONWebConverter& converter, const JSONObj& camera,
                                   ISpatialReference* sceneSpatialReference) {
  if (camera.IsEmpty()) return nullptr;
  const JSONObj position = camera.GetChild(WebMapConstants::c_cameraPosition);
  if (position.IsEmpty()) return nullptr;
  const std::optional<double> x = Finite(position.GetDouble(WebMapConstants::c_cameraX));
  const std::optional<double> y = Finite(position.GetDouble(WebMapConstants::c_cameraY));
  const std::optional<double> z = Finite(position.GetDouble(WebMapConstants::c_cameraZ));
  // The position is all or nothing: one missing coordinate means no camera.
  if (!x || !y || !z) return nullptr;
  ComPtr<ICIMCamera> result = CreateAs<ICIMCamera>(CLSID_CIMViewCamera);
  if (!result) return nullptr;

  // Only x and y take part in the projection below; z is put as it was read.
  double cx = *x, cy = *y;
  ComPtr<ISpatialReference> positionSpatialReference;
  const JSONObj spatialReferenceJSON = position.GetChild(WebMapConstants::c_spatialReference);
  // An unreadable spatial reference is treated like a missing one: the coordinates are then taken
  // as given, without projection.
  if (!spatialReferenceJSON.IsEmpty() && converter.GeometryConverter() &&
      FAILED(converter.GeometryConverter()->ToSpatialReference(spatialReferenceJSON.Get(),
                                                               positionSpatialReference.GetAddressOf())))
    positionSpatialReference = nullptr;
  if (sceneSpatialReference && positionSpatialReference &&
      !SameSpatialReference(sceneSpatialReference, positionSpatialReference.get())) {
    // Any failed step drops the camera, since coordinates left in another spatial reference would
    // place it somewhere else. The finite test catches a projection that succeeds but yields no
    // usable numbers.
    ComPtr<IPoint> point = CreatePoint();
    if (!point || FAILED(point->PutCoords(cx, cy)) ||
        FAILED(point->putref_SpatialReference(positionSpatialReference.get())) ||
        FAILED(point->Project(sceneSpatialReference)) || FAILED(point->QueryCoords(&cx, &cy)) ||
        !std::isfinite(cx) || !std::isfinite(cy))
      return nullptr;
  }
  result->put_X(cx);
  result->put_Y(cy);
  result->put_Z(*z);

  // A camera without heading looks north.
  double heading = 0.0;
  // The sense of rotation is reversed and, for input from 0 up to 360, the result stays above -180
  // and at most 180: 90 becomes -90, 180 stays 180 and 270 becomes 90.
  if (const std::optional<double> h = Finite(camera.GetDouble(WebMapConstants::c_cameraHeading)))
    heading = *h >= 180.0 ? 360.0 - *h : -*h;
  result->put_Heading(heading);
  // The zero point moves by a right angle: tilt 0 becomes -90, 90 becomes 0 and 120 becomes 30.
  // Unlike the heading, a missing tilt is left unset.
  if (const std::optional<double> tilt = Finite(camera.GetDouble(WebMapConstants::c_cameraTilt)))
    result->put_Tilt(*tilt - 90.0);
  result->put_Roll(0.0);
  // The scale of a scene camera is left unset: it follows from the camera's height.
  return result;
}

// A null layer array means no ground and is a success; an empty array still makes a surface with
// its base colour. E_FAIL is returned only when the surface or the map's interface cannot be had.
// A source that fails is skipped or kept without changing the result.
HRESULT ReadSceneGround(JSONWebConverter& converter, const JSONArr& layers, const JSONArr& color,
                        ICIMRepository* repository, ICIMMapDefinition* map) {
  if (!map || !layers.Get()) return S_OK;
  ComPtr<ICIMMap> mapView = ComPtr<ICIMMapDefinition>(map).As<ICIMMap>();
  ComPtr<ICIMElevationSurfaceLayerDefinition> surface =
      Kesh::ElevationSurfaceLayerUtil::CreateEmptyElevationSurfaceLayerDefinition(repository, map);
  ComPtr<ICIMLayerDefinition> surfaceLayer = surface ? surface.As<ICIMLayerDefinition>() : nullptr;
  if (!surfaceLayer || !mapView) return E_FAIL;

  if (ComPtr<ICIMColor> baseColor = BaseColor(converter, color)) surface->putref_BaseColor(baseColor.get());
  // The map refers to its ground by URI, so the one given to the new surface is read back and put
  // on the map.
  BString surfaceURI;
  surfaceLayer->get_URI(surfaceURI.Out());
  mapView->put_GroundSurfaceURI(surfaceURI.c_str());
  // This may be null; the surface and its sources are then still built but not added to the
  // document.
  ComPtr<IArrayOfCIMDefinition> definitions = converter.GetDocumentDefinitions();
  if (definitions) definitions->Add(surfaceLayer.As<ICIMDefinition>().get());

  // Walked from last to first, so entries a, b, c are appended to the surface as c, b, a.
  for (LONG i = layers.GetCount() - 1; i >= 0; --i) {
    const JSONObj entry = layers.GetObj(i);
    if (!entry) continue;
    // An entry without "visibility" counts as visible.
    const bool visible = entry.GetBool(L"visibility").value_or(VARIANT_TRUE) != VARIANT_FALSE;
    ComPtr<ICIMDataConnection> connection;
    const BString path = entry.GetString(L"path");
    const BString url = entry.GetString(WebMapConstants::c_url);
    // The source is opened to see that it answers; one that does not keeps its layer, which opens it
    // again when drawn.
    ComPtr<IUnknown> source;
    // When an entry has both, "path" wins and "url" is not looked at, even if the path gives no
    // connection.
    if (!path.IsEmpty()) {
      connection = TilePackageConnection(converter, path.str());
      if (connection && FAILED(Kesh::GetRasterFromDataConnection(connection.get(), source.GetAddressOf())))
        SetErrorInfo(0, nullptr);
    } else if (!url.IsEmpty()) {
      connection = Kesh::CreateServiceConnectionForPortalItem(url.c_str());
      if (connection && FAILED(Kesh::GetElevationSourceFromDataConnection(connection.get(), source.GetAddressOf())))
        SetErrorInfo(0, nullptr);
    }
    // Reached without a connection when the entry names no source or its connection could not be
    // made; only this entry is dropped.
    if (!connection) continue;

    ComPtr<ICIMLayerDefinition> layer =
        Kesh::ElevationSurfaceLayerUtil::CreateElevationSourceLayerFromDataConnection(connection.get(), mapView.get());
    if (!layer) continue;
    layer->put_Visibility(visible ? VARIANT_TRUE : VARIANT_FALSE);
    BString uri;
    if (repository && SUCCEEDED(repository->MakeURI(L"", VARIANT_FALSE, uri.Out())) && !uri.IsEmpty()) {
      // Put before the layer is stored, so the definition carries its URI when it enters the
      // repository.
      layer->put_URI(uri.c_str());
      ComPtr<ICIMDefinition> stored;
      if (FAILED(repository->AddDefinition(uri.c_str(), layer.As<ICIMDefinition>().get(), stored.GetAddressOf())))
        uri.Clear();
    } else {
      uri.Clear();
    }
    AppendText(surface.get(), uri.str());
    if (definitions) definitions->Add(layer.As<ICIMDefinition>().get());
  }
  return S_OK;
}

ComPtr<ICIMIllumination> ReadSceneLighting(JSONWebConverter& converter, const JSONObj& environment) {
  if (environment.IsEmpty()) return nullptr;
  ComPtr<ICIMIllumination> illumination = CreateAs<ICIMIllumination>(CLSID_CIMIllumination);
  if (!illumination) return nullptr;
  illumination->put_SunAltitude(Kesh::MapAndSceneUtil::c_defaultSunAltitude3D);
  // This choice holds unless a usable date is read below, which changes the source to 1.
  illumination->put_IlluminationSource(converter.LocalSceneFlag() ? 2 : 0);

  const JSONObj lighting = environment.GetChild(WebMapConstants::c_lighting);
  if (!lighting.IsEmpty()) {
    const std::optional<double> date = Finite(lighting.GetDouble(WebMapConstants::c_datetime));
    // Comparing doubles exactly works here, because a whole number of milliseconds of this size is
    // represented without rounding.
    if (date && *date != kDefaultSceneLightingDate) {
      const double oleDate = ConvertFromJStime(*date);
      ComPtr<ICIMTimeInstant> time = CreateAs<ICIMTimeInstant>(CLSID_CIMTimeInstant);
      ComPtr<ITimeZoneFactory> zones = CreateTimeZoneInfo();
      // The illumination changes only once the time object has accepted the date. Time zones are
      // optional: without the factory the time is still attached, just without zone IDs.
      if (time && std::isfinite(oleDate) && SUCCEEDED(time->put_Time(oleDate))) {
        // The date is universal time; the host's own zone is kept beside it.
        ComPtr<ITimeZoneInfo> utc, local;
        BString utcID, localID;
        if (zones && SUCCEEDED(zones->GetTimeZone(BString(L"UTC"), utc.GetAddressOf())) && utc &&
            SUCCEEDED(utc->get_ID(utcID.Out())) && !utcID.IsEmpty()) {
          time->put_TimeZone(utcID.c_str());
          illumination->put_TimeZone(utcID.c_str());
        }
        if (zones && SUCCEEDED(zones->GetTimeZoneByIndex(-1, local.GetAddressOf())) && local &&
            SUCCEEDED(local->get_ID(localID.Out())) && !localID.IsEmpty())
          time->put_LocalTimeZone(localID.c_str());
        illumination->putref_Time(time.get());
        illumination->put_IlluminationSource(1);
      }
    }
    // Read whether or not a date was given, so shadows also apply with the default sun.
    if (auto shadows = lighting.GetBool(WebMapConstants::c_directShadows))
      illumination->put_DirectShadows(*shadows ? VARIANT_TRUE : VARIANT_FALSE);
  }
  illumination->put_ShadingMode(0);
  // The stars flag sits on the environment itself, so it is read even when there is no lighting
  // object.
  if (auto stars = environment.GetBool(L"starsEnabled"))
    illumination->put_ShowStars(*stars ? VARIANT_TRUE : VARIANT_FALSE);
  return illumination;
}

}  // namespace ovra
