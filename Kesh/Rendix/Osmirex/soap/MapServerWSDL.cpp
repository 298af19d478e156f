/*
 * Builds the WSDL and the XSD as text from one table of operations. Schema turns each table entry
 * into a request element and a response element, and BuildMapServerWSDL walks the same table again
 * for the messages, port type and binding that refer to those elements by name. The two walks
 * agree because the names are derived the same way from the same entry: the operation's name, and
 * that name with "Response" added. Text is put together as wide strings and converted to UTF-8 at
 * the end. The table is the one shared state and is not changed after it is built.
 */
#include "soap/MapServerWSDL.h"

#include <Qzbase/SoapMessage.h>
#include <Qzbase/XMLTypes.h>

namespace ovra {

namespace {

// Request elements of one operation: name and schema type ("xs:" or "tns:"); the service
// checks which are required, so every element may be left out.
struct WsdlElement {
  // Both pointers refer to string literals in the table, so copies of an element are cheap and
  // nothing has to be freed.
  const wchar_t* name;
  const wchar_t* type;
};

// One row yields two schema elements, two messages, a port type operation and a binding operation.
// A new row is therefore enough to describe a new operation, provided its "tns:" types are among
// the schema's types.
struct WsdlOperation {
  const wchar_t* name;
  std::vector<WsdlElement> request;
  const wchar_t* result;  // the type of "Result"; objects may be nil
  // The empty default lets most rows stop after the result type. FromMapPoints has a null result
  // and two elements here, while QueryHyperlinks has a null result and none, so its response is an
  // empty sequence.
  std::vector<WsdlElement> response = {};  // elements answered instead of "Result"
};

// The elements that recur across operations.
constexpr WsdlElement kMapName{L"MapName", L"xs:string"}, kLayerID{L"LayerID", L"xs:int"},
    kTableID{L"TableID", L"xs:int"}, kSourceTableID{L"SourceTableID", L"xs:int"},
    kMapDescription{L"MapDescription", L"tns:MapDescription"},
    kMapImageDisplay{L"MapImageDisplay", L"tns:ImageDisplay"},
    kImageDescription{L"ImageDescription", L"tns:ImageDescription"}, kLayerIDs{L"LayerIDs", L"tns:ArrayOfInt"},
    kLayerDescription{L"LayerDescription", L"tns:LayerDescription"},
    kMapTableDescription{L"MapTableDescription", L"tns:MapTableDescription"},
    kQueryFilter{L"QueryFilter", L"tns:QueryFilter"},
    kQueryResultOptions{L"QueryResultOptions", L"tns:QueryResultOptions"},
    kSourceFIDSet{L"SourceFIDSet", L"tns:FIDSet"}, kRelateDescription{L"RelateDescription", L"tns:RelateDescription"},
    kRowIDs{L"RowIDs", L"tns:ArrayOfInt"}, kFieldName{L"FieldName", L"xs:string"},
    kImageType{L"ImageType", L"tns:ImageType"}, kAttachmentIDs{L"AttachmentIDs", L"tns:ArrayOfInt"},
    kTransportType{L"TransportType", L"xs:string"}, kLegendPatch{L"LegendPatch", L"tns:MapServerLegendPatch"},
    kScreenXValues{L"ScreenXValues", L"tns:ArrayOfInt"}, kScreenYValues{L"ScreenYValues", L"tns:ArrayOfInt"};

// GetMapTile and GetLayerTile take the same request, so both rows are filled from here.
std::vector<WsdlElement> TileRequest() {
  return {kMapName, kLayerID, {L"Level", L"xs:int"}, {L"Row", L"xs:int"}, {L"Column", L"xs:int"},
          {L"Format", L"xs:string"}};
}

// In the order of the map server's operation table.
const std::vector<WsdlOperation>& Operations() {
  // Built on the first call and kept for the life of the process; C++ guarantees that concurrent
  // first calls build it once. Returning a reference spares both builders a copy of the table.
  static const std::vector<WsdlOperation> operations = {
      {L"GetDocumentInfo", {}, L"tns:PropertySet"},
      {L"GetMapCount", {}, L"xs:int"},
      {L"GetMapName", {{L"Index", L"xs:int"}}, L"xs:string"},
      {L"GetDefaultMapName", {}, L"xs:string"},
      {L"GetServerInfo", {kMapName}, L"tns:MapServerInfo"},
      {L"ExportMapImage", {kMapDescription, kImageDescription}, L"tns:MapImage"},
      {L"ExportScaleBar",
       {{L"ScaleBar", L"tns:ScaleBar"}, kMapDescription, {L"MapDisplay", L"tns:ImageDisplay"},
        {L"BackGroundColor", L"tns:Color"}, kImageDescription},
       L"tns:ImageResult"},
      {L"Find",
       {kMapDescription, kMapImageDisplay, {L"SearchString", L"xs:string"}, {L"Contains", L"xs:boolean"},
        {L"SearchFields", L"xs:string"}, {L"FindOption", L"xs:string"}, kLayerIDs},
       L"tns:ArrayOfFindResult"},
      {L"Identify",
       {kMapDescription, kMapImageDisplay, {L"SearchShape", L"tns:Geometry"}, {L"Tolerance", L"xs:int"},
        {L"IdentifyOption", L"xs:string"}, kLayerIDs},
       L"tns:ArrayOfIdentifyResult"},
      {L"QueryFeatureCount", {kMapName, kLayerID, kQueryFilter}, L"xs:int"},
      {L"QueryFeatureIDs", {kMapName, kLayerID, kQueryFilter}, L"tns:FIDSet"},
      {L"QueryFeatureData", {kMapName, kLayerID, kQueryFilter}, L"tns:RecordSet"},
      {L"QueryFeatureCount2", {kMapName, kLayerDescription, kQueryFilter}, L"xs:int"},
      {L"QueryFeatureIDs2", {kMapName, kLayerDescription, kQueryFilter}, L"tns:FIDSet"},
      {L"QueryFeatureData2", {kMapName, kLayerDescription, kQueryFilter, kQueryResultOptions}, L"tns:QueryResult"},
      {L"QueryHyperlinks", {kMapDescription, kMapImageDisplay, kLayerIDs}, nullptr},
      {L"ComputeScale", {kMapDescription, kMapImageDisplay}, L"xs:double"},
      {L"ComputeDistance",
       {kMapName, {L"FromPoint", L"tns:Point"}, {L"ToPoint", L"tns:Point"}, {L"Units", L"xs:string"}},
       L"xs:double"},
      {L"ToMapPoints", {kMapDescription, kMapImageDisplay, kScreenXValues, kScreenYValues}, L"tns:Multipoint"},
      {L"FromMapPoints",
       {kMapDescription, kMapImageDisplay, {L"MapPoints", L"tns:Multipoint"}},
       nullptr,
       {kScreenXValues, kScreenYValues}},
      {L"GetLegendInfo", {kMapName, kLayerIDs, kLegendPatch, kImageType}, L"tns:ArrayOfMapServerLegendInfo"},
      {L"GetLegendInfo2", {kMapDescription, kMapImageDisplay, kLayerIDs, kLegendPatch, kImageType},
       L"tns:ArrayOfMapServerLegendInfo"},
      {L"GetSQLSyntaxInfo", {kMapName, kLayerID}, L"tns:SQLSyntaxInfo"},
      {L"GetSupportedImageReturnTypes", {}, L"xs:string"},
      {L"IsFixedScaleMap", {kMapName}, L"xs:boolean"},
      {L"HasSingleFusedMapCache", {kMapName, kLayerID}, L"xs:boolean"},
      {L"GetTileCacheInfo", {kMapName}, L"tns:TileCacheInfo"},
      {L"GetTileImageInfo", {kMapName}, L"tns:TileImageInfo"},
      {L"GetMapTile", TileRequest(), L"xs:base64Binary"},
      {L"HasLayerCache", {kMapName, kLayerID}, L"xs:boolean"},
      {L"GetLayerTile", TileRequest(), L"xs:base64Binary"},
      {L"GetVirtualCacheDirectory", {kMapName, kLayerID}, L"xs:string"},
      {L"GetCacheName", {kMapName, kLayerID}, L"xs:string"},
      {L"GetCacheDescriptionInfo", {kMapName}, L"tns:CacheDescriptionInfo"},
      {L"GetCacheControlInfo", {kMapName}, L"tns:CacheControlInfo"},
      {L"GetServiceConfigurationInfo", {}, L"tns:PropertySet"},
      {L"QueryRowCount", {kMapName, kMapTableDescription, kQueryFilter}, L"xs:int"},
      {L"QueryRowIDs", {kMapName, kMapTableDescription, kQueryFilter}, L"tns:ArrayOfInt"},
      {L"QueryData", {kMapName, kMapTableDescription, kQueryFilter, kQueryResultOptions}, L"tns:QueryResult"},
      {L"QueryRelatedRecords", {kMapName, kSourceTableID, kSourceFIDSet, kRelateDescription}, L"tns:QueryResult"},
      {L"GetCacheStorageInfo", {kMapName}, L"tns:CacheStorageInfo"},
      {L"QueryRasterValue", {kMapName, kSourceTableID, kRowIDs, kFieldName, kImageType}, L"tns:ArrayOfRasterValue"},
      {L"QueryAttachmentInfos", {kMapName, kTableID, kRowIDs}, L"tns:ArrayOfAttachmentInfo"},
      {L"QueryAttachmentData", {kMapName, kTableID, kAttachmentIDs, kTransportType}, L"tns:ArrayOfAttachmentData"},
      {L"QueryHTMLPopups", {kMapName, kTableID, kRowIDs}, L"tns:ArrayOfString"},
      {L"GetDefaultLayerDrawingDescriptions",
       {kMapName, kLayerIDs, {L"SymbolOutputOptions", L"tns:ServerSymbolOutputOptions"}},
       L"tns:ArrayOfFeatureLayerDrawingDescription"},
      {L"GetMapTableSubtypeInfos", {kMapName, {L"TableIDs", L"tns:ArrayOfInt"}}, L"tns:ArrayOfMapTableSubtypeInfo"},
      {L"QueryRelatedRecords2", {kMapName, kMapTableDescription, kSourceFIDSet, kRelateDescription},
       L"tns:QueryResult"},
      {L"QueryRasterValue2", {kMapName, kMapTableDescription, kRowIDs, kFieldName, kImageType},
       L"tns:ArrayOfRasterValue"},
      {L"QueryAttachmentInfos2", {kMapName, kMapTableDescription, kRowIDs}, L"tns:ArrayOfAttachmentInfo"},
      {L"QueryAttachmentData2", {kMapName, kMapTableDescription, kAttachmentIDs, kTransportType},
       L"tns:ArrayOfAttachmentData"},
      {L"QueryHTMLPopups2", {kMapName, kMapTableDescription, kRowIDs}, L"tns:ArrayOfString"},
      {L"GetMapTableSubtypeInfos2", {kMapName, {L"TableIDs", L"tns:ArrayOfLayerDescription"}},
       L"tns:ArrayOfMapTableSubtypeInfo"},
      {L"QueryDataStatistics",
       {kMapName, kMapTableDescription, {L"StatisticsRequest", L"tns:StatisticsRequest"}, kQueryFilter},
       L"tns:RecordSet"},
      {L"GenerateDataClasses",
       {kMapName, kMapTableDescription, {L"DataClassificationDef", L"tns:DataClassificationDef"}},
       L"tns:FeatureRenderer"},
  };
  return operations;
}

// Name and type are written unescaped, so table entries must not contain XML special characters.
std::wstring Element(const wchar_t* name, const wchar_t* type) {
  std::wstring e = L"<xs:element name=\"" + std::wstring(name) + L"\" type=\"" + type + L"\" minOccurs=\"0\"";
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. LayerIDs of type tns:ArrayOfInt becomes nillable, while LayerID of type xs:int may be
  // left out but not sent as nil.
  if (std::wstring(type).rfind(L"tns:", 0) == 0) e += L" nillable=\"true\"";
  return e + L"/>";
}

// An empty sequence is valid and is what operations without parameters get: GetMapCount still has
// a request element, just with no children.
std::wstring Wrapper(const std::wstring& name, const std::wstring& sequence) {
  return L"<xs:element name=\"" + name + L"\"><xs:complexType><xs:sequence>" + sequence +
         L"</xs:sequence></xs:complexType></xs:element>";
}

// Prepares text for an attribute value in double quotes, which is why the double quote is replaced
// and the apostrophe is not. On false, out holds the part converted so far and must not be used.
bool Escape(const std::wstring& s, std::wstring* out) {
  out->clear();
  for (wchar_t c : s) {
    // Control characters are refused rather than dropped, so the published address is never
    // silently different from the one given. Tabs and line breaks fall under this too.
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) return false;
    // Each source character is looked at once, so the ampersand of an inserted entity is not
    // escaped again. In x=1&y=2 the ampersand is replaced by its entity and the text grows by four
    // characters.
    if (c == L'<') *out += L"&lt;";
    else if (c == L'>') *out += L"&gt;";
    else if (c == L'&') *out += L"&amp;";
    else if (c == L'"') *out += L"&quot;";
    else *out += c;
  }
  return true;
}

const wchar_t kXs[] = L"http://www.w3.org/2001/XMLSchema";

// With document true the result is a file of its own with an XML declaration; with false it is a
// fragment to embed, since a declaration may stand only at the very start of a document.
std::wstring Schema(bool document) {
  std::wstring s = L"<xs:schema xmlns:xs=\"" + std::wstring(kXs) + L"\" xmlns:tns=\"" + kQzXmlNsOvra +
                   L"\" targetNamespace=\"" + kQzXmlNsOvra + L"\" elementFormDefault=\"qualified\">";
  // The "tns:" types named in the operation table have to be declared in this text, or the
  // elements below would refer to types the schema does not define.
  s += QzXmlSchemaTypes();
  for (const WsdlOperation& op : Operations()) {
    std::wstring request;
    for (const WsdlElement& e : op.request) request += Element(e.name, e.type);
    s += Wrapper(op.name, request);
    std::wstring response;
    for (const WsdlElement& e : op.response) response += Element(e.name, e.type);
    // A null result type leaves "Result" out. GetMapCount answers one Result of xs:int;
    // FromMapPoints answers ScreenXValues and ScreenYValues alone.
    if (op.result) response += Element(L"Result", op.result);
    // The suffix has to match the one BuildMapServerWSDL writes into the Out message, which refers
    // to this element by name.
    s += Wrapper(std::wstring(op.name) + L"Response", response);
  }
  s += L"</xs:schema>";
  return document ? L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + s + L"\n" : s;
}

}  // namespace

HRESULT BuildMapServerXSD(std::string* xsd) {
  if (!xsd) return E_POINTER;
  *xsd = ole::ToUtf8(Schema(true));
  return S_OK;
}

// The arguments are checked before any text is built, and wsdl is assigned only at the end, so a
// failed call leaves the caller's string as it was.
HRESULT BuildMapServerWSDL(const std::wstring& address, std::string* wsdl) {
  if (!wsdl) return E_POINTER;
  std::wstring location;
  if (address.empty() || !Escape(address, &location)) return E_INVALIDARG;
  const std::wstring ns = kQzXmlNsOvra;
  // The WSDL namespace is the default one here, so schema elements need their "xs:" prefix. The
  // "tns:" prefix stands for the target namespace, which the embedded schema shares, so references
  // resolve across both.
  std::wstring w = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   L"<definitions name=\"MapServer\" targetNamespace=\"" + ns +
                   L"\" xmlns=\"http://schemas.xmlsoap.org/wsdl/\" xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\""
                   L" xmlns:tns=\"" + ns + L"\" xmlns:xs=\"" + kXs + L"\">";
  w += L"<types>" + Schema(false) + L"</types>";
  // Collected during the same pass as the messages but appended after it, so that the messages,
  // port type and binding each form one block.
  std::wstring portType, binding;
  for (const WsdlOperation& op : Operations()) {
    const std::wstring name = op.name;
    // For GetMapName this writes the message GetMapNameIn, whose single part is the element
    // tns:GetMapName. One part that names an element is the form document/literal calls for.
    w += L"<message name=\"" + name + L"In\"><part name=\"parameters\" element=\"tns:" + name + L"\"/></message>";
    w += L"<message name=\"" + name + L"Out\"><part name=\"parameters\" element=\"tns:" + name +
         L"Response\"/></message>";
    portType += L"<operation name=\"" + name + L"\"><input message=\"tns:" + name + L"In\"/><output message=\"tns:" +
                name + L"Out\"/></operation>";
    // The soapAction is empty for each operation, so it cannot tell a receiver which one is meant;
    // the name of the request element in the body does.
    binding += L"<operation name=\"" + name + L"\"><soap:operation soapAction=\"\" style=\"document\"/>"
               L"<input><soap:body use=\"literal\"/></input><output><soap:body use=\"literal\"/></output></operation>";
  }
  w += L"<portType name=\"MapServerPort\">" + portType + L"</portType>";
  w += L"<binding name=\"MapServerBinding\" type=\"tns:MapServerPort\"><soap:binding style=\"document\" "
       L"transport=\"http://schemas.xmlsoap.org/soap/http\"/>" + binding + L"</binding>";
  // The escaped location goes in here, not the raw address; a quote or ampersand in the address
  // would otherwise break the attribute.
  w += L"<service name=\"MapServer\"><port name=\"MapServerPort\" binding=\"tns:MapServerBinding\"><soap:address "
       L"location=\"" + location + L"\"/></port></service></definitions>\n";
  *wsdl = ole::ToUtf8(w);
  return S_OK;
}

}  // namespace ovra
