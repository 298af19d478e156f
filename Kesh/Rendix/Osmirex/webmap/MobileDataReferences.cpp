#include "webmap/MobileDataReferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/DatasetName.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/RepositoryUtil.h>
#include <Mervel/SceneDataConnectionUtil.h>
#include <Mervel/TileCacheDatasets.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>
#include <Qzbase/FileSystem.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>

#include "archive/ArchiveItemPath.h"
#include "frame/TypedCreators.h"
#include "webmap/ExportJSONMembers.h"
#include "webmap/JSONLayerHelper.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/LayerTypeClassification.h"
#include "webmap/MobileFileURL.h"

namespace ovra {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

namespace {

constexpr const wchar_t* kTiledLayerType = L"ZintarTiledMapServiceLayer";
constexpr const wchar_t* kRasterLayerType = L"RasterDataLayer";
constexpr const wchar_t* kPath = L"path";
constexpr const wchar_t* kStyleUrl = L"styleUrl";
constexpr const wchar_t* kItemPath = L"itemPath";
constexpr const wchar_t* kResourcesArchive = L"resources.zip";
constexpr const wchar_t* kConnectionPropertiesKey = L"DB_CONNECTION_PROPERTIES";
// Style resources larger than this are not written out.
constexpr size_t kMaxResourceBytes = size_t{256} << 20;
// Base map groups nested deeper than this hand nothing further down.
constexpr size_t kMaxSublayerDepth = 32;

// The dataset a raster layer reads, by name, with its workspace path.
struct RasterSource {
  Kesh::DatasetName dataset;
  std::wstring workspace;
};

HRESULT ReadRasterSource(ICIMRasterLayerDefinition* layer, RasterSource* source) {
  if (!layer) return E_INVALIDARG;
  ComPtr<ICIMDataConnection> connection;
  if (FAILED(layer->get_DataConnection(connection.GetAddressOf())) || !connection) return E_INVALIDARG;
  std::optional<Kesh::DatasetName> dataset = Kesh::GetDatasetNameFromDataConnection(connection.get());
  if (!dataset) return E_INVALIDARG;
  if (Kesh::IsFunctionRaster(dataset->name.c_str())) return E_NOTIMPL;
  if (!dataset->workspacePath) return E_FAIL;
  source->workspace = *dataset->workspacePath;
  source->dataset = std::move(*dataset);
  return S_OK;
}

// A tile cache folder or tile package that the module reads as tiles.
bool IsTiledSource(const RasterSource& source) {
  if (!source.dataset.tileCapable) return false;
  const FileSystemPath file = FileSystemPath(source.workspace).AppendFile(source.dataset.name.c_str());
  return Kesh::IsOVRACacheDataset(file.wstring()) || Kesh::IsOVRATPK(file.wstring());
}

// The workspace as a file URL (its relative or given path when it cannot be made one), "/" and the
// dataset name.
std::wstring RasterPath(JSONWebConverter& converter, const RasterSource& source) {
  std::wstring workspace;
  ConvertToMobileFileURL(converter, source.workspace, workspace);
  return workspace + L"/" + source.dataset.name;
}

void AddText(const JSONObj& json, const wchar_t* key, const std::wstring& text) {
  JSONObj target = json;
  target.AddProperty(key, text.c_str());
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  const std::wstring start = text.substr(0, std::wcslen(prefix));
  return start.size() == std::wcslen(prefix) && QzCompareNoCase(start.c_str(), prefix) == 0;
}

bool LstatPath(const std::wstring& path, struct stat* st) { return ::lstat(ole::ToUtf8(path).c_str(), st) == 0; }

// The resource folder below `root`: the folder part normalised to whole components, each level made
// as a real folder (links are not followed). Absent for "..", an absolute part or a level that cannot
// be made.
std::optional<std::wstring> MakeResourceFolder(const std::wstring& root, const std::wstring& folderPart) {
  struct stat st{};
  if (root.empty() || ::stat(ole::ToUtf8(root).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  std::wstring relative;
  if (!folderPart.empty() && !ovraSevenZip::RelativeItemPath(folderPart, &relative)) return std::nullopt;
  std::wstring folder = root;
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find(L'/', start);
    if (end == std::wstring::npos) end = relative.size();
    folder += L"/" + relative.substr(start, end - start);
    start = end + 1;
    if (!File::CreateDirectoryW(FileSystemPath(ole::ToUtf8(folder)))) return std::nullopt;
  }
  return folder;
}

// The bytes of a binary reference, when it has some and no more than the cap.
std::optional<std::string> ReferenceBytes(ICIMBinaryReference* reference) {
  SAFEARRAY* data = nullptr;
  if (FAILED(reference->get_Data(&data)) || !data) return std::nullopt;
  std::optional<std::string> bytes;
  LONG low = 0, high = -1;
  void* raw = nullptr;
  if (SafeArrayGetDim(data) == 1 && SafeArrayGetElemsize(data) == 1 && SUCCEEDED(SafeArrayGetLBound(data, 1, &low)) &&
      SUCCEEDED(SafeArrayGetUBound(data, 1, &high)) && high >= low &&
      static_cast<unsigned long long>(high - low) < kMaxResourceBytes && SUCCEEDED(SafeArrayAccessData(data, &raw))) {
    bytes.emplace(static_cast<const char*>(raw), static_cast<size_t>(high - low + 1));
    SafeArrayUnaccessData(data);
  }
  SafeArrayDestroy(data);
  return bytes;
}

// The document resource named `resource` (compared without case, the first one), or nothing.
std::optional<std::string> FindResourceBytes(ICIMMapDocument* document, const std::wstring& resource) {
  ComPtr<IArrayOfCIMBinaryReference> references;
  LONG count = 0;
  if (FAILED(document->get_BinaryReferences(references.GetAddressOf())) || !references ||
      FAILED(references->get_Count(&count)))
    return std::nullopt;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMBinaryReference> reference;
    if (FAILED(references->get_Item(i, reference.GetAddressOf())) || !reference) continue;
    BString uri;
    if (FAILED(reference->get_URI(&uri)) || QzCompareNoCase(uri.c_str(), resource.c_str()) != 0) continue;
    return ReferenceBytes(reference.get());
  }
  return std::nullopt;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return ::fsync(fd) == 0;
}

// Writes the bytes to a new file beside the target, then links it into place: a reader never sees
// half an archive, and nothing already at the target (a link included) is replaced or followed.
void SaveNewFile(const std::wstring& target, const std::string& bytes) {
  std::string temp = ole::ToUtf8(target) + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return;
  const bool written = WriteAll(fd, bytes);
  const bool closed = ::close(fd) == 0;
  if (written && closed) ::link(temp.c_str(), ole::ToUtf8(target).c_str());
  ::unlink(temp.c_str());
}

// Writes the layer's style resources as "resources.zip" in their folder below "RelativePath" (once)
// and answers the folder; absent when nothing is there.
std::optional<std::wstring> WriteVectorTileResources(JSONWebConverter& converter, const std::wstring& resource) {
  ICIMMapDocument* document = converter.CurrentMapDocument().get();
  const std::optional<std::wstring> root = MobileRelativePathOption(converter);
  if (resource.empty() || !StartsWithNoCase(resource, L"CIMPATH=") || !root || !document) return std::nullopt;
  std::wstring folderPart, fileName, extension;
  if (!Kesh::RepositoryUtil::GetArchiveFolderFileNameAndExtensionFromRepositoryPath(resource.c_str(), &folderPart,
                                                                                    &fileName, &extension))
    return std::nullopt;
  const std::optional<std::wstring> folder = MakeResourceFolder(*root, folderPart);
  if (!folder) return std::nullopt;
  const std::wstring archive = *folder + L"/" + kResourcesArchive;
  struct stat st{};
  if (!LstatPath(archive, &st)) {
    if (errno != ENOENT) return std::nullopt;
    if (std::optional<std::string> bytes = FindResourceBytes(document, resource)) SaveNewFile(archive, *bytes);
    if (!LstatPath(archive, &st)) return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return folder;
}

// `array` with `value` put in front of its elements.
void InsertFirst(const JSONArr& array, LONG value) {
  IJSONArray* elements = array.Get();
  LONG count = 0;
  if (!elements || FAILED(elements->GetCount(&count))) return;
  std::vector<Variant> kept(static_cast<size_t>(count));
  for (LONG i = 0; i < count; ++i) {
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(elements->GetValue(i, &kept[static_cast<size_t>(i)], &found)) || !found) return;
  }
  if (FAILED(elements->Clear()) || FAILED(elements->AddLong(value))) return;
  for (Variant& element : kept) elements->AddVariant(element);
}

// `groups` holds the groups being walked, outermost first: a group met again inside itself is skipped.
void WriteSublayer(JSONWebConverter& converter, ICIMLayerDefinition* member, const JSONObj& groupEntry,
                   std::vector<ICIMLayerDefinition*>& groups) {
  if (!member) return;
  if (Kesh::As<ICIMGroupLayerDefinition>(member)) {
    if (groups.size() >= kMaxSublayerDepth || std::find(groups.begin(), groups.end(), member) != groups.end()) return;
    ComPtr<IArrayOfCIMDefinition> definitions;
    if (ICIMMapDocument* document = converter.CurrentMapDocument().get())
      document->get_LayerDefinitions(definitions.GetAddressOf());
    groups.push_back(member);
    Kesh::LayerUtil::ForEachLayer(Kesh::LayerUtil::GetGroupLayerURIs(member), definitions.get(), false,
                                  [&](ICIMLayerDefinition* layer) {
                                    WriteSublayer(converter, layer, groupEntry, groups);
                                    return true;
                                  });
    groups.pop_back();
    return;
  }
  if (ComPtr<ICIMRasterLayerDefinition> raster = Kesh::As<ICIMRasterLayerDefinition>(member);
      raster && !groupEntry.IsEmpty()) {
    RasterSource source;
    if (ReadRasterSource(raster.get(), &source) == S_OK) {
      JSONObj entry = groupEntry;
      ReplaceJSONProperty(entry, WebMapConstants::c_layerType, IsTiledSource(source) ? kTiledLayerType
                                                                                    : kRasterLayerType);
      // The member's own data path replaces the one the group entry was given.
      AddText(entry, kPath, RasterPath(converter, source));
    }
  }
  if (converter.WebSceneFlag() || IsTransportationNetworkLayer(member)) return;
  JSONArr ids = groupEntry.GetArray(WebMapConstants::c_subLayerIds);
  if (!ids) ids = CreateChildArray(groupEntry, WebMapConstants::c_subLayerIds);
  BString dataPath;
  LONG itemId = 0;
  if (SUCCEEDED(member->get_DataPath(&dataPath)) && !dataPath.IsEmpty() && SUCCEEDED(member->get_DataItemID(&itemId)))
    InsertFirst(ids, itemId);
}

}  // namespace

HRESULT WriteMobileRasterLayer(JSONWebConverter& converter, ICIMRasterLayerDefinition* layer, const JSONObj& json) {
  if (!layer || json.IsEmpty()) return E_INVALIDARG;
  RasterSource source;
  if (HRESULT hr = ReadRasterSource(layer, &source); hr != S_OK) return hr;
  const bool tiled = IsTiledSource(source);
  if (tiled) {
    JSONObj target = json;
    ReplaceJSONProperty(target, WebMapConstants::c_layerType, kTiledLayerType);
  }
  ComPtr<ICIMLayerDefinition> definition = Kesh::As<ICIMLayerDefinition>(layer);
  if (ComPtr<IJSONLayerHelper> helper = CreateJSONLayerHelper(); helper && definition)
    helper->WriteScaleRange(definition.get(), converter.WebSceneFlag() ? VARIANT_TRUE : VARIANT_FALSE,
                            tiled ? VARIANT_FALSE : VARIANT_TRUE, json.Get());
  AddText(json, kPath, RasterPath(converter, source));
  return S_OK;
}

void WriteMobileSceneLayer(JSONWebConverter& converter, ICIMLayerDefinition* layer, const JSONObj& json) {
  if (!layer || json.IsEmpty()) return;
  ComPtr<ICIMIndexedSceneLayerDefinition> indexed = Kesh::As<ICIMIndexedSceneLayerDefinition>(layer);
  ComPtr<ICIMPointCloudLayerDefinition> pointCloud = Kesh::As<ICIMPointCloudLayerDefinition>(layer);
  ComPtr<ICIMDataConnection> connection;
  if (indexed)
    indexed->get_DataConnection(connection.GetAddressOf());
  else if (pointCloud)
    pointCloud->get_DataConnection(connection.GetAddressOf());
  else
    return;
  if (ComPtr<ICIMSceneDataConnection> byURI = Kesh::As<ICIMSceneDataConnection>(connection.get())) {
    BString uri;
    byURI->get_URI(&uri);
    if (!Kesh::SceneDataConnectionUtil::IsURILocalScenePackagePath(uri.c_str())) {
      AddText(json, WebMapConstants::c_url, uri.str());
      return;
    }
    std::wstring prefix, package, inner, converted;
    if (Kesh::SceneDataConnectionUtil::GetScenePackagePathParts(uri.c_str(), &prefix, &package, &inner) &&
        ConvertToMobileFileURL(converter, package, converted))
      AddText(json, kPath, converted);
  } else if (ComPtr<ICIMQVSServiceConnection> service = Kesh::As<ICIMQVSServiceConnection>(connection.get())) {
    BString url;
    if (SUCCEEDED(service->get_URL(&url))) AddText(json, WebMapConstants::c_url, url.str());
  }
  if (indexed)
    if (ComPtr<IJSONLayerHelper> helper = CreateJSONLayerHelper()) helper->WriteFloorInfo(layer, json.Get());
}

void WriteMobileVectorTileLayer(JSONWebConverter& converter, ICIMLayerDefinition* layer, const JSONObj& json) {
  ComPtr<ICIMVectorTileLayer> vectorTile = Kesh::As<ICIMVectorTileLayer>(layer);
  ComPtr<ICIMDataConnection> connection;
  if (!vectorTile || FAILED(vectorTile->get_DataConnection(connection.GetAddressOf())) || !connection) return;
  ComPtr<ICIMVectorTileDataConnection> tiles = Kesh::As<ICIMVectorTileDataConnection>(connection.get());
  if (!tiles) return;
  BString uri;
  tiles->get_URI(&uri);
  if (IsHTTPOrHTTPSURL(uri.c_str())) {
    AddText(json, kStyleUrl, uri.str());
  } else if (!uri.IsEmpty()) {
    std::wstring converted;
    ConvertToMobileFileURL(converter, uri.str(), converted);
    AddText(json, kPath, converted);
  }
  BString resource;
  tiles->get_Resource(&resource);
  const std::optional<std::wstring> folder = WriteVectorTileResources(converter, resource.str());
  if (!folder) return;
  std::wstring itemPath;
  ConvertToMobileFileURL(converter, *folder, itemPath);
  AddText(json, kItemPath, itemPath);
}

JSONObj WriteMobileTransportationNetwork(JSONWebConverter& converter, ICIMLayerDefinition* layer) {
  ComPtr<IJSONObject> object = CreateAs<IJSONObject>(CLSID_JSONObject);
  if (!object) return JSONObj();
  JSONObj json(object.get());
  ComPtr<ICIMTransportationNetworkLayer> network = Kesh::As<ICIMTransportationNetworkLayer>(layer);
  ComPtr<ICIMDataConnection> connection;
  if (network && SUCCEEDED(network->get_DataConnection(connection.GetAddressOf())) && connection) {
    BString dataset, connectionString;
    connection->get_Dataset(&dataset);
    AddText(json, WebMapConstants::c_name, dataset.str());
    connection->get_WorkspaceConnectionString(&connectionString);
    const std::wstring text = connectionString.str();
    const size_t key = text.find(kConnectionPropertiesKey);
    // The value stands after the key and its "="; a key without "=" or without a closing ";" gives none.
    const size_t start = key == std::wstring::npos ? key : key + std::wcslen(kConnectionPropertiesKey) + 1;
    const size_t end = start == std::wstring::npos || start > text.size() ? std::wstring::npos : text.find(L';', start);
    if (end != std::wstring::npos && text[start - 1] == L'=' && end > start) {
      std::wstring converted;
      if (ConvertToMobileFileURL(converter, text.substr(start, end - start), converted)) AddText(json, kPath, converted);
    }
  }
  BString name;
  if (layer) layer->get_Name(&name);
  AddText(json, WebMapConstants::c_title, name.str());
  return json;
}

void WriteMobileSublayer(JSONWebConverter& converter, ICIMLayerDefinition* member, const JSONObj& groupEntry) {
  std::vector<ICIMLayerDefinition*> groups;
  WriteSublayer(converter, member, groupEntry, groups);
}

bool IsTransportationNetworkLayer(IUnknown* layer) {
  return layer && Kesh::As<ICIMTransportationNetworkLayer>(layer) != nullptr;
}

}  // namespace ovra
