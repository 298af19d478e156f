// The libxml2 side of the XML objects: safe parsing, node text and serialisation, XPath
// selection and the private interface that hands a node's tree to the other XML objects.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <libxml/tree.h>

#include <ole/comptr.h>

#include "Qzbase/QzObject.h"
#include "Qzbase/XMLDocument.h"
#include "Qzbase/XMLElementReader.h"

namespace qzxml {

// A parsed document; nodes share it.
struct Tree {
  explicit Tree(xmlDocPtr d) : doc(d) {}
  ~Tree() { xmlFreeDoc(doc); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  xmlDocPtr doc;
};
using TreePtr = std::shared_ptr<const Tree>;

// The prefixes that XPath selections of one document may use.
class SelectionNamespaces {
 public:
  using Bindings = std::vector<std::pair<std::string, std::string>>;
  // xmlns:prefix='uri' declarations, quoted with ' or "; false when the text is not such a list.
  bool Set(std::string_view declarations);
  Bindings Get() const;
  std::string Text() const;

 private:
  mutable std::mutex mutex_;
  Bindings bindings_;
  std::string text_;
};
using NamespacesPtr = std::shared_ptr<SelectionNamespaces>;

struct ParseFailure {
  LONG code = 0;
  std::wstring reason;
  LONG line = 0;
  LONG column = 0;
  std::wstring url;
};

struct ParseOptions {
  bool preserveWhiteSpace = false;
  bool prohibitDTD = true;
};

// Parses bytes in the encoding they declare (or UTF-8 when `utf8` is set, as for text that
// was a BSTR). Never loads a DTD or an external entity and never touches the network; null
// with `failure` filled when the text is not accepted.
TreePtr Parse(std::string_view bytes, bool utf8, const ParseOptions& options, const std::string& url,
              ParseFailure* failure);


// The node operations shared by documents and nodes.
HRESULT NodeName(const xmlNode* node, BSTR* name);
HRESULT NodeText(const xmlNode* node, BSTR* text);
HRESULT NodeXml(const Tree& tree, const xmlNode* node, BSTR* xml);
HRESULT NodeAttribute(const xmlNode* node, BSTR name, BSTR* value);
// XPath from `node`; E_INVALIDARG with error info for a bad expression or one that selects
// no node set.
HRESULT SelectNodes(const TreePtr& tree, xmlNodePtr node, const NamespacesPtr& namespaces, BSTR xpath,
                    IXMLDOMNodeList** nodes);
HRESULT SelectSingleNode(const TreePtr& tree, xmlNodePtr node, const NamespacesPtr& namespaces, BSTR xpath,
                         IXMLDOMNode** found);

}  // namespace qzxml

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
// Implemented by every node object of this library.
struct IXMLNodeAccess : IUnknown {
  virtual qzxml::TreePtr NodeTree() = 0;
  virtual xmlNodePtr NodePointer() = 0;

 protected:
  ~IXMLNodeAccess() = default;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
OLE_DECLARE_IID(IXMLNodeAccess, "{7F6FFFDF-C377-4044-8659-BFEFD557D065}");

namespace qzxml {

bool AccessNode(IUnknown* object, TreePtr* tree, xmlNodePtr* node);

ComPtr<IXMLDOMNode> MakeNode(TreePtr tree, xmlNodePtr node, NamespacesPtr namespaces);
// An element of the element reader (Qzbase/XMLElementReader.h); it answers IXMLNodeAccess.
ComPtr<IXMLElement> MakeElement(TreePtr tree, xmlNodePtr element);

std::wstring Wide(const xmlChar* utf8);
std::string Utf8(BSTR text);
HRESULT GiveText(const std::wstring& text, BSTR* out);
// Attaches error info (source "XML") and returns hr.
HRESULT Fail(HRESULT hr, const std::wstring& description);

// Collects the messages libxml2 and libxslt report on this thread while it lives, instead
// of printing them.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::wstring Messages() const;
  void Append(const std::string& message);

 private:
  std::string messages_;
  Capture* outer_;
};
// The sink for the generic error functions of libxml2 and libxslt.
void CapturedMessage(void* context, const char* format, ...);

}  // namespace qzxml
