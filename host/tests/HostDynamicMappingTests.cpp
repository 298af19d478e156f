// `ovra-host serve` with a dynamic mapping host: MapServer names no configured service
// has are made from the configuration files of the input directory.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"

namespace ovra::test {
namespace {

namespace fs = std::filesystem;

// Runs a live host over a temporary folder and checks, over HTTP, that map services can be made on
// request from small JSON files under an input directory. SetUp writes those files and the server
// configuration, then starts the server; the tests add further services with Service() while it
// runs and ask for them by URL. Countries and Quiet are configured outright in serve.json and
// serve as the fixed references. The tests share one pattern: request, compare status and body,
// then where it matters look at the folders on disk, which the host process and the test both see.
class HostDynamicMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    const std::string document = (SamplesDir() / "countries.msd").string();
    // own.msd is a private copy, so a test can check that the host leaves it alone without putting
    // the shared sample at risk.
    fs::copy_file(document, dir_ / "own.msd");  // its data beside it
    // The target is made absolute because a relative symlink is resolved from the link's own
    // folder, not from the current one, and would dangle here.
    fs::create_symlink(fs::absolute(SamplesDir() / "naturalearth.gpkg"), dir_ / "naturalearth.gpkg");
    Service("a/b", "\"filePath\": \"" + (dir_ / "own.msd").string() + "\"");
    Service("c/hot", "\"filePath\": \"" + document + "\"");
    Service("c/d", "\"filePath\": \"" + document + "\"");
    fs::create_directories(dir_ / "hostout");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Start is given its path. The cache size of 1 is smaller than the number of dynamic
    // services the tests ask for, and c/hot is also named for preloading, so its input file has to
    // be written before this point.
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1,
        "environment": {"directories": [{"path": ")" << (dir_ / "input").string() << R"(", "type": 4}]},
        "services": [
        {"name": "Countries", "type": "MapServer", "instances": 1,
         "properties": {"FilePath": ")" << document << R"("}},
        {"name": "Quiet", "type": "MapServer", "instances": 1,
         "properties": {"FilePath": ")" << document << R"("},
         "extensions": [{"name": "WMSServer", "enabled": false, "properties": {}}]},
        {"name": "System/DynamicMappingHost", "type": "MapServer", "instances": 2,
         "properties": {"FilePath": ")" << document << R"(", "dynamicMapsOnly": "true",
                        "OutputDir": ")" << (dir_ / "hostout").string() << R"(",
                        "DmapsServiceCacheSize": 1, "preLoadMapServices": "c/hot"}}]})";
    // A fatal assertion in SetUp keeps the test body from running, so no test sends requests to
    // port 0.
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
    port_ = server_.Port();
  }

  // Writes the input file of one dynamic service: "a/b" becomes input/a/b.MapServer.json.
  // `properties` is the inside of a JSON object without its braces, while `extensions` is a
  // complete JSON array, left out when empty. Neither is escaped, so a value holding a quote or
  // backslash must be escaped by the caller. Calling it again for the same name replaces the file.
  void Service(const std::string& name, const std::string& properties, const std::string& extensions = "") {
    fs::create_directories((dir_ / "input" / name).parent_path());
    std::ofstream(dir_ / "input" / (name + ".MapServer.json"))
        << "{\"properties\": {" << properties << "}" << (extensions.empty() ? "" : ", \"extensions\": " + extensions)
        << "}";
  }
  // The "href" of an f=json export, fetched: its status and body.
  HttpReply FetchExportHref(const std::string& service) {
    const HttpReply reply = HttpGet(
        port_, "/rest/services/" + service + "/MapServer/export?bbox=-180,-90,180,90&size=200,100&f=json&format=png");
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    // The order of the tests matters, as HasMember and operator[] may only be used on an object.
    // The export's reply goes back in place of the image so that the caller can print it; its
    // status may still be 200, so callers must check the body for an image as well.
    if (reply.status != 200 || !doc.IsObject() || !doc.HasMember("href") || !doc["href"].IsString())
      return HttpReply{reply.status, "", "", reply.body};
    std::string href = doc["href"].GetString();
    const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
    // 0 is no HTTP status, so an href to another origin fails the caller's check for 200, with the
    // reason in the body.
    if (href.rfind(origin, 0) != 0) return HttpReply{0, "", "", "href not on the host: " + href};
    // Cutting off the origin leaves the path and query, which is what HttpGet takes beside the
    // port.
    return HttpGet(port_, href.substr(origin.size()));
  }

  // Declared before server_ and so destroyed after it: the folder outlives the server object that
  // works in it.
  TempDir dir_{"ovra-dynamic-host"};
  HostServer server_;
  unsigned short port_ = 0;
};

TEST_F(HostDynamicMappingTest, RootAndExportMatchTheStaticService) {
  const HttpReply fixed = HttpGet(port_, "/rest/services/Countries/MapServer?f=json");
  ASSERT_EQ(200u, fixed.status) << fixed.body;
  // a/b comes round a second time after two other services have been asked for, so it must answer
  // the same when it is no longer the latest one used.
  for (const char* name : {"a/b", "c/hot", "c/d", "a/b"}) {
    const HttpReply dynamic = HttpGet(port_, std::string("/rest/services/") + name + "/MapServer?f=json");
    ASSERT_EQ(200u, dynamic.status) << name << ": " << dynamic.body;
    // Whole bodies are compared, which works because the dynamic services use the same document as
    // Countries, or a plain copy of it.
    EXPECT_EQ(fixed.body, dynamic.body) << name;
  }
  const HttpReply image =
      HttpGet(port_, "/rest/services/a/b/MapServer/export?bbox=-180,-90,180,90&size=200,100&f=image&format=png");
  ASSERT_EQ(200u, image.status) << image.body;
  // rfind with position 0 can only match at the start, so a result of 0 means "begins with". The
  // hex escape ends at P, which is no hex digit.
  EXPECT_EQ(0u, image.body.rfind("\x89PNG", 0));
}

// Exports land in the service's folder inside the host's output folder (its configured
// one, or the host's own), and their href fetches the image over the host.
TEST_F(HostDynamicMappingTest, ExportsGoToTheServicesOwnOutputFolder) {
  fs::create_directories(dir_ / "hostout" / "own");
  Service("e/out", "\"filePath\": \"" + (dir_ / "own.msd").string() + "\", \"OutputDir\": \"" +
                       (dir_ / "hostout" / "own").string() + "\"");
  Service("e/plain", "\"filePath\": \"" + (dir_ / "own.msd").string() + "\"");
  // The element type is deduced from the first entry, which is why only that one spells out
  // std::pair. e/out names its own folder and lands in hostout/own/e/out_MapServer; e/plain names
  // none and lands in hostout/e/plain_MapServer.
  for (const auto& [service, folder] : {std::pair<std::string, fs::path>{"e/out", dir_ / "hostout" / "own" / "e" / "out_MapServer"},
                                        {"e/plain", dir_ / "hostout" / "e" / "plain_MapServer"}}) {
    const HttpReply image = FetchExportHref(service);
    EXPECT_EQ(200u, image.status) << service << ": " << image.body.substr(0, 300);
    EXPECT_EQ(0u, image.body.rfind("\x89PNG", 0)) << service;
    // Fatal, because fs::is_empty throws on a path that does not exist.
    ASSERT_TRUE(fs::is_directory(folder)) << service;
    EXPECT_FALSE(fs::is_empty(folder)) << service;
  }
}

// An output folder outside the host's refuses the service, and nothing is written there.
TEST_F(HostDynamicMappingTest, AnOutputFolderOutsideTheHostsIsRefused) {
  // The folder exists beforehand, so a refusal cannot be put down to a missing folder, and the
  // emptiness check below has something to look at.
  fs::create_directories(dir_ / "elsewhere");
  // `made` is the path that would appear if the export were let through. r/climb begins with the
  // text of hostout but leads to elsewhere through "..", so comparing path prefixes as plain text
  // would wrongly accept it.
  const struct {
    std::string service, folder;
    fs::path made;
  } cases[] = {
      {"r/root", "/", fs::path("/r") / "root_MapServer"},
      {"r/outside", (dir_ / "elsewhere").string(), dir_ / "elsewhere" / "r"},
      {"r/climb", (dir_ / "hostout" / ".." / "elsewhere").string(), dir_ / "elsewhere" / "r"},
  };
  for (const auto& c : cases) {
    Service(c.service, "\"filePath\": \"" + (dir_ / "own.msd").string() + "\", \"OutputDir\": \"" + c.folder + "\"");
    const HttpReply reply = HttpGet(
        port_, "/rest/services/" + c.service + "/MapServer/export?bbox=-180,-90,180,90&size=200,100&f=json&format=png");
    EXPECT_EQ(404u, reply.status) << c.service << ": " << reply.body;
    EXPECT_FALSE(fs::exists(c.made)) << c.service;
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  // The refusals must not disturb a service that is properly configured.
  EXPECT_EQ(200u, HttpGet(port_, "/rest/services/a/b/MapServer?f=json").status);
}

// The WMS and SOAP endpoints of dynamic services: a service whose configuration has the
// WMS extension answers it on both WMS routes; one without answers 404; SOAP answers its
// own WSDL and requests.
TEST_F(HostDynamicMappingTest, DynamicServicesAnswerWMSAndSOAP) {
  Service("w/maps", "\"filePath\": \"" + (dir_ / "own.msd").string() + "\"",
          R"([{"typeName": "WMSServer", "enabled": "true", "properties": {}}])");
  for (const std::string prefix : {"/services/w/maps/MapServer/WMSServer", "/rest/services/w/maps/MapServer/WMSServer"}) {
    const HttpReply capabilities = HttpGet(port_, prefix + "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetCapabilities");
    EXPECT_EQ(200u, capabilities.status) << prefix;
    EXPECT_EQ("text/xml", capabilities.contentType) << prefix;
    // The same /services address is expected whichever of the two routes was asked.
    EXPECT_NE(std::string::npos, capabilities.body.find("/services/w/maps/MapServer/WMSServer?")) << capabilities.body.substr(0, 2000);
    EXPECT_NE(std::string::npos, capabilities.body.find("<Title><![CDATA[Countries]]></Title>")) << prefix;
    // WMS 1.1.1 names the reference system SRS and takes the box as longitude, latitude; 1.3.0
    // calls it CRS and puts latitude first for EPSG:4326, so the version and the BBOX order must
    // change together.
    const HttpReply map = HttpGet(port_, prefix + "?SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=0&STYLES="
                                                  "&SRS=EPSG:4326&BBOX=-180,-90,180,90&WIDTH=64&HEIGHT=32&FORMAT=image/png");
    EXPECT_EQ(200u, map.status) << prefix;
    EXPECT_EQ("image/png", map.contentType) << map.body.substr(0, 300);
    EXPECT_EQ(0u, map.body.rfind("\x89PNG", 0)) << prefix;
  }
  // a/b exists but has no WMS extension, while x/none below has no configuration at all; both must
  // give 404.
  EXPECT_EQ(404u, HttpGet(port_, "/services/a/b/MapServer/WMSServer?SERVICE=WMS&REQUEST=GetCapabilities").status);
  EXPECT_EQ(404u, HttpGet(port_, "/services/x/none/MapServer/WMSServer?SERVICE=WMS&REQUEST=GetCapabilities").status);

  const HttpReply wsdl = HttpGet(port_, "/soap/services/a/b/MapServer?wsdl");
  EXPECT_EQ(200u, wsdl.status) << wsdl.body.substr(0, 300);
  // The closing quote is part of the search, so the address must end at the service itself with
  // nothing after it.
  EXPECT_NE(std::string::npos, wsdl.body.find("/soap/services/a/b/MapServer\"")) << wsdl.body.substr(0, 300);
  EXPECT_EQ(404u, HttpGet(port_, "/soap/services/x/none/MapServer?wsdl").status);
  const std::string envelope =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:t=\"http://schemas.ovra.example/mapserver\"><soap:Body><t:GetMapCount/></soap:Body></soap:Envelope>";
  const HttpReply count =
      HttpClient(port_).Send(boost::beast::http::verb::post, "/soap/services/a/b/MapServer", envelope, "text/xml");
  EXPECT_EQ(200u, count.status) << count.body.substr(0, 500);
  EXPECT_NE(std::string::npos, count.body.find("<Result>1</Result>")) << count.body.substr(0, 500);
}

// A WMS extension its configuration disables does not answer, on a dynamic service (its
// flag as text or as a boolean) or a configured one; the service itself still does.
TEST_F(HostDynamicMappingTest, ADisabledWMSExtensionDoesNotAnswer) {
  const std::string file = "\"filePath\": \"" + (dir_ / "own.msd").string() + "\"";
  // The control case: the same document with the flag on must answer 200, so the 404s below come
  // from the flag and not from the file.
  Service("w/on", file, R"([{"typeName": "WMSServer", "enabled": true, "properties": {}}])");
  Service("w/off", file, R"([{"typeName": "WMSServer", "enabled": "false", "properties": {}}])");
  Service("w/no", file, R"([{"typeName": "WMSServer", "enabled": false, "properties": {}}])");
  const std::string query = "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetCapabilities";
  const struct {
    std::string target;
    unsigned status;
  } cases[] = {
      {"/services/w/on/MapServer/WMSServer", 200},       {"/rest/services/w/on/MapServer/WMSServer", 200},
      {"/services/w/off/MapServer/WMSServer", 404},      {"/rest/services/w/off/MapServer/WMSServer", 404},
      {"/services/w/no/MapServer/WMSServer", 404},       {"/services/Quiet/MapServer/WMSServer", 404},
      {"/rest/services/Quiet/MapServer/WMSServer", 404},
  };
  for (const auto& c : cases) {
    const HttpReply reply = HttpGet(port_, c.target + query);
    EXPECT_EQ(c.status, reply.status) << c.target << ": " << reply.body.substr(0, 300);
    // A 404 has no capabilities document to look for.
    if (c.status == 200) {
      EXPECT_NE(std::string::npos, reply.body.find("<WMS_Capabilities")) << c.target;
    }
  }
  for (const char* service : {"w/off", "Quiet"})
    EXPECT_EQ(200u, HttpGet(port_, std::string("/rest/services/") + service + "/MapServer?f=json").status) << service;
}

TEST_F(HostDynamicMappingTest, UnknownOrRefusedNamesAre404InTheErrorShape) {
  // The first name has no input file. In the second, %5C decodes to a backslash, giving "b\..\c",
  // and the third has a dot in its name.
  const std::string targets[] = {
      "/rest/services/x/nothing/MapServer?f=json",   "/rest/services/a/b%5C..%5Cc/MapServer?f=json",
      "/rest/services/a/b.x/MapServer?f=json",
  };
  for (const std::string& target : targets) {
    const HttpReply reply = HttpGet(port_, target);
    EXPECT_EQ(404u, reply.status) << target;
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    // Fatal, since the next line indexes into "error", which RapidJSON does not allow on a missing
    // member.
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("error")) << target << ": " << reply.body;
    EXPECT_EQ(404, doc["error"]["code"].GetInt());
  }
  // The host still serves afterwards.
  EXPECT_EQ(200u, HttpGet(port_, "/rest/services/a/b/MapServer?f=json").status);
}

TEST_F(HostDynamicMappingTest, RefreshRemakesTheServiceAndKeepsItsOwnMsd) {
  // The source MSD in the host's folder goes with a refresh; the service's own file stays.
  const fs::path source = dir_ / "input" / "System" / "DynamicMappingHost.MapServer" / "a" / "b.MapServer.msd";
  // The file is planted by the test: a plain request must leave it in place, and only the one with
  // refresh=true may remove it.
  fs::create_directories(source.parent_path());
  std::ofstream(source) << "{}";
  EXPECT_EQ(200u, HttpGet(port_, "/rest/services/a/b/MapServer?f=json").status);
  EXPECT_TRUE(fs::exists(source));
  EXPECT_EQ(200u, HttpGet(port_, "/rest/services/a/b/MapServer?f=json&refresh=true").status);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(200u, HttpGet(port_, "/rest/services/a/b/MapServer?f=json").status);
  EXPECT_TRUE(fs::exists(dir_ / "own.msd"));
}

TEST_F(HostDynamicMappingTest, ConcurrentClientsGetTheirOwnServices) {
  // One reference body is enough for both names used below, as their documents have the same
  // content.
  const HttpReply expected = HttpGet(port_, "/rest/services/Countries/MapServer?f=json");
  std::vector<std::thread> clients;
  // Each thread writes only its own slot and the vector is never resized while they run, so no
  // lock is needed.
  std::vector<int> failures(4, 0);
  for (int c = 0; c < 4; ++c) {
    // `c` is captured by value because the loop changes it while the threads run; the rest
    // outlives them through the joins below.
    clients.emplace_back([&, c] {
      HttpClient client(port_);
      for (int i = 0; i < 8; ++i) {
        // Clients 0 and 2 start with c/d and clients 1 and 3 with a/b, then each alternates, so
        // both services are in demand at once.
        const char* name = (c + i) % 2 ? "a/b" : "c/d";
        const HttpReply reply = client.Get(std::string("/rest/services/") + name + "/MapServer?f=json");
        if (reply.status != 200 || reply.body != expected.body) ++failures[c];
      }
    });
  }
  for (auto& client : clients) client.join();
  for (int c = 0; c < 4; ++c) EXPECT_EQ(0, failures[c]) << "client " << c;
  // The server is stopped before the folder is examined, so the scan sees what remains after
  // shutdown.
  EXPECT_EQ(0, server_.Interrupt());
  // Nothing generated is left in the host's service folder.
  const fs::path folder = dir_ / "input" / "System" / "DynamicMappingHost.MapServer";
  // If the folder cannot be opened, for example because it was never made, `ec` is set and the
  // loop is skipped, which counts as nothing left. Empty subfolders may remain; only regular files
  // fail the test.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
    EXPECT_FALSE(it->is_regular_file()) << it->path();
}

}  // namespace
}  // namespace ovra::test
