// The object serializer: one element per object, its class id in the "clsid" attribute.
#include <libxml/tree.h>

#include "Qzbase/BString.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/Guid.h"
#include "Qzbase/QzObject.h"
#include "Qzbase/XMLSerializer.h"
#include "values/ValueSupport.h"
#include "xml/XMLTree.h"

namespace qzxml {
namespace {

constexpr char kClassAttribute[] = "clsid";

// Makes text fit for a quoted attribute value: a & in a namespace URI becomes &amp;. A failed
// allocation yields an empty string.
std::string Escaped(const std::string& text) {
  xmlChar* escaped = xmlEncodeSpecialChars(nullptr, BAD_CAST text.c_str());
  std::string out = escaped ? reinterpret_cast<const char*>(escaped) : "";
  xmlFree(escaped);
  return out;
}

// An element matches only if it carries a clsid attribute in no namespace. An empty name or URI
// places no condition, so with both empty the first element with a clsid is taken.
bool Matches(xmlNodePtr element, const std::string& name, const std::string& uri) {
  if (!xmlHasNsProp(element, BAD_CAST kClassAttribute, nullptr)) return false;
  if (!name.empty() && name != reinterpret_cast<const char*>(element->name)) return false;
  if (!uri.empty() && (!element->ns || uri != reinterpret_cast<const char*>(element->ns->href))) return false;
  return true;
}

// The next element after `node` in document order, within `root`.
xmlNodePtr NextElement(xmlNodePtr node, xmlNodePtr root) {
  if (node->children) {
    for (xmlNodePtr child = node->children; child; child = child->next)
      if (child->type == XML_ELEMENT_NODE) return child;
  }
  // With no child to enter, climbs until an ancestor has a following element. In
  // <a><b><c/></b><d/></a> with root a, c leads up to b and then to d; from d the climb reaches a
  // and stops. Stopping at root before its siblings are looked at keeps the walk inside it.
  for (; node && node != root; node = node->parent) {
    for (xmlNodePtr sibling = node->next; sibling; sibling = sibling->next)
      if (sibling->type == XML_ELEMENT_NODE) return sibling;
  }
  return nullptr;
}

}  // namespace

class XMLSerializer final : public QzObject<IXMLSerializer> {
 public:
  HRESULT WriteObject(IStream* stream, BSTR elementName, BSTR namespaceURI, IUnknown* object) override {
    if (!stream || !object) return E_POINTER;
    ComPtr<IXMLSerialize> serialize;
    if (FAILED(object->QueryInterface(ole::iid_of<IXMLSerialize>(), serialize.OutVoid())) || !serialize)
      return Fail(E_INVALIDARG, L"The object does not write itself as XML.");
    std::string name = Utf8(elementName);
    // The name is pasted into markup unescaped below, so it must be valid first. An NCName has no
    // colon, so prefixed names are refused.
    if (name.empty() || xmlValidateNCName(BAD_CAST name.c_str(), 0) != 0)
      return Fail(E_INVALIDARG, L"'" + qzvalues::WideOf(name) + L"' is no element name.");
    CLSID clsid;
    BString content;
    HRESULT hr = serialize->GetClassID(&clsid);
    if (SUCCEEDED(hr)) hr = serialize->WriteContent(&content);
    if (FAILED(hr)) return hr;
    std::string uri = Utf8(namespaceURI);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + name;
    if (!uri.empty()) text += " xmlns=\"" + Escaped(uri) + "\"";
    // The content goes in as markup, not as text, so WriteContent must have escaped its own
    // character data.
    text += std::string(" ") + kClassAttribute + "=\"" + ole::GuidToStringA(clsid) + "\">" + Utf8(content) + "</" +
            name + ">\n";
    ParseFailure failure;
    // Parsed only as a check, with the resulting tree thrown away. Nothing reaches the stream
    // until it passes, so ill-formed content leaves the stream untouched.
    if (!Parse(text, true, ParseOptions(), std::string(), &failure))
      return Fail(E_INVALIDARG, L"The object's content is not well-formed: " + failure.reason + L".");
    return qzvalues::WriteAll(stream, text.data(), text.size());
  }

  HRESULT ReadObject(IXMLElementReader* reader, BSTR elementName, BSTR namespaceURI, IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!reader) return E_POINTER;
    ComPtr<IXMLElement> root;
    HRESULT hr = reader->get_RootElement(&root);
    if (FAILED(hr)) return hr;
    TreePtr tree;
    xmlNodePtr top;
    if (!AccessNode(root.get(), &tree, &top)) return E_INVALIDARG;
    std::string name = Utf8(elementName), uri = Utf8(namespaceURI);
    // The search begins with the root itself and goes on in document order, so the first match may
    // be nested at any depth.
    xmlNodePtr element = top;
    while (element && !Matches(element, name, uri)) element = NextElement(element, top);
    // No match is not a failure: S_FALSE with a null object.
    if (!element) return S_FALSE;

    xmlChar* text = xmlGetNoNsProp(element, BAD_CAST kClassAttribute);
    std::string clsidText = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    CLSID clsid;
    if (!ole::GuidFromStringA(clsidText.c_str(), &clsid))
      return Fail(E_INVALIDARG, L"'" + qzvalues::WideOf(clsidText) + L"' is no class id.");
    ComPtr<IUnknown> created;
    hr = QzCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, created.OutVoid());
    if (FAILED(hr)) return hr;
    ComPtr<IXMLSerialize> serialize;
    if (FAILED(created->QueryInterface(ole::iid_of<IXMLSerialize>(), serialize.OutVoid())) || !serialize)
      return Fail(E_NOINTERFACE, L"The class does not read itself from XML.");
    // The object gets a cursor on the matched element, not on the root. If it fails here, created
    // releases it and the caller's pointer stays null.
    hr = serialize->ReadContent(MakeElement(tree, element).get());
    if (FAILED(hr)) return hr;
    *object = created.Detach();
    return S_OK;
  }
};

QZ_REGISTER_CLASS(XMLSerializer, "{AF697B63-7898-4BA7-933D-8948551A4F8B}");

}  // namespace qzxml
