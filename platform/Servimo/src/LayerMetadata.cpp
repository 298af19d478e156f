// The metadata of layers and tables: the metadata document the GeoPackage keeps for the
// table (gpkg_metadata, referenced for the table in gpkg_metadata_reference, which GDAL
// lists as the layer's "GPKG_METADATA_ITEM_n" items), with the map's name, description
// and attribution of the layer.
#include "Servimo/DynamicMapService.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <Mervel/CIMValues.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/MetadataDocument.h>
#include <Qzbase/Streams.h>
#include <Tabulon/Table.h>
#include <Tabulon/Workspace.h>

#include "SearchSupport.h"

using servimo::EngineError;

namespace {

// Only items under this prefix hold the table's metadata documents; the layer's other GDAL
// metadata entries are passed over.
constexpr char kItemPrefix[] = "GPKG_METADATA_ITEM_";

// The metadata texts GDAL lists for the table, by item number.
std::vector<std::string> GeoPackageMetadataTexts(ITable* table) {
  // The engine is asked only for the table's name and its workspace's path; the file is then
  // opened a second time through GDAL, which reads the metadata tables. Whatever goes wrong on the
  // way gives an empty list, not an error.
  std::vector<std::string> texts;
  ComPtr<IDataset> dataset = Kesh::As<IDataset>(table);
  ComPtr<IWorkspace> workspace;
  BSTR name = nullptr, path = nullptr;
  // The name is fetched first, so each later failure must free it. Once both strings have gone to
  // TextOf, the returns below free nothing.
  if (!dataset || FAILED(dataset->get_Name(&name)) || FAILED(dataset->get_Workspace(&workspace)) || !workspace ||
      FAILED(workspace->get_PathName(&path))) {
    SysFreeString(name);
    return texts;
  }
  // TextOf frees the texts.
  const std::string file = ole::ToUtf8(Kesh::TextOf(path)), layerName = ole::ToUtf8(Kesh::TextOf(name));
  std::string extension = std::filesystem::path(file).extension().string();
  // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
  // char of a UTF-8 path can have.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  if (extension != ".gpkg") return texts;
  // The layer and its metadata strings belong to this dataset, so the texts are copied into
  // std::string before it closes on return.
  GDALDatasetUniquePtr source(GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  OGRLayer* layer = source ? source->GetLayerByName(layerName.c_str()) : nullptr;
  if (!layer) return texts;
  std::vector<std::pair<long, std::string>> items;
  for (char** item = layer->GetMetadata(); item && *item; ++item) {
    // sizeof counts the terminating null, so one is taken off to compare just the 19 visible
    // characters.
    if (std::strncmp(*item, kItemPrefix, sizeof(kItemPrefix) - 1) != 0) continue;
    const char* equals = std::strchr(*item, '=');
    if (!equals) continue;
    // "GPKG_METADATA_ITEM_2=<metadata a="b"/>" gives the number 2 and the text after the first
    // equals sign; those inside the document stay.
    items.emplace_back(std::atol(*item + sizeof(kItemPrefix) - 1), std::string(equals + 1));
  }
  // Sorted as numbers, since as text item 10 would come before item 2.
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& item : items) texts.push_back(std::move(item.second));
  return texts;
}

// Loads the first text that is a metadata document; false when none is.
bool LoadFirstDocument(IPersistStreamInit* document, const std::vector<std::string>& texts) {
  // A text that does not load is passed over and the next one tried; only a failure to make the
  // stream ends the search early.
  for (const std::string& text : texts) {
    ComPtr<IMemoryBlobStream> stream;
    if (FAILED(QzCreateInstance(CLSID_MemoryBlobStream, nullptr, 1, IID_IMemoryBlobStream, stream.OutVoid())) ||
        !stream)
      return false;
    if (FAILED(stream->ImportMemory(reinterpret_cast<const BYTE*>(text.data()), static_cast<ULONG>(text.size()))))
      continue;
    if (SUCCEEDED(document->Load(stream.get()))) return true;
  }
  return false;
}

}  // namespace

// The output stays null until every property is set, so a failure part way never hands out a
// half-filled document.
HRESULT DynamicMapService::GetMetadata(long id, IPropertySet** metadata) const {
  if (!metadata) return E_POINTER;
  *metadata = nullptr;
  std::wstring name, description, attribution;
  bool isLayer = false;
  if (IMELayer* layer = Layer(id)) {
    isLayer = true;
    ComPtr<ICIMLayerDefinition> definition;
    layer->get_LayerDefinition(&definition);
    BSTR a = nullptr, b = nullptr, c = nullptr;
    if (definition) {
      definition->get_Name(&a);
      definition->get_Description(&b);
      definition->get_Attribution(&c);
    }
    name = Kesh::TextOf(a), description = Kesh::TextOf(b), attribution = Kesh::TextOf(c);
  } else if (IMEStandaloneTable* table = StandaloneTable(id)) {
    ComPtr<ICIMStandaloneTableDefinition> definition;
    table->get_Definition(&definition);
    BSTR a = nullptr, b = nullptr;
    if (definition) {
      definition->get_Name(&a);
      definition->get_Description(&b);
    }
    name = Kesh::TextOf(a), description = Kesh::TextOf(b);
  } else {
    return EngineError(E_INVALIDARG, L"There is no layer or table with the id " + std::to_wstring(id) + L".");
  }
  ComPtr<IPropertySet> set;
  if (FAILED(QzCreateInstance(CLSID_MetadataPropertySet, nullptr, 1, IID_IPropertySet, set.OutVoid())) || !set)
    return EngineError(E_FAIL, L"The metadata document cannot be made.");
  ComPtr<IPersistStreamInit> document = Kesh::As<IPersistStreamInit>(set);
  if (!document || FAILED(document->InitNew())) return EngineError(E_FAIL, L"The metadata document cannot be made.");
  // Finding no stored document is no error: the empty one from InitNew is then filled below.
  if (ITable* table = Table(id)) LoadFirstDocument(document.get(), GeoPackageMetadataTexts(table));
  // Written after the stored document is loaded, as loading later could replace these values.
  // Empty texts are written too.
  for (auto [key, value] : {std::pair{L"Name", &name}, std::pair{L"Description", &description},
                            std::pair{L"Attribution", &attribution}}) {
    if (key == std::wstring(L"Attribution") && !isLayer) continue;
    BString text(value->c_str());
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // The variant only borrows the string held by `text`, so it is not cleared here.
    v.bstrVal = text;
    if (FAILED(set->SetProperty(BString(key), v))) return EngineError(E_FAIL, L"The metadata document cannot be filled.");
  }
  *metadata = set.Detach();
  return S_OK;
}
