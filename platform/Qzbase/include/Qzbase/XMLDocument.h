// XML documents with XPath 1.0 selection, and XSLT 1.0 templates (libxml2 and libxslt).
// Safe by default: a document never loads a DTD, an external entity or anything over the
// network, and a stylesheet reads and writes no file and no URL (document(), xsl:import
// and xsl:include of other files are refused). A document type declaration is refused
// unless the property "ProhibitDTD" is false; it is then accepted but not loaded, and
// external entities stay unresolved. Only `load` with a path or a file URL reads a file,
// because the caller asks for it.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IXMLDOMNodeList;

struct IXMLDOMNode : IUnknown {
  virtual HRESULT get_nodeName(BSTR* name) = 0;
  // The text of the node and its descendants, CDATA included.
  virtual HRESULT get_text(BSTR* text) = 0;
  // The node serialised; for a document the whole document with its declaration.
  virtual HRESULT get_xml(BSTR* xml) = 0;
  // S_FALSE and an empty value when the node is no element or has no such attribute.
  virtual HRESULT getAttribute(BSTR name, BSTR* value) = 0;
  // XPath 1.0 from this node, with the prefixes of the document's "SelectionNamespaces".
  // An expression that does not select nodes gives E_INVALIDARG with the reason.
  virtual HRESULT selectNodes(BSTR xpath, IXMLDOMNodeList** nodes) = 0;
  // The first node in document order; S_FALSE and null when none matches.
  virtual HRESULT selectSingleNode(BSTR xpath, IXMLDOMNode** node) = 0;

 protected:
  ~IXMLDOMNode() = default;
};
OLE_DECLARE_IID(IXMLDOMNode, "{21877885-50A9-4168-9552-C7627F6FC8A0}");

// Nodes in document order.
struct IXMLDOMNodeList : IUnknown {
  virtual HRESULT get_length(LONG* length) = 0;
  virtual HRESULT get_item(LONG index, IXMLDOMNode** node) = 0;  // S_FALSE and null out of range

 protected:
  ~IXMLDOMNodeList() = default;
};
OLE_DECLARE_IID(IXMLDOMNodeList, "{C4BE1E8B-9084-4D52-84B5-6F05F11E4A2C}");

// Why the last load failed; errorCode 0 when it did not.
struct IXMLDOMParseError : IUnknown {
  // libxml2's error number (positive), or an HRESULT (negative) for text refused around the
  // parse: a source not read, a network location, a prohibited document type declaration.
  virtual HRESULT get_errorCode(LONG* code) = 0;
  virtual HRESULT get_reason(BSTR* reason) = 0;   // the message with its line and column
  virtual HRESULT get_line(LONG* line) = 0;
  virtual HRESULT get_linepos(LONG* column) = 0;
  virtual HRESULT get_url(BSTR* url) = 0;

 protected:
  ~IXMLDOMParseError() = default;
};
OLE_DECLARE_IID(IXMLDOMParseError, "{8F05E7FE-341F-42F0-AE86-6BF3CFEF57AB}");

struct IXMLDOMDocument : IXMLDOMNode {
  // Loading is always synchronous, without validation and without external definitions:
  // VARIANT_TRUE for validateOnParse, resolveExternals or async gives E_NOTIMPL.
  virtual HRESULT put_validateOnParse(VARIANT_BOOL validate) = 0;
  virtual HRESULT put_resolveExternals(VARIANT_BOOL resolve) = 0;
  virtual HRESULT put_async(VARIANT_BOOL async) = 0;
  // Off (the default): text nodes of white space only are dropped.
  virtual HRESULT put_preserveWhiteSpace(VARIANT_BOOL preserve) = 0;
  // S_OK and VARIANT_TRUE when loaded; S_FALSE and VARIANT_FALSE with the parse error set
  // (the document then holds nothing).
  virtual HRESULT loadXML(BSTR text, VARIANT_BOOL* loaded) = 0;
  // source: a BSTR path or "file://" URL, or an IStream read from its position to its end.
  // http, https and ftp URLs are not fetched (the parse error says so).
  virtual HRESULT load(VARIANT source, VARIANT_BOOL* loaded) = 0;
  virtual HRESULT get_parseError(IXMLDOMParseError** error) = 0;
  // "SelectionNamespaces" (text of xmlns:prefix='uri' declarations), "SelectionLanguage"
  // ("XPath" only) and "ProhibitDTD" (VARIANT_BOOL, default true); others give E_INVALIDARG.
  virtual HRESULT setProperty(BSTR name, VARIANT value) = 0;
  virtual HRESULT getProperty(BSTR name, VARIANT* value) = 0;
  virtual HRESULT get_documentElement(IXMLDOMNode** root) = 0;  // S_FALSE and null when empty

 protected:
  ~IXMLDOMDocument() = default;
};
OLE_DECLARE_IID(IXMLDOMDocument, "{2933BF81-7B36-11D2-B20E-00C04F983E60}");

struct IXSLProcessor;

// A compiled XSLT 1.0 stylesheet; any number of processors may use it, also at once.
struct IXSLTemplate : IUnknown {
  // The stylesheet document (copied); E_INVALIDARG with the reason when it is no usable
  // stylesheet.
  virtual HRESULT putref_stylesheet(IXMLDOMNode* stylesheet) = 0;
  virtual HRESULT createProcessor(IXSLProcessor** processor) = 0;  // E_UNEXPECTED without a stylesheet

 protected:
  ~IXSLTemplate() = default;
};
OLE_DECLARE_IID(IXSLTemplate, "{2933BF93-7B36-11D2-B20E-00C04F983E60}");

struct IXSLProcessor : IUnknown {
  // A document or node of this library (VT_UNKNOWN or VT_DISPATCH).
  virtual HRESULT put_input(VARIANT input) = 0;
  // S_OK and VARIANT_TRUE when done; a failure carries the reason as error info.
  virtual HRESULT transform(VARIANT_BOOL* done) = 0;
  // The result as text (VT_BSTR), serialised by the stylesheet's xsl:output.
  virtual HRESULT get_output(VARIANT* output) = 0;

 protected:
  ~IXSLProcessor() = default;
};
OLE_DECLARE_IID(IXSLProcessor, "{E162E75D-D83A-4A0D-9527-A3C13B2B9422}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The DOM document, its free-threaded form (the same object: documents lock themselves)
// and the XSL template.
inline constexpr CLSID CLSID_DOMDocument60 = OLE_GUID("{88D96A05-F192-11D4-A65F-0040963251E5}");
inline constexpr CLSID CLSID_FreeThreadedDOMDocument60 = OLE_GUID("{88D96A06-F192-11D4-A65F-0040963251E5}");
inline constexpr CLSID CLSID_XSLTemplate60 = OLE_GUID("{88D96A08-F192-11D4-A65F-0040963251E5}");

// Creates one of the XML classes above; REGDB_E_CLASSNOTREG for any other class.
HRESULT QzCreateXML(REFCLSID clsid, REFIID iid, void** out);
