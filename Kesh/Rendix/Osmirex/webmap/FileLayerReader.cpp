/*
 * Makes CIM layers from web map layers whose "path" names a local file. ReadFileLayer turns the
 * path into a full file name under the converter's base folder, then picks a reader by layer type:
 * tile packages go through a data connection, scene packages through a file URI. Both readers hand
 * the converter's current map to a layer factory and return null when no layer comes out.
 */
#include <filesystem>
#include <system_error>

#include <Mervel/CIMValues.h>
#include <Modelra/CIMLayerFactory.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "webmap/BuiltInLayerReaders.h"
#include "webmap/ConverterCurrentMap.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/WebMapLayerRules.h"

namespace ovra {
namespace {

namespace fs = std::filesystem;

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  const size_t length = std::wcslen(prefix);
  return text.size() >= length && QzCompareNoCase(text.substr(0, length).c_str(), prefix) == 0;
}

// True when `inner` lies below `outer` (both made absolute, links resolved as far as they exist).
bool IsInside(const fs::path& outer, const fs::path& inner) {
  // Whole path steps are compared, not text: with base /m/a, the path /m/ab/x fails at "ab"
  // although its text starts with the base. A file system error counts as not inside.
  std::error_code error;
  const fs::path base = fs::weakly_canonical(fs::absolute(outer, error), error);
  if (error) return false;
  const fs::path full = fs::weakly_canonical(fs::absolute(inner, error), error);
  if (error) return false;
  auto b = base.begin(), f = full.begin();
  for (; b != base.end(); ++b, ++f) {
    if (b->empty() && std::next(b) == base.end()) break;  // a trailing separator
    if (f == full.end() || *b != *f) return false;
  }
  // The base folder itself is not inside: a step must be left over after its own.
  return f != full.end();
}

ComPtr<ICIMLayerDefinition> ReadTilePackage(JSONWebConverter& converter, const std::wstring& file) {
  const fs::path path(file);
  std::error_code error;
  // The extension may be in any case. The file is then split in two: its folder becomes the
  // DATABASE, its name the dataset.
  if (QzCompareNoCase(path.extension().wstring().c_str(), L".tpk") != 0 || !fs::is_regular_file(path, error))
    return nullptr;
  ComPtr<ICIMDataConnection> connection = CreateCIMDataConnection();
  auto factory = CreateCIMLayerFactory();
  if (!connection || !factory) return nullptr;
  const std::wstring folder = path.parent_path().wstring();
  if (FAILED(connection->put_WorkspaceConnectionString((L"DATABASE=" + folder).c_str())) ||
      FAILED(connection->put_Dataset(path.filename().wstring().c_str())) || FAILED(connection->put_DatasetType(1)) ||
      FAILED(connection->put_WorkspaceFactory(2)))
    return nullptr;
  VARIANT none;
  VariantInit(&none);
  ComPtr<ICIMMap> map = CurrentMap(converter);
  ComPtr<ICIMLayerDefinition> layer;
  // S_FALSE counts as no layer too, which a FAILED test would let through.
  if (factory->CreateLayerFromConnectionAndMap(connection.get(), none, none, map.get(), layer.GetAddressOf()) != S_OK)
    return nullptr;
  return layer;
}

ComPtr<ICIMLayerDefinition> ReadScenePackage(JSONWebConverter& converter, const std::wstring& file) {
  auto connection = CreateAs<ICIMSceneDataConnection>(CLSID_CIMSceneDataConnection);
  auto factory = CreateCIMLayerFactory();
  if (!connection || !factory || FAILED(connection->put_URI((L"file://" + file).c_str()))) return nullptr;
  ComPtr<ICIMMap> map = CurrentMap(converter);
  ComPtr<ICIMLayerDefinition> layer;
  if (factory->CreateSceneLayer(connection.get(), map.get(), converter.Repository().get(), layer.GetAddressOf()) !=
      S_OK)
    return nullptr;
  return layer;
}

}  // namespace

std::wstring ResolveLayerFilePath(const std::wstring& baseUri, const std::wstring& path) {
  if (!StartsWithNoCase(path, L"file:")) return {};
  std::wstring relative = path.substr(5);
  std::wstring base = baseUri;
  if (StartsWithNoCase(base, L"file://"))
    base = base.substr(7);
  else if (StartsWithNoCase(base, L"file:"))
    base = base.substr(5);
  if (base.empty() || relative.empty() || base.find(L"://") != std::wstring::npos) return {};

  // Only plain relative paths: no root, no drive or scheme, no ".." step.
  for (wchar_t& c : relative)
    if (c == L'\\') c = L'/';
  if (relative.front() == L'/' || relative.find(L':') != std::wstring::npos) return {};
  // "a/../b" is refused at its second step, while "a..b" is a single step and passes.
  for (size_t start = 0; start <= relative.size();) {
    size_t end = relative.find(L'/', start);
    if (end == std::wstring::npos) end = relative.size();
    if (relative.compare(start, end - start, L"..") == 0) return {};
    start = end + 1;
  }

  std::wstring full = base;
  if (full.back() != L'/' && full.back() != L'\\') full += L'/';
  full += relative;
  // The checks above see only text; a link under the base that leads out of it shows up only when
  // resolved.
  if (!IsInside(fs::path(base), fs::path(full))) return {};
  return full;
}

ComPtr<ICIMLayerDefinition> ReadFileLayer(JSONWebConverter& converter, const JSONObj& layer, bool& quiet) {
  // Quiet becomes true for a refused path or a tile package that gives no layer. A failed scene
  // package or another layer type returns null with it still false.
  quiet = false;
  const std::wstring file = ResolveLayerFilePath(converter.BaseUri().str(), layer.GetString(L"path").str());
  if (file.empty()) {
    quiet = true;
    return nullptr;
  }
  const BString type = GetLayerType(layer);
  if (QzCompareNoCase(type.c_str(), L"ZintarTiledMapServiceLayer") == 0) {
    ComPtr<ICIMLayerDefinition> made = ReadTilePackage(converter, file);
    quiet = !made;
    return made;
  }
  if (QzCompareNoCase(type.c_str(), L"ZintarSceneServiceLayer") == 0) return ReadScenePackage(converter, file);
  return nullptr;
}

}  // namespace ovra
