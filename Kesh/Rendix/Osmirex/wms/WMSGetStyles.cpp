// GetStyles: every requested layer as a named layer with the named style "default" and the
// styles the service's own SLD document gives it.
#include <string>

#include <Krgapi/KRGStreams.h>
#include <Qzbase/String.h>
#include <Qzbase/XmlTextEscape.h>

#include "wms/WMSLayerSelection.h"
#include "wms/WMSServerX.h"

namespace ovra {
// Resolves the requested names to layer ids, builds the whole document in memory in the order the
// names were given, then writes it in one go. Version and layer problems are collected in one
// list, so a single exception report can carry both kinds and no style text precedes it.
void WMSServerX::GetStyles(IXMLElement* request, IStream* stream, std::wstring* contentType) {
  WMSErrorList errors;
  std::wstring version, layers, sldVersion;
  ReadRequestParameter(request, L"version", &version);
  // The older "wmtver" parameter counts only when "version" is empty.
  if (version.empty()) ReadRequestParameter(request, L"wmtver", &version);
  ReadRequestParameter(request, L"layers", &layers);
  ReadRequestParameter(request, L"sldver", &sldVersion);
  const int negotiated = NegotiateVersion(version, errors);
  const std::vector<LONG> ids = ResolveLayerNames(layerTable_, layers, errors);
  if (!errors.Empty()) {
    WriteExceptionReport(negotiated, L"application/vnd.ogc.se_xml", WMSReportImage{}, errors, stream, contentType);
    return;
  }
  const char* kEnd = "\r\n";
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";
  out += "<sld:StyledLayerDescriptor version=\"1.0.0\"\r\n";
  // The default namespace is the ogc one, so an unprefixed element in an inserted style text falls
  // there unless that text declares another; the sld elements need their prefix.
  out += "    xmlns=\"http://www.opengis.net/ogc\"\r\n";
  out += "    xmlns:sld=\"http://www.opengis.net/sld\"\r\n";
  out += "    xmlns:ogc=\"http://www.opengis.net/ogc\"\r\n";
  out += "    xmlns:gml=\"http://www.opengis.net/gml\"\r\n";
  out += "    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n";
  out += "    xsi:schemaLocation=\"http://www.opengis.net/sld "
         "http://schemas.opengis.net/sld/1.0.0/StyledLayerDescriptor.xsd\">\r\n";
  out += kEnd;
  for (LONG id : ids) {
    const std::wstring name = GetLayerNameById(layerTable_, id);
    const std::string utf8 = String(name).ToUtf8();
    const std::string comment = String(QzXmlCommentText(name)).ToUtf8();  // no "--" in a comment
    ComPtr<IMapLayerInfo> info = GetLayerInfoById(layerTable_, id);
    VARIANT_BOOL group = VARIANT_FALSE;
    // Without layer info the flag stays false and the layer is written as an ordinary one.
    if (info) info->get_IsGroupLayer(&group);
    if (group) {
      out += "<!-- layer \"" + comment + "\" is group layer -->\r\n";
      out += kEnd;
      continue;
    }
    out += "<!-- layer \"" + comment + "\" -->\r\n";
    out += "<sld:NamedLayer>\r\n";
    out += "<sld:Name>" + utf8 + "</sld:Name>\r\n";
    out += "<!-- NamedStyle -->\r\n";
    out += "<sld:NamedStyle>\r\n";
    out += "  <sld:Name>default</sld:Name>\r\n";
    out += "</sld:NamedStyle>\r\n";
    out += "<!-- UserStyle -->\r\n";
    // The lookup goes by layer name, not id. Style texts are inserted as stored, so they have to
    // use prefixes declared on the root element or declare their own.
    if (const SLDNamedLayer* named = customSLD_.findNamedLayer(name))
      for (const auto& style : named->styles)
        if (style) out += String(style->xmlText).ToUtf8() + kEnd;
    out += "</sld:NamedLayer>\r\n";
    out += kEnd;
  }
  out += "</sld:StyledLayerDescriptor>\r\n";
  // The content type is set only after a successful write; on failure the caller's string stays
  // untouched.
  if (FAILED(KRG::WriteAll(stream, out.data(), out.size()))) {
    logger_.LogMessage(1, L"WMSServerX::GetStyles", 16008, L"The style document could not be written.");
    return;
  }
  *contentType = L"application/vnd.ogc.sld+xml";
}

}  // namespace ovra
