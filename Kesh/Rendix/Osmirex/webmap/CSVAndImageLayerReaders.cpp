/*
 * Makes map layers from CSV and image web layers by first bringing their data into the converter's
 * local layer files. Both readers use DownloadLayerFile, which either saves the fetched bytes to a
 * file or hands them over in memory. ReadCSVLayer connects to the saved file as a table and wraps
 * that in an XY event connection for a feature layer. ReadImageLayer turns the bytes into a raster
 * dataset in the same folder and lets the layer factory make the layer. On failure both return
 * null, and only some causes add a converter message.
 */
#include "webmap/CSVAndImageLayerReaders.h"

#include <filesystem>

#include <Formix/ClassIds.h>
#include <Formix/GeometryTypes.h>
#include <Formix/SpatialReference.h>
#include <Mervel/CIMValues.h>
#include <Mervel/FeatureLayerUtil.h>
#include <Mervel/WebMapConstants.h>
#include <Modelra/CIMLayerFactory.h>
#include <Qzbase/ByteEncoder.h>
#include <Qzbase/RemoteConnections.h>
#include <Qzbase/String.h>
#include <Tabulon/RasterWorkspace.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "webmap/ConverterCurrentMap.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

namespace fs = std::filesystem;

constexpr LONG kTableDatasetType = 10;
constexpr LONG kRasterDatasetType = 12;

// The message text comes from the module's string resources, with the URL filled in.
void AddDownloadFailure(JSONWebConverter& converter, const wchar_t* url) {
  const String format(7116, ResourceModule());
  converter.AddConverterMessage(String::Format(format.c_str(), url), kConverterError);
}

// A standard connection to a file of a folder.
ComPtr<ICIMDataConnection> FileConnection(const std::wstring& folder, const std::wstring& file, LONG datasetType,
                                          LONG workspaceFactory) {
  // The folder and the file name are stored apart: folder /data/x and file a.csv give
  // "DATABASE=/data/x" and dataset "a.csv". If any setter fails the result is null, never a
  // half-filled connection.
  ComPtr<ICIMDataConnection> connection = CreateCIMDataConnection();
  if (!connection || FAILED(connection->put_WorkspaceConnectionString((L"DATABASE=" + folder).c_str())) ||
      FAILED(connection->put_Dataset(file.c_str())) || FAILED(connection->put_DatasetType(datasetType)) ||
      FAILED(connection->put_WorkspaceFactory(workspaceFactory)))
    return nullptr;
  return connection;
}

}  // namespace

// Works in one of two ways. With `content` the bytes are handed over and nothing is saved, so
// `path` stays empty; without it they are saved and `path` receives the file. Clearing `path`
// first ensures that a failure leaves no earlier value in it.
bool DownloadLayerFile(JSONWebConverter& converter, const JSONObj& layer, std::wstring* path, Variant* content) {
  if (path) path->clear();
  const BString url = layer.GetString(Kesh::WebMapConstants::c_url);
  if (url.IsEmpty()) return false;
  ComPtr<IPropertySet> properties = CreateAsPropertySet(CLSID_PropertySet);
  ComPtr<IRemoteConnection> remote = CreateAs<IRemoteConnection>(CLSID_RemoteConnection);
  // The fetch uses a manager made from this converter's own connection registrations.
  ComPtr<IRemoteConnectionManager> manager = converter.ConnectionRegistrations().CreateManager();
  Variant fetched;
  BString reason;
  // The calls in this condition run from left to right, and each needs the one before: URL into
  // the properties, properties into the connection, then the fetch. The result must be an array of
  // bytes, because its memory is read as raw bytes below.
  if (!properties || !remote || !manager || FAILED(properties->SetProperty(BString(L"URL"), Variant(url.c_str()))) ||
      FAILED(remote->putref_ConnectionProperties(properties.get())) ||
      FAILED(manager->Fetch(remote.get(), &fetched, reason.Out())) || fetched.vt != (VT_ARRAY | VT_UI1) ||
      !fetched.parray) {
    AddDownloadFailure(converter, url.c_str());
    return false;
  }
  if (content) {
    *content = std::move(fetched);
    return true;
  }
  SAFEARRAY* bytes = fetched.parray;
  // The elements are single bytes, so the element count of the first dimension is the size in
  // bytes.
  const size_t size = bytes->rgsabound[0].cElements;
  std::wstring saved;
  // Unlike a failed fetch, a failed save adds no message here.
  if (FAILED(converter.LayerFiles().Save(converter.Settings(), url.c_str(), bytes->pvData, size, &saved))) return false;
  if (path) *path = saved;
  return true;
}

ComPtr<ICIMLayerDefinition> ReadCSVLayer(JSONWebConverter& converter, const JSONObj& layer) {
  std::wstring file;
  if (!DownloadLayerFile(converter, layer, &file, nullptr)) return nullptr;
  // The path is split by std::filesystem in UTF-8 and its parts are turned back into wide strings
  // for the connection.
  const fs::path saved(ole::ToUtf8(file));
  ComPtr<ICIMDataConnection> table = FileConnection(ole::FromUtf8(saved.parent_path().string()),
                                                    ole::FromUtf8(saved.filename().string()), kTableDatasetType,
                                                    ovraCIMWorkspaceFactoryText);
  auto xy = CreateAs<ICIMXYEventDataConnection>(CLSID_CIMXYEventDataConnection);
  auto factory = CreateAs<ISpatialReferenceFactory>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> wgs84;
  BString srJSON;
  // 4326 is the code of WGS 84, so the two columns are read as degrees. The connection stores the
  // reference as text, which is why a geometry converter is required.
  if (!table || !xy || !factory || FAILED(factory->CreateGeographicCoordinateSystem(4326, &wgs84)) || !wgs84 ||
      !converter.GeometryConverter() ||
      FAILED(converter.GeometryConverter()->WriteSpatialReferenceText(wgs84.get(), srJSON.Out())) ||
      FAILED(xy->putref_XYEventTableDataConnection(table.get())) || FAILED(xy->put_SpatialReference(srJSON.c_str())))
    return nullptr;
  // The location properties are checked only after the download. The first one missing is reported
  // by its path and ends the read.
  const JSONObj location = layer.GetChild(L"locationInfo");
  if (location.IsEmpty()) {
    converter.AddMissingPropertyMessage(L"locationInfo");
    return nullptr;
  }
  const BString latitude = location.GetString(L"latitudeFieldName");
  if (latitude.IsEmpty()) {
    converter.AddMissingPropertyMessage(Kesh::WebMapConstants::MakeJSONPath({L"locationInfo", L"latitudeFieldName"}).c_str());
    return nullptr;
  }
  const BString longitude = location.GetString(L"longitudeFieldName");
  if (longitude.IsEmpty()) {
    converter.AddMissingPropertyMessage(
        Kesh::WebMapConstants::MakeJSONPath({L"locationInfo", L"longitudeFieldName"}).c_str());
    return nullptr;
  }
  // Longitude is the X value and latitude the Y value; swapping them would put a point at
  // longitude 10, latitude 50 at 50, 10.
  if (FAILED(xy->put_XFieldName(longitude.c_str())) || FAILED(xy->put_YFieldName(latitude.c_str()))) return nullptr;
  auto connection = Kesh::As<ICIMDataConnection>(xy.get());
  ComPtr<ICIMFeatureLayerDefinition> made =
      FeatureLayerUtil::CreateCIMFeatureLayerDefinition(connection.get(), nullptr, nullptr, nullptr, false);
  return made ? Kesh::As<ICIMLayerDefinition>(made.get()) : nullptr;
}

ComPtr<ICIMLayerDefinition> ReadImageLayer(JSONWebConverter& converter, const JSONObj& layer) {
  Variant bytes;
  // The URL takes precedence: when it is present but its download fails, "imageData" is not tried
  // instead.
  if (!layer.GetString(Kesh::WebMapConstants::c_url).IsEmpty()) {
    if (!DownloadLayerFile(converter, layer, nullptr, &bytes)) return nullptr;
  } else {
    const BString imageData = layer.GetString(L"imageData");
    if (imageData.IsEmpty()) {
      const String message(7119, ResourceModule());
      converter.AddConverterMessage(message.c_str(), kConverterError);
      return nullptr;
    }
    // Decoding puts the embedded picture into the same variant a download fills, so the steps
    // below need not know the source.
    auto decoder = CreateAs<IByteEncoder>(CLSID_ByteEncoder);
    if (!decoder || FAILED(decoder->DecodeBytes(imageData.get(), &bytes))) return nullptr;
  }
  // The picture is kept where downloads are kept, so that it goes (or stays) with them.
  std::wstring folder;
  ComPtr<IRasterWorkspace> workspace;
  if (FAILED(converter.LayerFiles().Folder(converter.Settings(), &folder)) ||
      FAILED(tabulon::OpenRasterWorkspace(folder.c_str(), &workspace)) || !workspace)
    return nullptr;
  ComPtr<IUnknown> dataset;
  if (FAILED(workspace->OpenRasterDatasetFromBytes(bytes, -1, &dataset)) || !dataset) return nullptr;
  auto raster = Kesh::As<IRasterDatasetFromBytes>(dataset.get());
  auto named = Kesh::As<IDataset>(dataset.get());
  // Both interfaces are needed on the one dataset: `raster` for extent, folder and format, `named`
  // for its name.
  if (!raster || !named) return nullptr;

  const JSONObj extentJSON = layer.GetChild(L"extent");
  // The extent is optional. If it is absent, or does not convert to an envelope, the layer is made
  // without setting one.
  if (!extentJSON.IsEmpty() && extentJSON.GetMemberCount() > 0 && converter.GeometryConverter()) {
    ComPtr<IGeometry> geometry;
    if (converter.GeometryConverter()->ToGeometry(extentJSON.Get(), formix::kGeometryEnvelope, 0, &geometry) == S_OK)
      if (auto envelope = Kesh::As<IEnvelope>(geometry.get())) raster->put_Extent(envelope.get());
  }
  // Name and folder are asked of the dataset itself, since it was made from bytes and no file name
  // was passed in; the connection must point to where the dataset says it is.
  BString name, rasterFolder;
  if (FAILED(named->get_Name(name.Out())) || FAILED(raster->get_Folder(rasterFolder.Out()))) return nullptr;
  ComPtr<ICIMDataConnection> connection =
      FileConnection(rasterFolder.c_str(), name.c_str(), kRasterDatasetType, ovraCIMWorkspaceFactoryRaster);
  auto factory = CreateCIMLayerFactory();
  if (!connection || !factory) return nullptr;
  ComPtr<ICIMLayerDefinition> made;
  Variant none;
  // The factory receives the converter's current map along with the connection.
  ComPtr<ICIMMap> map = CurrentMap(converter);
  if (FAILED(factory->CreateLayerFromConnectionAndMap(connection.get(), none, none, map.get(), &made)) || !made)
    return nullptr;
  // A four-band PNG carries its own transparency: drawn as it is, without resampling and with
  // its black pixels.
  BString format;
  // Starts at 0 so that only a count that was really read can match. A three-band PNG or a JPEG
  // fails this test and keeps the display settings the factory gave it.
  LONG bands = 0;
  if (SUCCEEDED(raster->get_FormatName(format.Out())) && format.str() == L"PNG" &&
      SUCCEEDED(raster->get_BandCount(&bands)) && bands == 4)
    if (auto display = Kesh::As<ICIMRasterLayerDefinition>(made.get())) {
      display->put_ResamplingType(ovraCIMRasterResamplingNearestNeighbor);
      display->put_BackgroundTransparent(VARIANT_FALSE);
    }
  return made;
}

}  // namespace ovra
