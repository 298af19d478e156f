/*
 * Checks style files, registers copies of them in a per-user folder, and builds primitive
 * overrides from keys, symbol texts and values. A portal item's file is copied first, then the
 * copy is opened in a gallery and deleted if that fails. Override keys go through
 * CheckPrimitiveOverride, which resolves their [name] references at once. Label texts take two
 * steps: BuildTextPrimitiveOverrides collects them with the references intact, and
 * CalcLabelOverrides then fills values into the same list. AddLayers stands apart and appends one
 * symbol's layers to another's.
 */
#include "Mervel/DictionaryUtil.h"

#include <unistd.h>

#include <atomic>
#include <random>
#include <string>

#include <Krgapi/KRGError.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

#include "Mervel/CIMValues.h"
#include "Mervel/StyleGallery.h"
#include "Mervel/SymbolWalks.h"

namespace DictionaryUtil {
namespace {

// Opens and closes the file in a gallery of its own, so that a registration changes no
// other gallery's state.
HRESULT CheckStyleFile(const std::wstring& path) {
  ComPtr<IStyleGallery> gallery;
  HRESULT hr = QzCreateInstance(CLSID_StyleGallery, nullptr, CLSCTX_ALL, ole::iid_of<IStyleGallery>(),
                                gallery.OutVoid());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = gallery->LoadStyle(BString(path.c_str()), VARIANT_TRUE))) return hr;
  // The loading call alone decides the result; a failure to close is ignored.
  gallery->LoadStyle(BString(path.c_str()), VARIANT_FALSE);
  return S_OK;
}

}  // namespace

// The user id in the name keeps the folders of different users on one machine apart.
std::filesystem::path RegistrationFolder() {
  return std::filesystem::temp_directory_path() / ("ovra-registered-styles-" + std::to_string(getuid()));
}

// True just for a regular file directly inside the registration folder. A file in a subfolder, a
// missing file or a missing folder gives false.
bool IsRegisteredFile(const std::filesystem::path& file) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link is refused even if it points to a regular
  // file.
  if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::regular) return false;
  const std::filesystem::path folder = std::filesystem::canonical(RegistrationFolder(), ec);
  if (ec) return false;
  const std::filesystem::path resolved = std::filesystem::canonical(file, ec);
  return !ec && resolved.parent_path() == folder;
}

// Opens the file where it lies and copies nothing, so success means only that a gallery could load
// it.
HRESULT RegisterDictionary(const wchar_t* location) {
  if (!location || !*location) return E_INVALIDARG;
  return CheckStyleFile(location);
}

// On success the caller owns the returned BSTR and frees it with SysFreeString; on failure it
// stays null.
HRESULT RegisterWithPortalItem(const PortalHelper::PortalItem& item, BSTR* registeredFile) {
  if (!registeredFile) return E_POINTER;
  *registeredFile = nullptr;
  const std::filesystem::path source = item.StyleFile();
  std::error_code ec;
  if (source.empty() || std::filesystem::symlink_status(source, ec).type() != std::filesystem::file_type::regular)
    return KRG::ReportError(E_FAIL, L"The style item has no style file.");
  // The size is read before ec is tested, so ec belongs to this call. A file of exactly the limit
  // passes.
  if (std::filesystem::file_size(source, ec) > PortalHelper::kMaxItemFileBytes || ec)
    return KRG::ReportError(E_FAIL, L"The style item's style file cannot be read.");
  const std::filesystem::path folder = RegistrationFolder();
  // The return value is false for a folder that already exists, so only ec tells of a failure.
  std::filesystem::create_directories(folder, ec);
  if (ec) return KRG::ReportError(E_FAIL, L"The registration folder cannot be created.");
  static std::atomic<unsigned long> serial{0};
  std::random_device random;
  // Process id, counter and random number keep the names of different processes and calls apart:
  // the first call in process 4711 gives the item id followed by -4711-1-, a random number and
  // .json.
  const std::filesystem::path target =
      folder / (item.Id() + L"-" + std::to_wstring(getpid()) + L"-" + std::to_wstring(++serial) + L"-" +
                std::to_wstring(random()) + L".json");
  // With copy_options::none an existing target is an error, so an earlier registration is not
  // overwritten.
  if (!std::filesystem::copy_file(source, target, std::filesystem::copy_options::none, ec) || ec)
    return KRG::ReportError(E_FAIL, L"The style file cannot be registered.");
  // The copy is opened rather than the source, because its path is the one handed to the caller.
  HRESULT hr = CheckStyleFile(target.wstring());
  if (FAILED(hr)) {
    std::filesystem::remove(target, ec);
    return hr;
  }
  *registeredFile = SysAllocString(target.wstring().c_str());
  if (!*registeredFile) {
    std::filesystem::remove(target, ec);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

namespace {

// Gives null when creation or a setter fails, which the callers report as E_OUTOFMEMORY. The cut
// to kMaxOverrideText matters for label texts, which arrive here unshortened.
ComPtr<ICIMPrimitiveOverride> MakeOverride(const std::wstring& primitive, const std::wstring& property,
                                           const std::wstring& value) {
  ComPtr<ICIMPrimitiveOverride> made;
  if (FAILED(QzCreateInstance(CLSID_CIMPrimitiveOverride, nullptr, CLSCTX_ALL, ole::iid_of<ICIMPrimitiveOverride>(),
                              made.OutVoid())) ||
      !made || FAILED(made->put_PrimitiveName(primitive.c_str())) || FAILED(made->put_PropertyName(property.c_str())) ||
      FAILED(made->put_Expression(value.substr(0, kMaxOverrideText).c_str())))
    return nullptr;
  return made;
}

// A success code other than S_OK, such as S_FALSE, counts as no text.
std::wstring TextOut(HRESULT hr, BString& text) { return hr == S_OK ? text.str() : std::wstring(); }

bool SameKind(ICIMSymbol* a, ICIMSymbol* b) {
  auto first = Kesh::As<ICIMObject>(a), second = Kesh::As<ICIMObject>(b);
  CLSID one{}, two{};
  return first && second && SUCCEEDED(first->get_ClassID(&one)) && SUCCEEDED(second->get_ClassID(&two)) &&
         one == two;
}

}  // namespace

// Replaces each [name] by its value and drops names the map lacks. With x = 7, "A [x] b" copies "A
// ", adds "7", goes on after the bracket and ends as "A 7 b". Inserted values are not searched for
// further references.
std::wstring ResolveValueReferences(const std::wstring& text, const ValueMap& values) {
  std::wstring resolved;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find(L'[', at);
    const size_t close = open == std::wstring::npos ? open : text.find(L']', open + 1);
    if (close == std::wstring::npos) {
      // A bracket that is not closed is plain text, so the rest is copied as it stands.
      resolved.append(text, at, std::wstring::npos);
      break;
    }
    resolved.append(text, at, open - at);
    auto found = values.find(text.substr(open + 1, close - open - 1));
    if (found != values.end()) resolved += found->second;
    at = close + 1;
  }
  return resolved.substr(0, kMaxOverrideText);
}

// S_FALSE means the key is not an override key and can be treated as something else. S_OK means it
// is one, even when it is malformed or adds nothing.
HRESULT CheckPrimitiveOverride(IArrayOfCIMPrimitiveOverride** overrides, const ValueMap& values,
                               const std::wstring& key) {
  if (!overrides) return E_POINTER;
  if (key.size() < 3 || QzCompareNoCase(key.substr(0, 3).c_str(), L"po:") != 0) return S_FALSE;
  // For "po:Fill|Size|[w]" the bars are at 7 and 12, which gives primitive "Fill", property "Size"
  // and value "[w]". Further bars belong to the value.
  const size_t first = key.find(L'|', 3);
  const size_t second = first == std::wstring::npos ? first : key.find(L'|', first + 1);
  if (second == std::wstring::npos) return S_OK;  // malformed: an override key all the same
  const std::wstring primitive = key.substr(3, first - 3), property = key.substr(first + 1, second - first - 1);
  const std::wstring value = key.substr(second + 1);
  if (primitive.empty() || property.empty()) return S_OK;
  // A value that is one single reference to an unknown name adds no override, so the primitive's
  // property is not overridden with empty text. In a mixed value such as "a[w]" the unknown part
  // just vanishes.
  if (value.size() > 2 && value.front() == L'[' && value.back() == L']' &&
      value.find_first_of(L"[]", 1) == value.size() - 1 && !values.count(value.substr(1, value.size() - 2)))
    return S_OK;
  ComPtr<ICIMPrimitiveOverride> made = MakeOverride(primitive, property, ResolveValueReferences(value, values));
  if (!made) return E_OUTOFMEMORY;
  // The array is made only when the first override needs it; later calls with the same pointer
  // append to it.
  if (!*overrides) {
    HRESULT hr = QzCreateInstance(CLSID_ArrayOfCIMPrimitiveOverride, nullptr, CLSCTX_ALL,
                                  ole::iid_of<IArrayOfCIMPrimitiveOverride>(), reinterpret_cast<void**>(overrides));
    if (FAILED(hr) || !*overrides) return FAILED(hr) ? hr : E_FAIL;
  }
  HRESULT hr = (*overrides)->Add(made);
  // Other success codes become S_OK, since S_FALSE has its own meaning for the caller.
  return FAILED(hr) ? hr : S_OK;
}

// Appends to the list without clearing it, one TextString override for each named marker graphic
// with text. Unreadable layers and graphics are skipped, and S_OK does not promise that something
// was added.
HRESULT BuildTextPrimitiveOverrides(ICIMSymbol* symbol, OverrideList& overrides) {
  auto layered = Kesh::As<ICIMMultiLayerSymbol>(symbol);
  if (!layered) return symbol ? S_FALSE : E_POINTER;
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  LONG count = 0;
  if (layered->get_SymbolLayers(layers.GetAddressOf()) != S_OK || !layers || FAILED(layers->get_Count(&count)))
    return S_FALSE;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    if (FAILED(layers->get_Item(i, layer.GetAddressOf()))) continue;
    ComPtr<IArrayOfCIMMarkerGraphic> graphics;
    LONG graphicCount = 0;
    if (!Kesh::MarkerGraphicsOf(layer.get(), graphics, &graphicCount)) continue;
    for (LONG g = 0; g < graphicCount; ++g) {
      ComPtr<ICIMMarkerGraphic> graphic;
      if (FAILED(graphics->get_Item(g, graphic.GetAddressOf())) || !graphic) continue;
      BString primitive, text;
      const std::wstring name = TextOut(graphic->get_PrimitiveName(primitive.Out()), primitive);
      if (name.empty() || graphic->get_TextString(text.Out()) != S_OK) continue;
      ComPtr<ICIMPrimitiveOverride> made = MakeOverride(name, L"TextString", text.str());
      if (!made) return E_OUTOFMEMORY;
      overrides.push_back(made);
    }
  }
  return S_OK;
}

// Overwrites the expressions in place, so the references are gone afterwards; another set of
// values needs a freshly built list. A failure leaves the earlier items already resolved.
HRESULT CalcLabelOverrides(OverrideList& overrides, const ValueMap& values) {
  for (const ComPtr<ICIMPrimitiveOverride>& item : overrides) {
    BString value;
    if (!item || item->get_Expression(value.Out()) != S_OK) continue;
    HRESULT hr = item->put_Expression(ResolveValueReferences(value.str(), values).c_str());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT AddLayers(ICIMSymbolReference* reference, ICIMSymbol* symbol) {
  if (!reference || !symbol) return E_POINTER;
  ComPtr<ICIMSymbol> held;
  // A reference without a symbol simply takes the given one, whatever its kind.
  if (reference->get_Symbol(held.GetAddressOf()) != S_OK || !held) return reference->putref_Symbol(symbol);
  if (!SameKind(held, symbol)) return E_INVALIDARG;
  auto target = Kesh::As<ICIMMultiLayerSymbol>(held.get()), source = Kesh::As<ICIMMultiLayerSymbol>(symbol);
  if (!target || !source) return E_INVALIDARG;
  ComPtr<IArrayOfCIMSymbolLayer> targetLayers, sourceLayers;
  HRESULT hr = S_OK;
  if (FAILED(hr = target->get_SymbolLayers(targetLayers.GetAddressOf())) ||
      FAILED(hr = source->get_SymbolLayers(sourceLayers.GetAddressOf())) || !targetLayers || !sourceLayers)
    return FAILED(hr) ? hr : E_FAIL;
  LONG count = 0;
  if (FAILED(hr = sourceLayers->get_Count(&count))) return hr;
  // The count was read once beforehand, so the loop ends even if both symbols share one array.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    if (FAILED(hr = sourceLayers->get_Item(i, layer.GetAddressOf())) || FAILED(hr = targetLayers->Add(layer))) return hr;
  }
  // Putting the array back makes the added layers count even if the getter handed out a copy.
  return target->putref_SymbolLayers(targetLayers);
}

}  // namespace DictionaryUtil
