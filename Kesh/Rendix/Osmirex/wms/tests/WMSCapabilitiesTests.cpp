// Capabilities documents over the sample service: golden texts per version and setting,
// offline validation, hostile property values, content types and custom files.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerObjectHost.h>

#include <Osmirex/ClassIds.h>
#include "TestSupport.h"
#include "frame/ClassTable.h"
#include "frame/TypedCreators.h"
#include <Krgapi/KRGStreams.h>
#include <Qzbase/XmlTextEscape.h>

#include "wms/WMSCapabilitiesDocument.h"
#include "wms/WMSLayerTree.h"
#include "wms/WMSServerX.h"
#include "WMSTestSupport.h"

namespace ovra {
namespace {

namespace fs = std::filesystem;
using wms_test::Golden;
using wms_test::Properties;
using wms_test::ReadFile;
using wms_test::RunCommand;
using wms_test::Schemas;

// Publishes a sample map through a server object host and checks what its WMS extension answers to
// GetCapabilities against golden texts, xmllint verdicts and literal fragments. A fixture test
// calls Start with the service properties, sends query strings through Capabilities or Request,
// and hands the bodies to ExpectValid or XPath, which write them into the temporary folder and run
// xmllint on them. Start has to come before a request, because it is what fills wms_; Stop undoes
// it and also runs from TearDown. The plain tests at the end need no service and check XML
// escaping and period formatting from tables.
class WMSCapabilitiesTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite, so the registration is not
  // repeated by the several Starts that one test may make.
  static void SetUpTestSuite() {
    wms_test::RegisterServiceClasses();
  }
  void TearDown() override { Stop(); }

  // Stopping first lets a test call this in a loop, one setting after another, over the same host_
  // and folder. Properties belong to the installed service, so a new set of them needs a new
  // Start.
  void Start(const Properties& properties, const char* document = "countries.msd") {
    Stop();
    wms_test::InstallService(L"folder/World", test::SamplesDir() / document, dir_.Path(), properties, true);
    wms_test::StartService(host_, L"folder/World", wms_);
    started_ = true;
  }
  // Does nothing when no service is running, so TearDown may call it whatever the test did before.
  void Stop() {
    if (!started_) return;
    // The fixture's own reference goes first, so it does not hold an interface of the extension
    // while host_ shuts down. The process-wide host configuration is taken away last, after the
    // host that ran under it.
    wms_ = nullptr;
    host_.Shutdown();
    QzInstallHostConfiguration(nullptr);
    started_ = false;
  }

  using Answer = wms_test::Answer;
  // The allowed argument is a comma-separated list of operation names. The settings table leaves
  // one name out to withhold that operation; the empty default is for tests that withhold nothing.
  Answer Request(const std::wstring& query, const wchar_t* allowed = L"") {
    return wms_test::Request(wms_.get(), query, allowed);
  }
  Answer Capabilities(const char* version, const wchar_t* allowed = L"") {
    return Request(L"SERVICE=WMS&REQUEST=GetCapabilities&VERSION=" + ole::FromUtf8(version), allowed);
  }
  // Binary mode keeps the bytes as the service sent them. The stream is a temporary that closes at
  // the end of its statement, so the file is complete before xmllint gets its path; a second call
  // with the same name overwrites the first file.
  fs::path Save(const std::string& name, const std::string& text) {
    const fs::path file = dir_.Path() / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  // xmllint's verdict on a document of the version: the DTD of 1.1.x, the 1.3.0 schema with
  // the extension schema, well-formedness for 1.0.0; all offline through the catalog.
  void ExpectValid(const std::string& version, const std::string& text, const std::string& label) {
    const fs::path file = Save("check.xml", text);
    std::string options = "";
    if (version == "1.1.1") options = "--valid";
    // A 1.1.0 document is held against the 1.1.1 DTD named on the command line, whereas --valid
    // follows the DOCTYPE inside the document.
    if (version == "1.1.0") options = "--dtdvalid '" + (Schemas() / "WMS_MS_Capabilities_1_1_1.dtd").string() + "'";
    if (version == "1.3.0") {
      // The extension schema comes from the running service, so Start must have been called. It is
      // asked for with the default allowed list, which lets the check work for the setting that
      // withholds GetSchemaExtension too.
      const fs::path extension = Save("extension.xsd", Request(L"request=GetSchemaExtension").body);
      options = "--schema '" + extension.string() + "'";
    }
    int status = 0;
    // The single quotes keep a path with spaces in one shell word. --nonet forbids network access,
    // so schemas and DTDs have to be found through the catalog file.
    const std::string out = RunCommand("XML_CATALOG_FILES='" + (Schemas() / "catalog.xml").string() +
                                    "' /usr/bin/xmllint --nonet --noout " + options + " '" + file.string() + "'",
                                &status);
    EXPECT_EQ(0, status) << label << "\n" << out;
  }
  // The expression is passed to the shell in single quotes, so string literals inside it must use
  // double quotes. The exit status is not asserted; a failed evaluation shows in the caller's
  // comparison of the value.
  std::string XPath(const std::string& text, const std::string& path) {
    const fs::path file = Save("xpath.xml", text);
    int status = 0;
    std::string value = RunCommand("/usr/bin/xmllint --nonet --xpath '" + path + "' '" + file.string() + "'", &status);
    if (!value.empty() && value.back() == '\n') value.pop_back();  // xmllint ends the value with a line
    return value;
  }

  // Members are destroyed in reverse order: wms_ is released before host_, and the folder with the
  // installed files outlives both.
  test::TempDir dir_{"wms-capabilities"};
  ServerObjectHost host_;
  ComPtr<IWMSServer> wms_;
  bool started_ = false;
};

// The golden and the hostile-value tests walk this list. A version added here needs a golden file
// for each of the twelve settings; four versions make 48 files.
const char* kVersions[] = {"1.0.0", "1.1.0", "1.1.1", "1.3.0"};

// Every setting's document of every version equals its golden text and validates.
TEST_F(WMSCapabilitiesTest, DocumentsEqualTheirGoldenTextsAndValidate) {
  // The variable's presence alone switches to rewriting, even with an empty value, because the
  // test is for null.
  const bool update = std::getenv("OVRA_UPDATE_GOLDEN") != nullptr;
  const Properties metadata = {
      {L"Name", L"WorldWMS"}, {L"Title", L"World map"}, {L"Abstract", L"Countries of the world."},
      {L"Keyword", L"countries"}, {L"ContactPerson", L"A. Person"}, {L"ContactOrganization", L"Mapping office"},
      {L"ContactPosition", L"Cartographer"}, {L"AddressType", L"postal"}, {L"Address", L"1 Map Street"},
      {L"City", L"Atlas"}, {L"StateOrProvince", L"Province"}, {L"PostCode", L"12345"}, {L"Country", L"Nowhere"},
      {L"ContactVoiceTelephone", L"+1 555 0100"}, {L"ContactFacsimileTelephone", L"+1 555 0101"},
      {L"ContactElectronicMailAddress", L"maps@example.test"}, {L"Fees", L"none"}, {L"AccessConstraints", L"none"}};
  // The name becomes part of the golden file's name, so it has to be unique and change together
  // with the files. An entry that stops after the allowed list takes the default document,
  // countries.msd.
  const struct {
    const char* name;
    Properties properties;
    const wchar_t* allowed;
    const char* document = "countries.msd";
  } settings[] = {
      {"plain", {}, L""},
      {"metadata", metadata, L""},
      {"no-featureinfo", {}, L"GetMap,GetLegendGraphic,GetStyles,GetSchemaExtension"},
      {"no-legend", {}, L"GetMap,GetFeatureInfo,GetStyles,GetSchemaExtension"},
      {"no-styles", {}, L"GetMap,GetFeatureInfo,GetLegendGraphic,GetSchemaExtension"},
      {"no-schema", {}, L"GetMap,GetFeatureInfo,GetLegendGraphic,GetStyles"},
      {"all-layers", {{L"namedLayersMode", L"allLayers"}}, L""},
      {"group-layers", {{L"namedLayersMode", L"GROUPLAYERS"}}, L""},
      {"no-swap", {{L"DoSwapAxis", L"false"}}, L""},
      // A group layer and a time-aware layer.
      {"world", {}, L"", "wms-world.msd"},
      {"world-all-layers", {{L"namedLayersMode", L"allLayers"}}, L"", "wms-world.msd"},
      {"world-group-layers", {{L"namedLayersMode", L"groupLayers"}}, L"", "wms-world.msd"},
  };
  for (const auto& s : settings) {
    Start(s.properties, s.document);
    for (const char* version : kVersions) {
      // The setting no-swap at version 1.3.0 gives capabilities-no-swap-1.3.0.xml.
      const std::string name = std::string("capabilities-") + s.name + "-" + version + ".xml";
      const Answer answer = Capabilities(version, s.allowed);
      // When rewriting, the comparison below reads back what was just written and so passes; the
      // validation after it is then the check that still says something about the document.
      if (update) std::ofstream(Golden(name), std::ios::binary) << answer.body;
      EXPECT_EQ(ReadFile(Golden(name)), answer.body) << name;
      ExpectValid(version, answer.body, name);
    }
  }
}

// Each value must come back from a parser as it went in, less the characters XML 1.0 cannot hold:
// \x07, \x1F and U+FFFE vanish from the third title while its tab stays. The abstract of 100000
// characters must arrive uncut.
TEST_F(WMSCapabilitiesTest, HostilePropertyValuesKeepTheDocumentWellFormed) {
  const std::wstring big(100000, L'x');
  const struct {
    const wchar_t* property;
    std::wstring value;
    std::string readBack;  // the Title or Abstract as a parser reads it
  } cases[] = {
      {L"Title", L"a]]>b]]>", "a]]>b]]>"},
      {L"Title", L"<tag attr=\"x\">&amp; & ' \"", "<tag attr=\"x\">&amp; & ' \""},
      {L"Title", std::wstring(L"bell\x07tab\tnul-free\x1F\xFFFE end"), "belltab\tnul-free end"},
      {L"Abstract", big, std::string(100000, 'x')},
  };
  for (const auto& c : cases) {
    // Two more awkward values ride along in every case: a keyword that is nothing but the CDATA
    // terminator, and fees made only of a character that XML forbids.
    Start({{c.property, c.value}, {L"Keyword", L"]]>"}, {L"Fees", L"\x01"}});
    for (const char* version : kVersions) {
      const Answer answer = Capabilities(version);
      const std::string element = c.property == std::wstring(L"Title") ? "Title" : "Abstract";
      // Matching by local-name makes one expression serve every dialect, with or without a default
      // namespace. The first step is the root element, whose name differs between versions.
      const std::string value =
          XPath(answer.body, "string(/*/*[local-name()=\"Service\"]/*[local-name()=\"" + element + "\"])");
      EXPECT_EQ(c.readBack, value) << version << " " << element;
      if (std::string(version) != "1.0.0") ExpectValid(version, answer.body, version);
    }
  }
}

TEST_F(WMSCapabilitiesTest, VersionsAndFormatsChooseTheDialectAndContentType) {
  Start({});
  const struct {
    const wchar_t* query;
    const wchar_t* contentType;
    const char* root;
  } cases[] = {
      {L"VERSION=1.0.0", L"text/xml", "<WMT_MS_Capabilities version=\"1.0.0\">"},
      {L"WMTVER=1.0.0", L"text/xml", "<WMT_MS_Capabilities version=\"1.0.0\">"},
      {L"VERSION=1.1.0", L"application/vnd.ogc.wms_xml", "<WMT_MS_Capabilities version=\"1.1.0\">"},
      {L"VERSION=1.1.1&FORMAT=text/xml", L"application/vnd.ogc.wms_xml", "<WMT_MS_Capabilities version=\"1.1.1\">"},
      {L"VERSION=1.3.0", L"text/xml", "<WMS_Capabilities version=\"1.3.0\""},
      {L"VERSION=1.3.0&FORMAT=Application/Vnd.Ogc.Wms_Xml", L"application/vnd.ogc.wms_xml", "<WMS_Capabilities"},
      {L"VERSION=", L"text/xml", "<WMS_Capabilities"},
      {L"VERSION=abc", L"text/xml", "<WMT_MS_Capabilities version=\"1.0.0\">"},
      {L"VERSION=1.2", L"text/xml", "<WMS_Capabilities"},
      {L"VERSION=9", L"text/xml", "<WMS_Capabilities"},
  };
  for (const auto& c : cases) {
    // Capabilities would write a VERSION parameter of its own, so the queries go through Request;
    // WMTVER could not be tried alone otherwise.
    const Answer answer = Request(std::wstring(L"SERVICE=WMS&REQUEST=GetCapabilities&") + c.query);
    EXPECT_EQ(c.contentType, answer.contentType) << ole::ToUtf8(c.query);
    EXPECT_NE(std::string::npos, answer.body.find(c.root)) << ole::ToUtf8(c.query);
  }
}

// A custom file is named after the digits of its version, such as 111.xml for 1.1.1. One good file
// is served, and the three other versions are refused for different reasons.
TEST_F(WMSCapabilitiesTest, CustomFilesAreServedWithTheAddressFilledIn) {
  const fs::path folder = dir_.Path() / "custom";
  fs::create_directories(folder);
  std::ofstream(folder / "111.xml", std::ios::binary)
      << "<?xml version=\"1.0\"?>\n<WMT_MS_Capabilities version=\"1.1.1\"><Service>"
         "<OnlineResource href=\"{OnlineResource}\"/><Abstract>at {OnlineResource}{OnlineResource}</Abstract>"
         "<Title>{onlineresource}</Title></Service></WMT_MS_Capabilities>";
  std::ofstream(folder / "130.xml", std::ios::binary) << "<WMS_Capabilities><unclosed></WMS_Capabilities>";
  // This file is well-formed, yet it must be refused because it declares an entity.
  std::ofstream(folder / "110.xml", std::ios::binary)
      << "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY big \"xxxxxxxx\">]>\n<a>&big;</a>";
  Start({{L"CustomGetCapabilities", L"TRUE"}, {L"PathToCustomGetCapabilitiesFiles", folder.wstring() + L"/"}});
  const std::string address = "http://example.test/rest/services/folder/World/MapServer/WMSServer?";
  const Answer served = Capabilities("1.1.1");
  EXPECT_EQ(L"application/vnd.ogc.wms_xml", served.contentType);
  // Position 0 means the answer starts with this text. The file's declaration has no encoding and
  // one line end after it, so the declaration served is a new one and not the file's.
  EXPECT_EQ(0u, served.body.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<WMT_MS_Capabilities")) << served.body;
  EXPECT_NE(std::string::npos, served.body.find("href=\"" + address + "\"")) << served.body;
  // Two placeholders side by side must both be replaced, which a search that stops after the first
  // hit would miss.
  EXPECT_NE(std::string::npos, served.body.find("at " + address + address)) << served.body;
  EXPECT_NE(std::string::npos, served.body.find("{onlineresource}")) << served.body;  // the letter case counts
  for (const char* version : {"1.0.0", "1.1.0", "1.3.0"}) {  // missing, entities, malformed
    const Answer refused = Capabilities(version);
    if (std::string(version) != "1.0.0") {  // the 1.0.0 report carries no code
      EXPECT_NE(std::string::npos, refused.body.find("InvalidData")) << version << refused.body;
    }
    EXPECT_NE(std::string::npos, refused.body.find("Custom GetCapabilities file doesn't exist or has no valid value."))
        << version;
  }
  // With the switch off the path alone has no effect: the answer carries a DOCTYPE, which 111.xml
  // does not have.
  Start({{L"CustomGetCapabilities", L"false"}, {L"PathToCustomGetCapabilitiesFiles", folder.wstring() + L"/"}});
  EXPECT_NE(std::string::npos, Capabilities("1.1.1").body.find("<!DOCTYPE WMT_MS_Capabilities"));
}

// The service legend of a sample layer: measured, then drawn at that size; a layer the
// table does not hold leaves the sizes and the stream alone.
TEST_F(WMSCapabilitiesTest, TheServiceLegendIsMeasuredThenDrawnAtThatSize) {
  Start({});
  Capabilities("1.3.0");  // a request fills the layer table
  auto* server = static_cast<WMSServerX*>(wms_.get());
  ComPtr<IMapServerInfo> info;
  ASSERT_EQ(S_OK, server->GetMapServerInfo(&info));
  ASSERT_TRUE(info);
  const LONG countries = FindLayerIdByName(server->LayerTable(), L"Countries");
  // A negative id is no layer, and the calls below would leave the sizes untouched for it, so the
  // test stops here.
  ASSERT_GE(countries, 0);
  LONG width = 0, height = 0;
  // A null stream asks for the measure alone; the sizes go in as 0 and come back filled.
  server->DrawServiceLegend(countries, L"image/png", false, 0xF0F0F0, &width, &height, nullptr, info.get());
  EXPECT_GT(width, 20);
  EXPECT_GT(height, 20);
  ComPtr<IStream> stream = CreateAs<IStream>(CLSID_MemoryBlobStream);
  // The measured size goes in as the size to draw. Copies are passed so that a change made by the
  // call would show against the originals.
  LONG drawnWidth = width, drawnHeight = height;
  server->DrawServiceLegend(countries, L"image/png", false, 0xF0F0F0, &drawnWidth, &drawnHeight, stream, info.get());
  EXPECT_EQ(width, drawnWidth);
  EXPECT_EQ(height, drawnHeight);
  std::string png;
  ASSERT_EQ(S_OK, KRG::ReadAll(stream, &png));
  // A PNG starts with an 8-byte signature, then the header chunk's length and type, 4 bytes each;
  // width follows at byte 16 and height at 20, so both end within 24 bytes.
  ASSERT_GT(png.size(), 24u);
  // PNG stores numbers with the high byte first: 00 00 01 2C reads as 256 + 44 = 300. Without the
  // unsigned casts a byte above 0x7F could be sign-extended and spoil the higher bits.
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ("\x89PNG", png.substr(0, 4));
  EXPECT_EQ(static_cast<unsigned>(width), static_cast<unsigned>(be32(16)));
  EXPECT_EQ(static_cast<unsigned>(height), static_cast<unsigned>(be32(20)));

  // Arbitrary sizes that are neither 0 nor the measured ones, so any write by the two calls below
  // would be seen. The first call has an unknown layer id, the second a known layer but no map
  // server info.
  LONG keptWidth = 7, keptHeight = 9;
  ComPtr<IStream> untouched = CreateAs<IStream>(CLSID_MemoryBlobStream);
  server->DrawServiceLegend(987654, L"image/png", false, 0xF0F0F0, &keptWidth, &keptHeight, untouched, info.get());
  server->DrawServiceLegend(countries, L"image/png", false, 0xF0F0F0, &keptWidth, &keptHeight, nullptr, nullptr);
  EXPECT_EQ(7, keptWidth);
  EXPECT_EQ(9, keptHeight);
  std::string nothing;
  EXPECT_EQ(S_OK, KRG::ReadAll(untouched, &nothing));
  EXPECT_TRUE(nothing.empty());
}

// CDATA cannot hold its own terminator, so it is split: a]]>b becomes one section ending in a]]
// and a second starting with >b. Attributes escape <, >, & and the double quote but leave the
// apostrophe. Comments get a space after a hyphen that is followed by another or ends the text, so
// a--b turns into a- -b. Control characters, U+FFFF and a lone surrogate are dropped in all three.
TEST(WMSXmlText, ValuesStayWhatTheyAreInsideTheirMarkup) {
  const struct {
    const wchar_t* text;
    const wchar_t *cdata, *attribute, *comment;
  } cases[] = {
      {L"plain", L"<![CDATA[plain]]>", L"plain", L"plain"},
      {L"a]]>b", L"<![CDATA[a]]]]><![CDATA[>b]]>", L"a]]&gt;b", L"a]]>b"},
      {L"]]>]]>", L"<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>", L"]]&gt;]]&gt;", L"]]>]]>"},
      {L"<&\"'>", L"<![CDATA[<&\"'>]]>", L"&lt;&amp;&quot;'&gt;", L"<&\"'>"},
      {L"x\x01\x08\tY\xFFFF\xD800z", L"<![CDATA[x\tYz]]>", L"x\tYz", L"x\tYz"},
      {L"a--b---c-", L"<![CDATA[a--b---c-]]>", L"a--b---c-", L"a- -b- - -c- "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.cdata, QzXmlCData(c.text));
    EXPECT_EQ(c.attribute, QzXmlAttributeText(c.text));
    EXPECT_EQ(c.comment, QzXmlCommentText(c.text));
  }
}

// The interval is cut to a whole number after milliseconds are divided and before weeks or decades
// are multiplied: 2500 of unit 1 gives 2 seconds, and 1.5 of unit 6 gives 1 x 7 = 7 days, not 10.
// Unit 0 gives the bare number 0, unit 11 gives nothing, and 1e300 years stops at 2000000000.
TEST(WMSLayerTreeFormats, TimesPeriodsAndScales) {
  const struct {
    double interval;
    LONG units;
    const wchar_t* period;
  } periods[] = {{1.5, 6, L"P7D"}, {3, 0, L"0"},       {2500, 1, L"PT2S"}, {2.9, 2, L"PT2S"}, {5, 3, L"PT5M"},
                 {1, 4, L"PT1H"},  {2, 5, L"P2D"},     {3, 7, L"P3M"},     {1, 8, L"P1Y"},    {2, 9, L"P20Y"},
                 {1, 10, L"P100Y"}, {1, 11, L""},      {1e300, 8, L"P2000000000Y"}};
  for (const auto& p : periods) EXPECT_EQ(p.period, FormatISO8601Period(p.interval, p.units)) << p.units;
  EXPECT_EQ(L"", FormatISO8601Time(nullptr));
}

}  // namespace
}  // namespace ovra
