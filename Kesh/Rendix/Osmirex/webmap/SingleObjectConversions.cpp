/*
 * Converts single JSON objects (a layer, a basemap, a symbol, a color, a table) to CIM, writes a
 * style file out as web style items and draws one legend patch. The functions are separate entry
 * points that share no state of their own; what they share is in the converter: its current
 * documents, its pending binary references and its JSON reader. The JSON objects of layers,
 * basemaps and tables are switched to case-insensitive keys before the first key is read. A layer
 * conversion leaves binary references pending, so it ends by placing them: flushed into the new
 * layer document, or moved into the caller's repository.
 */
#include "webmap/SingleObjectConversions.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Mervel/CIMValues.h>
#include <Mervel/ClassIds.h>
#include <Mervel/RepositoryBinaryReferences.h>
#include <Mervel/StyleGallery.h>
#include <Mervel/SymbolImageExporter.h>
#include <Mervel/SymbolLayerReaders.h>
#include <Modelra/CIMColorJSON.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "webmap/CommonLayerProperties.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/PortalItemLayerReader.h"
#include "webmap/StandaloneTableReader.h"
#include "webresources/CWebStyle.h"

namespace ovra {

namespace {


// The style classes the item loop walks, by index 1 to 17.
constexpr const wchar_t* kStyleClasses[] = {
    L"Point Symbols",  L"Line Symbols", L"Polygon Symbols", L"Text Symbols",    L"Colors",
    L"Color Ramps",    L"North Arrows", L"Scale Bars",      L"Scale Texts",     L"Legend Items",
    L"Legend Patches", L"Labels",       L"Backgrounds",     L"Borders",         L"Shadows",
    L"Grids",          L"Mesh Symbols",
};
static_assert(std::size(kStyleClasses) == 17);

// The length comes from the BSTR itself, so characters after an embedded null survive; a null BSTR
// gives an empty string.
std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// The pending binary references whose URI is in `moved` leave the pending list: the repository keeps them.
void DropMovedPendingReferences(JSONWebConverter& converter, const std::set<std::wstring>& moved) {
  // Taken by reference, so that the assignment at the end replaces the converter's own list.
  ComPtr<IArrayOfCIMBinaryReference>& pending = converter.PendingDefinitions();
  LONG count = 0;
  if (moved.empty() || !pending || FAILED(pending->get_Count(&count))) return;
  ComPtr<IArrayOfCIMBinaryReference> kept;
  ResetBinaryReferenceArray(kept);
  // The list is rebuilt rather than edited, which keeps the order of what remains: A, B, C with B
  // moved becomes A, C. An entry without a URI compares as an empty string.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMBinaryReference> entry;
    BString uri;
    if (FAILED(pending->get_Item(i, entry.GetAddressOf())) || !entry) continue;
    entry->get_URI(uri.Out());
    if (!moved.count(Text(uri.get())) && kept) kept->Add(entry.get());
  }
  pending = kept;
}

}  // namespace

// The document is built in the converter's current-document slot, because the flush works on the
// converter and not on an argument. Detaching it at the end hands its reference to the caller and
// leaves the slot empty for the next conversion.
HRESULT ConvertLayerJSONToCIMImpl(JSONWebConverter& converter, IJSONObject* layer, ICIMLayerDocument** document,
                                  const LayerReaderTable& readers) {
  if (!layer || !document) return E_POINTER;
  *document = nullptr;
  layer->SetCaseSensitive(VARIANT_FALSE);
  converter.CurrentLayerDocument() = ConvertOperationalLayer(converter, JSONObj(layer), true, readers);
  if (converter.CurrentLayerDocument()) {
    // The layer document must hold the binary references it names: documents of an earlier conversion
    // are set aside for the flush, so that it fills the document handed out here.
    ComPtr<IUnknown> earlierLayout = std::move(converter.CurrentLayoutDocument());
    // Both slots must be empty while the flush runs and are refilled right after it, so an earlier
    // map or layout conversion goes on with its own documents.
    ComPtr<ICIMMapDocument> earlierMap = std::move(converter.CurrentMapDocument());
    converter.CurrentLayoutDocument().Reset();
    converter.CurrentMapDocument().Reset();
    FlushPendingDefinitions(converter);
    converter.CurrentLayoutDocument() = std::move(earlierLayout);
    converter.CurrentMapDocument() = std::move(earlierMap);
  } else {
    // No layer document was made, so there is nothing to protect: the flush runs with the earlier
    // map and layout documents in place, and the call then returns E_FAIL.
    FlushPendingDefinitions(converter);
  }
  *document = converter.CurrentLayerDocument().Detach();
  return *document ? S_OK : E_FAIL;
}

// S_OK tells only that there was a basemap object. How many layers were made shows in
// `definitions` and `layerList`, not in the result.
HRESULT ConvertBaseMapLayersToCIMImpl(JSONWebConverter& converter, IJSONObject* baseMap,
                                      IArrayOfCIMDefinition* definitions, IStringArray* layerList,
                                      const LayerReaderTable& readers) {
  if (!baseMap) return E_FAIL;
  baseMap->SetCaseSensitive(VARIANT_FALSE);
  ConvertLayerArray(converter, JSONObj(baseMap).GetArray(L"baseMapLayers"), definitions, layerList, std::nullopt,
                    readers);
  return S_OK;
}

// Nothing is checked here: both pointers go to the JSON reader as they are, and its result is
// returned unchanged.
HRESULT ConvertSymbolJSONToCIMImpl(JSONWebConverter& converter, IJSONObject* symbol, ICIMSymbolReference** reference) {
  return converter.JSONReader().CreateCIMSymbolReference(symbol, reference, nullptr);
}

HRESULT ConvertColorJSONToCIMImpl(JSONWebConverter& /*converter*/, IJSONArray* color, ICIMColor** cimColor) {
  if (!color || !cimColor) return E_POINTER;
  return CIM::JSONDeserializeCIMColor(color, cimColor);
}

// The layer exists already and is filled in place. The reader and the converter get the repository
// before the layer keys are read; the steps after that deal only with binary references and are
// skipped when either the repository or the path array is null.
HRESULT ConvertLayerJSONToCIMInRepositoryImpl(JSONWebConverter& converter, IJSONObject* layerJSON,
                                              ICIMRepository* repository, ICIMLayerDefinition* layer,
                                              IStringArray* binaryReferencePaths) {
  if (!layerJSON || !layer) return E_POINTER;
  layerJSON->SetCaseSensitive(VARIANT_FALSE);
  // Held in a local so that the base URI scope lasts until the function returns.
  auto scope = converter.OpenBaseUriScope();
  Kesh::JSONDeserializerRendix& reader = converter.JSONReader();
  reader.SetRepository(repository);
  converter.Repository() = Kesh::As<ICIMRepository>(repository);
  ReadCommonLayerProperties(converter, JSONObj(layerJSON), layer);
  if (repository && binaryReferencePaths) {
    // The binary references made for the layer during this call are its online ones.
    std::set<std::wstring> moved;
    // A failed transfer does not fail the call. The COM error info is cleared, so that a caller
    // who gets S_OK does not find a stale error on the thread.
    if (FAILED(Kesh::RepositoryUtil::TransferOnlineBinaryReferences(layer, repository,
                                                                    converter.PendingDefinitions().get(), moved)))
      SetErrorInfo(0, nullptr);
    // Only the URIs reported in `moved` leave the pending list; the other references stay for a
    // later flush.
    DropMovedPendingReferences(converter, moved);
    // The collecting call takes an array of layers, so the one layer is wrapped in an array first.
    ComPtr<IArray> layers = CreateArray();
    ComPtr<IStringArray> collected;
    if (layers && SUCCEEDED(layers->Add(layer)) &&
        SUCCEEDED(Kesh::RepositoryUtil::CollectBinaryReferenceCIMPaths(repository, layers.get(), collected.GetAddressOf())))
      Kesh::RepositoryUtil::MergeBinaryReferenceCollections(collected.get(), moved, binaryReferencePaths);
  }
  // The reader belongs to the converter and outlives this call, so it must not keep the caller's
  // repository.
  reader.SetRepository(nullptr);
  return S_OK;
}

// Runs in a fixed order: convert an old style file if needed, load it into a gallery, walk the
// style classes item by item, unload it, then pack the items into archives. `secondText` may be
// null and then counts as empty.
HRESULT ConvertStyleToWebStyleItemsImpl(JSONWebConverter& converter, BSTR stylePath, BSTR secondText,
                                        BSTR outputText, VARIANT_BOOL firstFlag, VARIANT_BOOL secondFlag) {
  if (!stylePath || !outputText) return E_INVALIDARG;
  ComPtr<IStyleGallery> gallery = CreateAs<IStyleGallery>(CLSID_StyleGallery);
  if (!gallery) return E_FAIL;
  std::filesystem::path target(ole::ToUtf8(Text(stylePath)));
  // The comparison is case-sensitive: "a.style" is converted to "a.stylx" and that file is read,
  // while "a.STYLE" is loaded under its own name.
  if (target.extension() == ".style") {
    target.replace_extension(".stylx");
    ComPtr<IStyleGalleryConversion> conversion = Kesh::As<IStyleGalleryConversion>(gallery.get());
    if (!conversion) return E_NOINTERFACE;
    const HRESULT hr = conversion->ConvertStyle(stylePath, BString(ole::FromUtf8(target.string()).c_str()), 0);
    if (FAILED(hr)) return hr;
  }
  std::error_code ec;
  // Tested after the conversion, so it covers a missing converted file too. With the error code
  // overload a path that cannot be examined gives false instead of an exception.
  if (!std::filesystem::exists(target, ec)) return kStyleFileNotFound;
  const BString targetText(ole::FromUtf8(target.string()).c_str());
  // Once this load succeeds, the returns below come after a matching call with VARIANT_FALSE; a
  // new early return needs that call as well.
  HRESULT hr = gallery->LoadStyle(targetText, VARIANT_TRUE);
  if (FAILED(hr)) return hr;

  // Without its folders the writer would put item files beside the process: nothing is written then.
  CWebStyle webStyle;
  if (!webStyle.Init(nullptr, Text(outputText), Text(secondText), true, false, false, -1, true, false) ||
      webStyle.CIMFolder().empty()) {
    gallery->LoadStyle(targetText, VARIANT_FALSE);
    return E_FAIL;
  }
  // Only VARIANT_TRUE (-1) switches an option on; a caller passing 1 leaves it off.
  if (firstFlag == VARIANT_TRUE) webStyle.SetGltfOptions(true, false);
  if (secondFlag == VARIANT_TRUE) webStyle.SetFilesPerArchive(-1);

  // The flag is raised for the item loop alone. The loop has no return inside, so the reset after
  // it is reached; keep it that way.
  converter.WebSceneFlag() = true;
  size_t failedItems = 0;
  for (const wchar_t* styleClass : kStyleClasses) {
    ComPtr<IEnumStyleGalleryItem> items;
    // A class whose items cannot be listed is passed over and does not count as a failure.
    if (FAILED(gallery->get_Items(BString(styleClass), targetText, items.GetAddressOf())) || !items) continue;
    items->Reset();
    for (;;) {
      ComPtr<IStyleGalleryItem> item;
      if (items->Next(item.GetAddressOf()) != S_OK || !item) break;
      ComPtr<IUnknown> object;
      // The object is fetched only as a test: the writer gets the item itself. An item without an
      // object is skipped, and just a failed write raises the count.
      if (SUCCEEDED(item->GetObject(BString(L""), BString(L""), object.GetAddressOf())) && object &&
          !webStyle.WriteStyleItems(item.get()))
        ++failedItems;
    }
  }
  converter.WebSceneFlag() = false;
  gallery->LoadStyle(targetText, VARIANT_FALSE);

  // The written paths are not needed; items that all failed, or a hand-over that failed, are no success.
  if (failedItems > 0 && webStyle.ItemCount() == 0) return E_FAIL;
  std::vector<std::wstring> archives;
  // A style without items ends in S_OK with no archive. Some failed items are accepted too, as
  // long as the writer counts at least one item.
  if (webStyle.ItemCount() > 0 && !webStyle.WriteArchives(archives)) return E_FAIL;
  return S_OK;
}

HRESULT CreateLegendPatchImageImpl(JSONWebConverter& /*converter*/, ICIMSymbolReference* symbol, LONG patchMode,
                                   LONG size, IUnknown* /*ignored*/, IStream** image) {
  if (!symbol || !image) return E_POINTER;
  *image = nullptr;
  ComPtr<ISymbolImageExporter> swatch = CreateAs<ISymbolImageExporter>(mervel::CLSID_SymbolImageExporter);
  ComPtr<IPointCollection> polygon = CreateAs<IPointCollection>(formix::CLSID_Polygon);
  if (!swatch || !polygon) return E_FAIL;
  const double s = static_cast<double>(size);
  // Five x, y pairs of a closed square, the last repeating the first: with size 16 it runs (0,0),
  // (0,16), (16,16), (16,0), (0,0). That is clockwise with y pointing up.
  const double ring[] = {0, 0, 0, s, s, s, s, 0, 0, 0};
  HRESULT hr = polygon->AddPoints(5, ring);
  if (FAILED(hr)) return hr;
  LONG width = 24, height = 24;
  // Mode 1 sets no patch geometry and only enlarges the image: a patch size of 40 x 10 gives 40 x
  // 24. If the size query gives no S_OK, the image stays 24 x 24.
  if (patchMode == 1) {
    LONG first = 0, second = 0;
    if (Kesh::QueryPatchSize(symbol, &first, &second) == S_OK) {
      width = std::max(width, first);
      height = std::max(height, second);
    }
  } else if (FAILED(hr = swatch->putref_PatchGeometry(Kesh::As<IGeometry>(polygon.get()).get()))) {
    return hr;
  }
  if (FAILED(hr = swatch->put_Width(width)) || FAILED(hr = swatch->put_Height(height))) return hr;
  ComPtr<IStream> png;
  if (FAILED(hr = swatch->ExportSymbol(symbol, png.GetAddressOf()))) return hr;
  if (!png) return E_FAIL;
  // The export may leave the stream position behind the written bytes; rewinding lets the caller
  // read the PNG from its start.
  LARGE_INTEGER start{};
  if (FAILED(hr = png->Seek(start, STREAM_SEEK_SET, nullptr))) return hr;
  *image = png.Detach();
  return S_OK;
}

// Two sources fill the table in order, first the entry's own keys and then the charts of the
// portal item it names. Neither reports back, so valid pointers always give S_OK.
HRESULT ConvertTableJSONToCIMImpl(JSONWebConverter& converter, IJSONObject* tableJSON,
                                  ICIMStandaloneTableDefinition* table) {
  if (!tableJSON || !table) return E_POINTER;
  tableJSON->SetCaseSensitive(VARIANT_FALSE);
  auto scope = converter.OpenBaseUriScope();
  const JSONObj json(tableJSON);
  ReadStandaloneTableProperties(converter, json, table);
  ReadPortalItemTableCharts(converter, json.GetString(L"serviceItemId").c_str(), PortalEntryIdText(json).c_str(), table);
  return S_OK;
}

}  // namespace ovra
