/*
 * Tests of the XML document, the XSLT template and the element reader: what they parse and select,
 * how they report errors, and which outside resources they refuse. Most tests get a parsed
 * document from Loaded or a stream from StreamOf, and Transform runs a stylesheet through
 * compiling, processing and output. Refusals are checked against files that do exist, so that a
 * missing file cannot be taken for a refusal. Error texts come from the thread's error object
 * through LastError, which has to be read before another call replaces it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <ole/comptr.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>
#include <Qzbase/Variant.h>
#include <Qzbase/XMLDocument.h>
#include <Qzbase/XMLElementReader.h>

namespace {

ComPtr<IXMLDOMDocument> NewDocument() {
  ComPtr<IXMLDOMDocument> document;
  EXPECT_EQ(QzCreateXML(CLSID_DOMDocument60, ole::iid_of<IXMLDOMDocument>(), document.OutVoid()), S_OK);
  return document;
}

// For well-formed text; a failed load fails the test. The DTD setting is made before loadXML
// because it governs the parsing itself, and when prohibitDTD is true the document keeps its own
// default.
ComPtr<IXMLDOMDocument> Loaded(const wchar_t* text, bool prohibitDTD = true) {
  auto document = NewDocument();
  if (!prohibitDTD) document->setProperty(BString(L"ProhibitDTD"), Variant(false));
  VARIANT_BOOL loaded = VARIANT_FALSE;
  document->loadXML(BString(text), &loaded);
  EXPECT_EQ(loaded, VARIANT_TRUE) << std::wstring(text);
  return document;
}

std::wstring Text(IXMLDOMNode* node) {
  BString text;
  node->get_text(&text);
  return text.str();
}

// GetErrorInfo hands over the thread's error object and clears it, so a second call after the same
// failure gives an empty text.
std::wstring LastError() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return L"";
  BString description;
  info->GetDescription(&description);
  return description.str();
}

ComPtr<IStream> StreamOf(const std::string& bytes) {
  ComPtr<IStream> stream;
  QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid());
  ULONG written = 0;
  stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  // The write leaves the position at the end, and a parser would see an empty stream without this.
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return stream;
}

// A file that a document or stylesheet must never be able to read.
struct SecretFile {
  // The ofstream is a temporary, so the file is flushed and closed when the statement ends. The
  // object must live as long as its URL is in use.
  SecretFile() : path(testing::TempDir() + "qz_xml_secret.txt") { std::ofstream(path) << "TOPSECRET"; }
  ~SecretFile() { std::remove(path.c_str()); }
  // Widens the path character by character, which is right for ASCII paths.
  std::wstring Url() const { return L"file://" + std::wstring(path.begin(), path.end()); }
  std::string path;
};

// Built to separate prefixes from namespaces: the sld names use the default namespace, and the
// filter uses the prefix o where the queries say ogc. The second name is CDATA and the third layer
// has no name.
constexpr wchar_t kSld[] =
    L"<StyledLayerDescriptor xmlns='http://www.opengis.net/sld' xmlns:o='http://www.opengis.net/ogc'>"
    L"<NamedLayer><Name>Rivers</Name><UserStyle><o:Filter><o:Literal>1</o:Literal></o:Filter></UserStyle>"
    L"</NamedLayer>"
    L"<NamedLayer><Name><![CDATA[Roads & Rails]]></Name></NamedLayer>"
    L"<NamedLayer/></StyledLayerDescriptor>";

TEST(DOMDocument, SelectsWithNamespacePrefixesInDocumentOrder) {
  auto document = Loaded(kSld);
  // The value is a list of xmlns declarations in either kind of quotes. Queries match by URI, so
  // ogc:Filter finds o:Filter, and a prefix such as se may be bound without occurring in the
  // document.
  ASSERT_EQ(document->setProperty(BString(L"SelectionNamespaces"),
                                  Variant(L" xmlns:sld='http://www.opengis.net/sld' "
                                          L"xmlns:ogc=\"http://www.opengis.net/ogc\" xmlns:se='http://www.opengis.net/se'")),
            S_OK);
  ComPtr<IXMLDOMNodeList> layers;
  ASSERT_EQ(document->selectNodes(BString(L"sld:StyledLayerDescriptor/sld:NamedLayer"), &layers), S_OK);
  LONG count = 0;
  layers->get_length(&count);
  ASSERT_EQ(count, 3);

  std::wstring names[3];
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IXMLDOMNode> layer, name;
    layers->get_item(i, &layer);
    // The query is relative to the layer, so each layer finds its own name. The third finds none:
    // the pointer stays null and names[2] stays empty.
    if (layer->selectSingleNode(BString(L"sld:Name"), &name) == S_OK) names[i] = Text(name);
    else EXPECT_FALSE(name);
  }
  EXPECT_EQ(names[0], L"Rivers");
  EXPECT_EQ(names[1], L"Roads & Rails");  // CDATA is text
  EXPECT_EQ(names[2], L"");

  ComPtr<IXMLDOMNode> literal;
  ASSERT_EQ(document->selectSingleNode(BString(L"//ogc:Filter/ogc:Literal"), &literal), S_OK);
  EXPECT_EQ(Text(literal), L"1");
  BString xml;
  literal->get_xml(&xml);
  // The text stands alone: it declares the prefix its ancestors bound.
  EXPECT_EQ(xml.str(), L"<o:Literal xmlns:o=\"http://www.opengis.net/ogc\">1</o:Literal>");

  // Without the prefix binding the names do not match; an unbound prefix is an error.
  ComPtr<IXMLDOMNodeList> none;
  ASSERT_EQ(document->selectNodes(BString(L"StyledLayerDescriptor/NamedLayer"), &none), S_OK);
  none->get_length(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(document->selectNodes(BString(L"//gml:Point"), &none), E_INVALIDARG);
  // A valid XPath expression, but its result is a number and not a set of nodes.
  EXPECT_EQ(document->selectNodes(BString(L"count(//sld:Name)"), &none), E_INVALIDARG);
  EXPECT_EQ(document->setProperty(BString(L"SelectionNamespaces"), Variant(L"sld=x")), E_INVALIDARG);
}

TEST(DOMDocument, ParseErrorsGiveReasonAndPosition) {
  struct Case {
    const wchar_t* text;
    LONG line;
  } cases[] = {{L"<a>\n<b></a>", 2}, {L"<a x='1' x='2'/>", 1}, {L"", 1}, {L"<a>\n\n&undefined;</a>", 3}};
  for (const Case& c : cases) {
    auto document = NewDocument();
    // Starts as true, so the check below proves that a failed load sets it to false.
    VARIANT_BOOL loaded = VARIANT_TRUE;
    EXPECT_EQ(document->loadXML(BString(c.text), &loaded), S_FALSE);
    EXPECT_EQ(loaded, VARIANT_FALSE);
    ComPtr<IXMLDOMParseError> error;
    document->get_parseError(&error);
    LONG code = 0, line = -1;
    BString reason;
    error->get_errorCode(&code);
    error->get_line(&line);
    error->get_reason(&reason);
    EXPECT_NE(code, 0) << std::wstring(c.text);
    EXPECT_EQ(line, c.line) << std::wstring(c.text);
    EXPECT_NE(reason.str().find(L"line " + std::to_wstring(c.line)), std::wstring::npos) << reason.str();
    ComPtr<IXMLDOMNode> root;
    EXPECT_EQ(document->get_documentElement(&root), S_FALSE);  // nothing half-parsed
  }
  // Nesting past the parser's fixed depth is refused, not followed down the stack.
  std::wstring deep;
  // The tags are balanced, so depth is the one reason left for refusing the text.
  for (int i = 0; i < 5000; ++i) deep += L"<a>";
  for (int i = 0; i < 5000; ++i) deep += L"</a>";
  auto deepDocument = NewDocument();
  VARIANT_BOOL deepLoaded = VARIANT_TRUE;
  EXPECT_EQ(deepDocument->loadXML(BString(deep.c_str()), &deepLoaded), S_FALSE);

  // After a good load there is still an error object, with code 0. The code starts at 1 so that a
  // call that sets nothing would fail the test.
  auto good = Loaded(L"<a/>");
  ComPtr<IXMLDOMParseError> error;
  good->get_parseError(&error);
  LONG code = 1;
  error->get_errorCode(&code);
  EXPECT_EQ(code, 0);
}

TEST(DOMDocument, LoadsFromStreamsAndFilesButNotFromTheNetwork) {
  auto document = NewDocument();
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // The byte E9 is é in ISO-8859-1 but not valid UTF-8 before a <, so the load works only if the
  // declared encoding is used. The pointer from StreamOf ends with this statement; after that the
  // Variant's reference keeps the stream alive.
  Variant stream(static_cast<IUnknown*>(StreamOf("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>").get()));
  ASSERT_EQ(document->load(stream, &loaded), S_OK);
  EXPECT_EQ(Text(document), L"\u00e9");

  std::string path = testing::TempDir() + "qz_xml_load.xml";
  std::ofstream(path) << "<doc>file</doc>";
  std::wstring widePath(path.begin(), path.end());
  // A plain path and a file URL must both reach the same file.
  for (const std::wstring& location : {widePath, L"file://" + widePath}) {
    ASSERT_EQ(document->load(Variant(location.c_str()), &loaded), S_OK) << location;
    EXPECT_EQ(Text(document), L"file");
  }
  std::remove(path.c_str());

  // Network addresses fail in the same way as a missing file: load gives S_FALSE, and the parse
  // error holds a negative code, that is, a failure HRESULT.
  for (const wchar_t* location : {L"http://localhost/a.xml", L"https://localhost/a.xml", L"/no/such/file.xml"}) {
    EXPECT_EQ(document->load(Variant(location), &loaded), S_FALSE) << location;
    ComPtr<IXMLDOMParseError> error;
    document->get_parseError(&error);
    LONG code = 0;
    error->get_errorCode(&code);
    EXPECT_LT(code, 0) << location;
  }
  // Turning external resolution on is refused and not silently ignored, while turning validation
  // off is accepted.
  EXPECT_EQ(document->put_resolveExternals(VARIANT_TRUE), E_NOTIMPL);
  EXPECT_EQ(document->put_validateOnParse(VARIANT_FALSE), S_OK);
}

TEST(DOMDocument, NeverResolvesExternalEntitiesOrDTDs) {
  SecretFile secret;
  std::wstring url = secret.Url();
  // Three ways for a document to point at the file: a general entity used in the content, an
  // external DTD subset, and a parameter entity expanded inside the internal subset.
  std::wstring entity = L"<!DOCTYPE a [<!ENTITY x SYSTEM '" + url + L"'>]><a>&x;</a>";
  std::wstring dtd = L"<!DOCTYPE a SYSTEM '" + url + L"'><a>text</a>";
  std::wstring parameter = L"<!DOCTYPE a [<!ENTITY % p SYSTEM '" + url + L"'> %p;]><a>text</a>";

  // By default a document type declaration is refused outright.
  auto document = NewDocument();
  VARIANT_BOOL loaded = VARIANT_TRUE;
  EXPECT_EQ(document->loadXML(BString(entity.c_str()), &loaded), S_FALSE);

  // Accepted on request, but nothing outside the text is read.
  for (const std::wstring& text : {entity, dtd, parameter}) {
    // The load itself must succeed here, so the checks below are about content that was left out
    // and not about a refused document.
    auto accepted = Loaded(text.c_str(), false);
    BString xml;
    accepted->get_xml(&xml);
    // Both views are checked, since the file's content could show up in the node text or in the
    // serialized markup.
    EXPECT_EQ(Text(accepted).find(L"TOPSECRET"), std::wstring::npos) << text;
    EXPECT_EQ(xml.str().find(L"TOPSECRET"), std::wstring::npos) << text;
  }

  // An internal entity bomb does not expand without bound.
  auto bombDocument = NewDocument();
  bombDocument->setProperty(BString(L"ProhibitDTD"), Variant(false));
  std::wstring lol = L"<!DOCTYPE a [<!ENTITY l0 'lollollollollol'>";
  // Each level refers ten times to the one below, so l1 is ten times l0. With 15 characters in l0,
  // a full l9 would have 15 * 10^9 characters.
  for (int i = 1; i < 10; ++i) {
    std::wstring refs;
    for (int k = 0; k < 10; ++k) refs += L"&l" + std::to_wstring(i - 1) + L";";
    lol += L"<!ENTITY l" + std::to_wstring(i) + L" '" + refs + L"'>";
  }
  lol += L"]><a>&l9;</a>";
  // The result is not checked: refusing the text and cutting the expansion short are both fine, as
  // long as the text stays under the limit.
  bombDocument->loadXML(BString(lol.c_str()), &loaded);
  EXPECT_LT(Text(bombDocument).size(), 1000000u);
}

constexpr wchar_t kFeatures[] =
    L"<FeatureInfoResponse><Field name='NAME' value='Rhine'/><Field name='LENGTH' value='1233'/>"
    L"</FeatureInfoResponse>";

// The stylesheet must be well-formed XML, as Loaded checks that; errors in its XSLT show up in
// compiled. If compiling fails, transformed stays E_UNEXPECTED and no processor is made. The
// output is fetched even after a failed transformation, so that a caller can look at what was
// produced up to then.
std::wstring Transform(const std::wstring& stylesheetText, HRESULT* compiled, HRESULT* transformed) {
  auto stylesheet = Loaded(stylesheetText.c_str());
  ComPtr<IXSLTemplate> xslt;
  QzCreateXML(CLSID_XSLTemplate60, ole::iid_of<IXSLTemplate>(), xslt.OutVoid());
  *compiled = xslt->putref_stylesheet(stylesheet);
  *transformed = E_UNEXPECTED;
  if (FAILED(*compiled)) return L"";
  ComPtr<IXSLProcessor> processor;
  xslt->createProcessor(&processor);
  processor->put_input(Variant(static_cast<IUnknown*>(Loaded(kFeatures).get())));
  VARIANT_BOOL done = VARIANT_FALSE;
  *transformed = processor->transform(&done);
  Variant output;
  processor->get_output(&output);
  // Output that is not a string, or is a null string, comes back as an empty text.
  return output.vt == VT_BSTR && output.bstrVal ? output.bstrVal : L"";
}

TEST(XSLTemplate, TransformsWithTemplatesAndRefusesFileAccess) {
  HRESULT compiled, transformed;
  std::wstring html = Transform(
      L"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      L"<xsl:output method='html'/>"
      L"<xsl:template match='/'><table><xsl:apply-templates select='//Field'/></table></xsl:template>"
      L"<xsl:template match='Field'><tr><td><xsl:value-of select='@name'/></td>"
      L"<td><xsl:value-of select='@value'/></td></tr></xsl:template></xsl:stylesheet>",
      &compiled, &transformed);
  EXPECT_EQ(compiled, S_OK);
  EXPECT_EQ(transformed, S_OK);
  // The line breaks are added by the html output method; the stylesheet has none.
  EXPECT_EQ(html, L"<table>\n<tr>\n<td>NAME</td>\n<td>Rhine</td>\n</tr>\n<tr>\n<td>LENGTH</td>\n<td>1233</td>\n</tr>\n</table>\n");

  // The text method writes neither tags nor an XML declaration, so the braces and the count of the
  // two Field elements are the whole output.
  std::wstring text = Transform(
      L"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      L"<xsl:output method='text'/><xsl:template match='/'>{\"n\":<xsl:value-of select='count(//Field)'/>}"
      L"</xsl:template></xsl:stylesheet>",
      &compiled, &transformed);
  EXPECT_EQ(text, L"{\"n\":2}");

  // A value-of without select is well-formed XML but not valid XSLT, so the failure comes from
  // compiling. LastError is read next, before another call can replace the message.
  Transform(L"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
            L"<xsl:template match='/'><xsl:value-of/></xsl:template></xsl:stylesheet>",
            &compiled, &transformed);
  EXPECT_EQ(compiled, E_INVALIDARG);
  EXPECT_NE(LastError().find(L"not usable"), std::wstring::npos);

  SecretFile secret;
  // The address is an argument of document(), which is evaluated while transforming. The
  // stylesheet therefore compiles, and the refusal shows as E_FAIL from the transformation.
  std::wstring read = Transform(
      L"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      L"<xsl:template match='/'><xsl:copy-of select=\"document('" + secret.Url() + L"')\"/></xsl:template>"
      L"</xsl:stylesheet>",
      &compiled, &transformed);
  EXPECT_EQ(compiled, S_OK);
  EXPECT_EQ(read.find(L"TOPSECRET"), std::wstring::npos);
  EXPECT_EQ(transformed, E_FAIL);

  // An import is resolved while compiling, so here putref_stylesheet must fail. The imported file
  // exists and is a valid stylesheet, which leaves the import itself as the reason.
  std::string imported = testing::TempDir() + "qz_xml_import.xsl";
  std::ofstream(imported) << "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'/>";
  Transform(L"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
            L"<xsl:import href='file://" + std::wstring(imported.begin(), imported.end()) + L"'/></xsl:stylesheet>",
            &compiled, &transformed);
  EXPECT_EQ(compiled, E_INVALIDARG);
  std::remove(imported.c_str());
}

TEST(XMLElementReader, WalksElementsAttributesAndText) {
  ComPtr<IXMLElementReader> reader;
  ASSERT_EQ(QzCreateInstance(CLSID_XMLElementReader, nullptr, CLSCTX_ALL, ole::iid_of<IXMLElementReader>(),
                             reader.OutVoid()),
            S_OK);
  ASSERT_EQ(reader->ReadFrom(StreamOf("<GetMap version='1.3.0' Format='image/png'>\n"
                                      "  <layers>rivers</layers><!-- note --><SLD_BODY><![CDATA[<a/>]]></SLD_BODY>"
                                      "</GetMap>")),
            S_OK);
  BString rootName;
  reader->get_RootName(&rootName);
  EXPECT_EQ(rootName.str(), L"GetMap");
  ComPtr<IXMLElement> root;
  reader->get_RootElement(&root);
  // Neither a found index nor the -1 for a missing attribute, so both checks below show that the
  // call set it.
  LONG index = -2;
  // Attribute names are matched without regard to case: format finds Format, the second attribute,
  // at index 1.
  EXPECT_EQ(root->FindAttribute(BString(L"format"), &index), S_OK);
  EXPECT_EQ(index, 1);
  BString value;
  root->get_AttributeValue(index, &value);
  EXPECT_EQ(value.str(), L"image/png");
  EXPECT_EQ(root->FindAttribute(BString(L"styles"), &index), S_FALSE);
  EXPECT_EQ(index, -1);
  // There are two attributes, so index 2 is the first one out of range.
  EXPECT_EQ(root->get_AttributeValue(2, &value), E_INVALIDARG);

  std::vector<std::wstring> children;
  ComPtr<IXMLElement> child, next;
  // The body sets hr from get_NextSibling, then child moves on, and then hr is tested, so the loop
  // ends before a missing sibling is used.
  for (HRESULT hr = root->get_FirstChild(&child); hr == S_OK; child = next) {
    BString name, text;
    child->get_Name(&name);
    child->get_Text(&text);
    children.push_back(name.str() + L"=" + text.str());
    hr = child->get_NextSibling(&next);
  }
  // Two children: the white space and the comment between elements are skipped, and the CDATA
  // content is plain text, not an element.
  EXPECT_EQ(children, (std::vector<std::wstring>{L"layers=rivers", L"SLD_BODY=<a/>"}));

  // A failed read also drops the root of the document read before, so the reader has no root
  // element afterwards.
  EXPECT_EQ(reader->ReadFrom(StreamOf("<GetMap>\n<a></GetMap>")), E_FAIL);
  EXPECT_NE(LastError().find(L"line 2"), std::wstring::npos);
  EXPECT_EQ(reader->get_RootElement(&root), E_UNEXPECTED);

  auto document = Loaded(L"<GetCapabilities service='WMS'/>");
  // The same reader is usable again after the failure, this time with a document already parsed.
  ASSERT_EQ(reader->ReadDocument(document), S_OK);
  reader->get_RootName(&rootName);
  EXPECT_EQ(rootName.str(), L"GetCapabilities");
}

}  // namespace
