/*
 * Turns a layer name into a layer definition by reading the CIM JSON file of that name in a
 * configured folder. The caller first sets both the name and the folder path through the setters,
 * which only store them. GetLayer then checks the layer name, resolves it to a path inside the
 * folder, parses the file and hands out its first definition. Nothing parsed is kept in the
 * object, so each successful call reads the file again.
 */
#include "service/FolderDynamicLayerProvider.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>

#include <Osmirex/ClassIds.h>

#include "frame/TypedCreators.h"
#include "service/ServiceClassIds.h"

namespace ovra {
namespace {

// A layer name names one file of the folder: no separators, no parent steps.
bool IsPlainFileName(const std::wstring& name) {
  // Two dots anywhere refuse the name, so "a..b" is turned down as well as "..".
  return name.find_first_of(L"/\\") == std::wstring::npos && name != L"." && name.find(L"..") == std::wstring::npos;
}

// The file of `layerName` in `folder`, or empty when it would lie outside the folder.
std::filesystem::path ResolveInside(const std::wstring& folder, const std::wstring& layerName) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path base = fs::weakly_canonical(fs::path(ole::ToUtf8(folder)), ec);
  if (ec) return {};
  // Symbolic links are resolved before the parents are compared. With base /data/layers,
  // "roads.json" keeps that parent and passes, while a link to /other/roads.json has parent /other
  // and yields an empty path. A missing file can pass here and fails later, on opening.
  fs::path file = fs::weakly_canonical(base / ole::ToUtf8(layerName), ec);
  if (ec || file.parent_path() != base) return {};
  return file;
}

// Reads a layer file (CIM JSON of a layer document) into the document object.
HRESULT ReadLayerFile(const std::filesystem::path& path, ComPtr<ICIMLayerDocument>& document) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return E_FAIL;
  std::ostringstream text;
  text << in.rdbuf();
  ComPtr<ICIMSerializer> serializer = CreateAs<ICIMSerializer>(CLSID_CIMSerializer);
  ComPtr<IUnknown> object;
  if (!serializer || FAILED(serializer->FromJSON(ole::FromUtf8(text.str()).c_str(), &object)) || !object)
    return E_FAIL;
  return document.QueryFrom(object);
}

}  // namespace

FolderDynamicLayerProvider::FolderDynamicLayerProvider(IUnknown* outer)
    : Unknown(outer), repository_(CreateAs<ICIMRepository>(CLSID_CIMRepository)) {}

HRESULT FolderDynamicLayerProvider::InternalQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IDynamicLayerProvider) return Answer(static_cast<IDynamicLayerProvider*>(this), out);
  if (iid == IID_IFolderDynamicLayerProvider) return Answer(static_cast<IFolderDynamicLayerProvider*>(this), out);
  return Unknown::InternalQueryInterface(iid, out);
}

HRESULT FolderDynamicLayerProvider::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_FolderDynamicLayerProvider;
  return S_OK;
}

HRESULT FolderDynamicLayerProvider::get_Name(BSTR* name) {
  if (!name) return E_POINTER;
  return BString(name_).CopyTo(name);
}

HRESULT FolderDynamicLayerProvider::put_Name(BSTR name) {
  name_ = String(name);
  return S_OK;
}

HRESULT FolderDynamicLayerProvider::put_FolderPath(BSTR path) {
  folderPath_ = String(path);
  return S_OK;
}

HRESULT FolderDynamicLayerProvider::GetLayer(BSTR layerName, ICIMLayerDefinition** definition) {
  if (!definition) return E_POINTER;
  std::wstring layer = layerName ? layerName : L"";
  // A null layer name counts as empty. The provider's own name must be set too, although it plays
  // no part in finding the file.
  if (layer.empty() || name_.IsEmpty() || folderPath_.IsEmpty()) return E_FAIL;
  *definition = nullptr;
  std::wstring folder = folderPath_.str();
  // Only the folder may contain backslashes: "maps\layers" becomes "maps/layers", whereas a layer
  // name with either separator is refused.
  for (wchar_t& c : folder)
    if (c == L'\\') c = L'/';
  if (!IsPlainFileName(layer)) return E_FAIL;
  std::filesystem::path file = ResolveInside(folder, layer);
  if (file.empty()) return E_FAIL;
  ComPtr<ICIMLayerDocument> document;
  if (FAILED(ReadLayerFile(file, document)) || !document) return E_FAIL;
  ComPtr<IArrayOfCIMDefinition> definitions;
  ComPtr<ICIMDefinition> first;
  if (FAILED(document->get_LayerDefinitions(&definitions)) || !definitions ||
      FAILED(definitions->get_Item(0, &first)) || !first)
    return E_FAIL;
  // Only feature and raster layers are served; a first definition of another kind fails, even if a
  // later one would fit.
  if (!first.As<ICIMFeatureLayerDefinition>() && !first.As<ICIMRasterLayerDefinition>()) return E_FAIL;
  // The query gives the caller its own reference, which outlives the local document.
  return SUCCEEDED(first->QueryInterface(IID_ICIMLayerDefinition, reinterpret_cast<void**>(definition))) ? S_OK
                                                                                                      : E_FAIL;
}

}  // namespace ovra
