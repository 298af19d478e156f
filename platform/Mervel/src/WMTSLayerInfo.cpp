/*
 * Finds the tile URL template of one layer in a WMTS capabilities document.
 * FetchWMTSServiceLayerInfo takes the server URL and layer name from a connection, has
 * WMTSCapabilitiesURL build the request, downloads the body and passes it to
 * ReadWMTSServiceLayerInfo, which can also be called directly on text already at hand. The result
 * is a small read-only COM object holding the template. Most refusals go through Refuse, which
 * posts a readable message along with the code.
 */
#include <Mervel/WMTSLayerInfo.h>

#include <cwctype>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/UrlFetch.h>
#include <Qzbase/XMLDocument.h>
#include <Qzbase/XMLElementReader.h>
#include <ole/errorinfo.h>
#include <ole/refcounted.h>

namespace Kesh {
namespace {

constexpr const wchar_t* kSource = L"Mervel.WMTSLayerInfo";
// 8 MiB, applied to the download only; text given directly to ReadWMTSServiceLayerInfo is not
// measured.
constexpr size_t kMaxCapabilitiesBytes = 8 * 1024 * 1024;

// Callers return its result as their own, so the message and the failure code travel together.
HRESULT Refuse(HRESULT hr, const std::wstring& text) {
  return ole::PostErrorInfo(IID_IWMTSServiceLayerInfo, kSource, text.c_str(), hr);
}

// The name without its prefix, so "ows:Identifier" and "Identifier" compare equal.
std::wstring LocalName(IXMLElement* element) {
  BString name;
  if (FAILED(element->get_LocalName(name.Out())) || !name) return std::wstring();
  return name.c_str();
}

// For "  a b\n", first is 2 and the last kept index is 4, so 4 - 2 + 1 = 3 characters remain: "a
// b".
std::wstring Trimmed(const std::wstring& value) {
  const size_t first = value.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return std::wstring();
  return value.substr(first, value.find_last_not_of(L" \t\r\n") - first + 1);
}

// A missing attribute and an empty one both give an empty string.
std::wstring Attribute(IXMLElement* element, const wchar_t* name) {
  LONG index = -1;
  BString value;
  if (element->FindAttribute(BString(name), &index) != S_OK || index < 0 ||
      FAILED(element->get_AttributeValue(index, value.Out())) || !value)
    return std::wstring();
  return value.c_str();
}

// Calls `visit` with every child element of that local name, until it answers true.
template <class Visit>
bool EachChild(IXMLElement* parent, const wchar_t* name, Visit visit) {
  // Walks direct children only, so an Identifier nested in a layer's Style is not mistaken for the
  // layer's own.
  ComPtr<IXMLElement> child;
  parent->get_FirstChild(&child);
  while (child) {
    if (LocalName(child.get()) == name && visit(child.get())) return true;
    ComPtr<IXMLElement> next;
    child->get_NextSibling(&next);
    child = next;
  }
  return false;
}

class ServiceLayerInfo final : public ole::RefCounted<IWMTSServiceLayerInfo> {
 public:
  explicit ServiceLayerInfo(std::wstring tileTemplate) : template_(std::move(tileTemplate)) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // `*out` is already null here, so a refused interface leaves no stale pointer with the caller.
    if (iid != IID_IUnknown && iid != IID_IWMTSServiceLayerInfo) return E_NOINTERFACE;
    *out = static_cast<IWMTSServiceLayerInfo*>(this);
    AddRef();
    return S_OK;
  }
  // The caller owns the returned string. A layer without a tile template yields an empty string
  // and S_OK.
  HRESULT get_TileURLTemplate(BSTR* url) override {
    if (!url) return E_POINTER;
    *url = SysAllocStringLen(template_.data(), static_cast<UINT>(template_.size()));
    return *url ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::wstring template_;
};

}  // namespace

std::wstring WMTSCapabilitiesURL(const std::wstring& serviceURL) {
  // The fragment is cut first; otherwise the parameters would be appended behind it and not reach
  // the server.
  std::wstring url = serviceURL.substr(0, serviceURL.find(L'#'));
  const size_t mark = url.find(L'?');
  std::wstring path = url.substr(0, mark);
  for (wchar_t& c : path) c = static_cast<wchar_t>(std::towlower(c));
  // A path ending in ".xml" is taken as the document itself and keeps its query unchanged. The
  // test runs on a lowercased copy, so the case of the returned URL is preserved.
  if (path.size() > 4 && path.compare(path.size() - 4, 4, L".xml") == 0) return url;
  // "wmts" gets "?", "wmts?map=a" gets "&", and "wmts?" or "wmts?map=a&" get nothing.
  if (mark == std::wstring::npos) url += L'?';
  else if (mark + 1 != url.size() && url.back() != L'&') url += L'&';
  return url + L"SERVICE=WMTS&REQUEST=GetCapabilities&VERSION=1.0.0";
}

HRESULT ReadWMTSServiceLayerInfo(const std::string& capabilities, const std::wstring& layerIdentifier,
                                 IWMTSServiceLayerInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  ComPtr<IXMLDOMDocument> dom;
  HRESULT hr = QzCreateXML(CLSID_DOMDocument60, IID_IXMLDOMDocument, dom.OutVoid());
  if (FAILED(hr)) return hr;
  // The DOM's defaults: no DTD, no external entities, no network.
  VARIANT_BOOL loaded = VARIANT_FALSE;
  BString text(ole::FromUtf8(capabilities));
  // loadXML can report malformed text with S_FALSE, which FAILED does not catch, so the flag is
  // tested too.
  if (FAILED(dom->loadXML(text.get(), &loaded)) || loaded != VARIANT_TRUE)
    return Refuse(E_INVALIDARG, L"The WMTS capabilities are not well-formed XML.");
  ComPtr<IXMLElementReader> reader;
  ComPtr<IXMLElement> root;
  if (FAILED(hr = QzCreateInstance(CLSID_XMLElementReader, nullptr, CLSCTX_ALL, IID_IXMLElementReader,
                                   reader.OutVoid())) ||
      FAILED(hr = reader->ReadDocument(dom.get())))
    return hr;
  if (FAILED(reader->get_RootElement(&root)) || !root || LocalName(root.get()) != L"Capabilities")
    return Refuse(E_INVALIDARG, L"The document is no WMTS capabilities document.");
  bool found = false;
  std::wstring tileTemplate;
  EachChild(root.get(), L"Contents", [&](IXMLElement* contents) {
    return EachChild(contents, L"Layer", [&](IXMLElement* layer) {
      const bool named = EachChild(layer, L"Identifier", [&](IXMLElement* identifier) {
        BString value;
        // Only the document's text is trimmed; the identifier passed in must match exactly,
        // including case.
        return SUCCEEDED(identifier->get_Text(value.Out())) && value && Trimmed(value.c_str()) == layerIdentifier;
      });
      if (!named) return false;
      // Kept apart from the template, because a layer without a tile ResourceURL is still found
      // and succeeds with an empty template.
      found = true;
      EachChild(layer, L"ResourceURL", [&](IXMLElement* resource) {
        // Other resource types are passed over; the first "tile" entry wins.
        if (Attribute(resource, L"resourceType") != L"tile") return false;
        tileTemplate = Attribute(resource, L"template");
        return true;
      });
      // Returning true ends the search through both enclosing loops, so a later layer of the same
      // name is not considered.
      return true;
    });
  });
  if (!found) return Refuse(E_INVALIDARG, L"The WMTS capabilities have no layer " + layerIdentifier + L".");
  *info = new ServiceLayerInfo(tileTemplate);
  return S_OK;
}

HRESULT FetchWMTSServiceLayerInfo(ICIMWMTSServiceConnection* connection, IWMTSServiceLayerInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (!connection) return E_INVALIDARG;
  ComPtr<ICIMServerConnection> server;
  BString url, layer;
  if (FAILED(connection->get_ServerConnection(&server)) || !server || FAILED(server->get_URL(url.Out())) || !url ||
      !*url.c_str())
    return Refuse(E_INVALIDARG, L"The WMTS connection names no server.");
  if (FAILED(connection->get_LayerName(layer.Out())) || !layer || !*layer.c_str())
    return Refuse(E_INVALIDARG, L"The WMTS connection names no layer.");
  QzUrlFetchOptions options;
  // Restricts the request to the configured hosts, since the URL comes from the connection.
  options.allowedHosts = QzAllowedFetchHosts();
  options.maxBytes = kMaxCapabilitiesBytes;
  std::string body;
  std::wstring reason;
  const HRESULT hr = QzFetchUrl(WMTSCapabilitiesURL(url.c_str()), options, &body, &reason);
  if (FAILED(hr)) return Refuse(hr, L"The WMTS capabilities could not be fetched: " + reason);
  return ReadWMTSServiceLayerInfo(body, layer.c_str(), info);
}

}  // namespace Kesh
