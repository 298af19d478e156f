/*
 * Turns the raw feature-info document into the requested info format by running an XSL stylesheet
 * over it. ApplyFeatureInfoTemplate takes the stylesheet from a web address, a file the client
 * names or the format's own file, and hands its text to TransformXmlWithXsl, which parses both
 * documents and runs the processor. The answer string carries the result or the error message, so
 * the returned bool tells which one it holds. WriteUtf8ToStream stands apart and sends a finished
 * text as UTF-8 bytes.
 */
#include "wms/FeatureInfoTemplate.h"

#include <dlfcn.h>

#include <cwchar>
#include <filesystem>
#include <vector>

#include <Krgapi/KRGStreams.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Qzbase/XMLDocument.h>

#include "wms/XMLDocumentLoader.h"

namespace ovra {
namespace {

// Null when the text is empty or not well-formed. The document is free-threaded because an XSL
// template takes its stylesheet only in that kind.
ComPtr<IXMLDOMDocument> LoadedDocument(const std::wstring& text) {
  ComPtr<IXMLDOMDocument> document;
  if (FAILED(QzCreateXML(CLSID_FreeThreadedDOMDocument60, ole::iid_of<IXMLDOMDocument>(), document.OutVoid())) ||
      !document)
    return nullptr;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  document->loadXML(BString(text), &loaded);
  ComPtr<IXMLDOMParseError> error;
  LONG code = 0;
  if (SUCCEEDED(document->get_parseError(&error)) && error) error->get_errorCode(&code);
  // A parse error reported here must not surface later as the error of an unrelated call on this
  // thread.
  SetErrorInfo(0, nullptr);
  return loaded != VARIANT_FALSE && code == 0 ? document : nullptr;
}

bool StartsNoCase(const std::wstring& text, const wchar_t* prefix) {
  const size_t n = wcslen(prefix);
  return text.size() >= n && String(text.substr(0, n)).EqualsNoCase(prefix);
}

// A client's template file: a path (or file URL) that, taken from `base` when relative,
// lies inside one of `roots` (links resolved); empty otherwise. A missing file there is
// left to the loader, whose report is no stylesheet.
std::wstring ConfinedTemplatePath(std::wstring location, const std::filesystem::path& base,
                                  const std::vector<std::filesystem::path>& roots) {
  if (StartsNoCase(location, L"file://")) location.erase(0, 7);
  // An embedded null would end the path early in the system's file calls, so the path checked and
  // the path opened could differ.
  if (location.empty() || location.find(L'\0') != std::wstring::npos) return {};
  std::filesystem::path path(location);
  if (path.is_relative()) path = base / path;
  std::error_code error;
  // The weak form resolves links and ".." in the part that exists and accepts a missing tail;
  // canonical would fail for a missing file.
  const std::filesystem::path file = std::filesystem::weakly_canonical(path, error);
  if (error || std::filesystem::is_directory(file, error)) return {};
  for (const std::filesystem::path& root : roots) {
    // The root has its links resolved too, or a root reached through a link would never match. A
    // root that does not exist is skipped.
    const std::filesystem::path folder = std::filesystem::canonical(root, error);
    if (error) continue;
    // Compared by whole path components: for the root /a/wms, /a/wms/x.xsl gives "x.xsl" and is
    // accepted, while /a/wms2/x.xsl gives "../wms2/x.xsl" and is refused.
    const std::filesystem::path relative = file.lexically_relative(folder);
    if (!relative.empty() && *relative.begin() != "..") return file.wstring();
  }
  return {};
}

}  // namespace

// Located from the library that holds QzCreateXML: /opt/k/lib/libq.so gives
// /opt/k/Resources/Styles/WMS/. Empty when the library cannot be found.
std::wstring BuiltInFeatureInfoTemplateFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&QzCreateXML), &info) || !info.dli_fname) return L"";
  std::error_code error;
  std::filesystem::path library = std::filesystem::canonical(info.dli_fname, error);
  if (error) return L"";
  return (library.parent_path().parent_path() / "Resources" / "Styles" / "WMS").wstring() + L"/";
}

std::wstring FeatureInfoTemplateFile(const std::wstring& infoFormat) {
  static const struct {
    const wchar_t* format;
    const wchar_t* file;
  } kFiles[] = {
      {L"text/xml", L"featureinfo_text_xml.xsl"},
      {L"text/html", L"featureinfo_text_html.xsl"},
      {L"text/plain", L"featureinfo_text_plain.xsl"},
      {L"application/vnd.ovra.wms_featureinfo_xml", L"featureinfo_application_vnd.ovra.wms_featureinfo_xml.xsl"},
      {L"application/vnd.ogc.wms_xml", L"featureinfo_application_vnd.ogc.wms_xml.xsl"},
      {L"application/geo+json", L"featureinfo_application_geojson.xsl"},
  };
  for (const auto& entry : kFiles)
    if (String(infoFormat).EqualsNoCase(entry.format)) return entry.file;
  return {};
}

bool ApplyFeatureInfoTemplate(const std::wstring& rawDocument, const std::wstring& customFolder,
                              const std::wstring& xslTemplate, const std::wstring& infoFormat, std::wstring* answer) {
  if (!answer) return false;
  // The raw format is the document itself, so no stylesheet is loaded.
  if (String(infoFormat).EqualsNoCase(L"application/vnd.ovra.wms_raw_xml")) {
    *answer = rawDocument;
    return true;
  }
  const std::wstring builtIn = BuiltInFeatureInfoTemplateFolder();
  const std::wstring folder = customFolder.empty() ? builtIn : customFolder + L"/";
  std::wstring xsl;
  if (StartsNoCase(xslTemplate, L"http://") || StartsNoCase(xslTemplate, L"https://")) {
    // A client's address is fetched as its SLD documents are: from the allowed hosts only.
    LoadXMLDocumentText(xslTemplate, XMLSourceOrigin::Request, &xsl);
  } else if (!xslTemplate.empty()) {
    // A client's file lies in the service's template folders: its own and the built-in one.
    std::vector<std::filesystem::path> roots{std::filesystem::path(builtIn)};
    // A custom folder given as a web address is no place on disk, so it cannot be a root.
    if (!customFolder.empty() && !StartsNoCase(customFolder, L"http://") && !StartsNoCase(customFolder, L"https://"))
      roots.emplace_back(customFolder);
    // The last root is the custom folder if it was added, else the built-in one. It only sets
    // where relative names start; an absolute path may lie in either root.
    const std::wstring location = ConfinedTemplatePath(xslTemplate, std::filesystem::path(roots.back()), roots);
    if (location.empty()) {
      *answer = L"Can't load xsl document.";
      return false;
    }
    LoadXMLDocumentText(location, XMLSourceOrigin::Configured, &xsl);
  } else {
    LoadXMLDocumentText(folder + FeatureInfoTemplateFile(infoFormat), XMLSourceOrigin::Configured, &xsl);
  }
  // The loads above are not checked one by one: a stylesheet text left empty fails to parse in
  // TransformXmlWithXsl, which writes the message.
  return TransformXmlWithXsl(rawDocument, xsl, answer);
}

bool TransformXmlWithXsl(const std::wstring& xml, const std::wstring& xsl, std::wstring* out) {
  if (!out) return false;
  ComPtr<IXMLDOMDocument> stylesheet = LoadedDocument(xsl);
  if (!stylesheet) {
    *out = L"Can't load xsl document.";
    return false;
  }
  ComPtr<IXSLTemplate> xslt;
  // Setting the stylesheet compiles it, so well-formed XML that is not valid XSL fails here and
  // not at the parse above.
  if (FAILED(QzCreateXML(CLSID_XSLTemplate60, ole::iid_of<IXSLTemplate>(), xslt.OutVoid())) || !xslt ||
      FAILED(xslt->putref_stylesheet(stylesheet.As<IXMLDOMNode>()))) {
    SetErrorInfo(0, nullptr);
    *out = L"Stylesheet document has syntax error.";
    return false;
  }
  ComPtr<IXMLDOMDocument> input = LoadedDocument(xml);
  if (!input) {
    *out = L"Can't load xml document.";
    return false;
  }
  ComPtr<IXSLProcessor> processor;
  VARIANT_BOOL done = VARIANT_FALSE;
  Variant output;
  // The order matters: the input is set before transform, and the output is read only after
  // transform reports that it is done.
  if (FAILED(xslt->createProcessor(&processor)) || !processor ||
      FAILED(processor->put_input(Variant(static_cast<IUnknown*>(input.As<IUnknown>().get())))) ||
      FAILED(processor->transform(&done)) || done == VARIANT_FALSE || FAILED(processor->get_output(&output)) ||
      output.vt != VT_BSTR) {
    SetErrorInfo(0, nullptr);
    *out = L"Can't template xml document.";
    return false;
  }
  std::wstring text = output.bstrVal ? output.bstrVal : L"";
  // The processor's string output declares UTF-16, but the answer is sent as UTF-8, so everything
  // through the first "?>" gives way to a UTF-8 declaration. Output without "?>" stays as it is.
  const size_t end = text.find(L"?>");
  if (end != std::wstring::npos) text = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + text.substr(end + 2);
  *out = text;
  return true;
}

HRESULT WriteUtf8ToStream(IStream* stream, const std::string& prefix, const std::wstring& text,
                          const std::string& suffix) {
  if (!stream) return E_POINTER;
  // Only the text is converted; prefix and suffix must already be in the bytes the client expects.
  std::string bytes = prefix + String(text).ToUtf8() + suffix;
  return KRG::WriteAll(stream, bytes.data(), bytes.size());
}

}  // namespace ovra
