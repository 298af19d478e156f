// GetCapabilities: the generated document of the negotiated version, or the publisher's
// own file for that version with the service's address filled in.
#include <cwchar>

#include <Formix/SpatialReference.h>
#include <Krgapi/KRGStreams.h>
#include <Qzbase/String.h>
#include <Qzbase/XmlTextEscape.h>

#include "wms/WMSCapabilitiesDocument.h"
#include "wms/WMSServerX.h"
#include "wms/XMLDocumentLoader.h"

namespace ovra {
namespace {

// A document type declaration that declares anything (entities, an internal subset) is
// refused; the plain one of 1.1.1 capabilities is kept.
bool DeclaresEntities(const std::wstring& text) {
  const size_t doctype = text.find(L"<!DOCTYPE");
  // Entity declarations are looked for in the whole text, with or without a document type
  // declaration before them.
  if (text.find(L"<!ENTITY") != std::wstring::npos) return true;
  if (doctype == std::wstring::npos) return false;
  const size_t end = text.find(L'>', doctype);
  const size_t subset = text.find(L'[', doctype);
  // A '[' counts as an internal subset when it stands before the first '>' after the DOCTYPE, so a
  // bracket further down in the document does not lead to refusal. With no '>' at all, a '[' after
  // the DOCTYPE is enough to refuse.
  return subset != std::wstring::npos && (end == std::wstring::npos || subset < end);
}

}  // namespace

// The content type is settled from the version before the body exists. Both the generated document
// and the publisher's file end up in `text` and share the UTF-8 write at the end; a file that
// cannot be served leaves early through an exception report, which gets the same `contentType`
// pointer.
void WMSServerX::GetCapabilities(IXMLElement* request, IStream* stream, std::wstring* contentType) {
  if (!stream || !contentType) return;
  std::wstring versionText, format;
  // An empty version counts as a missing one, so "wmtver" is still consulted.
  if (!ReadRequestParameter(request, L"version", &versionText) || versionText.empty())
    ReadRequestParameter(request, L"wmtver", &versionText);
  ReadRequestParameter(request, L"format", &format);
  WMSErrorList ignored;  // GetCapabilities always answers
  const int version = NegotiateVersion(versionText, ignored);
  if (version == 100)
    *contentType = L"text/xml";
  else if (version == 130)
    *contentType = String(format).EqualsNoCase(L"application/vnd.ogc.wms_xml") ? L"application/vnd.ogc.wms_xml"
                                                                              : L"text/xml";
  else
    *contentType = L"application/vnd.ogc.wms_xml";

  std::wstring text;
  if (!String(GetPropertyString(properties_, L"CustomGetCapabilities")).EqualsNoCase(L"true")) {
    WriteCapabilitiesDocument(*this, version, text);
  } else {
    const std::wstring prefix = GetPropertyString(properties_, L"PathToCustomGetCapabilitiesFiles");
    wchar_t number[8];
    std::swprintf(number, 8, L"%03d", version);
    // The property is a plain prefix and no separator is added: "C:/caps/wms_" and version 130
    // give "C:/caps/wms_130.xml".
    const std::wstring path = prefix + number + L".xml";
    std::wstring loaded;
    if (!prefix.empty() && LoadXMLDocumentText(path, XMLSourceOrigin::Configured, &loaded) && !DeclaresEntities(loaded)) {
      // The address is escaped, so the document stays well-formed whatever it holds.
      const std::wstring resource = QzXmlAttributeText(GetPropertyString(properties_, L"OnlineResource"));
      const std::wstring placeholder = L"{OnlineResource}";
      // The search goes on behind the inserted address, so an address that itself contains the
      // placeholder is not expanded again and the loop ends.
      for (size_t at = loaded.find(placeholder); at != std::wstring::npos;
           at = loaded.find(placeholder, at + resource.size()))
        loaded.replace(at, placeholder.size(), resource);
      text = std::move(loaded);
    }
    // Empty text stands for several cases at once: no prefix, a failed load, a refused declaration
    // or an empty file.
    if (text.empty()) {
      logger_.LogMessage(1, L"WMSServer.get_Data", 16008, (L"The custom capabilities file " + path + L" was not served.").c_str());
      WMSErrorList errors;
      errors.Add(L"InvalidData", L"Custom GetCapabilities file doesn't exist or has no valid value.");
      WMSReportImage image;
      image.background = 0xF0F0F0;
      WriteExceptionReport(version, L"WMS_XML", image, errors, stream, contentType);
      return;
    }
  }
  const std::string bytes = String(text).ToUtf8();
  if (FAILED(KRG::WriteAll(stream, bytes.data(), bytes.size())))
    logger_.LogMessage(1, L"WMSServer.get_Data", 16008, L"The capabilities could not be written.");
}

}  // namespace ovra
