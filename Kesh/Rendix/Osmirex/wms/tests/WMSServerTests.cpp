/*
 * Runs a WMS server object in a service host over a sample map and checks what it answers. The
 * fixture installs and starts the service before a test and shuts the host down after it. Most
 * requests go in as a query string, are turned into XML by GetToPost and answered by get_Data;
 * other tests post XML directly or run Construct again on the live object with new properties.
 * Failures a client should see are expected in the answer's body, with S_OK as the result.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/XMLElementReader.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerObjectHost.h>

#include <Osmirex/ClassIds.h>
#include "TestSupport.h"
#include "frame/ClassTable.h"
#include "frame/TypedCreators.h"
#include "wms/WMSParameterValidators.h"
#include "wms/WMSServerX.h"
#include "WMSTestSupport.h"

namespace ovra {
namespace {

namespace fs = std::filesystem;

// Holds one started service per test. The tests reach the server in two ways: through the
// interface in wms_, as a client would, and through object_, which gives access to the state
// behind it.
class WMSServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wms_test::RegisterServiceClasses();
    wms_test::InstallService(L"folder/World", test::SamplesDir() / "countries.msd", dir_.Path(),
                             {{L"title", L"World"}}, true);
    wms_test::StartService(host_, L"folder/World", wms_);
    // The cast relies on the started service being a WMSServerX. object_ holds no reference of its
    // own and is valid only while wms_ does.
    object_ = static_cast<WMSServerX*>(wms_.get());
  }
  void TearDown() override {
    // The host goes down first, while the configuration it was started under is still installed.
    host_.Shutdown();
    QzInstallHostConfiguration(nullptr);
  }

  struct Answer {
    // Starts as a failure, so an answer that was never filled in can't pass for a success.
    HRESULT hr = E_FAIL;
    std::wstring contentType;
    std::string body;
  };
  // Covers both steps a query takes: GetToPost makes the XML and Data posts it. The allowed text
  // lists the request names that may run.
  Answer Request(const std::wstring& query, const wchar_t* allowed = L"") {
    BString xml;
    EXPECT_EQ(S_OK, wms_->GetToPost(BString(query), &xml));
    return Data(xml.c_str(), allowed);
  }
  // Skips GetToPost, so a test can post text that is no XML at all.
  Answer Data(const std::wstring& xml, const wchar_t* allowed = L"") {
    Answer answer;
    BString type;
    SAFEARRAY* bytes = nullptr;
    answer.hr = wms_->get_Data(BString(allowed), BString(xml), &type, &bytes);
    answer.contentType = type.c_str();
    answer.body = wms_test::TakeBytes(bytes);
    return answer;
  }
  // Builds a new property set from just the given pairs and constructs the same object again. A
  // failed ASSERT here leaves only this helper, and the calling test goes on.
  void Construct(std::vector<std::pair<const wchar_t*, const wchar_t*>> properties) {
    ComPtr<IPropertySet> set = CreateAs<IPropertySet>(CLSID_PropertySet);
    for (auto& [name, value] : properties) set->SetProperty(BString(name), Variant(value));
    ASSERT_EQ(S_OK, static_cast<IObjectConstruct*>(object_)->Construct(set));
  }

  // Members are destroyed from the bottom up: wms_ lets go of the server before host_ is
  // destroyed, and dir_, whose path the service was installed with, goes last.
  test::TempDir dir_{"wms-server"};
  ServerObjectHost host_;
  ComPtr<IWMSServer> wms_;
  WMSServerX* object_ = nullptr;
};

TEST_F(WMSServerTest, ConstructReadsTheServiceProperties) {
  // The configured properties arrived; layers carry their map names.
  EXPECT_EQ(L"World", GetPropertyString(object_->Properties(), L"title"));
  EXPECT_TRUE(object_->InheritLayerNames());
  EXPECT_FALSE(object_->LayerTable().entries.empty());
  EXPECT_GE(FindLayerIdByName(object_->LayerTable(), L"cities"), 0);
  EXPECT_EQ(E_POINTER, static_cast<IObjectConstruct*>(object_)->Construct(nullptr));

  // Unrecognized text gives the default, not an error: "no" leaves DoSwapAxis on, "yes" leaves
  // Reaspect off, and tolerances of 0, -2 and 99999 become 3, while 2048 is accepted. Layer modes
  // match in any case but are stored in one spelling, and an unknown mode is stored as empty.
  struct Case {
    const wchar_t* name;
    const wchar_t* value;
    std::function<bool(const WMSServerX&)> check;
  } cases[] = {
      {L"DoSwapAxis", L"FALSE", [](const WMSServerX& o) { return !o.DoSwapAxis(); }},
      {L"DoSwapAxis", L"no", [](const WMSServerX& o) { return o.DoSwapAxis(); }},
      {L"Reaspect", L"TRUE", [](const WMSServerX& o) { return o.Reaspect(); }},
      {L"Reaspect", L"yes", [](const WMSServerX& o) { return !o.Reaspect(); }},
      {L"IdentifyToleranceInPixel", L"0", [](const WMSServerX& o) { return o.IdentifyTolerance() == 3; }},
      {L"IdentifyToleranceInPixel", L"-2", [](const WMSServerX& o) { return o.IdentifyTolerance() == 3; }},
      {L"IdentifyToleranceInPixel", L"99999", [](const WMSServerX& o) { return o.IdentifyTolerance() == 3; }},
      {L"IdentifyToleranceInPixel", L"2048", [](const WMSServerX& o) { return o.IdentifyTolerance() == 2048; }},
      {L"namedLayersMode", L"GROUPLAYERS", [](const WMSServerX& o) { return o.NamedLayersMode() == L"groupLayers"; }},
      {L"namedLayersMode", L"ALLLAYERS", [](const WMSServerX& o) { return o.NamedLayersMode() == L"allLayers"; }},
      {L"namedLayersMode", L"layers", [](const WMSServerX& o) { return o.NamedLayersMode().empty(); }},
  };
  // The rows share one object, so their order tells something too: "no" comes right after "FALSE"
  // and still finds DoSwapAxis on, which shows that Construct does not keep the earlier value.
  for (const Case& c : cases) {
    Construct({{c.name, c.value}});
    EXPECT_TRUE(c.check(*object_)) << ole::ToUtf8(c.name) << "=" << ole::ToUtf8(c.value);
  }
}

// The clock counts in days, hence seconds / 86400. The call at 10 s must return the same object
// and leave the fetch time alone. The call 21 s later is 31 s after the fetch and must fetch
// again; had the second call renewed the time, the age would be only 21 s.
TEST_F(WMSServerTest, TheServiceDescriptionIsKeptThirtySeconds) {
  double now = 100000.0;  // after the fetches of Init and Construct
  // The lambda reads now by reference, so adding to now moves the server's clock without any
  // waiting.
  object_->SetClock([&] { return now; });
  ComPtr<IMapServerInfo> first, second, third;
  ASSERT_EQ(S_OK, object_->GetMapServerInfo(&first));
  ASSERT_TRUE(first);
  const double fetched = now;
  EXPECT_EQ(fetched, object_->DescriptionTime());
  now += 10.0 / 86400;
  object_->GetMapServerInfo(&second);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(fetched, object_->DescriptionTime());
  now += 21.0 / 86400;  // 31 s after the fetch
  object_->GetMapServerInfo(&third);
  ASSERT_TRUE(third);
  EXPECT_EQ(now, object_->DescriptionTime());
}

// An answer of "WMS_XML" means the request was turned away before its handler; "text/xml" means it
// got there, even if a parameter then failed. Allowed names are compared whole, ignoring case and
// spaces: "getmap, GETSTYLES" lets GetStyles through, but "GetLegendGraphicX" does not cover
// GetLegendGraphic. GetCapabilities is answered even when the list names only GetMap.
TEST_F(WMSServerTest, DispatchAnswersWithReportsAndTheSchemaExtension) {
  struct Case {
    std::wstring query;
    const wchar_t* allowed;
    const wchar_t* contentType;
    const char* expected;  // in the body
  } cases[] = {
      {L"request=Whatever&service=WMS", L"", L"WMS_XML", "code=\"RequestNotAllowed\">\nThe request not allowed."},
      {L"service=WMS&version=1.3.0", L"", L"WMS_XML", "RequestNotAllowed"},
      {L"REQUEST=GetStyles&layers=1", L"GetMap,GetFeatureInfo", L"WMS_XML", "RequestNotAllowed"},
      {L"REQUEST=GetStyles&layers=1", L"getmap, GETSTYLES", L"text/xml", "Parameter 'version' can't be empty."},
      {L"REQUEST=GetLegendGraphic", L"GetLegendGraphicX", L"WMS_XML", "RequestNotAllowed"},
      // An empty list allows every request, whatever the previous request allowed.
      {L"REQUEST=GetLegendGraphic", L"", L"text/xml", "Parameter 'version' can't be empty."},
      {L"REQUEST=GetCapabilities&SERVICE=WFS", L"", L"WMS_XML", "Can't recognize service requested."},
      {L"REQUEST=GetCapabilities", L"", L"WMS_XML", "Can't recognize service requested."},
      {L"REQUEST=GetCapabilities&SERVICE=wms", L"GetMap", L"text/xml", "<WMS_Capabilities version=\"1.3.0\""},
      {L"request=GetSchemaExtension&version=9", L"", L"text/xml", "substitutionGroup=\"wms:_ExtendedOperation\""},
      {L"request=GetSchemaExtension", L"GetMap", L"WMS_XML", "RequestNotAllowed"},
      {L"request=GetMap&format=a<b&styles=\"x\"]]>", L"", L"text/xml", "Parameter 'format' contains unacceptable value."},
  };
  for (const Case& c : cases) {
    Answer answer = Request(c.query, c.allowed);
    EXPECT_EQ(S_OK, answer.hr);
    EXPECT_EQ(c.contentType, answer.contentType) << ole::ToUtf8(c.query);
    EXPECT_NE(std::string::npos, answer.body.find(c.expected)) << ole::ToUtf8(c.query) << "\n" << answer.body;
  }
  // The whole document is compared here, not a fragment. If the golden file can't be opened, text
  // stays empty and the comparison fails.
  std::ifstream golden(test::SourceDir() / "Kesh/Rendix/Osmirex/wms/tests/golden/schema-extension.xml");
  std::stringstream text;
  text << golden.rdbuf();
  EXPECT_EQ(text.str(), Request(L"request=GetSchemaExtension").body);
}

// A request reader whose read throws.
class ThrowingReader final : public QzObject<IXMLElementReader> {
 public:
  HRESULT ReadFrom(IStream*) override { throw std::bad_alloc(); }
  HRESULT ReadDocument(IXMLDOMDocument*) override { return E_NOTIMPL; }
  HRESULT get_RootElement(IXMLElement**) override { return E_UNEXPECTED; }
  HRESULT get_RootName(BSTR*) override { return E_UNEXPECTED; }
};

// A failure that escapes the request is answered "text/plain" with no response, which the host
// answers as a failed request. Run apart: the request reader's class is replaced for good.
TEST_F(WMSServerTest, AnEscapedFailureGivesNoResponse) {
  // This style starts the test program anew for the child process, so the fixture is set up again
  // there before the statement runs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 0 only for S_OK, "text/plain" and a null array. bytes
  // starts as a non-null dummy, so a call that leaves it untouched fails instead of passing for
  // null.
  EXPECT_EXIT(
      {
        QzRegisterClass(CLSID_XMLElementReader, L"Failing", [](IUnknown*, REFIID iid, void** out) -> HRESULT {
          ComPtr<ThrowingReader> reader;
          reader.Attach(new ThrowingReader());
          return reader->QueryInterface(iid, out);
        });
        BString type;
        SAFEARRAY* bytes = reinterpret_cast<SAFEARRAY*>(1);
        const HRESULT hr = wms_->get_Data(BString(L""), BString(L"<GetMap version=\"1.1.1\"/>"), &type, &bytes);
        const bool plain = type.c_str() && std::wstring(type.c_str()) == L"text/plain";
        std::exit(hr == S_OK && plain && !bytes ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Every answer goes to the response log as the array it is: text as text, pictures by size.
TEST_F(WMSServerTest, TheResponseLogHoldsTheAnswer) {
  auto sink = std::make_shared<QzCapturingLogSink>();
  QzSetLogSink(sink);
  QzSetLogLevel(kQzRequestLogLevel);
  // This request lacks its layers and gets a text report; the next one is complete and gets a
  // picture, so both forms of log entry occur.
  const Answer report = Request(L"request=GetMap&version=1.1.1&format=image/png");
  const Answer image = Request(L"request=GetMap&version=1.1.1&layers=countries&styles=&format=image/png"
                               L"&srs=EPSG:4326&bbox=-180,-90,180,90&width=32&height=16");
  // The log settings are put back before the first ASSERT, which would otherwise leave the test
  // with the sink still installed.
  QzSetLogLevel(1);
  QzSetLogSink(nullptr);
  std::vector<std::wstring> responses;
  for (const QzLogRecord& record : sink->Records())
    if (record.kind == QzLogKind::Response && record.method == L"WMSServer.get_Data") responses.push_back(record.text);
  // Must be an ASSERT, because both entries are indexed below.
  ASSERT_EQ(2u, responses.size());
  EXPECT_EQ(ole::FromUtf8(report.body), responses[0]);
  // Checked first, because a failed request would answer with a text report, and comparing sizes
  // would then mean nothing.
  ASSERT_EQ(L"image/png", image.contentType) << image.body;
  EXPECT_EQ(std::to_wstring(image.body.size()) + L" bytes", responses[1]);
}

// Text that can't be parsed is reported in the body with S_OK. The DOCTYPE row names an external
// file, and the check for "root:" makes sure none of that file's text shows up in the answer.
TEST_F(WMSServerTest, RequestsThatAreNoXMLGetTheParseReport) {
  for (const wchar_t* xml : {L"", L"not xml", L"<GetMap", L"<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><GetMap a=\"&x;\"/>"}) {
    Answer answer = Data(xml);
    EXPECT_EQ(S_OK, answer.hr);
    EXPECT_NE(std::string::npos, answer.body.find("Can't parse XML request.")) << ole::ToUtf8(xml) << answer.body;
    EXPECT_EQ(std::string::npos, answer.body.find("root:")) << ole::ToUtf8(xml);
  }
  // A null out pointer is the caller's mistake and comes back as E_POINTER, not as a report.
  BString type;
  SAFEARRAY* bytes = nullptr;
  EXPECT_EQ(E_POINTER, wms_->get_Data(nullptr, BString(L"<GetMap/>"), nullptr, &bytes));
  EXPECT_EQ(E_POINTER, wms_->get_Data(nullptr, BString(L"<GetMap/>"), &type, nullptr));
  EXPECT_EQ(E_POINTER, wms_->GetToPost(BString(L"a=b"), nullptr));
}

// The requests are made for their side effect: handling one rewrites the OnlineResource property,
// so the answers are ignored. The job id is percent-encoded, a quote as %22 and a space as %20,
// and also becomes the map name.
TEST_F(WMSServerTest, TheOnlineResourceNamesTheServiceAndItsJob) {
  Request(L"request=GetMap");
  EXPECT_EQ(L"http://example.test/rest/services/folder/World/MapServer/WMSServer?",
            GetPropertyString(object_->Properties(), L"OnlineResource"));
  Request(L"request=GetMap&jobid=j1");
  EXPECT_EQ(L"http://example.test/rest/services/folder/World/MapServer/WMSServer?jobid=j1%26",
            GetPropertyString(object_->Properties(), L"OnlineResource"));
  EXPECT_EQ(L"j1", object_->MapName());
  Request(L"request=GetMap&jobid=a\"b c");
  EXPECT_EQ(L"http://example.test/rest/services/folder/World/MapServer/WMSServer?jobid=a%22b%20c%26",
            GetPropertyString(object_->Properties(), L"OnlineResource"));
  // SetProperty ignores null arguments.
  EXPECT_EQ(S_OK, wms_->SetProperty(nullptr, BString(L"x")));
  // The value lands in the same property set that holds OnlineResource.
  EXPECT_EQ(S_OK, wms_->SetProperty(BString(L"Custom"), BString(L"v")));
  EXPECT_EQ(L"v", GetPropertyString(object_->Properties(), L"Custom"));
}

TEST_F(WMSServerTest, ConstructListsTheCoordinateSystems) {
  // Keeps the order of the entries, which the comparisons below depend on.
  auto codes = [this] {
    std::vector<LONG> list;
    for (const SupportedCRS& entry : object_->CRSList().Entries()) list.push_back(entry.code);
    return list;
  };
  // The sample map is in EPSG:4326; "CRS:84" is that system again.
  Construct({{L"ListSupportedCRS", L"CRS:84, EPSG:3857"}, {L"ListCustomCRS", L"EPSG:990001=Default"}});
  // The map's own system comes first, then the supported ones, then the custom ones. "CRS:84" adds
  // no second 4326, so three codes remain.
  EXPECT_EQ((std::vector<LONG>{4326, 3857, 990001}), codes());
  EXPECT_TRUE(object_->CRSList().SwapAxis());
  // Empty lists leave just the map's own system, and the entries of the previous Construct are
  // gone. The axis setting is passed on to the list as well.
  Construct({{L"DoSwapAxis", L"false"}, {L"ListSupportedCRS", L""}, {L"ListCustomCRS", L""}});
  EXPECT_EQ((std::vector<LONG>{4326}), codes());
  EXPECT_FALSE(object_->CRSList().SwapAxis());
}

// Layer names match in any case, and a repeated layer is kept once per clause. A value that is no
// string, such as 5, is skipped silently, and an unknown layer adds a message while the rest goes
// on. An SQL error drops everything: in the row with "name ==" the unknown "lakes" after it is not
// even reported.
TEST_F(WMSServerTest, LayerDefsAreCheckedAgainstTheLayersTable) {
  // Looked up by name, so the rows don't depend on the layer order of the map.
  const LONG cities = FindLayerIdByName(object_->LayerTable(), L"cities");
  ASSERT_GE(cities, 0);
  const std::wstring sql = L"Parameter 'layerDefs' contains SQL syntax error.";
  const std::wstring bad = L"Parameter 'layerDefs' contains unacceptable value.";
  // Well-formed JSON, nested 2000 levels deep. It has to end in the ordinary error, however deep
  // the parser would have to go.
  const std::string deep = std::string(2000, '[') + std::string(2000, ']');
  const struct {
    std::wstring layerDefs;
    // Runs parallel to clauses: the clause at an index belongs to the layer id at that index.
    std::vector<LONG> ids;
    std::vector<std::wstring> clauses;
    std::vector<std::wstring> messages;
  } cases[] = {
      {L"", {}, {}, {}},
      {L"{\"cities\":\"name = 'Paris'\"}", {cities}, {L"name = 'Paris'"}, {}},
      {L"{\"cities\":\"name = 'a'\",\"CITIES\":\"name = 'b'\"}", {cities, cities},
       {L"name = 'a'", L"name = 'b'"}, {}},
      {L"{\"cities\":5,\"lakes\":\"1 = 1\",\"cities\":\"name = 'x'\"}", {cities}, {L"name = 'x'"},
       {L"Parameter 'layerDefs' contains no existing layer 'lakes'."}},
      // A name the table does not have, and hostile text, end the parameter.
      {L"{\"cities\":\"nosuchfield = 1\",\"cities\":\"name = 'x'\"}", {}, {}, {sql}},
      {L"{\"cities\":\"name = 'a'; DROP TABLE cities\"}", {}, {}, {sql}},
      {L"{\"cities\":\"name = (SELECT name FROM cities)\"}", {}, {}, {sql}},
      {L"{\"cities\":\"name ==\",\"lakes\":\"x\"}", {}, {}, {sql}},
      {L"not json", {}, {}, {bad}},
      {L"[\"cities\"]", {}, {}, {bad}},
      {L"{\"cities\":", {}, {}, {bad}},
      {std::wstring(deep.begin(), deep.end()), {}, {}, {bad}},
  };
  for (const auto& c : cases) {
    WMSErrorList errors;
    std::vector<LONG> ids;
    std::vector<std::wstring> clauses;
    ValidateLayerDefs(*object_, c.layerDefs, &ids, &clauses, errors);
    EXPECT_EQ(c.ids, ids) << c.layerDefs;
    EXPECT_EQ(c.clauses, clauses) << c.layerDefs;
    EXPECT_EQ(c.messages, errors.messages) << c.layerDefs;
  }
}

}  // namespace
}  // namespace ovra
