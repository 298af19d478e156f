// XSLT 1.0 on libxslt. Stylesheets and transforms may read or write no file and no URL:
// the security preferences forbid it, for the stylesheet's own imports as well as for
// document() during a transform.
#include <mutex>

#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include "Qzbase/QzObject.h"
#include "xml/XMLTree.h"

namespace qzxml {
namespace {

// Refuses every file and network access; shared by all stylesheets of the process.
xsltSecurityPrefsPtr ClosedPrefs() {
  // The function-local static runs the lambda once per process, even when several threads call
  // first. Besides building the preferences it makes them libxslt's default and routes libxslt's
  // messages to CapturedMessage, so it has to run before the first stylesheet is compiled.
  static xsltSecurityPrefsPtr prefs = [] {
    xsltInit();
    xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
    for (xsltSecurityOption option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                      XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
      xsltSetSecurityPrefs(p, option, xsltSecurityForbid);
    xsltSetDefaultSecurityPrefs(p);
    xsltSetGenericErrorFunc(nullptr, &CapturedMessage);
    return p;
  }();
  return prefs;
}

// Sole owner of a compiled stylesheet and, through it, of the document it was compiled from.
// Copying is deleted because two owners would free the same sheet twice; sharing goes through
// StylesheetPtr.
struct Stylesheet {
  explicit Stylesheet(xsltStylesheetPtr s) : sheet(s) {}
  ~Stylesheet() { xsltFreeStylesheet(sheet); }
  Stylesheet(const Stylesheet&) = delete;
  Stylesheet& operator=(const Stylesheet&) = delete;
  xsltStylesheetPtr sheet;
};
using StylesheetPtr = std::shared_ptr<const Stylesheet>;

std::wstring Because(const Capture& capture) {
  std::wstring messages = capture.Messages();
  return messages.empty() ? L"." : L": " + messages;
}

// Runs one compiled stylesheet over one input. It holds its own reference to the sheet, so it goes
// on working after the template is given another stylesheet or is released.
class XSLProcessor final : public QzObject<IXSLProcessor> {
 public:
  explicit XSLProcessor(StylesheetPtr stylesheet) : stylesheet_(std::move(stylesheet)) {}
  HRESULT put_input(VARIANT input) override {
    // The type must match exactly, so a by-reference variant is refused as well.
    if ((input.vt != VT_UNKNOWN && input.vt != VT_DISPATCH) || !AccessNode(input.punkVal, &input_, &node_))
      return Fail(E_INVALIDARG, L"The input is no XML document or node of this library.");
    return S_OK;
  }
  HRESULT transform(VARIANT_BOOL* done) override {
    if (done) *done = VARIANT_FALSE;
    if (!input_) return Fail(E_UNEXPECTED, L"The processor has no input.");
    Capture capture;
    // A node as input is transformed as a document of its own.
    xmlDocPtr source = input_->doc;
    xmlDocPtr copy = nullptr;
    if (node_->type != XML_DOCUMENT_NODE) {
      copy = xmlNewDoc(BAD_CAST "1.0");
      if (!copy) return E_OUTOFMEMORY;
      // The deep copy makes the node the root, so paths such as "/" in the stylesheet start at
      // this node and not at the document it was taken from.
      xmlDocSetRootElement(copy, xmlDocCopyNode(node_, copy, 1));
      source = copy;
    }
    xsltTransformContextPtr context = xsltNewTransformContext(stylesheet_->sheet, source);
    xmlDocPtr result = nullptr;
    if (context) {
      // Set on the context before the stylesheet is applied, since document() is resolved while
      // the transform runs.
      xsltSetCtxtSecurityPrefs(ClosedPrefs(), context);
      result = xsltApplyStylesheetUser(stylesheet_->sheet, source, nullptr, nullptr, nullptr, context);
      // A stopped or failed transform can still hand back a partial tree; it is dropped so that it
      // is not taken for output.
      if (context->state != XSLT_STATE_OK && result) {
        xmlFreeDoc(result);
        result = nullptr;
      }
      xsltFreeTransformContext(context);
    }
    // The context refers to the source document, so the copy may go only after the context has
    // been freed.
    if (copy) xmlFreeDoc(copy);
    if (!result) return Fail(E_FAIL, L"The transform failed" + Because(capture));
    xmlChar* text = nullptr;
    int size = 0;
    // The stylesheet is needed again here because its xsl:output settings decide how the result
    // tree is written.
    int written = xsltSaveResultToString(&text, &size, result, stylesheet_->sheet);
    xmlFreeDoc(result);
    if (written < 0) return Fail(E_FAIL, L"The transform result could not be written.");
    output_ = Wide(text);
    xmlFree(text);
    if (done) *done = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT get_output(VARIANT* output) override {
    if (!output) return E_POINTER;
    VariantInit(output);
    output->vt = VT_BSTR;
    return GiveText(output_, &output->bstrVal);
  }

 private:
  StylesheetPtr stylesheet_;
  TreePtr input_;
  // Points into the tree held by input_, so the two are set together and belong together.
  xmlNodePtr node_ = nullptr;
  // Replaced only by a successful transform; a failed one leaves the previous text in place.
  std::wstring output_;
};

}  // namespace

// Compiles a stylesheet once and hands it to any number of processors. The mutex guards only the
// pointer to the current sheet.
class XSLTemplate final : public QzObject<IXSLTemplate> {
 public:
  HRESULT putref_stylesheet(IXMLDOMNode* stylesheet) override {
    TreePtr tree;
    xmlNodePtr node;
    if (!AccessNode(stylesheet, &tree, &node))
      return Fail(E_INVALIDARG, L"The stylesheet is no XML document or node of this library.");
    // Called for its side effect: the default preferences must be in force before parsing, because
    // xsl:import and xsl:include are loaded then.
    ClosedPrefs();
    Capture capture;
    // libxslt takes the document over: compile a copy.
    xmlDocPtr copy = node->type == XML_DOCUMENT_NODE ? xmlCopyDoc(tree->doc, 1) : nullptr;
    // A node inside a larger document becomes the root of a new one, so an embedded stylesheet can
    // be used too.
    if (!copy) {
      copy = xmlNewDoc(BAD_CAST "1.0");
      if (copy) xmlDocSetRootElement(copy, xmlDocCopyNode(node, copy, 1));
    }
    if (!copy || !xmlDocGetRootElement(copy)) {
      if (copy) xmlFreeDoc(copy);
      return Fail(E_INVALIDARG, L"The stylesheet document is empty.");
    }
    xsltStylesheetPtr sheet = xsltParseStylesheetDoc(copy);
    // libxslt may return a sheet that still counts errors. Such a sheet already owns the copy, so
    // freeing it frees both; without a sheet the copy is still ours to free.
    if (!sheet || sheet->errors) {
      if (sheet)
        xsltFreeStylesheet(sheet);
      else
        xmlFreeDoc(copy);
      return Fail(E_INVALIDARG, L"The stylesheet is not usable" + Because(capture));
    }
    // Locked only after compiling, so a slow stylesheet does not hold up createProcessor, and a
    // failed one leaves the previous stylesheet in use.
    std::lock_guard lock(mutex_);
    stylesheet_ = std::make_shared<const Stylesheet>(sheet);
    return S_OK;
  }
  HRESULT createProcessor(IXSLProcessor** processor) override {
    if (!processor) return E_POINTER;
    *processor = nullptr;
    std::lock_guard lock(mutex_);
    if (!stylesheet_) return Fail(E_UNEXPECTED, L"The template has no stylesheet.");
    *processor = QzMakeObject<XSLProcessor, IXSLProcessor>(stylesheet_).Detach();
    return *processor ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::mutex mutex_;
  StylesheetPtr stylesheet_;
};

QZ_REGISTER_CLASS(XSLTemplate, "{88D96A08-F192-11D4-A65F-0040963251E5}");

}  // namespace qzxml
