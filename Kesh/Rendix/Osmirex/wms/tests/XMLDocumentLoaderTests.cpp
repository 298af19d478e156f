/*
 * Tests loading XML by URL and by path against a loopback HTTP server, and the host list that
 * decides which URLs are fetched. The fixture writes the sample files and starts the server; tests
 * then set the list through Allow, or pass one in the fetch options. LoadXMLDocumentText puts
 * either the document or a ServiceException into the same string, so the tests read the text as
 * well as the result, and the server's request log shows whether a request went out at all. The
 * last test puts URLs to the list check directly, without a server.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <Qzbase/HostConfiguration.h>
#include <Qzbase/UrlFetch.h>
#include <Qzbase/Variant.h>

#include "LocalSiteTest.h"
#include "wms/XMLDocumentLoader.h"

extern char** environ;

namespace ovra {
namespace {

namespace fs = std::filesystem;

// The line end after the declaration matters to the first test, and the text must stay longer than
// the 16 bytes FetchesAreCapped allows.
const char* kSLD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<StyledLayerDescriptor version=\"1.0.0\"><NamedLayer><Name>cities</Name></NamedLayer>"
    "</StyledLayerDescriptor>\n";

// The temporary stream closes at the end of the statement, so the text is written out before the
// next step reads the file.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

using test::Connects;
using test::FreePort;

// A python3 http.server on 127.0.0.1 serving `site/`, its request log in `requests.log`.
class XMLDocumentLoaderTest : public test::LocalSiteTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("wms-loader-" + std::to_string(getpid()));
    fs::create_directories(root_ / "site");
    Write(root_ / "site" / "style.sld", kSLD);
    // Lies beside site/, not in it, so the server does not offer it: its text can reach a result
    // only if the XML parser opens the file itself.
    Write(root_ / "secret.txt", "TOPSECRET");
    Write(root_ / "secret.dtd", "<!ENTITY leak SYSTEM \"file://" + (root_ / "secret.txt").string() + "\">");
    // Declares the entity inside the document; dtd.sld below gets the same entity from an outside
    // DTD file, which tests the second way in.
    Write(root_ / "site" / "entity.sld",
          "<?xml version=\"1.0\"?>\n<!DOCTYPE StyledLayerDescriptor [<!ENTITY leak SYSTEM \"file://" +
              (root_ / "secret.txt").string() + "\">]>\n<StyledLayerDescriptor>&leak;</StyledLayerDescriptor>\n");
    Write(root_ / "site" / "dtd.sld", "<?xml version=\"1.0\"?>\n<!DOCTYPE StyledLayerDescriptor SYSTEM \"file://" +
                                          (root_ / "secret.dtd").string() +
                                          "\">\n<StyledLayerDescriptor>&leak;</StyledLayerDescriptor>\n");
    port_ = site_.Start(root_ / "site", root_ / "requests.log");
    // A fatal failure in SetUp keeps the test body from running without a server.
    ASSERT_GT(port_, 0) << "python3 -m http.server did not start";
    Allow(L"");
  }
  // Widens the name character by character, so it must be plain ASCII.
  std::wstring Url(const char* file) const {
    return L"http://127.0.0.1:" + std::to_wstring(port_) + L"/" + std::wstring(file, file + strlen(file));
  }
};

TEST_F(XMLDocumentLoaderTest, NothingIsFetchedUntilTheHostIsListed) {
  std::wstring text;
  EXPECT_FALSE(LoadXMLDocumentText(Url("style.sld"), XMLSourceOrigin::Request, &text));
  EXPECT_NE(std::wstring::npos, text.find(L"<ServiceException code=\"-2147024891\">")) << text;
  EXPECT_NE(std::wstring::npos, text.find(L"not listed in AllowedFetchHosts")) << text;
  // An empty log shows that the refusal comes before a request is sent, not after the answer.
  EXPECT_EQ(std::string::npos, Requests().find("GET")) << Requests();

  // Entries are parted here by a comma and a blank; the redirect test parts them by a blank alone.
  Allow(L"example.test, " + Site());
  EXPECT_TRUE(LoadXMLDocumentText(Url("style.sld"), XMLSourceOrigin::Request, &text));
  // The declaration replaces the document's own; the line end after it stays.
  EXPECT_EQ(0u, text.find(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<StyledLayerDescriptor")) << text;
  EXPECT_NE(std::string::npos, Requests().find("GET /style.sld")) << Requests();

  // Only the lower-case schemes are addresses: the rest are paths, which a request never reads.
  const std::wstring upper = L"HTTP://127.0.0.1:" + std::to_wstring(port_) + L"/upper.sld";
  EXPECT_FALSE(LoadXMLDocumentText(upper, XMLSourceOrigin::Request, &text));
  // The name upper.sld is used nowhere else, so the earlier GET of style.sld in the same log
  // cannot confuse this check.
  EXPECT_EQ(std::string::npos, Requests().find("GET /upper.sld")) << Requests();

  EXPECT_FALSE(LoadXMLDocumentText(Url("missing.sld"), XMLSourceOrigin::Request, &text));
  EXPECT_NE(std::wstring::npos, text.find(L"status 404")) << text;
}

TEST_F(XMLDocumentLoaderTest, RequestsNeverReadFiles) {
  const std::wstring path = (root_ / "site" / "style.sld").wstring();
  for (const std::wstring& source : {path, L"file://" + path, std::wstring(L"FILE://") + path,
                                     std::wstring(L"ftp://127.0.0.1/style.sld"), std::wstring(L"../style.sld")}) {
    std::wstring text;
    EXPECT_FALSE(LoadXMLDocumentText(source, XMLSourceOrigin::Request, &text)) << source;
    // The error text must not carry the file's content either.
    EXPECT_EQ(std::wstring::npos, text.find(L"StyledLayerDescriptor")) << source;
  }
  // The service's own files load by path or file URL.
  std::wstring text;
  // The same path was refused above; only the origin differs.
  EXPECT_TRUE(LoadXMLDocumentText(path, XMLSourceOrigin::Configured, &text));
  EXPECT_NE(std::wstring::npos, text.find(L"<StyledLayerDescriptor"));
  EXPECT_TRUE(LoadXMLDocumentText(L"file://" + path, XMLSourceOrigin::Configured, &text));
  // A configured URL goes through the same host list.
  EXPECT_FALSE(LoadXMLDocumentText(Url("style.sld"), XMLSourceOrigin::Configured, &text));
}

TEST_F(XMLDocumentLoaderTest, EntitiesAndDTDsReadNothingOutside) {
  Allow(Site());
  for (const char* file : {"entity.sld", "dtd.sld"}) {
    std::wstring text;
    // The result is left unchecked because the load may fail or succeed with the entity
    // unresolved; in both cases the secret must be missing from the text.
    LoadXMLDocumentText(Url(file), XMLSourceOrigin::Request, &text);
    EXPECT_EQ(std::wstring::npos, text.find(L"TOPSECRET")) << file << ": " << text;
  }
}

TEST_F(XMLDocumentLoaderTest, AFailedLoadIsAServiceException) {
  const fs::path broken = root_ / "broken.xml";
  Write(broken, "<a><b></a>");
  std::wstring text;
  EXPECT_FALSE(LoadXMLDocumentText(broken.wstring(), XMLSourceOrigin::Configured, &text));
  EXPECT_EQ(0u, text.find(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n  <ServiceException code=\"")) << text;
  EXPECT_NE(std::wstring::npos, text.find(L"\">\nOpening and ending tag mismatch")) << text;
  const std::wstring end = L")\n  </ServiceException>\n";
  // The last match of the closing lines must begin exactly their length before the end, so nothing
  // may follow them.
  EXPECT_EQ(text.size() - end.size(), text.rfind(end)) << text;
  EXPECT_FALSE(LoadXMLDocumentText((root_ / "absent.xml").wstring(), XMLSourceOrigin::Configured, &text));
}

TEST_F(XMLDocumentLoaderTest, FetchesAreCapped) {
  QzUrlFetchOptions options;
  // QzFetchUrl takes its host list from the options, so this test needs no call to Allow.
  options.allowedHosts = {Site()};
  options.maxBytes = 16;
  std::string body;
  std::wstring reason;
  EXPECT_EQ(E_FAIL, QzFetchUrl(Url("style.sld"), options, &body, &reason));
  // A fetch over the limit hands back nothing, not the first 16 bytes.
  EXPECT_TRUE(body.empty());
  EXPECT_NE(std::wstring::npos, reason.find(L"larger than 16 bytes")) << reason;
}

// A second server on 127.0.0.1 that only redirects: /file to a file URL, /other to the first
// server under the name "localhost", /same to the first server's SLD by its address; with
// only the redirector's port listed, /same goes to a port that is not.
TEST_F(XMLDocumentLoaderTest, RedirectsStayOnListedHosts) {
  const int port = FreePort();
  // The first argument is the port to listen on, the second the port of the fixture's server.
  // /loop redirects to itself, so it never reaches a document.
  const std::string script =
      "import http.server,sys\n"
      "t=sys.argv[2]\n"
      "class H(http.server.BaseHTTPRequestHandler):\n"
      "  def do_GET(self):\n"
      "    to={'/file':'file:///etc/passwd','/other':'http://localhost:'+t+'/style.sld',"
      "'/same':'http://127.0.0.1:'+t+'/style.sld','/loop':'/loop'}.get(self.path,'/')\n"
      "    self.send_response(302);self.send_header('Location',to);self.end_headers()\n"
      "http.server.HTTPServer(('127.0.0.1',int(sys.argv[1])),H).serve_forever()\n";
  // Named strings, because argv holds pointers into them that must last until the spawn.
  const std::string portText = std::to_string(port), targetText = std::to_string(port_);
  const char* argv[] = {"/usr/bin/python3", "-c", script.c_str(), portText.c_str(), targetText.c_str(), nullptr};
  pid_t redirector = -1;
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // http.server logs each request to standard error, which would clutter the test output.
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&redirector, "/usr/bin/python3", &quiet, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(0, spawned);
  // Waits up to 200 times 25 ms, five seconds, for the script to start listening.
  for (int i = 0; i < 200 && !Connects(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(Connects(port));
  const std::wstring base = L"http://127.0.0.1:" + std::to_wstring(port);
  std::wstring text;
  Allow(L"127.0.0.1:" + std::to_wstring(port));
  EXPECT_FALSE(LoadXMLDocumentText(base + L"/same", XMLSourceOrigin::Request, &text));
  EXPECT_NE(std::wstring::npos, text.find(L"is not listed in AllowedFetchHosts with the port " + std::to_wstring(port_)))
      << text;
  Allow(Site() + L" 127.0.0.1:" + std::to_wstring(port));
  EXPECT_FALSE(LoadXMLDocumentText(base + L"/file", XMLSourceOrigin::Request, &text));
  EXPECT_NE(std::wstring::npos, text.find(L"Only http and https URLs are fetched.")) << text;
  // Hosts are compared by name as written: localhost leads to the same server, yet it does not
  // match the entry for 127.0.0.1.
  EXPECT_FALSE(LoadXMLDocumentText(base + L"/other", XMLSourceOrigin::Request, &text));
  EXPECT_NE(std::wstring::npos, text.find(L"The host 'localhost' is not listed")) << text;
  EXPECT_FALSE(LoadXMLDocumentText(base + L"/loop", XMLSourceOrigin::Request, &text));
  EXPECT_NE(std::wstring::npos, text.find(L"Too many redirects.")) << text;
  // The URL refused at the start now loads, as its target port has been listed since.
  EXPECT_TRUE(LoadXMLDocumentText(base + L"/same", XMLSourceOrigin::Request, &text)) << text;
  EXPECT_NE(std::wstring::npos, text.find(L"<StyledLayerDescriptor")) << text;
  kill(redirector, SIGTERM);
  // Collects the ended child so that it does not remain as a zombie.
  waitpid(redirector, nullptr, 0);
}

TEST(UrlFetchAllowed, SchemesHostsAndPorts) {
  // An IPv6 address without a port is written bare, as ::1; one with a port needs brackets, as
  // [::2]:9000. Letter case is ignored in entries too, so LocalHost:8080 matches localhost.
  const std::vector<std::wstring> hosts = {L"maps.example.test", L"127.0.0.1", L"::1", L"tiles.example.test:8443",
                                           L"[::2]:9000", L"LocalHost:8080"};
  const struct {
    const wchar_t* url;
    bool allowed;
  } cases[] = {
      {L"http://maps.example.test/a.sld", true},       {L"HTTPS://MAPS.example.test/a", true},
      {L"http://maps.example.test:80/a", true},        {L"https://maps.example.test:443/a", true},
      // An entry without a port allows the scheme's default port only.
      {L"HTTPS://MAPS.example.test:8443/a", false},    {L"http://maps.example.test:443/a", false},
      {L"http://127.0.0.1:8080/a", false},             {L"http://127.0.0.1/a", true},
      {L"http://[::1]/a", true},                       {L"http://[::1]:8080/a", false},
      // An entry with a port allows that port only, on either scheme.
      {L"https://tiles.example.test:8443/a", true},    {L"http://tiles.example.test:8443/a", true},
      {L"https://tiles.example.test/a", false},        {L"http://tiles.example.test:8444/a", false},
      {L"http://[::2]:9000/a", true},                  {L"http://[::2]/a", false},
      {L"http://localhost:8080/a", true},              {L"http://localhost/a", false},
      {L"http://other.test/a", false},                 {L"http://maps.example.test.evil.test/a", false},
      {L"http://evil.test@maps.example.test/a", true}, {L"http://maps.example.test@evil.test/a", false},
      {L"ftp://maps.example.test/a", false},           {L"file:///etc/passwd", false},
      {L"gopher://127.0.0.1/a", false},                {L"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.allowed, QzUrlFetchAllowed(c.url, hosts)) << c.url;
  // The table allows this URL, so the refusal comes from the empty list: no entries means no host,
  // not every host.
  EXPECT_FALSE(QzUrlFetchAllowed(L"http://127.0.0.1/a", {}));
}

}  // namespace
}  // namespace ovra
