// CWebStyle: the symbol files of one item (CIM JSON and thumbnail), style gallery items and symbol
// references.
#include <algorithm>
#include <system_error>

#include <Krgapi/KRGExport.h>
#include <Mervel/ObjectHash.h>
#include <Mervel/PreviewHelper.h>
#include <Mervel/RepositoryUtil.h>
#include <Mervel/StyleGallery.h>
#include <Mervel/SymbolReaders.h>
#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/String.h>
#include <Qzbase/Streams.h>
#include <Qzbase/Variant.h>
#include <Qzbase/XmlNamespaceUtil.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "webresources/CWebStyle.h"
#include "webresources/Is3DSymbol.h"

namespace fs = std::filesystem;

namespace ovra {

namespace {

constexpr int kThumbnailPixels = 64;
constexpr double kLargestThumbnailMarker = 46.0;
// Text symbols show this sample, at most this many points wide and high.
constexpr wchar_t kThumbnailText[] = L"Aa";
constexpr double kLargestThumbnailText = 72.0;

std::wstring InFolder(const std::wstring& folder, const std::wstring& name, const wchar_t* extension) {
  return (fs::path(folder) / (name + extension)).wstring();
}

void RemoveFile(const std::wstring& path) {
  std::error_code ec;
  if (!path.empty()) fs::remove(path, ec);
}

// A copy through the CIM serializer, so that drawing and translating never change the caller's symbol.
ComPtr<ICIMSymbol> CopySymbol(ICIMSymbol* symbol) {
  // An object that comes back from the serializer but is not a symbol gives null, which
  // WriteSymbol treats as a failure.
  ComPtr<ICIMSerializer> serializer = CreateCIMSerializer();
  if (!serializer) return ComPtr<ICIMSymbol>(symbol);
  BString text;
  ComPtr<IUnknown> copy;
  if (FAILED(serializer->ToJSON(symbol, text.Out())) || FAILED(serializer->FromJSON(text.get(), &copy)) || !copy)
    return ComPtr<ICIMSymbol>(symbol);
  return copy.As<ICIMSymbol>();
}

std::wstring TextOf(BSTR text) { return std::wstring(text ? text : L"", SysStringLen(text)); }

// `get` points to one of the text getters of the item, so one helper serves them all. A getter
// that fails reads as empty text.
template <class Getter>
std::wstring ItemText(IStyleGalleryItem* item, Getter get) {
  BString text;
  if (FAILED((item->*get)(text.Out()))) return L"";
  return TextOf(text.get());
}

}  // namespace

// An empty result means that no file may be written. "Trees/Oak" becomes "Trees_Oak", whereas
// "A/B/C" still has a slash after the first swap and is refused. An empty name, "." or "..", and
// names with control characters are replaced by the symbol's hash.
std::wstring CWebStyle::SymbolFileName(const std::wstring& name, ICIMSymbol* symbol) {
  bool useHash = name.empty() || name == L"." || name == L"..";
  std::wstring safe = name;
  // The first "/" becomes "_" ("Group/Name"). A name with more separators (or a backslash,
  // one to the extractors of the archive) would reach into other folders than the style's
  // own, so it is refused (an empty name).
  if (const size_t slash = safe.find(L'/'); slash != std::wstring::npos) safe[slash] = L'_';
  if (safe.find_first_of(L"/\\") != std::wstring::npos) return L"";
  for (wchar_t c : safe)
    if (c < 0x20 || c == 0x7f) useHash = true;
  if (!useHash) return safe;
  BString hash;
  if (!symbol || FAILED(Kesh::GenerateHashFromObject(symbol, hash.Out()))) return L"";
  return TextOf(hash.get());
}

// Sets the item type from the symbol's kind, settles the file name and then takes one of two ways:
// volumetric symbols go to Write3DSymbol, flat ones are written here as CIM JSON. It fills `item`
// as it goes, so after a false result the item may be partly filled.
bool CWebStyle::WriteSymbol(ICIMSymbol* symbol, StyleItemInfo& item) {
  if (!symbol) return false;
  ComPtr<ICIMSymbol> given(symbol);
  if (given.As<ICIMPointSymbol>()) item.itemType = L"pointSymbol";
  else if (given.As<ICIMLineSymbol>()) item.itemType = L"lineSymbol";
  else if (given.As<ICIMPolygonSymbol>()) item.itemType = L"polygonSymbol";
  else if (given.As<ICIMTextSymbol>()) item.itemType = L"textSymbol";
  else return false;

  const std::wstring name = SymbolFileName(item.fileName.empty() ? item.name : item.fileName, symbol);
  if (name.empty()) return false;
  // A name written before counts as success, and its files are not written a second time.
  if (IsNameWritten(name)) return true;
  // The entry keeps the item's name; its files and references use the safe one.
  item.fileName = name;
  item.is3D = Is3DSymbol(symbol);
  if (item.is3D) {
    if (web2DOnly_) return false;
    if (dictionary_) {
      lastError_ = String(5084, ResourceModule()).str();
      return false;
    }
    item.dimensionality = L"volumetric";
    item.formats = {L"web3d", L"cim"};
    if (!Write3DSymbol(symbol, item, name)) return false;
    std::wstring thumbnail;
    // A missing thumbnail does not fail the item; thumbnailPath just keeps its old value. The same
    // holds for flat symbols below.
    if (WriteThumbnail(symbol, InFolder(thumbnailFolder_, name, L".png"), thumbnail, true)) item.thumbnailPath = thumbnail;
    return true;
  }
  // Flat symbols are written only for a dictionary or in 2D-only mode, the reverse of the
  // volumetric case above, which refuses both.
  if (!dictionary_ && !web2DOnly_) return false;
  item.dimensionality = L"flat";
  item.formats = {L"web2d", L"cim"};

  const std::wstring path = InFolder(cimFolder_, name, compressJSON_ ? L".json.gz" : L".json");
  ComPtr<ICIMSymbol> copy = CopySymbol(symbol);
  if (copy && !EncodeRepositoryData(copy)) copy = nullptr;
  if (!copy) {
    RemoveFile(path);
    return false;
  }
  // Has to run before translators_ is used. It reports no result, so a failed preparation shows as
  // a null translators_ in the condition below.
  PrepareSymbolJSONOptions();
  ComPtr<ICIMSerializer> serializer = CreateCIMSerializer();
  ComPtr<IJSONObject> json = CreateJSONObject();
  BString text;
  const bool written = serializer && json && translators_ && SUCCEEDED(serializer->ToJSON(copy, text.Out())) &&
                       SUCCEEDED(json->FromJSONString(text.get())) &&
                       SUCCEEDED(Kesh::RepositoryUtil::RunTranslators(json, translators_)) &&
                       SUCCEEDED(WriteJSONFile(json, path));
  if (!written) {
    RemoveFile(path);
    return false;
  }
  std::wstring thumbnail;
  if (WriteThumbnail(copy, InFolder(thumbnailFolder_, name, L".png"), thumbnail, false)) item.thumbnailPath = thumbnail;
  return true;
}

// Without a repository there is nothing to resolve and the symbol passes unchanged. Otherwise the
// symbol is changed in place, which is why callers hand in their copy.
bool CWebStyle::EncodeRepositoryData(ICIMSymbol* symbol) const {
  if (!repository_) return true;
  ComPtr<IUnknown> definition;
  QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, ole::iid_of<IUnknown>(), definition.OutVoid());
  return SUCCEEDED(Kesh::RepositoryUtil::UnrepositorizeAndEncodeSymbolWithRepoInstance(repository_.get(), definition.get(),
                                                                                       symbol));
}

// Does its work once: when translators_ is set, later calls return at the top. It is assigned only
// at the end, so a failure leaves it null and the next symbol tries again.
void CWebStyle::PrepareSymbolJSONOptions() {
  if (translators_) return;
  // Portal 10.0 fails this test, 10.1 and 11.0 pass. cimVersion2D_ must be settled before Prepare,
  // since the translator and the "version" property both take it.
  const bool newerPortal = portalMajor_ > 10 || (portalMajor_ == 10 && portalMinor_ >= 1);
  if (newerPortal && XmlNamespaceUtil::GetZintarVersionFromJSONDocumentVersion(documentVersion_.c_str()) >= 300)
    cimVersion2D_ = XmlNamespaceUtil::GetJSONDocumentVersion(310);
  ComPtr<ICIMJSONTranslator> translator = CreateCIMJSONTranslator();
  ComPtr<IPropertySet> options = CreateAsPropertySet(CLSID_PropertySet);
  if (!translator || !options || FAILED(translator->Prepare(0, -1, BString(cimVersion2D_).get(), nullptr))) return;
  Variant version(cimVersion2D_.c_str());
  Variant held;
  held.vt = VT_UNKNOWN;
  // Detach hands the translator's reference over to the Variant, so the pointer must not be used
  // after this line.
  held.punkVal = translator.Detach();
  if (FAILED(options->SetProperty(BString(L"version").get(), version)) ||
      FAILED(options->SetProperty(BString(L"Translator").get(), held)))
    return;
  translators_ = options;
}

// Prefers the picture the symbol carries and renders one only when it has none. The offset 8 is
// the length of ";base64,", so "data:image/png;base64,AAAA" is cut to "AAAA". If the symbol's own
// picture cannot be decoded or saved, the result is false and nothing is rendered instead.
bool CWebStyle::WriteThumbnail(ICIMSymbol* symbol, const std::wstring& path, std::wstring& written, bool volumetric) {
  std::wstring text;
  ComPtr<ICIMMultiLayerSymbol> layered;
  BString own;
  if (symbol && SUCCEEDED(layered.QueryFrom(symbol)) && SUCCEEDED(layered->get_ThumbnailURI(own.Out())))
    text = TextOf(own.get());
  if (text.empty()) return RenderThumbnail(symbol, path, written, volumetric);
  // The symbol's own picture: a data URL's base64 part (or base64 alone) as the PNG.
  if (text.find(L"data:image/") != std::wstring::npos)
    if (const size_t at = text.find(L";base64,"); at != std::wstring::npos) text.erase(0, at + 8);
  ComPtr<IMemoryBlobStream> blob;
  if (FAILED(Kesh::RepositoryUtil::Base64ToBlob(text.c_str(), blob.GetAddressOf())) || !blob ||
      FAILED(blob->SaveToFile(BString(path).get()))) {
    RemoveFile(path);
    return false;
  }
  return KeepThumbnail(path, written);
}

// Last step of both thumbnail ways. `written` is set only when the file is kept, so callers can
// tell a dropped picture by the result alone.
bool CWebStyle::KeepThumbnail(const std::wstring& path, std::wstring& written) {
  double sizeMB = 0.0;
  if (FileSizeMB(path, &sizeMB) && IsOverLimit(sizeMB)) {
    RemoveFile(path);
    return false;
  }
  written = path;
  return true;
}

// Draws into a memory stream and saves it to `path` only after the drawing has worked. `hr` starts
// as a failure, so a symbol of none of the four kinds ends in the error branch.
bool CWebStyle::RenderThumbnail(ICIMSymbol* symbol, const std::wstring& path, std::wstring& written, bool volumetric) {
  if (!symbol) return false;
  ComPtr<IMemoryBlobStream> blob = CreateMemoryBlobStream();
  if (!blob) return false;
  Kesh::PreviewHelper preview(kThumbnailPixels, kThumbnailPixels, nullptr, nullptr);
  preview.SetSize(kThumbnailPixels, kThumbnailPixels, 96.0, 96.0);
  preview.SetVolumetric(volumetric);
  ovraKRGRasterType type = ovraKRGRasterARGB;
  if (FAILED(preview.CreateCanvas(blob, type))) return false;
  ComPtr<ICIMSymbol> held(symbol);
  HRESULT hr = E_FAIL;
  if (ComPtr<ICIMPointSymbol> point = held.As<ICIMPointSymbol>()) {
    // Large markers are drawn at the largest size a thumbnail holds; the symbol keeps its size.
    const double size = Kesh::GetSymbolSize(symbol, true);
    // A marker of size 92 gets the scale 46 / 92 = 0.5, while one of size 46 or less is drawn as
    // it is.
    if (size > kLargestThumbnailMarker) preview.SetSymbolScale(kLargestThumbnailMarker / size);
    hr = preview.DrawPointSymbol(point);
  } else if (ComPtr<ICIMLineSymbol> line = held.As<ICIMLineSymbol>()) {
    hr = preview.DrawLineSymbol(line);
  } else if (ComPtr<ICIMPolygonSymbol> polygon = held.As<ICIMPolygonSymbol>()) {
    hr = preview.DrawPolygonSymbol(polygon, false, nullptr, false);
  } else if (ComPtr<ICIMTextSymbol> text = held.As<ICIMTextSymbol>()) {
    // "Aa" larger than the thumbnail holds is drawn smaller; the symbol keeps its height.
    double width = 0, height = 0;
    Kesh::PreviewHelper::QueryTextSize(text, kThumbnailText, width, height);
    // The smaller ratio wins so that both sides fit: a height of 144 and a width of 100 give 0.5
    // and 0.72, and the text is drawn at 0.5.
    if (height > kLargestThumbnailText || width > kLargestThumbnailText)
      preview.SetSymbolScale(std::min(kLargestThumbnailText / height, kLargestThumbnailText / width));
    hr = preview.DrawSymbol(text, kThumbnailText);
  }
  if (FAILED(hr) || FAILED(preview.ClearImage()) || FAILED(blob->SaveToFile(BString(path).get()))) {
    RemoveFile(path);
    return false;
  }
  return KeepThumbnail(path, written);
}

// Reads the symbol and texts of a gallery item, has WriteSymbol write the files and adds the root
// entry only after that has worked, so the root does not list an item whose writing failed.
bool CWebStyle::WriteStyleItems(IStyleGalleryItem* styleItem) {
  if (!styleItem) return false;
  ComPtr<IUnknown> object;
  if (FAILED(styleItem->GetObject(nullptr, nullptr, &object)) || !object) return false;
  ComPtr<ICIMSymbol> symbol = object.As<ICIMSymbol>();
  if (!symbol) return false;
  StyleItemInfo item;
  item.name = ItemText(styleItem, &IStyleGalleryItem::get_Key);
  item.stylePath = ItemText(styleItem, &IStyleGalleryItem::get_StylePath);
  item.tags = ItemText(styleItem, &IStyleGalleryItem::get_Tags);
  item.fileName = ItemFileName(item.name, item.tags);
  // Cleanup goes by the safe name only, so that a failed item never removes a file outside the tree.
  const std::wstring safe = SymbolFileName(item.fileName.empty() ? item.name : item.fileName, symbol);
  // Asked before WriteSymbol runs. If the name was already written, the files under it belong to
  // an earlier item and must survive a failure of this one.
  const bool seen = IsNameWritten(safe);
  if (!WriteSymbol(symbol, item)) {
    if (!seen && !safe.empty()) {
      // A failed item leaves none of its files behind.
      RemoveFile(InFolder(cimFolder_, safe, compressJSON_ ? L".json.gz" : L".json"));
      RemoveFile(InFolder(thumbnailFolder_, safe, L".png"));
    }
    return false;
  }
  // Title and category are needed only for the root entry, so they are read after the files exist.
  // The title comes from get_Name, whereas the item's name came from get_Key.
  item.title = ItemText(styleItem, &IStyleGalleryItem::get_Name);
  item.category = ItemText(styleItem, &IStyleGalleryItem::get_Category);
  AddRootEntry(item);
  return true;
}

// Writes the referenced symbol as an item of this web style and returns a new reference to it.
// `webReference` is assigned at the very end, so on false it still holds what the caller had.
bool CWebStyle::AddSymbolReference(ICIMSymbolReference* reference, ComPtr<ICIMSymbolReference>& webReference) {
  if (!reference) return false;
  BString stylePath;
  reference->get_StylePath(stylePath.Out());
  const std::wstring style = TextOf(stylePath.get());
  // References to these four styles are refused whatever the case of their letters. An empty style
  // path matches none of them and goes on.
  for (const wchar_t* builtIn : {L"OvraRealisticTreesStyle", L"OvraThematicTreesStyle", L"OvraIconsStyle",
                                 L"OvraThematicShapesStyle"})
    if (!style.empty() && String(style.c_str()).CompareNoCase(builtIn) == 0) return false;
  ComPtr<ICIMSymbol> symbol;
  if (FAILED(reference->get_Symbol(&symbol)) || !symbol) return false;
  StyleItemInfo item;
  BString title;
  reference->get_SymbolName(title.Out());
  item.title = TextOf(title.get());
  BString hash;
  if (FAILED(Kesh::GenerateHashFromObject(symbol, hash.Out()))) return false;
  // The hash serves as the name, so a symbol referenced again finds its name already written and
  // only the new reference is made.
  item.name = TextOf(hash.get());
  if (!IsNameWritten(item.name)) {
    if (!WriteSymbol(symbol, item)) return false;
    AddRootEntry(item);
  }
  ComPtr<ICIMSymbolReference> made = CreateCIMSymbolReference();
  if (!made) return false;
  // The path must match the root file as it is stored: item-relative or below urlPrefix_, and with
  // ".gz" added when compressJSON_ is set, as in "./resources/styles/root.json.gz".
  std::wstring path = itemRelative_ ? L"./resources/styles/root.json" : urlPrefix_ + L"styles/root.json";
  if (compressJSON_) path += L".gz";
  if (FAILED(made->put_SymbolName(BString(item.name).get())) || FAILED(made->put_StylePath(BString(path).get())))
    return false;
  webReference = made;
  return true;
}

}  // namespace ovra
