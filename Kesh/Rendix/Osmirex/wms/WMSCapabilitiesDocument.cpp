/*
 * Builds the capabilities document by appending markup to one string the caller owns, from front
 * to back. A short-lived writer holds the server, the settled version and the OnlineResource
 * property, and its steps run in the order of the elements: root tag, service, request,
 * exceptions, root layer. Each step picks its markup by the version. The root layer passes the
 * same string on to the CRS list and the layer tree, so the order of the calls is the order of the
 * document.
 */
#include "wms/WMSCapabilitiesDocument.h"

#include <Carto/RequestDescriptions.h>
#include <Formix/Geometry.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/XmlTextEscape.h>

#include "wms/InterfaceOf.h"
#include "wms/WMSExceptionReport.h"
#include "wms/WMSLayerTree.h"
#include "wms/WMSServerX.h"

namespace ovra {
namespace {

// Brings the narrow UTF-8 constants to wide text so that they can be joined with the rest of the
// document.
std::wstring Wide(const char* text) { return String::FromUtf8(text).str(); }

// Keeps references to the server and the output string, so an instance must not outlive either of
// them.
class CapabilitiesWriter {
 public:
  // Settles the version once: 100, 110 and 111 stay, and a number such as 120 becomes 130. The
  // tests further down can therefore compare with these four values alone.
  CapabilitiesWriter(WMSServerX& server, int version, std::wstring& out)
      : server_(server), version_(version == 100 || version == 110 || version == 111 ? version : 130), out_(out) {
    // Read once because several elements of the service and of each operation repeat it.
    resource_ = Property(L"OnlineResource");
  }

  // The closing tag has to match the root that WriteRoot opened, so both choose by the same
  // version_.
  void Write() {
    out_ += L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    WriteRoot();
    WriteService();
    out_ += L"  <Capability>\n";
    WriteRequest();
    WriteExceptions();
    WriteRootLayer();
    out_ += L"  </Capability>\n";
    out_ += version_ == 130 ? L"</WMS_Capabilities>\n" : L"</WMT_MS_Capabilities>\n";
  }

 private:
  std::wstring Property(const wchar_t* name) const { return GetPropertyString(server_.Properties(), name); }
  // A property in CDATA, or the fixed default as text when it is empty.
  std::wstring ValueOr(const wchar_t* name, const wchar_t* fallback) const {
    const std::wstring value = Property(name);
    // The fallback goes out unescaped, so callers pass plain literals without markup characters.
    return value.empty() ? std::wstring(fallback) : QzXmlCData(value);
  }
  // Gives attributes, not an element. The xlink prefix is declared right here, so the fragment is
  // valid on whichever element it is placed.
  std::wstring XLinkResource() const {
    return L"xmlns:xlink=\"" + std::wstring(kXLink) + L"\" xlink:type=\"simple\" xlink:href=\"" +
           QzXmlAttributeText(resource_) + L"\"";
  }
  void Line(const wchar_t* indent, const std::wstring& text) {
    out_ += indent;
    out_ += text;
    out_ += L"\n";
  }
  // Content is inserted as it stands; the caller has to escape it or wrap it in CDATA first.
  void Element(const wchar_t* indent, const wchar_t* name, const std::wstring& content) {
    Line(indent, std::wstring(L"<") + name + L">" + content + L"</" + name + L">");
  }

  void WriteRoot() {
    // Needs no default case: after the constructor only 130 can run past the switch.
    switch (version_) {
      case 100: out_ += L"<WMT_MS_Capabilities version=\"1.0.0\">\n"; return;
      case 110: out_ += L"<WMT_MS_Capabilities version=\"1.1.0\">\n"; return;
      case 111:
        // The document type declaration has to stand before the root element.
        out_ += L"<!DOCTYPE WMT_MS_Capabilities SYSTEM \"" + std::wstring(kWMS111CapabilitiesDTD) + L"\">\n";
        out_ += L"<WMT_MS_Capabilities version=\"1.1.1\">\n";
        return;
    }
    out_ += L"<WMS_Capabilities version=\"1.3.0\"\n";
    out_ += L"  xmlns=\"" + Wide(kWMSNamespace) + L"\"\n";
    out_ += L"  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n";
    // WriteRequest uses this prefix for the 1.3.0 GetStyles element, so the declaration must stay
    // on the root.
    out_ += L"  xmlns:ovra_wms=\"" + std::wstring(kWMSExtensionNamespace) + L"\"\n";
    // The schemaLocation attribute is a list of pairs, a namespace and then the place of its
    // schema, separated by spaces.
    std::wstring location = Wide(kWMSNamespace) + L" " + Wide(kWMS130CapabilitiesSchema);
    // The second pair points to the GetSchemaExtension operation, so it is offered only where that
    // operation is allowed.
    if (server_.Allowed(L"GetSchemaExtension"))
      location += L" " + std::wstring(kWMSExtensionNamespace) + L" " + resource_ +
                  L"version=1.3.0%26service=WMS%26request=GetSchemaExtension";
    // The joined list is escaped once here. Escaping resource_ earlier as well would turn its
    // ampersands into doubly escaped text.
    out_ += L"  xsi:schemaLocation=\"" + QzXmlAttributeText(location) + L"\">\n";
  }

  void WriteService() {
    const wchar_t* fallback = version_ == 130 ? L"WMS" : L"OGC:WMS";
    out_ += L"  <Service>\n";
    // 1.1.x always names the service "OGC:WMS"; the 1.3.0 schema allows only "WMS".
    if (version_ == 100)
      Element(L"    ", L"Name", ValueOr(L"Name", L"OGC:WMS"));
    else
      Element(L"    ", L"Name", fallback);
    Element(L"    ", L"Title", ValueOr(L"Title", fallback));
    Element(L"    ", L"Abstract", ValueOr(L"Abstract", fallback));
    // The property is not split: a value of "roads, rivers" becomes one keyword with the comma in
    // it.
    const std::wstring keyword = QzXmlCData(Property(L"Keyword"));
    if (version_ == 100)
      Element(L"    ", L"Keywords", keyword);
    else
      Line(L"    ", L"<KeywordList><Keyword>" + keyword + L"</Keyword></KeywordList>");
    // 1.0.0 carries the address as element text, the later versions as an xlink attribute of an
    // empty element.
    if (version_ == 100)
      Element(L"    ", L"OnlineResource", QzXmlAttributeText(resource_));
    else
      Line(L"    ", L"<OnlineResource " + XLinkResource() + L"/>");
    if (version_ != 100) WriteContact();
    Element(L"    ", L"Fees", QzXmlCData(Property(L"Fees")));
    Element(L"    ", L"AccessConstraints", QzXmlCData(Property(L"AccessConstraints")));
    // The size limits exist only in the 1.3.0 schema, which places them after AccessConstraints.
    if (version_ == 130) {
      Element(L"    ", L"MaxWidth", std::to_wstring(server_.MaxImageWidth()));
      Element(L"    ", L"MaxHeight", std::to_wstring(server_.MaxImageHeight()));
    }
    out_ += L"  </Service>\n";
  }

  void WriteContact() {
    // One name serves as the property that is read and as the element that is written, so the two
    // cannot be renamed apart.
    auto value = [&](const wchar_t* indent, const wchar_t* name) { Element(indent, name, QzXmlCData(Property(name))); };
    out_ += L"    <ContactInformation>\n";
    out_ += L"      <ContactPersonPrimary>\n";
    value(L"        ", L"ContactPerson");
    value(L"        ", L"ContactOrganization");
    out_ += L"      </ContactPersonPrimary>\n";
    value(L"      ", L"ContactPosition");
    out_ += L"      <ContactAddress>\n";
    for (const wchar_t* name : {L"AddressType", L"Address", L"City", L"StateOrProvince", L"PostCode", L"Country"})
      value(L"        ", name);
    out_ += L"      </ContactAddress>\n";
    value(L"      ", L"ContactVoiceTelephone");
    value(L"      ", L"ContactFacsimileTelephone");
    value(L"      ", L"ContactElectronicMailAddress");
    out_ += L"    </ContactInformation>\n";
  }

  // Only HTTP Get is offered. 1.0.0 holds the address in an attribute of Get itself.
  std::wstring DCPType() const {
    if (version_ == 100)
      return L"<DCPType><HTTP><Get onlineResource=\"" + QzXmlAttributeText(resource_) + L"\" /></HTTP></DCPType>";
    return L"<DCPType><HTTP><Get><OnlineResource " + XLinkResource() + L"/></Get></HTTP></DCPType>";
  }

  void Operation(const wchar_t* name, std::initializer_list<const wchar_t*> formats) {
    out_ += L"      <" + std::wstring(name) + L">\n";
    for (const wchar_t* format : formats) Element(L"        ", L"Format", format);
    Line(L"        ", DCPType());
    out_ += L"      </" + std::wstring(name) + L">\n";
  }

  // In 1.0.0 the formats are empty elements inside a single Format, so they are passed as ready
  // markup and must not be escaped.
  void Operation100(const wchar_t* name, const wchar_t* formats) {
    out_ += L"      <" + std::wstring(name) + L">\n";
    Line(L"        ", std::wstring(L"<Format>") + formats + L"</Format>");
    Line(L"        ", DCPType());
    out_ += L"      </" + std::wstring(name) + L">\n";
  }

  void WriteRequest() {
    out_ += L"    <Request>\n";
    if (version_ == 100) {
      Operation100(L"Capabilities", L"<WMS_XML/>");
      Operation100(L"Map", L"<BMP/><JPEG/><TIFF/><PNG/><PNG8/><PNG24/><PNG32/><GIF/><SVG/>");
      Operation100(L"FeatureInfo", L"<XML/>");
      Operation100(L"GetStyles", L"<XML/>");
    } else {
      if (version_ == 130)
        Operation(L"GetCapabilities", {L"application/vnd.ogc.wms_xml", L"text/xml"});
      else
        Operation(L"GetCapabilities", {L"application/vnd.ogc.wms_xml"});
      Operation(L"GetMap", {L"image/bmp", L"image/jpeg", L"image/tiff", L"image/png", L"image/png8", L"image/png24",
                            L"image/png32", L"image/gif", L"image/svg+xml"});
      // From 1.1.0 on, feature info and styles are advertised only when the server allows them.
      if (server_.Allowed(L"GetFeatureInfo"))
        Operation(L"GetFeatureInfo", {L"application/vnd.ovra.wms_raw_xml", L"application/vnd.ovra.wms_featureinfo_xml",
                                      L"application/vnd.ogc.wms_xml", L"application/geo+json", L"text/xml",
                                      L"text/html", L"text/plain"});
      // The legend request has no element here: the styles' legend URLs name it.
      if (server_.Allowed(L"GetStyles"))
        Operation(version_ == 130 ? L"ovra_wms:GetStyles" : L"GetStyles", {L"application/vnd.ogc.sld+xml"});
    }
    out_ += L"    </Request>\n";
  }

  void WriteExceptions() {
    out_ += L"    <Exception>\n";
    if (version_ == 100) {
      Line(L"      ", L"<Format><WMS_XML/><INIMAGE/><BLANK/></Format>");
    } else {
      for (const wchar_t* format :
           {L"application/vnd.ogc.se_xml", L"application/vnd.ogc.se_inimage", L"application/vnd.ogc.se_blank"})
        Element(L"      ", L"Format", format);
      if (version_ == 130) {
        Element(L"      ", L"Format", L"text/xml");
        Element(L"      ", L"Format", L"XML");
      }
    }
    out_ += L"    </Exception>\n";
  }

  // Map information may be missing. The layer then gets an empty title and no coordinate systems,
  // and the layer tree is still called, with null.
  void WriteRootLayer() {
    ComPtr<IMapServerInfo> info;
    server_.GetMapServerInfo(&info);
    out_ += L"    <Layer>\n";
    BString name;
    if (info) info->get_Name(&name);
    Element(L"      ", L"Title", QzXmlCData(name.c_str() ? name.c_str() : L""));
    ComPtr<IEnvelope> extent;
    if (info) {
      ComPtr<IUnknown> full;
      info->get_FullExtent(&full);
      extent = AsOf<IEnvelope>(full.get());
      ComPtr<IMapDescription> description;
      // Without a usable full extent, the map area of the default map description takes its place.
      if (!extent && SUCCEEDED(info->get_DefaultMapDescription(&description)) && description) {
        ComPtr<IMapExtent> area;
        ComPtr<IUnknown> box;
        if (SUCCEEDED(description->get_MapArea(&area)) && area && SUCCEEDED(area->get_Extent(&box)))
          extent = AsOf<IEnvelope>(box.get());
      }
    }
    // The coordinate-system part needs an extent to compute bounding boxes from, so it is left out
    // without one.
    if (extent) {
      const SupportedCRSList& crs = server_.CRSList();
      if (version_ == 100 || version_ == 110)
        crs.WriteSRSList(out_, extent.get());
      else if (version_ == 111)
        crs.WriteSRSElements(out_, extent.get());
      else
        crs.WriteCRSElements(out_, extent.get());
    }
    WriteLayerTree(server_, version_, out_, info.get());
    out_ += L"    </Layer>\n";
  }

  WMSServerX& server_;
  int version_;
  std::wstring& out_;
  std::wstring resource_;
};

}  // namespace

void WriteCapabilitiesDocument(WMSServerX& server, int version, std::wstring& out) {
  // The writer is a temporary that ends with this statement, well within the life of both
  // references.
  CapabilitiesWriter(server, version, out).Write();
}

}  // namespace ovra
