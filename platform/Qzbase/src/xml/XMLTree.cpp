/*
 * Parses XML bytes with libxml2 into a shared tree and answers for its nodes: names, text, markup,
 * attributes and XPath queries. Node and list objects pair raw node pointers with a shared pointer
 * to the tree, which keeps those pointers valid, and hand their prefix bindings on to the nodes
 * they select. Errors take two routes: handlers set on a parser or XPath context keep the first
 * error for the caller, while a scoped Capture collects, per thread, what libxml2 sends to its
 * global handlers.
 */
#include "xml/XMLTree.h"

#include <cstdarg>
#include <cstdio>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "values/ValueSupport.h"

namespace qzxml {
namespace {

// The innermost Capture alive on this thread. The handlers below drop messages while it is null.
thread_local Capture* currentCapture = nullptr;

void AppendMessage(const char* format, va_list args) {
  if (!currentCapture) return;
  char buffer[1024];
  // Longer messages are cut to 1023 characters plus the terminator.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  currentCapture->Append(buffer);
}

void StructuredMessage(void*, xmlErrorPtr error) {
  if (currentCapture && error && error->message) currentCapture->Append(error->message);
}

// libxml2 messages usually end in a newline, which would break the one-line reasons built from
// them.
std::string Trimmed(const char* text) {
  std::string out = text ? text : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The first error a parse reports.
struct FirstError {
  // Tells a recorded error from the zero defaults; Parse falls back to a fixed reason while it is
  // false.
  bool seen = false;
  int code = 0;
  std::string message;
  int line = 0;
  int column = 0;
};

// libxml2 passes the parser context here, and Parse has stored its FirstError in _private.
void OnParseError(void* context, xmlErrorPtr error) {
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  auto* first = parser ? static_cast<FirstError*>(parser->_private) : nullptr;
  // Later errors are often mere consequences of the first, so they are ignored, as are warnings.
  if (!first || !error || first->seen || error->level < XML_ERR_ERROR) return;
  first->seen = true;
  first->code = error->code;
  first->message = Trimmed(error->message);
  first->line = error->line;
  // For parser errors libxml2 puts the column in int2.
  first->column = error->int2;
}

void OnXPathError(void* context, xmlErrorPtr error) {
  auto* message = static_cast<std::string*>(context);
  if (message && error && message->empty()) *message = Trimmed(error->message);
}

// Both Parse and Capture call this, since either may be the first to touch libxml2, on any thread.
void Initialize() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// The fixed DOM name of a node type, or null when the node goes by its own qualified name, as
// elements and attributes do.
const char* TypeName(const xmlNode* node) {
  switch (node->type) {
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return "#document";
    case XML_TEXT_NODE:
      return "#text";
    case XML_CDATA_SECTION_NODE:
      return "#cdata-section";
    case XML_COMMENT_NODE:
      return "#comment";
    default:
      return nullptr;
  }
}

// Also takes attributes cast to xmlNode: both structures begin with the same fields, up to and
// including ns. Prefix gml and name id give "gml:id".
std::string QualifiedName(const xmlNode* node) {
  std::string name = node->name ? reinterpret_cast<const char*>(node->name) : "";
  if (node->ns && node->ns->prefix) name = std::string(reinterpret_cast<const char*>(node->ns->prefix)) + ":" + name;
  return name;
}

// The result of one query, fixed when it was run. Each get_item call makes a new node object, and
// an index out of range gives S_FALSE with null.
class DOMNodeList final : public QzObject<IXMLDOMNodeList> {
 public:
  DOMNodeList(TreePtr tree, std::vector<xmlNodePtr> nodes, NamespacesPtr namespaces)
      : tree_(std::move(tree)), nodes_(std::move(nodes)), namespaces_(std::move(namespaces)) {}
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    *length = static_cast<LONG>(nodes_.size());
    return S_OK;
  }
  HRESULT get_item(LONG index, IXMLDOMNode** node) override {
    if (!node) return E_POINTER;
    *node = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) return S_FALSE;
    *node = MakeNode(tree_, nodes_[static_cast<size_t>(index)], namespaces_).Detach();
    return *node ? S_OK : E_OUTOFMEMORY;
  }

 private:
  TreePtr tree_;
  std::vector<xmlNodePtr> nodes_;
  NamespacesPtr namespaces_;
};

// Ties a node to its tree and to the bindings for its queries; the work is done by the free
// functions below. NodeTree and NodePointer let AccessNode get back from the interface to the
// libxml2 node.
class DOMNode final : public QzObject<IXMLDOMNode, IXMLNodeAccess> {
 public:
  DOMNode(TreePtr tree, xmlNodePtr node, NamespacesPtr namespaces)
      : tree_(std::move(tree)), node_(node), namespaces_(std::move(namespaces)) {}
  HRESULT get_nodeName(BSTR* name) override { return NodeName(node_, name); }
  HRESULT get_text(BSTR* text) override { return NodeText(node_, text); }
  HRESULT get_xml(BSTR* xml) override { return NodeXml(*tree_, node_, xml); }
  HRESULT getAttribute(BSTR name, BSTR* value) override { return NodeAttribute(node_, name, value); }
  HRESULT selectNodes(BSTR xpath, IXMLDOMNodeList** nodes) override {
    return SelectNodes(tree_, node_, namespaces_, xpath, nodes);
  }
  HRESULT selectSingleNode(BSTR xpath, IXMLDOMNode** node) override {
    return SelectSingleNode(tree_, node_, namespaces_, xpath, node);
  }
  TreePtr NodeTree() override { return tree_; }
  xmlNodePtr NodePointer() override { return node_; }

 private:
  TreePtr tree_;
  xmlNodePtr node_;
  NamespacesPtr namespaces_;
};

// Runs an XPath and appends the selected nodes to found, which stays untouched on failure. Both
// libxml2 objects are freed at the end on success and failure alike.
HRESULT Evaluate(const Tree& tree, xmlNodePtr node, const SelectionNamespaces& namespaces, BSTR xpath,
                 std::vector<xmlNodePtr>* found) {
  std::string expression = Utf8(xpath);
  xmlXPathContextPtr context = xmlXPathNewContext(tree.doc);
  if (!context) return E_OUTOFMEMORY;
  std::string message;
  // Relative paths start at this node; a path beginning with / still starts at the document.
  context->node = node;
  context->error = &OnXPathError;
  context->userData = &message;
  // XPath 1.0 has no default namespace: an unprefixed name matches only elements in no namespace.
  // Elements under a plain xmlns are reached by name through a prefix bound here.
  for (const auto& [prefix, uri] : namespaces.Get())
    xmlXPathRegisterNs(context, BAD_CAST prefix.c_str(), BAD_CAST uri.c_str());
  // Takes in messages that bypass the context's own handler, which libxml2 would otherwise print
  // to stderr.
  Capture capture;
  xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST expression.c_str(), context);
  HRESULT hr = S_OK;
  if (!result) {
    hr = Fail(E_INVALIDARG, L"Invalid XPath '" + qzvalues::WideOf(expression) + L"': " +
                                qzvalues::WideOf(message.empty() ? "error" : message) + L".");
  } else if (result->type != XPATH_NODESET) {
    // Reached by expressions such as count(a), which yield a number. A node set that is merely
    // empty succeeds with nothing found.
    hr = Fail(E_INVALIDARG, L"The XPath '" + qzvalues::WideOf(expression) + L"' selects no nodes.");
  } else if (xmlNodeSetPtr set = result->nodesetval) {
    // Puts the nodes in document order, on which SelectSingleNode relies when it takes the front
    // one.
    xmlXPathNodeSetSort(set);
    // Namespace entries are xmlNs structures behind a node pointer and are freed with the result,
    // so they must not be kept.
    for (int i = 0; i < set->nodeNr; ++i)
      if (set->nodeTab[i]->type != XML_NAMESPACE_DECL) found->push_back(set->nodeTab[i]);
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return hr;
}

}  // namespace

void Capture::Append(const std::string& message) {
  // Separates messages by a space unless the last one ended its line: "a" then "b" gives "a b".
  if (!messages_.empty() && messages_.back() != '\n') messages_ += ' ';
  messages_ += message;
}

// Captures nest: the previous one is remembered and comes back on destruction. They must therefore
// end in reverse order, on the thread that made them.
Capture::Capture() : outer_(currentCapture) {
  Initialize();
  currentCapture = this;
  xmlSetGenericErrorFunc(nullptr, &CapturedMessage);
  xmlSetStructuredErrorFunc(nullptr, &StructuredMessage);
}

Capture::~Capture() {
  currentCapture = outer_;
  // An inner Capture leaves the handlers installed, because the outer one still needs them.
  if (!outer_) {
    xmlSetGenericErrorFunc(nullptr, nullptr);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
  }
}

std::wstring Capture::Messages() const { return qzvalues::WideOf(Trimmed(messages_.c_str())); }

void CapturedMessage(void*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendMessage(format, args);
  va_end(args);
}

// Reads declarations such as xmlns:a='u1' xmlns:b="u2" into prefix and URI pairs. It is all or
// nothing: the pairs collect in a local list, so malformed text returns false and leaves the old
// bindings in force. Blank text is valid and clears them.
bool SelectionNamespaces::Set(std::string_view text) {
  Bindings bindings;
  size_t at = 0;
  auto skipBlanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  };
  for (skipBlanks(); at < text.size(); skipBlanks()) {
    // The colon is part of the test, so a default declaration, xmlns='u', is refused.
    if (text.substr(at, 6) != "xmlns:") return false;
    at += 6;
    size_t equals = text.find('=', at);
    // An equals sign right at the start means an empty prefix.
    if (equals == std::string_view::npos || equals == at) return false;
    std::string prefix(text.substr(at, equals - at));
    at = equals + 1;
    if (at >= text.size() || (text[at] != '\'' && text[at] != '"')) return false;
    // Looks for the same quote that opened the value, so the other kind may occur inside it.
    size_t close = text.find(text[at], at + 1);
    if (close == std::string_view::npos) return false;
    bindings.emplace_back(std::move(prefix), std::string(text.substr(at + 1, close - at - 1)));
    at = close + 1;
  }
  // Parsing is done before the lock is taken; bindings_ and text_ then change together.
  std::lock_guard lock(mutex_);
  bindings_ = std::move(bindings);
  text_ = std::string(text);
  return true;
}

SelectionNamespaces::Bindings SelectionNamespaces::Get() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so a query can walk the bindings unlocked while another thread calls Set.
  return bindings_;
}

std::string SelectionNamespaces::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

// Returns the tree, or null with failure filled in. With utf8 true the bytes are read as UTF-8
// whatever the declaration says; otherwise libxml2 works out the encoding.
TreePtr Parse(std::string_view bytes, bool utf8, const ParseOptions& options, const std::string& url,
              ParseFailure* failure) {
  Initialize();
  *failure = ParseFailure();
  failure->url = qzvalues::WideOf(url);
  // The parser takes the length as an int, so 2147483647 bytes is the most that can be passed.
  if (bytes.size() > 0x7FFFFFFF) {
    failure->code = E_OUTOFMEMORY;
    failure->reason = L"The document is too large.";
    return nullptr;
  }
  xmlParserCtxtPtr parser = xmlNewParserCtxt();
  if (!parser) {
    failure->code = E_OUTOFMEMORY;
    failure->reason = L"Out of memory.";
    return nullptr;
  }
  FirstError first;
  // Must be set before reading starts, as OnParseError finds its record through it.
  parser->_private = &first;
  parser->sax->serror = &OnParseError;
  // No DTD loading, no entity substitution, no network: external definitions stay unread.
  int flags = XML_PARSE_NONET | (options.preserveWhiteSpace ? 0 : XML_PARSE_NOBLANKS);
  Capture capture;
  xmlDocPtr doc = xmlCtxtReadMemory(parser, bytes.data(), static_cast<int>(bytes.size()),
                                    url.empty() ? nullptr : url.c_str(), utf8 ? "UTF-8" : nullptr, flags);
  // Read now because the parser context is freed next; the document outlives it.
  bool wellFormed = parser->wellFormed != 0;
  xmlFreeParserCtxt(parser);
  // A missing root element counts as failure too, so a tree from Parse has a root.
  if (!doc || !wellFormed || !xmlDocGetRootElement(doc)) {
    if (doc) xmlFreeDoc(doc);
    failure->code = first.seen ? first.code : XML_ERR_DOCUMENT_EMPTY;
    failure->line = first.line;
    failure->column = first.column;
    std::string reason = first.seen ? first.message : "Document is empty";
    failure->reason = qzvalues::WideOf(reason) + L" (line " + std::to_wstring(first.line) + L", column " +
                      std::to_wstring(first.column) + L")";
    return nullptr;
  }
  // The internal subset exists for any DOCTYPE, even one that just names an external file, so this
  // also catches declarations whose target was not loaded.
  if (options.prohibitDTD && (doc->intSubset || doc->extSubset)) {
    xmlDtdPtr dtd = doc->intSubset ? doc->intSubset : doc->extSubset;
    failure->code = E_ACCESSDENIED;
    failure->line = static_cast<LONG>(xmlGetLineNo(reinterpret_cast<xmlNodePtr>(dtd)));
    failure->reason = L"A document type declaration is prohibited (line " + std::to_wstring(failure->line) + L")";
    xmlFreeDoc(doc);
    return nullptr;
  }
  // From here on the tree object holds the document; the failure paths above free it themselves.
  return std::make_shared<const Tree>(doc);
}

HRESULT NodeName(const xmlNode* node, BSTR* name) {
  if (!name) return E_POINTER;
  const char* fixed = TypeName(node);
  return GiveText(qzvalues::WideOf(fixed ? std::string(fixed) : QualifiedName(node)), name);
}

HRESULT NodeText(const xmlNode* node, BSTR* text) {
  if (!text) return E_POINTER;
  // For an element this joins the text of all its descendants: <a>x<b>y</b></a> gives "xy". The
  // result is a libxml2 allocation, hence the xmlFree.
  xmlChar* content = xmlNodeGetContent(node);
  std::wstring value = Wide(content);
  xmlFree(content);
  return GiveText(value, text);
}

HRESULT NodeXml(const Tree& tree, const xmlNode* node, BSTR* xml) {
  if (!xml) return E_POINTER;
  std::wstring value;
  if (node->type == XML_DOCUMENT_NODE) {
    xmlChar* memory = nullptr;
    int size = 0;
    // Dumps the whole document, XML declaration included, unlike the node branch below.
    xmlDocDumpMemoryEnc(tree.doc, &memory, &size, "UTF-8");
    value = Wide(memory);
    xmlFree(memory);
  } else {
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return E_OUTOFMEMORY;
    // An element below the root is dumped from a copy in a document of its own: the copy
    // declares the namespaces it uses that its ancestors declared, so the text stands alone.
    xmlDocPtr alone = nullptr;
    xmlNodePtr dumped = const_cast<xmlNodePtr>(node);
    // The root element has no ancestors to inherit declarations from, so it is dumped in place, as
    // are text, comments and attributes.
    if (node->type == XML_ELEMENT_NODE && node->parent && node->parent->type == XML_ELEMENT_NODE) {
      alone = xmlNewDoc(BAD_CAST "1.0");
      xmlNodePtr copy = alone ? xmlDocCopyNode(dumped, alone, 1) : nullptr;
      if (!copy) {
        if (alone) xmlFreeDoc(alone);
        xmlBufferFree(buffer);
        return E_OUTOFMEMORY;
      }
      // Attaching the copy makes it part of the new document, so the one xmlFreeDoc below releases
      // both.
      xmlDocSetRootElement(alone, copy);
      dumped = copy;
    }
    // Level 0 and format 0 add no indentation, so the white space is that of the tree.
    const int written = xmlNodeDump(buffer, alone ? alone : tree.doc, dumped, 0, 0);
    value = Wide(xmlBufferContent(buffer));
    xmlBufferFree(buffer);
    if (alone) xmlFreeDoc(alone);
    // Tested only after buffer and copy are released, so a failed dump leaks neither.
    if (written < 0) return E_FAIL;
  }
  return GiveText(value, xml);
}

// Matches the qualified name exactly, case included, unlike FindAttribute on the element reader.
HRESULT NodeAttribute(const xmlNode* node, BSTR name, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (node->type == XML_ELEMENT_NODE) {
    std::string wanted = Utf8(name);
    for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
      if (QualifiedName(reinterpret_cast<xmlNodePtr>(attribute)) != wanted) continue;
      return NodeText(reinterpret_cast<xmlNodePtr>(attribute), value);
    }
  }
  // A missing attribute gives an empty string, not null; S_FALSE is what sets it apart from an
  // attribute with an empty value.
  GiveText(L"", value);
  return S_FALSE;
}

// The list shares the tree and the bindings, so queries on its nodes resolve the same prefixes.
// The namespaces pointer is dereferenced and must not be null.
HRESULT SelectNodes(const TreePtr& tree, xmlNodePtr node, const NamespacesPtr& namespaces, BSTR xpath,
                    IXMLDOMNodeList** nodes) {
  if (!nodes) return E_POINTER;
  *nodes = nullptr;
  std::vector<xmlNodePtr> found;
  HRESULT hr = Evaluate(*tree, node, *namespaces, xpath, &found);
  if (FAILED(hr)) return hr;
  *nodes = QzMakeObject<DOMNodeList, IXMLDOMNodeList>(tree, std::move(found), namespaces).Detach();
  return *nodes ? S_OK : E_OUTOFMEMORY;
}

HRESULT SelectSingleNode(const TreePtr& tree, xmlNodePtr node, const NamespacesPtr& namespaces, BSTR xpath,
                         IXMLDOMNode** found) {
  if (!found) return E_POINTER;
  *found = nullptr;
  std::vector<xmlNodePtr> nodes;
  HRESULT hr = Evaluate(*tree, node, *namespaces, xpath, &nodes);
  if (FAILED(hr)) return hr;
  // The whole set is evaluated and the first node taken; no match is S_FALSE with null, not an
  // error.
  if (nodes.empty()) return S_FALSE;
  *found = MakeNode(tree, nodes.front(), namespaces).Detach();
  return *found ? S_OK : E_OUTOFMEMORY;
}

// Gets the libxml2 node behind an interface pointer. False means the object is null, does not
// offer IXMLNodeAccess, or has no tree or node. Callers must hold the returned tree for as long as
// they use the node.
bool AccessNode(IUnknown* object, TreePtr* tree, xmlNodePtr* node) {
  ComPtr<IXMLNodeAccess> access;
  if (!object || FAILED(object->QueryInterface(ole::iid_of<IXMLNodeAccess>(), access.OutVoid())) || !access)
    return false;
  *tree = access->NodeTree();
  *node = access->NodePointer();
  return *tree && *node;
}

ComPtr<IXMLDOMNode> MakeNode(TreePtr tree, xmlNodePtr node, NamespacesPtr namespaces) {
  return QzMakeObject<DOMNode, IXMLDOMNode>(std::move(tree), node, std::move(namespaces));
}

std::wstring Wide(const xmlChar* utf8) {
  return utf8 ? qzvalues::WideOf(reinterpret_cast<const char*>(utf8)) : std::wstring();
}

std::string Utf8(BSTR text) { return qzvalues::Utf8Of(text); }

// Allocates by length, so an empty text becomes an empty BSTR and not null. The caller owns the
// string and frees it.
HRESULT GiveText(const std::wstring& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT Fail(HRESULT hr, const std::wstring& description) { return qzvalues::Fail(hr, description, L"XML"); }

}  // namespace qzxml
