#include "wms/FeatureInfoTemplate.h"

#include <dlfcn.h>

#include <filesystem>

#include <Krgapi/KRGStreams.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Qzbase/XMLDocument.h>

#include "wms/XMLDocumentLoader.h"

namespace ovra {
namespace {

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
  SetErrorInfo(0, nullptr);
  return loaded != VARIANT_FALSE && code == 0 ? document : nullptr;
}

// A plain file name ending in ".xsl": no folder, no drive, no scheme, no parent step.
bool BareTemplateName(const std::wstring& name) {
  if (name.size() <= 4 || !String(name.substr(name.size() - 4)).EqualsNoCase(L".xsl")) return false;
  for (wchar_t c : name)
    if (c == L'/' || c == L'\\' || c == L':' || c < 0x20) return false;
  return name != L"." && name.find(L"..") == std::wstring::npos;
}

}  // namespace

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
  if (String(infoFormat).EqualsNoCase(L"application/vnd.ovra.wms_raw_xml")) {
    *answer = rawDocument;
    return true;
  }
  const std::wstring folder = customFolder.empty() ? BuiltInFeatureInfoTemplateFolder() : customFolder + L"/";
  std::wstring location;
  if (!xslTemplate.empty()) {
    // A client picks one of the service's own templates, never a file or address of its own.
    if (customFolder.empty() || !BareTemplateName(xslTemplate)) {
      *answer = L"Can't load xsl document.";
      return false;
    }
    location = folder + xslTemplate;
  } else {
    location = folder + FeatureInfoTemplateFile(infoFormat);
  }
  std::wstring xsl;
  LoadXMLDocumentText(location, XMLSourceOrigin::Configured, &xsl);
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
  if (FAILED(xslt->createProcessor(&processor)) || !processor ||
      FAILED(processor->put_input(Variant(static_cast<IUnknown*>(input.As<IUnknown>().get())))) ||
      FAILED(processor->transform(&done)) || done == VARIANT_FALSE || FAILED(processor->get_output(&output)) ||
      output.vt != VT_BSTR) {
    SetErrorInfo(0, nullptr);
    *out = L"Can't template xml document.";
    return false;
  }
  std::wstring text = output.bstrVal ? output.bstrVal : L"";
  const size_t end = text.find(L"?>");
  if (end != std::wstring::npos) text = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + text.substr(end + 2);
  *out = text;
  return true;
}

HRESULT WriteUtf8ToStream(IStream* stream, const std::string& prefix, const std::wstring& text,
                          const std::string& suffix) {
  if (!stream) return E_POINTER;
  std::string bytes = prefix + String(text).ToUtf8() + suffix;
  return KRG::WriteAll(stream, bytes.data(), bytes.size());
}

}  // namespace ovra
