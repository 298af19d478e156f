/*
 * Builds the explorer document as an XML tree in memory and saves it in one last step, so a
 * failure while building leaves no file behind. The service name, services URL and cache name pass
 * through one filter before they enter the tree, because the library escapes markup but does not
 * remove characters that XML forbids. A shared `ok` flag gathers the failures of the node helpers.
 */
#include "rest/ExplorerDocument.h"

#include <libxml/tree.h>

#include <memory>
#include <string>

#include <Qzbase/String.h>

namespace ovra {
namespace {

constexpr const char* kExplorerNamespace = "urn:ovra:schemas:ZintarExplorer:9.2";
constexpr const char* kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kSchemaNamespace = "http://www.w3.org/2001/XMLSchema";

// UTF-8 of `text` without the characters XML 1.0 cannot hold (control characters other
// than tab, line feed and carriage return, and unpaired surrogates).
std::string XmlText(const wchar_t* text) {
  std::wstring kept;
  // A null text counts as empty. Besides the characters named above, U+FFFE and U+FFFF are
  // dropped; "A", U+0001, "B" becomes "AB".
  for (const wchar_t* p = text ? text : L""; *p; ++p) {
    const unsigned c = static_cast<unsigned>(*p);
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (allowed) kept += *p;
  }
  return String(kept.c_str()).ToUtf8();
}

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Freeing the document frees every node attached to it, so attached nodes must not be freed on
// their own.
struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

}  // namespace

std::wstring ExplorerCacheName(const wchar_t* servicesURL, const wchar_t* mapName, const wchar_t* serviceName) {
  std::wstring name = L"OVRA_ServerLyrLocalGlobeCache_";
  const std::wstring rest = std::wstring(servicesURL ? servicesURL : L"") + L"_" + (mapName ? mapName : L"") + L"_" +
                            (serviceName ? serviceName : L"");
  // The map name "Rd v1.2" becomes "Rd_v1_2". Different inputs can meet in one name: "a.b" and
  // "a_b" give the same text.
  for (wchar_t c : rest) name += c == L'.' || c == L':' || c == L' ' || c == L'/' ? L'_' : c;
  return name;
}

HRESULT WriteExplorerDocument(const wchar_t* path, const wchar_t* serviceName, const wchar_t* servicesURL,
                              const wchar_t* mapName) {
  if (!path || !*path) return E_FAIL;
  std::unique_ptr<xmlDoc, DocFree> doc(xmlNewDoc(X("1.0")));
  if (!doc) return E_OUTOFMEMORY;
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, X("ZintarExplorerDocument"), nullptr);
  if (!root) return E_OUTOFMEMORY;
  // Attached at once, so that the early returns below free the root with the document.
  xmlDocSetRootElement(doc.get(), root);
  // The prefix is part of the format here: the type values further down, such as "ovra:E2Layer"
  // arrays, spell it as plain text, so renaming it means changing them too.
  xmlNs* ovraNs = xmlNewNs(root, X(kExplorerNamespace), X("ovra"));
  xmlNs* xsi = xmlNewNs(root, X(kSchemaInstanceNamespace), X("xsi"));
  if (!ovraNs || !xsi || !xmlNewNs(root, X(kSchemaNamespace), X("xs"))) return E_OUTOFMEMORY;
  xmlSetNs(root, ovraNs);

  const std::string service = XmlText(serviceName), services = XmlText(servicesURL);
  const std::string cacheName = XmlText(ExplorerCacheName(servicesURL, mapName, serviceName).c_str());
  bool ok = true;
  // Children carry no namespace (xmlNewChild would give them the parent's); raw nodes
  // hold their text as it is and the library escapes it when writing.
  auto child = [&](xmlNode* parent, const char* name, const std::string& text) {
    // A null parent yields a null node and clears `ok`, so a chain of calls can go on after a
    // failure and be tested once at its end.
    xmlNode* node = parent ? xmlNewDocRawNode(doc.get(), nullptr, X(name), X(text.c_str())) : nullptr;
    ok = ok && node && xmlAddChild(parent, node);
    return node;
  };
  auto typed = [&](xmlNode* parent, const char* name, const char* type) {
    xmlNode* node = child(parent, name, "");
    // The type goes into the xsi namespace and becomes an xsi:type attribute.
    ok = ok && node && xmlNewNsProp(node, xsi, X("type"), X(type));
    return node;
  };
  xmlNode* layers = typed(root, "E2Layers", "ovra:ArrayOfE2Layer");
  // Tested after each container, before it serves as a parent; the plain children need no test of
  // their own.
  if (!ok) return E_OUTOFMEMORY;
  xmlNode* layer = typed(layers, "E2Layer", "ovra:E2ServerLayer");
  if (!ok) return E_OUTOFMEMORY;
  child(layer, "DisplayName", service);
  child(layer, "Visible", "true");
  child(layer, "LODTileFetch", "true");
  child(layer, "HideFromContents", "false");
  child(layer, "Transparency", "0");
  child(layer, "ServerType", "2");
  child(layer, "GlobeLayerType", "0");
  child(layer, "Url", services);
  child(layer, "ServiceName", service);
  child(layer, "SubServiceName", service);
  xmlNode* properties = typed(layer, "E2GlobeLayerProperties", "ovra:E2ServerLayerProperties");
  if (!ok) return E_OUTOFMEMORY;
  child(properties, "MinimumVisibleDistance", "0");
  child(properties, "MaximumVisibleDistance", "0");
  child(properties, "MinimumCellSize", "1");
  child(properties, "CacheName", cacheName);
  child(properties, "CacheType", "0");
  child(properties, "CacheUpdateInterval", "0");
  if (!ok) return E_OUTOFMEMORY;
  const std::string file = String(path).ToUtf8();
  // The library returns the number of bytes written or -1. Format 0 writes the tree without
  // indentation.
  return xmlSaveFormatFileEnc(file.c_str(), doc.get(), "UTF-8", 0) < 0 ? E_FAIL : S_OK;
}

}  // namespace ovra
