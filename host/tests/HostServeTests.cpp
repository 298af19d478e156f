// The serve command end to end: the host started on a free port over the sample service,
// asked over real HTTP, and stopped.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gdal.h>
#include <Qzbase/GdalDrivers.h>
#include <ogr_api.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include "HostTestServer.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

using Reply = ovra::test::HttpReply;
using Client = ovra::test::HttpClient;

// Refuses a text that is not JSON or whose objects hold a key twice.
struct DuplicateKeys : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DuplicateKeys> {
  // One set of names for each object still open, the innermost last, so a name is compared only
  // within its own object. {"a":{"a":1}} passes, as the inner "a" goes into a fresh set, while
  // {"a":1,"a":2} is refused at its second "a".
  std::vector<std::set<std::string>> keys;
  bool StartObject() {
    keys.emplace_back();
    return true;
  }
  // insert(...).second is false for a name already in the set, and a handler that returns false
  // makes the reader stop with an error. A key comes only inside an object, so there is a set at
  // the back.
  bool Key(const char* text, rapidjson::SizeType length, bool) { return keys.back().insert({text, length}).second; }
  bool EndObject(rapidjson::SizeType) {
    keys.pop_back();
    return true;
  }
};
// The iterative flag keeps the parser's state on a stack of its own, so deep nesting does not use
// up the call stack. Text left over after the root value is an error too.
bool StrictJSON(const std::string& text) {
  DuplicateKeys handler;
  rapidjson::Reader reader;
  rapidjson::StringStream stream(text.c_str());
  return !reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError();
}

// A text that fails to parse leaves the document null. IsObject() is then false, which is the
// check to make before a member is read.
rapidjson::Document Parse(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  return doc;
}

// Each test gets its own directory, configuration and server, since SetUp runs before every one of
// them. server_ is declared after dir_ and so is destroyed first, while the directory it was
// started on is still there.
class ServeTest : public ::testing::Test {
 protected:
  // Both services show the same map document. Countries has all three capabilities and the item
  // information; MapOnly lacks Query and has a single object, which the refusal and the waiting
  // tests rely on. The paths go into the JSON as they are, so they must hold no quote or
  // backslash.
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    const std::string document = (ovra::test::SamplesDir() / "countries.msd").string();
    const std::string output = (dir_ / "output").string();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before Start() hands it to the server.
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "server": {"threads": 2, "maxHeaderBytes": 4096},
      "services": [
        {"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 2,
         "itemInfo": {"description": "The world's countries", "tags": ["world", "countries"],
                      "credits": "Sample data"},
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << output << R"("}},
        {"name": "MapOnly", "type": "MapServer", "capabilities": "Map", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << output << R"("}}]})";
    Start();
  }
  // A fatal check in here only leaves this function. As SetUp makes the call, the failure still
  // keeps the test body from running.
  void Start() {
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
    port_ = server_.Port();
  }

  // Stops the server as Ctrl-C would and returns its exit status.
  int Stop() { return server_.Interrupt(); }

  ovra::test::TempDir dir_{"ovra-serve"};
  ovra::test::HostServer server_;
  unsigned short port_ = 0;
};

TEST_F(ServeTest, AnswersTheRESTApiOverHTTPAndStopsCleanly) {
  Client client(port_);
  Reply listing = client.Get("/rest/services");
  ASSERT_EQ(200u, listing.status);
  rapidjson::Document services = Parse(listing.body);
  ASSERT_TRUE(services.IsObject() && services["services"].IsArray());
  // Fatal, because the next lines index the array. Countries is expected first, as in the
  // configuration.
  ASSERT_EQ(2u, services["services"].Size());
  EXPECT_STREQ("Countries", services["services"][0]["name"].GetString());
  EXPECT_STREQ("MapServer", services["services"][0]["type"].GetString());

  Reply root = client.Get("/rest/services/Countries/MapServer?f=json");
  ASSERT_EQ(200u, root.status) << root.body;
  EXPECT_EQ("text/plain", root.contentType);
  EXPECT_TRUE(root.keepAlive);
  rapidjson::Document description = Parse(root.body);
  ASSERT_TRUE(description.IsObject()) << root.body;
  EXPECT_TRUE(description.HasMember("mapName"));
  EXPECT_STREQ("Map,Query,Data", description["capabilities"].GetString());
  // f=json puts everything on one line, while f=pjson below breaks lines and indents by two
  // spaces.
  EXPECT_EQ(std::string::npos, root.body.find('\n'));

  Reply pretty = client.Get("/rest/services/Countries/MapServer?f=pjson");
  ASSERT_EQ(200u, pretty.status);
  EXPECT_NE(std::string::npos, pretty.body.find("\n  \""));
  // Compared as parsed values, for which white space and the order of members do not count.
  EXPECT_TRUE(Parse(pretty.body) == description);

  // Here the parameters travel in the request's body and not in its URL.
  Reply aggregate = client.Send(http::verb::post, "/rest/services/Countries/MapServer", "f=json&aggregate=true");
  ASSERT_EQ(200u, aggregate.status);
  EXPECT_STREQ("MapServer", Parse(aggregate.body)["name"].GetString());

  Reply explorer = client.Get("/rest/services/Countries/MapServer?f=nmf");
  ASSERT_EQ(200u, explorer.status);
  EXPECT_EQ(0u, explorer.body.find("<?xml"));
  // The port is picked at each start, so the links in this document have to follow the running
  // server and cannot be fixed text.
  EXPECT_NE(std::string::npos, explorer.body.find("http://127.0.0.1:" + std::to_string(port_) + "/rest/services"));

  // message is a part of the expected text, not the whole. Among the targets, find needs a
  // capability MapOnly lacks, %G1 is no hexadecimal escape, %00 decodes to a zero byte within the
  // where clause, and ..%2Fserve.json decodes to a path one level above the output directory,
  // where the configuration lies.
  struct Refusal {
    const char* target;
    unsigned status;
    const char* message;
  } refusals[] = {
      {"/rest/nothing", 404, "Not found"},
      {"/rest/services/Nowhere/MapServer", 404, "Not found"},
      {"/rest/services/MapOnly/MapServer/find?searchText=x", 400, "not supported by this service"},
      {"/rest/services/Countries/MapServer/nothing", 400, "Invalid URL"},
      {"/rest/services/Countries/MapServer?f=json&x=%G1", 400, "Unable to parse the parameters"},
      {"/rest/services/Countries/MapServer/1/query?where=1%3D1%00%20and%200%3D1", 400, "Unable to parse the parameters"},
      {"/rest/directories/Countries/..%2Fserve.json", 404, "Not found"},
      {"/rest/directories/Countries", 404, "Not found"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.target);
    Reply reply = client.Get(r.target);
    EXPECT_EQ(r.status, reply.status);
    rapidjson::Document error = Parse(reply.body);
    ASSERT_TRUE(error.IsObject() && error.HasMember("error")) << reply.body;
    // The status is given twice, on the HTTP line and as the code within the JSON, and the two
    // must agree.
    EXPECT_EQ(static_cast<int>(r.status), error["error"]["code"].GetInt());
    EXPECT_NE(std::string::npos, std::string(error["error"]["message"].GetString()).find(r.message))
        << error["error"]["message"].GetString();
  }
  // A URL past the header limit ends that connection with 413; the server goes on.
  {
    Client other(port_);
    // The 8192 letters are twice the maxHeaderBytes of 4096 set in SetUp. A client of its own
    // sends them, so that the first client can still be used for the check that follows.
    Reply tooLong = other.Get("/rest/services/Countries/MapServer?f=json&x=" + std::string(8192, 'a'));
    EXPECT_EQ(413u, tooLong.status);
    EXPECT_FALSE(tooLong.keepAlive);
  }
  EXPECT_EQ(200u, client.Get("/rest/services/Countries/MapServer?f=json").status);

  const int status = Stop();
  // An exit code has a meaning only for a process that ended by itself, so a death by signal is
  // ruled out first.
  ASSERT_TRUE(WIFEXITED(status)) << server_.Output();
  EXPECT_EQ(0, WEXITSTATUS(status)) << server_.Output();
  EXPECT_NE(std::string::npos, server_.Output().find("stopped"));
}

TEST_F(ServeTest, AClientThatDropsMidRequestLeavesTheServerServing) {
  {
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port_));
    // Two header lines, each ended, but without the empty line that would close the header: the
    // server is still reading when the socket goes.
    const std::string partial = "GET /rest/services/Countries/MapServer?f=json HTTP/1.1\r\nHost: x\r\n";
    boost::asio::write(socket, boost::asio::buffer(partial));
  }  // closed before the header ends
  Client client(port_);
  EXPECT_EQ(200u, client.Get("/rest/services/Countries/MapServer?f=json").status);
  EXPECT_EQ(0, WEXITSTATUS(Stop()));
}

TEST_F(ServeTest, RequestsThatWaitForTheOnlyServiceObjectAreAllAnswered) {
  // Two I/O threads share MapOnly's one object: some requests find it taken and wait.
  std::vector<std::thread> clients;
  // Counted from six threads at once, hence atomic. Each of the 6 clients sends 20 requests, so
  // 120 answers are expected.
  std::atomic<int> answered{0}, failed{0};
  for (int c = 0; c < 6; ++c)
    clients.emplace_back([&] {
      // An exception that left a thread's function would end the whole test program. Caught here,
      // it counts as one failure, and as that client sends nothing more, answered stays below 120
      // as well.
      try {
        Client client(port_);
        for (int i = 0; i < 20; ++i) {
          const Reply reply = client.Get("/rest/services/MapOnly/MapServer?f=json");
          // A 200 alone is not enough: an empty body or a connection about to close after the wait
          // counts as a failure.
          if (reply.status == 200 && !reply.body.empty() && reply.keepAlive) ++answered;
          else ++failed;
        }
      } catch (const std::exception&) {
        ++failed;
      }
    });
  // The threads use the counters by reference, so all are joined before the counts are read.
  for (auto& t : clients) t.join();
  EXPECT_EQ(0, failed.load());
  EXPECT_EQ(120, answered.load());
  Client client(port_);
  EXPECT_EQ(200u, client.Get("/rest/services").status);
  EXPECT_EQ(0, WEXITSTATUS(Stop()));
}

// The service root of the sample, with the configured item information, equals its
// golden text member for member and in order.
TEST_F(ServeTest, TheSampleRootEqualsItsGoldenText) {
  // Read in binary, so that the comparison below is byte for byte.
  std::ifstream file(ovra::test::SourceDir() / "host" / "tests" / "golden" / "countries-root.json", std::ios::binary);
  const std::string golden((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A golden file that cannot be opened reads as empty text; this reports it before the server is
  // asked.
  ASSERT_FALSE(golden.empty());
  Client client(port_);
  const Reply root = client.Get("/rest/services/Countries/MapServer?f=json");
  ASSERT_EQ(200u, root.status) << root.body;
  EXPECT_TRUE(StrictJSON(root.body)) << root.body;
  EXPECT_EQ(golden, root.body);
  EXPECT_EQ(0, WEXITSTATUS(Stop()));
}

// The value of a key of a SOAP property set answer; "?" when the key is not there.
std::string SoapPropertyValue(const std::string& body, const std::string& key) {
  const size_t at = body.find("<Key>" + key + "</Key>");
  if (at == std::string::npos) return "?";
  const size_t value = body.find("<Value", at);
  // A search that starts at npos finds nothing and gives npos again, so one check after both
  // searches is enough.
  const size_t close = body.find('>', value);
  if (value == std::string::npos || close == std::string::npos) return "?";
  if (body[close - 1] == '/') return "";
  const size_t end = body.find("</Value>", close);
  return end == std::string::npos ? "?" : body.substr(close + 1, end - close - 1);
}

// SOAP's document information gives the keywords and credits of the service's item
// information, as the REST root does.
TEST_F(ServeTest, SoapDocumentInfoCarriesTheItemsKeywordsAndCredits) {
  Client client(port_);
  const Reply root = client.Get("/rest/services/Countries/MapServer?f=json");
  ASSERT_EQ(200u, root.status) << root.body;
  const rapidjson::Document doc = Parse(root.body);
  ASSERT_TRUE(doc.IsObject() && doc.HasMember("documentInfo"));
  const std::string envelope =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:t=\"http://schemas.ovra.example/mapserver\"><soap:Body><t:GetDocumentInfo/></soap:Body></soap:Envelope>";
  const Reply info = client.Send(http::verb::post, "/soap/services/Countries/MapServer", envelope, "text/xml");
  ASSERT_EQ(200u, info.status) << info.body.substr(0, 500);
  // The tags array of the configuration, ["world", "countries"], comes out as one text joined by a
  // comma.
  EXPECT_EQ("world,countries", SoapPropertyValue(info.body, "Keywords")) << info.body.substr(0, 1500);
  EXPECT_EQ(doc["documentInfo"]["Keywords"].GetString(), SoapPropertyValue(info.body, "Keywords"));
  EXPECT_EQ("Sample data", SoapPropertyValue(info.body, "Credits")) << info.body.substr(0, 1500);
  EXPECT_EQ(doc["copyrightText"].GetString(), SoapPropertyValue(info.body, "Credits"));
  // The configuration sets no title, so only the agreement of the two interfaces is checked.
  EXPECT_EQ(doc["documentInfo"]["Title"].GetString(), SoapPropertyValue(info.body, "Title"));
}

// The first detail of a REST error answer; empty when the body is no such answer.
std::string ErrorDetail(const std::string& body) {
  rapidjson::Document error = Parse(body);
  // Each test guards the one after it, so the order matters: a member may be looked up only once
  // its holder is known to have it.
  if (!error.IsObject() || !error.HasMember("error") || !error["error"].HasMember("details") ||
      !error["error"]["details"].IsArray() || error["error"]["details"].Empty())
    return {};
  return error["error"]["details"][0].GetString();
}

// A service started while its GeoPackage is missing says which layer's data cannot be
// reached (not where it is looked for), and serves once the file is back.
TEST(ServeDataTest, AServiceStartedWithoutItsDataRecoversWhenTheDataReturns) {
  ovra::test::TempDir dir("ovra-serve-data");
  fs::copy_file(ovra::test::SamplesDir() / "countries.msd", dir / "countries.msd");
  // The map document's data is to lie at data, where nothing is yet; the copy waits beside it
  // under another name.
  const fs::path data = dir / "naturalearth.gpkg", away = dir / "hidden.gpkg";
  fs::copy_file(ovra::test::SamplesDir() / "naturalearth.gpkg", away);
  std::ofstream(dir / "serve.json") << R"({"logLevel": 1, "server": {"threads": 2},
      "services": [{"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 2,
         "properties": {"FilePath": ")" << (dir / "countries.msd").string() << R"(", "OutputDir": ")"
                                    << (dir / "output").string() << R"("}}]})";
  ovra::test::HostServer server;
  ASSERT_TRUE(server.Start((dir / "serve.json").string())) << server.Output();
  Client client(server.Port());
  const std::string query = "/rest/services/Countries/MapServer/1/query?where=1%3D1&returnCountOnly=true&f=json";
  const char* targets[] = {query.c_str(), "/rest/services/Countries/MapServer/1?f=json",
                           "/rest/services/Countries/MapServer/export?bbox=-180,-90,180,90&size=200,100&f=image"};
  for (int round = 0; round < 2; ++round)  // a failed check is not forgotten on the second round
    for (const char* target : targets) {
      SCOPED_TRACE(target);
      const Reply reply = client.Get(target);
      EXPECT_EQ(500u, reply.status);
      // All three targets name 'Cities', even those for layer 1, whose count is compared with
      // "countries" below: it is the start of the service that fails, not the layer asked for.
      EXPECT_EQ("the service failed to activate: The data of layer 'Cities' cannot be reached.",
                ErrorDetail(reply.body))
          << reply.body;
      EXPECT_EQ(std::string::npos, reply.body.find(dir.Path().string()));
    }

  // A rename within one directory makes the whole file appear at once, where a copy could be
  // opened half written.
  fs::rename(away, data);
  Reply answer;
  // The recovery need not be immediate: up to 100 tries with 100 ms between them, so about ten
  // seconds at most besides the requests themselves.
  for (int i = 0; i < 100 && answer.status != 200; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    answer = client.Get(query);
  }
  ASSERT_EQ(200u, answer.status) << answer.body;
  // The test opens the GeoPackage itself, to get the expected count independently of the server,
  // and so needs the drivers in its own process.
  QzRegisterGdalDrivers();
  GDALDatasetH source = GDALOpenEx(data.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  ASSERT_TRUE(source);
  const GIntBig expected = OGR_L_GetFeatureCount(GDALDatasetGetLayerByName(source, "countries"), TRUE);
  GDALClose(source);
  EXPECT_EQ(expected, Parse(answer.body)["count"].GetInt64());
  // Every object serves the data again, to concurrent clients too: none is left failing.
  std::atomic<int> served{0}, refused{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 6; ++c)
    clients.emplace_back([&] {
      Client each(server.Port());
      // The conditional picks one of the two atomics and the increment applies to it, so each
      // request is counted exactly once.
      for (int i = 0; i < 20; ++i) (each.Get(query).status == 200 ? served : refused)++;
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(120, served.load());
  EXPECT_EQ(0, refused.load());
  const Reply image = client.Get(targets[2]);
  EXPECT_EQ(200u, image.status) << image.body;
  EXPECT_EQ("image/png", image.contentType);
  EXPECT_EQ(0, WEXITSTATUS(server.Interrupt())) << server.Output();
}

}  // namespace
