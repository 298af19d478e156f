/*
 * Turns an XML source, a web address or a file, into document text of one uniform form. The source
 * is first checked against its origin, then a new parser object loads it: web content goes through
 * the host-restricted fetch into a memory stream, files through the parser's own URL loading. A
 * parsed document is serialised again under the fixed declaration. A failure at one of these steps
 * goes into the same output string as a ServiceException text, so a caller has to look at the
 * return value to tell the two apart.
 */
#include "wms/XMLDocumentLoader.h"

#include <cstdio>

#include <Qzbase/BString.h>
#include <Qzbase/Streams.h>
#include <Qzbase/String.h>
#include <Qzbase/UrlFetch.h>
#include <Qzbase/Variant.h>
#include <Qzbase/XMLDocument.h>

#include "frame/TypedCreators.h"

namespace ovra {
namespace {

constexpr const wchar_t* kDeclaration = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

bool Starts(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// Quotes stay as they are, which suffices for element content, the one place the result is put; an
// attribute value would need them escaped as well.
std::wstring Escape(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'&') out += L"&amp;";
    else if (c == L'<') out += L"&lt;";
    else if (c == L'>') out += L"&gt;";
    else out += c;
  }
  return out;
}

// Returns false in every case, so that a caller can write the report and leave in one statement.
bool Fail(long code, const std::wstring& reason, std::wstring* text) {
  wchar_t number[16];
  // The code is printed as a signed decimal: E_FAIL, 0x80004005, appears as -2147467259, which
  // fits the 16 characters.
  std::swprintf(number, 16, L"%d", static_cast<int>(code));
  *text = std::wstring(kDeclaration) + L"  <ServiceException code=\"" + number + L"\">\n" + Escape(reason) +
          L"\n  </ServiceException>\n";
  return false;
}

// E_FAIL with an empty reason is reported when the document hands out no parse error object.
bool FailWithParseError(IXMLDOMDocument* document, std::wstring* text) {
  ComPtr<IXMLDOMParseError> error;
  LONG code = E_FAIL;
  BString reason;
  if (SUCCEEDED(document->get_parseError(&error)) && error) {
    error->get_errorCode(&code);
    error->get_reason(&reason);
  }
  return Fail(code, reason.c_str(), text);
}

ComPtr<IXMLDOMDocument> NewDocument() {
  ComPtr<IXMLDOMDocument> document;
  if (FAILED(QzCreateXML(CLSID_DOMDocument60, ole::iid_of<IXMLDOMDocument>(), document.OutVoid())) || !document)
    return nullptr;
  // LoadXMLDocumentText reads the outcome right after the load call, so the load must be finished
  // when it returns.
  document->put_async(VARIANT_FALSE);
  document->put_validateOnParse(VARIANT_FALSE);
  document->put_resolveExternals(VARIANT_FALSE);
  document->put_preserveWhiteSpace(VARIANT_FALSE);
  // Capabilities of 1.1.1 carry a document type declaration: accepted, never loaded.
  Variant allowDTD;
  allowDTD.vt = VT_BOOL;
  allowDTD.boolVal = VARIANT_FALSE;
  if (FAILED(document->setProperty(BString(L"ProhibitDTD"), allowDTD))) return nullptr;
  return document;
}

bool Loaded(IXMLDOMDocument* document, std::wstring* text) {
  BString xml;
  if (FAILED(document->get_xml(&xml))) return Fail(E_FAIL, L"The document can not be serialised.", text);
  std::wstring body = xml.c_str();
  // The serialised text may begin with a declaration of its own; it is cut off through its end
  // mark, as a second one behind kDeclaration would make the text ill-formed.
  const size_t end = body.find(L"?>");
  if (end != std::wstring::npos) body.erase(0, end + 2);
  *text = kDeclaration + body;
  return true;
}

}  // namespace

bool LoadXMLDocumentText(const std::wstring& source, XMLSourceOrigin origin, std::wstring* text) {
  std::wstring ignored;
  // From here on `text` can be written without a check, also by Fail and Loaded.
  if (!text) text = &ignored;
  try {
    const bool web = Starts(source, L"http://") || Starts(source, L"https://");
    if (origin == XMLSourceOrigin::Request && !web)
      return Fail(E_ACCESSDENIED, L"Only http and https documents are loaded for a request.", text);
    if (Starts(source, L"ftp://")) return Fail(E_ACCESSDENIED, L"ftp documents are not loaded.", text);
    ComPtr<IXMLDOMDocument> document = NewDocument();
    if (!document) return Fail(E_FAIL, L"The XML document object can not be created.", text);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (web) {
      QzUrlFetchOptions options;
      options.allowedHosts = QzAllowedFetchHosts();
      std::string bytes;
      std::wstring reason;
      const HRESULT hr = QzFetchUrl(source, options, &bytes, &reason);
      if (FAILED(hr)) return Fail(hr, reason, text);
      ComPtr<IMemoryBlobStream> stream = CreateAs<IMemoryBlobStream>(CLSID_MemoryBlobStream);
      if (!stream || FAILED(stream->ImportMemory(reinterpret_cast<const BYTE*>(bytes.data()),
                                                 static_cast<ULONG>(bytes.size()))))
        return Fail(E_FAIL, L"The document can not be buffered.", text);
      Variant input;
      input.vt = VT_UNKNOWN;
      input.punkVal = stream.get();
      // The Variant gets a reference of its own, apart from the one `stream` holds.
      input.punkVal->AddRef();
      document->load(input, &loaded);
    } else {
      const std::wstring url = Starts(source, L"file://") ? source : L"file://" + source;
      document->load(Variant(url.c_str()), &loaded);
    }
    // The result of load itself is not looked at. `loaded` starts as false, so a load that fails
    // without setting it counts as failed too.
    if (loaded != VARIANT_TRUE) return FailWithParseError(document.get(), text);
    return Loaded(document.get(), text);
  } catch (...) {
    return Fail(E_FAIL, L"The document can not be loaded.", text);
  }
}

}  // namespace ovra
