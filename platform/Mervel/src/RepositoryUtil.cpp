#include <Mervel/RepositoryUtil.h>

#include <cwchar>
#include <cwctype>
#include <iterator>
#include <string>

#include <ole/comptr.h>

#include <Mervel/CIMJSONTranslator.h>
#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/Base64.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/Variant.h>

namespace Kesh::RepositoryUtil {

namespace {

// The media type of picture bytes, by their signature.
const char* PictureType(const std::string& bytes) {
  if (bytes.rfind("\x89PNG", 0) == 0) return "image/png";
  if (bytes.rfind("\xFF\xD8\xFF", 0) == 0) return "image/jpeg";
  if (bytes.rfind("GIF8", 0) == 0) return "image/gif";
  if (bytes.rfind("BM", 0) == 0) return "image/bmp";
  const size_t start = bytes.find_first_not_of(" \t\r\n");
  if (start != std::string::npos && bytes[start] == '<') return "image/svg+xml";
  return "application/octet-stream";
}

// The URL as a data URL when it is a repository path; the URL itself otherwise.
HRESULT EncodeURL(ICIMRepository* repository, BSTR url, BString& encoded) {
  if (!IsCIMPath(url)) return S_FALSE;
  ComPtr<ICIMBinaryReference> reference;
  if (!repository || FAILED(repository->GetBinaryReference(url, reference.GetAddressOf())) || !reference)
    return E_FAIL;
  SAFEARRAY* data = nullptr;
  if (reference->get_Data(&data) != S_OK || !data) return E_FAIL;
  LONG low = 0, high = -1;
  void* bytes = nullptr;
  std::string content;
  if (SUCCEEDED(SafeArrayGetLBound(data, 1, &low)) && SUCCEEDED(SafeArrayGetUBound(data, 1, &high)) && high >= low &&
      SUCCEEDED(SafeArrayAccessData(data, &bytes))) {
    content.assign(static_cast<const char*>(bytes), size_t(high - low + 1));
    SafeArrayUnaccessData(data);
  }
  SafeArrayDestroy(data);
  if (content.empty()) return E_FAIL;
  const std::string text = std::string("data:") + PictureType(content) + ";base64," + QzBase64Encode(content);
  encoded = BString(std::wstring(text.begin(), text.end()));
  return S_OK;
}

template <class Picture>
HRESULT EncodePicture(ICIMRepository* repository, Picture* picture) {
  BString url;
  if (FAILED(picture->get_URL(url.Out()))) return S_OK;
  BString encoded;
  HRESULT hr = EncodeURL(repository, url.get(), encoded);
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
  return picture->put_URL(encoded.get());
}

HRESULT EncodeSymbol(ICIMRepository* repository, ICIMSymbol* symbol, int depth) {
  if (!symbol || depth > 16) return S_OK;
  ComPtr<ICIMSymbol> held(symbol);
  if (ComPtr<ICIMTextSymbol> text = held.As<ICIMTextSymbol>()) {
    ComPtr<ICIMPolygonSymbol> fill;
    if (SUCCEEDED(text->get_Symbol(fill.GetAddressOf())) && fill)
      if (HRESULT hr = EncodeSymbol(repository, fill.As<ICIMSymbol>().get(), depth + 1); FAILED(hr)) return hr;
  }
  ComPtr<ICIMMultiLayerSymbol> layered = held.As<ICIMMultiLayerSymbol>();
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  LONG count = 0;
  if (!layered || FAILED(layered->get_SymbolLayers(layers.GetAddressOf())) || !layers || FAILED(layers->get_Count(&count)))
    return S_OK;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    if (FAILED(layers->get_Item(i, layer.GetAddressOf())) || !layer) continue;
    HRESULT hr = S_OK;
    if (ComPtr<ICIMPictureMarker> marker = layer.As<ICIMPictureMarker>()) hr = EncodePicture(repository, marker.get());
    else if (ComPtr<ICIMPictureFill> fill = layer.As<ICIMPictureFill>()) hr = EncodePicture(repository, fill.get());
    else if (ComPtr<ICIMPictureStroke> stroke = layer.As<ICIMPictureStroke>()) hr = EncodePicture(repository, stroke.get());
    else if (ComPtr<ICIMVectorMarker> vector = layer.As<ICIMVectorMarker>()) {
      ComPtr<IArrayOfCIMMarkerGraphic> graphics;
      LONG n = 0;
      if (SUCCEEDED(vector->get_MarkerGraphics(graphics.GetAddressOf())) && graphics && SUCCEEDED(graphics->get_Count(&n)))
        for (LONG g = 0; g < n && SUCCEEDED(hr); ++g) {
          ComPtr<ICIMMarkerGraphic> graphic;
          ComPtr<ICIMSymbol> inner;
          if (SUCCEEDED(graphics->get_Item(g, graphic.GetAddressOf())) && graphic &&
              SUCCEEDED(graphic->get_Symbol(inner.GetAddressOf())) && inner)
            hr = EncodeSymbol(repository, inner.get(), depth + 1);
        }
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

HRESULT UnrepositorizeAndEncodeSymbolWithRepoInstance(ICIMRepository* repository, IUnknown*, ICIMSymbol* symbol) {
  if (!symbol) return E_POINTER;
  return EncodeSymbol(repository, symbol, 0);
}

HRESULT RunTranslators(IJSONObject* json, IPropertySet* options) {
  if (!json) return E_POINTER;
  if (!options) return S_OK;
  Variant value;
  BString name(L"Translator");
  if (FAILED(options->GetProperty(name, &value)) || value.vt != VT_UNKNOWN || !value.punkVal) return S_OK;
  ComPtr<ICIMJSONTranslator> translator;
  if (FAILED(translator.QueryFrom(value.punkVal))) return E_INVALIDARG;
  return translator->Translate(json);
}

HRESULT CreateGUIDString(BSTR* text, bool digitsOnly) {
  if (!text) return E_POINTER;
  GUID id{};
  if (FAILED(CoCreateGuid(&id))) return E_FAIL;
  wchar_t braced[64] = {};
  if (StringFromGUID2(id, braced, 64) <= 0) return E_FAIL;
  std::wstring out;
  for (const wchar_t* c = braced; *c; ++c)
    if (!digitsOnly || (*c != L'{' && *c != L'}' && *c != L'-')) out += *c;
  BSTR made = SysAllocString(out.c_str());
  if (!made) return E_OUTOFMEMORY;
  SysFreeString(*text);
  *text = made;
  return S_OK;
}

bool IsCIMPath(const wchar_t* uri) {
  static constexpr wchar_t kPrefix[] = L"CIMPATH=";
  return uri && std::wcsncmp(uri, kPrefix, std::size(kPrefix) - 1) == 0 && uri[std::size(kPrefix) - 1] != 0;
}

std::wstring CreateGUIDRepositoryPath(const wchar_t* folder) {
  BString digits;
  if (FAILED(CreateGUIDString(&digits, true))) return {};
  std::wstring path = L"CIMPATH=";
  if (folder && *folder) {
    path += folder;
    if (path.back() != L'/') path += L'/';
  }
  for (wchar_t c : digits.str()) path += static_cast<wchar_t>(std::towlower(c));
  return path + L".json";
}

bool GetArchiveFolderFileNameAndExtensionFromRepositoryPath(const wchar_t* path, std::wstring* folder,
                                                            std::wstring* fileName, std::wstring* extension) {
  if (!folder || !fileName || !extension) return false;
  folder->clear();
  fileName->clear();
  extension->clear();
  static constexpr wchar_t kPrefix[] = L"CIMPATH=";
  const size_t prefixLength = std::size(kPrefix) - 1;
  const std::wstring text = path ? path : L"";
  if (text.size() <= prefixLength) return false;
  for (size_t i = 0; i < prefixLength; ++i)
    if (static_cast<wchar_t>(std::towupper(text[i])) != kPrefix[i]) return false;
  const std::wstring rest = text.substr(prefixLength);
  const size_t slash = rest.find_last_of(L"/\\");
  const std::wstring file = slash == std::wstring::npos ? rest : rest.substr(slash + 1);
  if (file.empty()) return false;
  const size_t dot = file.rfind(L'.');
  *folder = slash == std::wstring::npos ? std::wstring() : rest.substr(0, slash);
  *fileName = dot == std::wstring::npos || dot == 0 ? file : file.substr(0, dot);
  *extension = dot == std::wstring::npos || dot == 0 ? std::wstring() : file.substr(dot);
  return true;
}

HRESULT Base64ToBlob(const wchar_t* text, IMemoryBlobStream** blob) {
  if (!text || !blob) return E_POINTER;
  *blob = nullptr;
  constexpr size_t kLargest = size_t(64) << 20;
  std::string compact;
  for (const wchar_t* c = text; *c; ++c) {
    if (*c == L' ' || *c == L'\t' || *c == L'\r' || *c == L'\n') continue;
    if (*c > 0x7f || compact.size() > kLargest / 3 * 4 + 4) return E_INVALIDARG;
    compact += char(*c);
  }
  std::string bytes;
  if (compact.empty() || !QzBase64Decode(compact, &bytes) || bytes.empty() || bytes.size() > kLargest) return E_INVALIDARG;
  ComPtr<IMemoryBlobStream> made;
  HRESULT hr = QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, ole::iid_of<IMemoryBlobStream>(), made.OutVoid());
  if (FAILED(hr) || !made) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr = made->ImportMemory(reinterpret_cast<const BYTE*>(bytes.data()), ULONG(bytes.size())))) return hr;
  *blob = made.Detach();
  return S_OK;
}

MSDVersionInfo MSDVersionInfo::GetCurrentVersion() {
  MSDVersionInfo version;
  int major = 0, minor = 0, patch = 0;
  if (std::swscanf(RESTSupport::kQzCimVersion, L"%d.%d.%d", &major, &minor, &patch) == 3) {
    version.major = major;
    version.minor = minor;
    version.patch = patch;
  }
  return version;
}

}  // namespace Kesh::RepositoryUtil
