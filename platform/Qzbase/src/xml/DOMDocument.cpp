// The DOM document: loads text, files and streams through the safe parser, selects with
// XPath and serialises. One object serves both the plain and the free-threaded class: it
// locks its own state, and its trees never change once parsed.
#include <fstream>
#include <iterator>
#include <mutex>

#include "Qzbase/ClassRegistry.h"
#include "Qzbase/QzObject.h"
#include "values/ValueSupport.h"
#include "xml/XMLTree.h"

namespace qzxml {
namespace {

// Owns its failure record, so an error object handed out earlier keeps its values when the
// document is loaded again.
class DOMParseError final : public QzObject<IXMLDOMParseError> {
 public:
  explicit DOMParseError(ParseFailure failure) : failure_(std::move(failure)) {}
  HRESULT get_errorCode(LONG* code) override { return Give(failure_.code, code); }
  HRESULT get_reason(BSTR* reason) override { return reason ? GiveText(failure_.reason, reason) : E_POINTER; }
  HRESULT get_line(LONG* line) override { return Give(failure_.line, line); }
  HRESULT get_linepos(LONG* column) override { return Give(failure_.column, column); }
  HRESULT get_url(BSTR* url) override { return url ? GiveText(failure_.url, url) : E_POINTER; }

 private:
  static HRESULT Give(LONG value, LONG* out) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }
  ParseFailure failure_;
};

// With start position 0, rfind can match only at the beginning and does not search the rest of the
// text.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Builds the record for a source that could not be read at all, so the parser never saw it; line
// and column keep their defaults.
ParseFailure ReadFailure(HRESULT code, const std::wstring& reason, const std::string& url) {
  ParseFailure failure;
  failure.code = code;
  failure.reason = reason;
  failure.url = qzvalues::WideOf(url);
  return failure;
}

}  // namespace

// mutex_ guards tree_, options_ and failure_. Readers take a Snapshot and work on it without the
// lock, while Load and Refuse put a new tree in place and leave the old one unaltered. A load on
// one thread therefore cannot free the tree that a call on another thread is still reading.
class DOMDocument final : public QzObject<IXMLDOMDocument, IXMLNodeAccess> {
 public:
  // Starts with an empty document, so the getters have a tree to work on before the first load.
  DOMDocument() : tree_(std::make_shared<const Tree>(xmlNewDoc(BAD_CAST "1.0"))) {}

  // IXMLDOMNode, on the document node
  HRESULT get_nodeName(BSTR* name) override { return NodeName(Node(Snapshot()), name); }
  // The temporary pointer from Snapshot lives until the end of the full expression, which keeps
  // the tree alive while NodeText runs.
  HRESULT get_text(BSTR* text) override { return NodeText(Node(Snapshot()), text); }
  HRESULT get_xml(BSTR* xml) override {
    TreePtr tree = Snapshot();
    // A document without a root element gives empty text, as before the first load or after a
    // failed one.
    if (!xmlDocGetRootElement(tree->doc)) return xml ? GiveText(L"", xml) : E_POINTER;
    return NodeXml(*tree, Node(tree), xml);
  }
  HRESULT getAttribute(BSTR name, BSTR* value) override { return NodeAttribute(Node(Snapshot()), name, value); }
  HRESULT selectNodes(BSTR xpath, IXMLDOMNodeList** nodes) override {
    // The local pointer holds one tree for the whole selection, even if another thread loads a new
    // document meanwhile.
    TreePtr tree = Snapshot();
    return SelectNodes(tree, Node(tree), namespaces_, xpath, nodes);
  }
  HRESULT selectSingleNode(BSTR xpath, IXMLDOMNode** node) override {
    TreePtr tree = Snapshot();
    return SelectSingleNode(tree, Node(tree), namespaces_, xpath, node);
  }

  HRESULT put_validateOnParse(VARIANT_BOOL validate) override { return OffOnly(validate, L"validateOnParse"); }
  HRESULT put_resolveExternals(VARIANT_BOOL resolve) override { return OffOnly(resolve, L"resolveExternals"); }
  HRESULT put_async(VARIANT_BOOL async) override { return OffOnly(async, L"async"); }
  HRESULT put_preserveWhiteSpace(VARIANT_BOOL preserve) override {
    std::lock_guard lock(mutex_);
    // Takes effect with the next load; the present tree was parsed with the former setting and
    // stays as it is.
    options_.preserveWhiteSpace = preserve != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT loadXML(BSTR text, VARIANT_BOOL* loaded) override {
    // The text is UTF-8 after this conversion, whatever encoding its XML declaration may name, so
    // the parser is told so with `true`.
    return Load(qzvalues::Utf8Of(text), true, std::string(), loaded);
  }
  // A string is taken as a file location, not as XML text, which belongs to loadXML; an object
  // must offer IStream. Any other argument fails with E_INVALIDARG and keeps the current document,
  // whereas a failed read or parse empties it through Refuse.
  HRESULT load(VARIANT source, VARIANT_BOOL* loaded) override {
    if (source.vt == VT_BSTR) return LoadLocation(qzvalues::Utf8Of(source.bstrVal), loaded);
    ComPtr<IStream> stream;
    // The interface pointers of a VARIANT share storage and IDispatch derives from IUnknown, so
    // punkVal serves both types.
    if ((source.vt == VT_UNKNOWN || source.vt == VT_DISPATCH) && source.punkVal &&
        SUCCEEDED(source.punkVal->QueryInterface(IID_IStream, stream.OutVoid()))) {
      std::string bytes;
      HRESULT hr = qzvalues::ReadAll(stream.get(), &bytes);
      if (FAILED(hr)) return Refuse(ReadFailure(hr, L"The stream could not be read.", std::string()), loaded);
      // The bytes come as they were stored and their encoding is not known here, hence `false`.
      return Load(bytes, false, std::string(), loaded);
    }
    return E_INVALIDARG;
  }
  HRESULT get_parseError(IXMLDOMParseError** error) override {
    if (!error) return E_POINTER;
    std::lock_guard lock(mutex_);
    *error = QzMakeObject<DOMParseError, IXMLDOMParseError>(failure_).Detach();
    return *error ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT setProperty(BSTR name, VARIANT value) override {
    // SysStringLen gives 0 for a null BSTR, so a null name becomes an empty one and ends in the
    // error at the bottom.
    std::wstring property(name ? name : L"", SysStringLen(name));
    if (property == L"SelectionNamespaces" && value.vt == VT_BSTR) {
      // Changes the shared namespace object in place; the pointer that selections and nodes are
      // handed is never replaced.
      if (namespaces_->Set(qzvalues::Utf8Of(value.bstrVal))) return S_OK;
      return Fail(E_INVALIDARG, L"SelectionNamespaces expects xmlns:prefix='uri' declarations.");
    }
    // XPath is the one language there is, so choosing it succeeds with nothing to store, and
    // another value falls through to the error.
    if (property == L"SelectionLanguage" && value.vt == VT_BSTR && std::wstring(value.bstrVal) == L"XPath")
      return S_OK;
    if (property == L"ProhibitDTD" && value.vt == VT_BOOL) {
      std::lock_guard lock(mutex_);
      options_.prohibitDTD = value.boolVal != VARIANT_FALSE;
      return S_OK;
    }
    return Fail(E_INVALIDARG, L"Unsupported document property or value '" + property + L"'.");
  }
  HRESULT getProperty(BSTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    std::wstring property(name ? name : L"", SysStringLen(name));
    if (property == L"SelectionNamespaces" || property == L"SelectionLanguage") {
      value->vt = VT_BSTR;
      value->bstrVal = qzvalues::BstrOf(property == L"SelectionLanguage" ? "XPath" : namespaces_->Text());
      return S_OK;
    }
    if (property == L"ProhibitDTD") {
      std::lock_guard lock(mutex_);
      value->vt = VT_BOOL;
      value->boolVal = options_.prohibitDTD ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    return Fail(E_INVALIDARG, L"Unsupported document property '" + property + L"'.");
  }
  HRESULT get_documentElement(IXMLDOMNode** root) override {
    if (!root) return E_POINTER;
    *root = nullptr;
    TreePtr tree = Snapshot();
    xmlNodePtr element = xmlDocGetRootElement(tree->doc);
    // An empty document is no error: the result is null with S_FALSE, so callers must test the
    // pointer and not just SUCCEEDED.
    if (!element) return S_FALSE;
    *root = MakeNode(tree, element, namespaces_).Detach();
    return *root ? S_OK : E_OUTOFMEMORY;
  }

  TreePtr NodeTree() override { return Snapshot(); }
  xmlNodePtr NodePointer() override { return Node(Snapshot()); }

 protected:
  // QzObject is given IXMLDOMDocument and IXMLNodeAccess, so the request for the base interface
  // IXMLDOMNode is answered here. The reference is added for the caller.
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != ole::iid_of<IXMLDOMNode>()) return QzObject::QueryOther(iid, out);
    *out = static_cast<IXMLDOMNode*>(this);
    AddRef();
    return S_OK;
  }

 private:
  // In libxml2, xmlDoc and xmlNode begin with the same fields, among them the type, so a document
  // may be passed where a node is expected.
  static xmlNodePtr Node(const TreePtr& tree) { return reinterpret_cast<xmlNodePtr>(tree->doc); }
  // Turning a switch off succeeds because it is off anyway. Turning it on fails, so the caller
  // learns that the feature is not there.
  static HRESULT OffOnly(VARIANT_BOOL value, const wchar_t* name) {
    if (value == VARIANT_FALSE) return S_OK;
    return Fail(E_NOTIMPL, std::wstring(L"Documents load synchronously without DTDs; ") + name + L" stays off.");
  }
  TreePtr Snapshot() {
    std::lock_guard lock(mutex_);
    return tree_;
  }
  HRESULT LoadLocation(const std::string& location, VARIANT_BOOL* loaded) {
    std::string path = location;
    if (StartsWith(location, "http://") || StartsWith(location, "https://") || StartsWith(location, "ftp://"))
      return Refuse(ReadFailure(E_NOTIMPL, L"Documents are not fetched from the network.", location), loaded);
    if (StartsWith(location, "file://")) {
      path = location.substr(7);
      if (!path.empty() && path.front() != '/')
        return Refuse(ReadFailure(E_INVALIDARG, L"Only local file URLs are read.", location), loaded);
    }
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
      return Refuse(ReadFailure(STG_E_FILENOTFOUND, L"The file could not be read.", location), loaded);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return Load(bytes, false, path, loaded);
  }
  HRESULT Load(const std::string& bytes, bool utf8, const std::string& url, VARIANT_BOOL* loaded) {
    // The options are copied under the lock and the parse runs without it, so other threads can go
    // on reading the old tree during a long parse.
    ParseOptions options;
    {
      std::lock_guard lock(mutex_);
      options = options_;
    }
    ParseFailure failure;
    TreePtr tree = Parse(bytes, utf8, options, url, &failure);
    if (!tree) return Refuse(std::move(failure), loaded);
    // Tree and failure change under the same lock, so no reader of the error meets an old failure
    // after the new tree is in place. When two loads overlap, the one that finishes last wins.
    std::lock_guard lock(mutex_);
    tree_ = std::move(tree);
    failure_ = ParseFailure();
    if (loaded) *loaded = VARIANT_TRUE;
    return S_OK;
  }
  // A failed load also drops the former document and leaves an empty one. The result is S_FALSE,
  // which is a success code, so callers have to look at `loaded` or get_parseError to notice the
  // failure.
  HRESULT Refuse(ParseFailure failure, VARIANT_BOOL* loaded) {
    std::lock_guard lock(mutex_);
    tree_ = std::make_shared<const Tree>(xmlNewDoc(BAD_CAST "1.0"));
    failure_ = std::move(failure);
    if (loaded) *loaded = VARIANT_FALSE;
    return S_FALSE;
  }

  // A std::mutex is not recursive: a method that holds it must not call Snapshot, Load or Refuse.
  std::mutex mutex_;
  TreePtr tree_;
  ParseOptions options_;
  ParseFailure failure_;
  NamespacesPtr namespaces_ = std::make_shared<SelectionNamespaces>();
};

QZ_REGISTER_CLASS(DOMDocument, "{88D96A05-F192-11D4-A65F-0040963251E5}");
static const QzClassRegistrar qzRegistrarFreeThreadedDOMDocument(CLSID_FreeThreadedDOMDocument60,
                                                                  L"FreeThreadedDOMDocument",
                                                                  &QzCreateObjectOf<DOMDocument>);

}  // namespace qzxml

// Narrows the general factory to three XML classes. Any other class id gives REGDB_E_CLASSNOTREG
// and a null output, even if that class is registered.
HRESULT QzCreateXML(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != CLSID_DOMDocument60 && clsid != CLSID_FreeThreadedDOMDocument60 && clsid != CLSID_XSLTemplate60)
    return REGDB_E_CLASSNOTREG;
  return QzCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out);
}
