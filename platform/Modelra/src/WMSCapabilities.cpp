/*
 * Fetches a WMS server's capabilities document and turns its layer tree into a tree of CIM
 * sublayers. FetchWMSSublayers takes the address, version and custom parameters from the
 * connection, has WMSCapabilitiesURL build the request, and passes the fetched body to
 * ReadWMSCapabilitiesSublayers. That parses the text, finds the Capability element and lets
 * LayerWalk recurse through the nested layers. Both functions null the output first, and it is set
 * only after the whole walk has succeeded, so a failure never leaves a partial tree.
 */
#include "WMSCapabilities.h"

#include <ole/errorinfo.h>

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/UrlComponent.h>
#include <Qzbase/UrlFetch.h>
#include <Qzbase/XMLDocument.h>
#include <Qzbase/XMLElementReader.h>

namespace modelra {
namespace {

constexpr const wchar_t* kSource = L"Modelra.CIMLayerFactory";

HRESULT Refuse(HRESULT hr, const std::wstring& text) {
  return ole::PostErrorInfo(IID_ICIMWMSServiceConnection, kSource, text.c_str(), hr);
}

// An unreadable name comes back empty, which equals none of the names searched for, so such an
// element is passed over.
std::wstring LocalName(IXMLElement* element) {
  BString name;
  if (FAILED(element->get_LocalName(name.Out())) || !name) return std::wstring();
  return name.c_str();
}

// The text of the first child element of that local name; empty without one.
std::wstring ChildText(IXMLElement* element, const wchar_t* name) {
  ComPtr<IXMLElement> child;
  element->get_FirstChild(&child);
  while (child) {
    // The first match decides, even when its text is empty; later elements of the same name are
    // not looked at.
    if (LocalName(child.get()) == name) {
      BString text;
      if (FAILED(child->get_Text(text.Out())) || !text) return std::wstring();
      std::wstring value = text.c_str();
      const size_t first = value.find_first_not_of(L" \t\r\n");
      if (first == std::wstring::npos) return std::wstring();
      // For "\n Roads " the first kept character is at 2 and the last at 6, so 6 - 2 + 1 = 5
      // characters are taken.
      return value.substr(first, value.find_last_not_of(L" \t\r\n") - first + 1);
    }
    ComPtr<IXMLElement> next;
    child->get_NextSibling(&next);
    child = next;
  }
  return std::wstring();
}

template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> result;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), result.OutVoid());
  return result;
}

// Read and Add call each other, one round per nesting level. The count is a member so that the
// layer limit covers the whole document, not each level by itself.
struct LayerWalk {
  long count = 0;

  // The "Layer" children of `parent` appended to `target` in document order.
  HRESULT Read(IXMLElement* parent, IArrayOfCIMSubLayerBase* target, int depth) {
    ComPtr<IXMLElement> child;
    parent->get_FirstChild(&child);
    while (child) {
      if (LocalName(child.get()) == L"Layer") {
        // Layers directly under Capability have depth 0, so depths 0 to 31 pass and the 33rd level
        // is refused. This also bounds the recursion.
        if (depth >= kMaxWMSLayerDepth) return Refuse(E_INVALIDARG, L"The WMS capabilities nest layers too deeply.");
        // Counted before the test: layer 5000 is still read, layer 5001 ends the walk.
        if (++count > kMaxWMSLayers) return Refuse(E_INVALIDARG, L"The WMS capabilities hold too many layers.");
        HRESULT hr = Add(child.get(), target, depth);
        if (FAILED(hr)) return hr;
      }
      ComPtr<IXMLElement> next;
      child->get_NextSibling(&next);
      child = next;
    }
    return S_OK;
  }

  // A layer without a name cannot be requested: it only groups the layers below it, under its title.
  HRESULT Add(IXMLElement* layer, IArrayOfCIMSubLayerBase* target, int depth) {
    const std::wstring name = ChildText(layer, L"Name"), title = ChildText(layer, L"Title");
    ComPtr<ICIMSubLayer> sublayer =
        Make<ICIMSubLayer>(name.empty() ? CLSID_CIMMapServiceGroupSubLayer : CLSID_CIMWMSSubLayer);
    ComPtr<ICIMWMSSubLayer> wms;
    ComPtr<ICIMCompositeSubLayer> composite;
    if (!sublayer || FAILED(sublayer->QueryInterface(IID_ICIMCompositeSubLayer, composite.OutVoid())))
      return E_OUTOFMEMORY;
    // The result is not checked: where the object lacks this interface `wms` stays null and the
    // display name is skipped.
    sublayer->QueryInterface(IID_ICIMWMSSubLayer, wms.OutVoid());
    // A layer without "Name" but titled "Base maps" gets "Base maps" as its name.
    HRESULT hr = sublayer->put_Name(name.empty() ? title.c_str() : name.c_str());
    if (SUCCEEDED(hr) && wms) hr = wms->put_DisplayName(title.c_str());
    if (SUCCEEDED(hr)) hr = sublayer->put_Visible(VARIANT_TRUE);
    if (FAILED(hr)) return hr;
    ComPtr<IArrayOfCIMSubLayerBase> children = Make<IArrayOfCIMSubLayerBase>(CLSID_ArrayOfCIMSubLayerBase);
    if (!children) return E_OUTOFMEMORY;
    // The children are read before this layer joins `target`, so a failure further down leaves it
    // out.
    if (FAILED(hr = Read(layer, children.get(), depth + 1))) return hr;
    LONG childCount = 0;
    children->get_Count(&childCount);
    // A layer without children keeps its sublayers unset instead of holding an empty array.
    if (childCount > 0 && FAILED(hr = composite->putref_SubLayers(children.get()))) return hr;
    return target->Add(sublayer.get());
  }
};

}  // namespace

std::wstring WMSCapabilitiesURL(const std::wstring& serverURL, const std::wstring& version,
                                const std::vector<std::wstring>& customParameters) {
  // A fragment has to go first, or the query would be appended behind it. Without a '#', find
  // gives npos and the whole text is kept.
  std::wstring url = serverURL.substr(0, serverURL.find(L'#'));
  const size_t mark = url.find(L'?');
  // Adds just the separator that is missing: "wms" gets '?', "wms?map=a" gets '&', while "wms?"
  // and "wms?map=a&" are ready as they stand.
  if (mark == std::wstring::npos) url += L'?';
  else if (mark + 1 != url.size() && url.back() != L'&') url += L'&';
  url += L"SERVICE=WMS&REQUEST=GetCapabilities";
  if (!version.empty()) url += L"&VERSION=" + QzEncodeUrlComponent(version);
  // Steps over pairs. With three entries only the first two are used, since a last name without a
  // value fails the bound.
  for (size_t i = 0; i + 1 < customParameters.size(); i += 2) {
    // A pair without a name is dropped together with its value.
    if (customParameters[i].empty()) continue;
    url += L"&" + QzEncodeUrlComponent(customParameters[i]) + L"=" + QzEncodeUrlComponent(customParameters[i + 1]);
  }
  return url;
}

HRESULT ReadWMSCapabilitiesSublayers(const std::string& document, ComPtr<IArrayOfCIMSubLayerBase>& sublayers) {
  sublayers = nullptr;
  ComPtr<IXMLDOMDocument> dom;
  HRESULT hr = QzCreateXML(CLSID_DOMDocument60, IID_IXMLDOMDocument, dom.OutVoid());
  if (FAILED(hr)) return hr;
  // The DOM's defaults: no DTD (refused), no external entities, no network.
  VARIANT_BOOL loaded = VARIANT_FALSE;
  BString text(ole::FromUtf8(document));
  // loadXML can report a parse failure through S_FALSE, which FAILED does not catch, so the flag
  // is tested too.
  if (FAILED(dom->loadXML(text.get(), &loaded)) || loaded != VARIANT_TRUE) {
    std::wstring reason = L"The WMS capabilities are not well-formed XML.";
    ComPtr<IXMLDOMParseError> error;
    BString why;
    if (SUCCEEDED(dom->get_parseError(&error)) && error && SUCCEEDED(error->get_reason(why.Out())) && why)
      reason += std::wstring(L" ") + why.c_str();
    return Refuse(E_INVALIDARG, reason);
  }
  ComPtr<IXMLElementReader> reader;
  if (FAILED(hr = QzCreateInstance(CLSID_XMLElementReader, nullptr, CLSCTX_ALL, IID_IXMLElementReader,
                                   reader.OutVoid())) ||
      FAILED(hr = reader->ReadDocument(dom.get())))
    return hr;
  ComPtr<IXMLElement> root;
  if (FAILED(hr = reader->get_RootElement(&root)) || !root) return Refuse(E_INVALIDARG, L"The WMS capabilities are empty.");
  const std::wstring rootName = LocalName(root.get());
  // WMS 1.3.0 names the root WMS_Capabilities, the versions before it WMT_MS_Capabilities.
  if (rootName != L"WMS_Capabilities" && rootName != L"WMT_MS_Capabilities")
    return Refuse(E_INVALIDARG, L"The document is no WMS capabilities document.");
  ComPtr<IXMLElement> capability;
  root->get_FirstChild(&capability);
  // Looks at the root's direct children only and stops at the first match.
  while (capability && LocalName(capability.get()) != L"Capability") {
    ComPtr<IXMLElement> next;
    capability->get_NextSibling(&next);
    capability = next;
  }
  if (!capability) return Refuse(E_INVALIDARG, L"The WMS capabilities have no Capability element.");
  ComPtr<IArrayOfCIMSubLayerBase> result = Make<IArrayOfCIMSubLayerBase>(CLSID_ArrayOfCIMSubLayerBase);
  if (!result) return E_OUTOFMEMORY;
  LayerWalk walk;
  // A Capability element without layers is no error: the result is then an empty array.
  if (FAILED(hr = walk.Read(capability.get(), result.get(), 0))) return hr;
  sublayers = result;
  return S_OK;
}

HRESULT FetchWMSSublayers(ICIMWMSServiceConnection* connection, ComPtr<IArrayOfCIMSubLayerBase>& sublayers) {
  sublayers = nullptr;
  if (!connection) return E_INVALIDARG;
  ComPtr<ICIMServerConnection> server;
  BString serverURL, version;
  if (FAILED(connection->get_ServerConnection(&server)) || !server || FAILED(server->get_URL(serverURL.Out())) ||
      !serverURL || !*serverURL.c_str())
    return Refuse(E_INVALIDARG, L"The WMS connection names no server.");
  // The version is optional: when it cannot be read the string stays empty and the URL carries no
  // VERSION.
  connection->get_Version(version.Out());
  std::vector<std::wstring> parameters;
  ComPtr<ICIMCustomParameters> custom;
  SAFEARRAY* texts = nullptr;
  // Custom parameters are optional as well; a connection without them goes on with an empty list.
  if (SUCCEEDED(connection->QueryInterface(IID_ICIMCustomParameters, custom.OutVoid())) && custom &&
      custom->get_CustomParameters(&texts) == S_OK && texts) {
    // These starting values make the loop run zero times if neither bound can be read.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(texts, 1, &lower);
    SafeArrayGetUBound(texts, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
      BSTR item = nullptr;
      if (SUCCEEDED(SafeArrayGetElement(texts, &i, &item))) {
        // A null item is kept as an empty string, because names and values are told apart by
        // position alone.
        parameters.push_back(item ? std::wstring(item, SysStringLen(item)) : std::wstring());
        // SafeArrayGetElement hands out a copy of the string, which must be freed here.
        SysFreeString(item);
      }
    }
    SafeArrayDestroy(texts);
  }
  const std::wstring url = WMSCapabilitiesURL(serverURL.c_str(), version ? version.c_str() : L"", parameters);
  QzUrlFetchOptions options;
  options.allowedHosts = QzAllowedFetchHosts();
  options.maxBytes = kMaxWMSCapabilitiesBytes;
  std::string body;
  std::wstring reason;
  HRESULT hr = QzFetchUrl(url, options, &body, &reason);
  // The fetch's own code is passed on, so a caller can tell a host that is not allowed
  // (E_ACCESSDENIED) from a failed transfer.
  if (FAILED(hr)) return Refuse(hr, L"The WMS capabilities could not be fetched: " + reason);
  return ReadWMSCapabilitiesSublayers(body, sublayers);
}

}  // namespace modelra
