#include "Mervel/DataConnectionData.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cwctype>
#include <optional>
#include <string>
#include <filesystem>

#include <gdal.h>
#include <ogr_spatialref.h>

#include <Formix/ClassIds.h>
#include <Formix/OgrBridge.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/ConnectString.h>
#include <Tabulon/FeatureServiceLayer.h>
#include <Qzbase/Variant.h>
#include <Tabulon/GdbTypes.h>
#include <ole/errorinfo.h>

#include "Mervel/CIMValues.h"
#include "DataConnectionSupport.h"
#include "NamedRasterDataset.h"
#include <Qzbase/GdalDrivers.h>
#include <Qzbase/UrlFetch.h>
#include "Mervel/JSONWrapper.h"
#include "Mervel/MapServerREST.h"
#include "InstanceCreation.h"

namespace Kesh {
namespace {

using dataconnection::Refuse;
using dataconnection::Text;

// A raster opened once to check it; later readers open it again by its GDAL name.
class RasterDataset final : public NamedRasterDataset<IGeoDataset> {
 public:
  RasterDataset(std::wstring name, ComPtr<IEnvelope> extent, ComPtr<ISpatialReference> sr)
      : NamedRasterDataset(std::move(name)), extent_(std::move(extent)), sr_(std::move(sr)) {}
  HRESULT get_Extent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    return ComPtr<IEnvelope>(extent_).CopyTo(extent);
  }
  HRESULT get_SpatialReference(ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    *sr = nullptr;
    if (!sr_) return S_FALSE;
    return ComPtr<ISpatialReference>(sr_).CopyTo(sr);
  }

 private:
  ComPtr<IEnvelope> extent_;
  ComPtr<ISpatialReference> sr_;
};

// A feature service layer: "URL=<service URL>" and the layer id as the dataset.
HRESULT OpenFeatureServiceTable(ICIMDataConnection* connection, const std::wstring& connectionString, ITable** table) {
  ComPtr<IPropertySet> properties;
  HRESULT hr = tabulon::ParseConnectString(connectionString.c_str(), &properties);
  if (FAILED(hr)) return hr;
  Variant url;
  if (!properties || properties->GetProperty(BString(L"URL"), &url) != S_OK || url.vt != VT_BSTR || !url.bstrVal ||
      !*url.bstrVal)
    return Refuse(L"The data connection names no feature service.");
  BSTR raw = nullptr;
  connection->get_Dataset(&raw);
  const std::wstring dataset = Text(raw);
  if (dataset.empty() || dataset.find_first_of(L"/?#") != std::wstring::npos)
    return Refuse(L"The data connection names no feature service layer.");
  std::wstring service = url.bstrVal;
  while (!service.empty() && service.back() == L'/') service.pop_back();
  return tabulon::OpenFeatureServiceLayer((service + L"/" + dataset).c_str(), table);
}

}  // namespace

namespace {

// The last non-empty part of a path or URL, without a query.
std::wstring LastPathPart(std::wstring text) {
  const size_t query = text.find_first_of(L"?#");
  if (query != std::wstring::npos) text.resize(query);
  while (!text.empty() && (text.back() == L'/' || text.back() == L'\\')) text.pop_back();
  const size_t slash = text.find_last_of(L"/\\");
  return slash == std::wstring::npos ? text : text.substr(slash + 1);
}

std::wstring TakeText(BSTR raw) {
  std::wstring text = raw ? raw : L"";
  SysFreeString(raw);
  return text;
}

bool EndsWithNoCase(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), text.end() - end.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// The GDAL name of the raster `dataset` of a file: a GeoPackage's raster table; in a file of several
// rasters (a multidimensional file of variables) the one whose name ends with the dataset; otherwise
// the file's own raster.
std::string FileRasterName(const std::string& file, const std::string& dataset) {
  if (EndsWithNoCase(file, ".gpkg")) return "GPKG:" + file + ":" + dataset;
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  CPLPopErrorHandler();
  if (!ds) return file;
  std::string chosen = file;
  if (char** list = GDALGetMetadata(ds, "SUBDATASETS")) {
    for (char** item = list; *item && !dataset.empty(); ++item) {
      const std::string entry(*item);
      const size_t equals = entry.find('=');
      if (equals == std::string::npos || !EndsWithNoCase(entry.substr(0, equals), "_NAME")) continue;
      const std::string name = entry.substr(equals + 1);
      if (EndsWithNoCase(name, ":" + dataset) || EndsWithNoCase(name, ":\"" + dataset + "\"")) {
        chosen = name;
        break;
      }
    }
  }
  GDALClose(ds);
  return chosen;
}

}  // namespace

std::wstring GetReadableNameFromDataConnection(ICIMDataConnection* connection) {
  if (!connection) return std::wstring();
  BSTR raw = nullptr;
  if (SUCCEEDED(connection->get_Dataset(&raw))) {
    std::wstring dataset = TakeText(raw);
    if (!dataset.empty()) return dataset;
  }
  raw = nullptr;
  if (SUCCEEDED(connection->get_WorkspaceConnectionString(&raw))) {
    const std::wstring text = TakeText(raw);
    const size_t equals = text.find(L'=');
    std::wstring name = LastPathPart(equals == std::wstring::npos ? text : text.substr(equals + 1));
    const size_t end = name.find(L';');
    if (end != std::wstring::npos) name.resize(end);
    if (!name.empty()) return name;
  }
  raw = nullptr;
  if (ComPtr<ICIMSceneDataConnection> scene = Kesh::As<ICIMSceneDataConnection>(connection);
      scene && SUCCEEDED(scene->get_URI(&raw)))
    return LastPathPart(TakeText(raw));
  raw = nullptr;
  if (ComPtr<ICIMVectorTileDataConnection> tiles = Kesh::As<ICIMVectorTileDataConnection>(connection);
      tiles && SUCCEEDED(tiles->get_URI(&raw)))
    return LastPathPart(TakeText(raw));
  raw = nullptr;
  if (ComPtr<ICIMKMLDataConnection> kml = Kesh::As<ICIMKMLDataConnection>(connection);
      kml && SUCCEEDED(kml->get_URI(&raw)))
    return LastPathPart(TakeText(raw));
  return std::wstring();
}

std::wstring WorkspacePathOfConnection(const wchar_t* connectionString, const wchar_t* folder) {
  std::wstring text = connectionString ? connectionString : L"";
  for (const wchar_t* key : {L"DATABASE=", L"database="}) {
    size_t at = text.find(key);
    if (at != std::wstring::npos) {
      text = text.substr(at + wcslen(key));
      text = text.substr(0, text.find(L';'));
    }
  }
  std::filesystem::path path(text);
  if (!text.empty() && path.is_relative() && folder && *folder) path = std::filesystem::path(folder) / path;
  return path.lexically_normal().wstring();
}

HRESULT GetTableFromDataConnection(ICIMDataConnection* connection, ITable** table, const wchar_t* folder,
                                   OpenedWorkspaces* opened) {
  if (!table) return E_POINTER;
  *table = nullptr;
  if (!connection) return E_POINTER;
  BSTR raw = nullptr;
  connection->get_WorkspaceConnectionString(&raw);
  const std::wstring connectionString = Text(raw);
  if (LONG factory = 0; connection->get_WorkspaceFactory(&factory) == S_OK &&
                        factory == ovraCIMWorkspaceFactoryFeatureService)
    return OpenFeatureServiceTable(connection, connectionString, table);
  const std::wstring path = WorkspacePathOfConnection(connectionString.c_str(), folder);
  raw = nullptr;
  connection->get_Dataset(&raw);
  const std::wstring dataset = Text(raw);
  if (path.empty() || dataset.empty()) return Refuse(L"The data connection names no workspace or dataset.");
  // A connection's properties must read, and its password decrypt, before it opens.
  if (connectionString.find(L'=') != std::wstring::npos) {
    ComPtr<IPropertySet> properties;
    const HRESULT hr = tabulon::ParseConnectString(connectionString.c_str(), &properties);
    if (FAILED(hr)) return hr;
  }

  ComPtr<IWorkspace> workspace;
  if (IsInMemoryDataConnection(connection)) {
    const HRESULT hr = OpenInMemoryWorkspace(connection, &workspace);
    if (FAILED(hr)) return hr;
  }
  if (!workspace && opened) {
    auto found = opened->find(path);
    if (found != opened->end()) workspace = found->second;
  }
  if (!workspace) {
    std::error_code ec;
    const bool isFolder = std::filesystem::is_directory(path, ec);
    if (!isFolder && !std::filesystem::exists(path, ec)) return Refuse(L"The workspace " + path + L" does not exist.");
    const HRESULT hr = dataconnection::OpenFileWorkspace(path, isFolder, &workspace);
    if (FAILED(hr)) return hr;
    if (opened) (*opened)[path] = workspace;
  }
  BString name(dataset.c_str());
  ComPtr<IFeatureClass> featureClass;
  if (SUCCEEDED(workspace->OpenFeatureClass(name, &featureClass)) && featureClass) {
    SetErrorInfo(0, nullptr);  // a plain table is tried next; no stale refusal stays
    return featureClass.As<ITable>().CopyTo(table);
  }
  HRESULT hr = workspace->OpenTable(name, table);
  if (FAILED(hr) || !*table) return FAILED(hr) ? hr : Refuse(L"The table " + dataset + L" could not be opened.");
  return S_OK;
}

HRESULT GetRasterFromDataConnection(ICIMDataConnection* connection, IUnknown** raster, const wchar_t* folder) {
  if (!raster) return E_POINTER;
  *raster = nullptr;
  if (!connection) return E_POINTER;
  std::wstring path, dataset;
  dataconnection::ConnectionPathAndDataset(connection, folder, &path, &dataset);
  if (path.empty()) return Refuse(L"The data connection names no workspace.");
  std::error_code ec;
  std::string gdalName;
  if (std::filesystem::is_directory(path, ec)) {
    if (dataset.empty()) return Refuse(L"The data connection names no raster.");
    gdalName = ole::ToUtf8((std::filesystem::path(path) / dataset).wstring());
  } else {
    QzRegisterGdalDrivers();
    gdalName = FileRasterName(ole::ToUtf8(path), ole::ToUtf8(dataset));
  }
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALDatasetH ds = GDALOpenEx(gdalName.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  CPLPopErrorHandler();
  if (!ds) return Refuse(L"The raster " + ole::FromUtf8(gdalName) + L" cannot be opened.");
  double transform[6] = {0, 1, 0, 0, 0, 1};
  const bool georeferenced = GDALGetGeoTransform(ds, transform) == CE_None;
  const int width = GDALGetRasterXSize(ds), height = GDALGetRasterYSize(ds), bands = GDALGetRasterCount(ds);
  ComPtr<ISpatialReference> sr;
  if (OGRSpatialReferenceH ref = GDALGetSpatialRef(ds)) {
    if (FAILED(formix::CreateSpatialReference(OGRSpatialReference::FromHandle(ref), &sr))) sr = nullptr;
  }
  GDALClose(ds);
  if (bands < 1) return Refuse(L"The raster " + ole::FromUtf8(gdalName) + L" has no bands.");
  ComPtr<IEnvelope> extent;
  if (georeferenced &&
      SUCCEEDED(QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, extent.OutVoid()))) {
    double xs[2] = {transform[0], transform[0] + width * transform[1] + height * transform[2]};
    double ys[2] = {transform[3], transform[3] + width * transform[4] + height * transform[5]};
    extent->PutCoords(std::min(xs[0], xs[1]), std::min(ys[0], ys[1]), std::max(xs[0], xs[1]), std::max(ys[0], ys[1]));
    if (sr) extent->putref_SpatialReference(sr);
  }
  ComPtr<IDataset> made = QzMakeObject<RasterDataset, IDataset>(dataset.empty() ? ole::FromUtf8(gdalName) : dataset,
                                                                extent, sr);
  if (!made) return E_OUTOFMEMORY;
  return made.As<IUnknown>().CopyTo(raster);
}

namespace {

// The service URL of an image service connection without query, fragment or trailing "/";
// empty for another connection or scheme.
std::wstring ImageServiceURL(ICIMDataConnection* connection) {
  ComPtr<ICIMQVSServiceConnection> service;
  if (FAILED(connection->QueryInterface(IID_ICIMQVSServiceConnection, service.OutVoid())) || !service) return {};
  BString url;
  if (service->get_URL(url.Out()) != S_OK || url.IsEmpty()) return {};
  std::wstring text = url.str();
  if (size_t cut = text.find_first_of(L"?#"); cut != std::wstring::npos) text.resize(cut);
  while (!text.empty() && text.back() == L'/') text.pop_back();
  std::wstring lower = text;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  if (lower.rfind(L"http://", 0) != 0 && lower.rfind(L"https://", 0) != 0) return {};
  return text;
}

HRESULT Unreachable(const std::wstring& message) {
  return ole::PostErrorInfo(GUID_NULL, L"Mervel", message.c_str(), E_FAIL);
}

// The service's name: the path part before its type ("/Elevation/ImageServer" gives "Elevation").
std::wstring ServiceName(const std::wstring& url) {
  std::wstring path = url;
  if (size_t slash = path.rfind(L'/'); slash != std::wstring::npos) {
    std::wstring last = path.substr(slash + 1);
    std::wstring lower = last;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    if (lower == L"imageserver") path.resize(slash);
  }
  const size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

HRESULT GetElevationSourceFromDataConnection(ICIMDataConnection* connection, IUnknown** source) {
  if (!source) return E_POINTER;
  *source = nullptr;
  if (!connection) return E_POINTER;
  const std::wstring url = ImageServiceURL(connection);
  if (url.empty()) return Refuse(L"The data connection names no image service.");
  QzUrlFetchOptions options;
  options.allowedHosts = QzAllowedFetchHosts();
  options.maxBytes = c_maxServiceDescriptionBytes;
  std::string body;
  std::wstring reason;
  if (FAILED(QzFetchUrl(url + L"?f=json", options, &body, &reason)))
    return Unreachable(L"The image service " + url + L" cannot be reached: " + reason);
  ComPtr<IJSONObject> root = instance::Create<IJSONObject>(CLSID_JSONObject);
  if (!root) return E_OUTOFMEMORY;
  if (FAILED(root->FromJSONString(BString(ole::FromUtf8(body).c_str()).get()))) {
    SetErrorInfo(0, nullptr);
    return Unreachable(L"The image service " + url + L" answers no JSON description.");
  }
  const JSONWrapper::JSONObj description(root.get());
  const JSONWrapper::JSONObj extentJSON = description.GetChild(L"extent");
  const std::optional<LONG> bands = description.GetLong(L"bandCount");
  if (description.GetChild(L"error") || !extentJSON || !bands || *bands < 1)
    return Unreachable(L"The service " + url + L" does not describe an image service.");
  const std::optional<double> xmin = extentJSON.GetDouble(L"xmin"), ymin = extentJSON.GetDouble(L"ymin"),
                              xmax = extentJSON.GetDouble(L"xmax"), ymax = extentJSON.GetDouble(L"ymax");
  if (!xmin || !ymin || !xmax || !ymax || !std::isfinite(*xmin) || !std::isfinite(*ymin) || !std::isfinite(*xmax) ||
      !std::isfinite(*ymax) || *xmin > *xmax || *ymin > *ymax)
    return Unreachable(L"The image service " + url + L" gives no extent.");

  ComPtr<ISpatialReference> sr;
  const JSONWrapper::JSONObj srJSON = extentJSON.GetChild(L"spatialReference");
  std::optional<LONG> wkid = srJSON ? srJSON.GetLong(L"latestWkid") : std::nullopt;
  if (!wkid && srJSON) wkid = srJSON.GetLong(L"wkid");
  if (wkid && *wkid > 0) {
    OGRSpatialReference reference;
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const bool known = formix::ImportFromCode(static_cast<int>(*wkid), &reference) == OGRERR_NONE;
    CPLPopErrorHandler();
    if (known && FAILED(formix::CreateSpatialReference(&reference, &sr))) sr = nullptr;
  }
  ComPtr<IEnvelope> extent;
  if (FAILED(QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, extent.OutVoid())) || !extent)
    return E_OUTOFMEMORY;
  extent->PutCoords(*xmin, *ymin, *xmax, *ymax);
  if (sr) extent->putref_SpatialReference(sr);
  BString name = description.GetString(L"name");
  ComPtr<IDataset> made =
      QzMakeObject<RasterDataset, IDataset>(name.IsEmpty() ? ServiceName(url) : name.str(), extent, sr);
  if (!made) return E_OUTOFMEMORY;
  return made.As<IUnknown>().CopyTo(source);
}

}  // namespace Kesh
