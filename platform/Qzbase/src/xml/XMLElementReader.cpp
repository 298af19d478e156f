// The element reader over a parsed tree: elements are handed out as small cursor objects
// that keep the tree alive.
#include <cwctype>

#include "Qzbase/BString.h"
#include "Qzbase/QzObject.h"
#include "Qzbase/XMLElementReader.h"
#include "values/ValueSupport.h"
#include "xml/XMLTree.h"

namespace qzxml {
namespace {

// Starts with the node itself, then skips text, comments and other non-elements. Null in, or no
// element left, gives null.
xmlNodePtr ElementFrom(xmlNodePtr node) {
  while (node && node->type != XML_ELEMENT_NODE) node = node->next;
  return node;
}

bool SameNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

// The attributes in document order, as a vector so they can be reached by index. libxml2 keeps
// xmlns declarations in a separate list, so they are not counted here.
std::vector<xmlAttrPtr> AttributesOf(xmlNodePtr element) {
  std::vector<xmlAttrPtr> attributes;
  for (xmlAttrPtr a = element->properties; a; a = a->next) attributes.push_back(a);
  return attributes;
}

// A cursor on one element. The raw pointers in element_ and attributes_ point into the tree, and
// the shared tree_ keeps them valid even after the reader has moved on to another document.
// Attribute indexes stay fixed for the cursor's life because the list is taken once, in the
// constructor.
class XMLElement final : public QzObject<IXMLElement, IXMLNodeAccess> {
 public:
  XMLElement(TreePtr tree, xmlNodePtr element)
      : tree_(std::move(tree)), element_(element), attributes_(AttributesOf(element)) {}

  HRESULT get_Name(BSTR* name) override { return NodeName(element_, name); }
  HRESULT get_LocalName(BSTR* name) override { return name ? GiveText(Wide(element_->name), name) : E_POINTER; }
  HRESULT get_NamespaceURI(BSTR* uri) override {
    return uri ? GiveText(element_->ns ? Wide(element_->ns->href) : std::wstring(), uri) : E_POINTER;
  }
  HRESULT get_AttributeCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(attributes_.size());
    return S_OK;
  }
  // Compares qualified names without regard to case, and the first match wins: "GML:ID" finds
  // gml:id, while "id" does not. No match gives S_FALSE with index -1.
  HRESULT FindAttribute(BSTR name, LONG* index) override {
    if (!index) return E_POINTER;
    *index = -1;
    // SysStringLen gives 0 for a null BSTR, so a null name is looked up as an empty one.
    std::wstring wanted(name ? name : L"", SysStringLen(name));
    for (size_t i = 0; i < attributes_.size(); ++i) {
      BString attributeName;
      NodeName(reinterpret_cast<xmlNodePtr>(attributes_[i]), &attributeName);
      if (SameNoCase(attributeName.str(), wanted)) {
        *index = static_cast<LONG>(i);
        return S_OK;
      }
    }
    return S_FALSE;
  }
  HRESULT get_AttributeName(LONG index, BSTR* name) override {
    if (!name) return E_POINTER;
    if (!InRange(index)) return E_INVALIDARG;
    return NodeName(reinterpret_cast<xmlNodePtr>(attributes_[static_cast<size_t>(index)]), name);
  }
  HRESULT get_AttributeValue(LONG index, BSTR* value) override {
    if (!value) return E_POINTER;
    if (!InRange(index)) return E_INVALIDARG;
    return NodeText(reinterpret_cast<xmlNodePtr>(attributes_[static_cast<size_t>(index)]), value);
  }
  HRESULT get_FirstChild(IXMLElement** child) override { return Hand(ElementFrom(element_->children), child); }
  HRESULT get_NextSibling(IXMLElement** sibling) override { return Hand(ElementFrom(element_->next), sibling); }
  HRESULT get_Text(BSTR* text) override { return NodeText(element_, text); }
  TreePtr NodeTree() override { return tree_; }
  xmlNodePtr NodePointer() override { return element_; }

 private:
  bool InRange(LONG index) const { return index >= 0 && static_cast<size_t>(index) < attributes_.size(); }
  // Makes a new cursor on the same tree, whose reference the caller owns. The end of a list of
  // children or siblings is S_FALSE with a null pointer, so callers must test for S_FALSE and not
  // just for failure.
  HRESULT Hand(xmlNodePtr element, IXMLElement** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!element) return S_FALSE;
    *out = MakeElement(tree_, element).Detach();
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  TreePtr tree_;
  xmlNodePtr element_;
  std::vector<xmlAttrPtr> attributes_;
};

}  // namespace

ComPtr<IXMLElement> MakeElement(TreePtr tree, xmlNodePtr element) {
  return QzMakeObject<XMLElement, IXMLElement>(std::move(tree), element);
}

class XMLElementReader final : public QzObject<IXMLElementReader> {
 public:
  HRESULT ReadFrom(IStream* stream) override {
    if (!stream) return E_POINTER;
    std::string bytes;
    HRESULT hr = qzvalues::ReadAll(stream, &bytes);
    if (FAILED(hr)) return hr;
    ParseFailure failure;
    // The false leaves the encoding to be found from the bytes and the XML declaration.
    TreePtr tree = Parse(bytes, false, ParseOptions(), std::string(), &failure);
    // A failed parse also drops the tree read before, whereas a failed stream read above leaves it
    // in place.
    if (!tree) {
      tree_ = nullptr;
      return Fail(E_FAIL, L"XML parse error: " + failure.reason + L".");
    }
    tree_ = std::move(tree);
    return S_OK;
  }
  HRESULT ReadDocument(IXMLDOMDocument* document) override {
    TreePtr tree;
    xmlNodePtr node;
    if (!AccessNode(document, &tree, &node)) return E_INVALIDARG;
    // Parse refuses rootless input, and this test does the same for a document handed in, so
    // get_RootElement and get_RootName can use the root unchecked once tree_ is set.
    if (!xmlDocGetRootElement(tree->doc)) return Fail(E_INVALIDARG, L"The document holds nothing.");
    // Shares the document's tree and makes no copy.
    tree_ = std::move(tree);
    return S_OK;
  }
  HRESULT get_RootElement(IXMLElement** root) override {
    if (!root) return E_POINTER;
    *root = nullptr;
    // Nothing has been read successfully yet, or the last parse failed.
    if (!tree_) return E_UNEXPECTED;
    *root = MakeElement(tree_, xmlDocGetRootElement(tree_->doc)).Detach();
    return *root ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_RootName(BSTR* name) override {
    if (!name) return E_POINTER;
    if (!tree_) return E_UNEXPECTED;
    return NodeName(xmlDocGetRootElement(tree_->doc), name);
  }

 private:
  TreePtr tree_;
};

QZ_REGISTER_CLASS(XMLElementReader, "{B853965E-FD52-4ED2-80C2-F0E27A2C6E8A}");

}  // namespace qzxml
